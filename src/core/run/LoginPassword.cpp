#include "run/LoginPassword.h"

#include "deployment/DeploymentSettings.h"
#include "deployment/Digest.h"

QString login_password(const DeploymentSettings &settings, const QString &typed, bool web)
{
    QString password = typed.trimmed();
    if (web) {
        for (const QString &piece : settings.password_suffix)
            password += base64_decry(piece);
    }
    return password;
}
