#include "platform/LocalFiles.h"

#include <QDir>

QString default_known_hosts_file()
{
    // Qt's home on Windows is %USERPROFILE%, where OpenSSH for Windows keeps .ssh too.
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}
