#include "FixtureDeployment.h"

#include "deployment/DeploymentSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QFileInfo>
#include <QTest>

namespace {

const char kServerConfig[] = R"({
    "login": {"host": "10.0.0.5", "port": 22, "username": "root", "password": "unused"},
    "execute": [{"file": "check.sh", "args": "--quick", "result_file": "check.txt"}],
    "start": [], "finish": [], "ip_table": ["10.0.0.5"],
    "dir_config": {"upload_dir": "/tmp/", "download_dir": "/tmp/out", "download_file": "a.txt"},
    "model": ["SR-2200", "SR-4400"]
})";

const char kNetSecurityConfig[] = R"({
    "login": {"host": "10.0.0.6", "port": "2222", "username": "admin"},
    "execute": [],
    "model": ["NS-1000"]
})";

} // namespace

QString FixtureDeployment::archivePassword()
{
    return QStringLiteral("z1p$'x");
}

QString FixtureDeployment::passwordSuffix()
{
    return QStringLiteral("#1") + QStringLiteral("Burn-1") + QStringLiteral("Diag-2") + QStringLiteral("!!");
}

// Engineers install the deployment wherever they like, "C:\诊断 工具" say: every
// fixture lives in a folder with blanks and Chinese characters in its path.
FixtureDeployment::FixtureDeployment(bool withLanguageFiles)
    : _dir(QDir::tempPath() + QString::fromUtf8("/诊断 工具-XXXXXX")), _previousCurrent(QDir::currentPath())
{
    if (!_dir.isValid())
        qFatal("cannot create a temporary folder");
    writeConfig(QStringLiteral("Server"), kServerConfig);
    writeFile(QStringLiteral("Server/init.sh"), "echo server init\n");
    writeFile(QStringLiteral("Server/check.sh"), "echo check\n");
    writeConfig(QStringLiteral("Net Security"), kNetSecurityConfig);
    writeFile(QStringLiteral("Net Security/init.sh"), "echo net security init\n");

    const auto b64 = [](const QString &text) { return text.toUtf8().toBase64(); };
    writeFile(QStringLiteral("deployment.ini"),
              "[run]\narchive_password=" + b64(archivePassword()) + "\npassword_suffix="
                  + b64(QStringLiteral("#1")) + ", " + b64(QStringLiteral("Burn-1")) + ", "
                  + b64(QStringLiteral("Diag-2")) + ", " + b64(QStringLiteral("!!")) + "\n");
    // A suite may be run a second time with scripts attached to their session.
    if (qEnvironmentVariableIsSet("DIAG_TEST_RECONNECT_SECONDS"))
        setReconnectSeconds(qEnvironmentVariableIntValue("DIAG_TEST_RECONNECT_SECONDS"));
    if (withLanguageFiles) {
        const QDir built(QString::fromLocal8Bit(qgetenv("DIAG_DIST_DIR")) + QStringLiteral("/language"));
        QDir().mkpath(path(QStringLiteral("language")));
        for (const QString &name : {QStringLiteral("en.qm"), QStringLiteral("zh_CN.qm"),
                                    QStringLiteral("qtbase_zh_CN.qm"), QStringLiteral("help.txt"),
                                    QStringLiteral("help_zh.txt")})
            QFile::copy(built.filePath(name), path(QStringLiteral("language/") + name));
    }
    seal();
    QDir::setCurrent(_dir.path());
}

FixtureDeployment::~FixtureDeployment()
{
    QDir::setCurrent(_previousCurrent);
}

QString FixtureDeployment::root() const
{
    return _dir.path();
}

QString FixtureDeployment::path(const QString &relative) const
{
    return QDir(_dir.path()).filePath(relative);
}

void FixtureDeployment::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(target));
}

QByteArray FixtureDeployment::readFile(const QString &relative) const
{
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void FixtureDeployment::removeFile(const QString &relative) const
{
    QFile::remove(path(relative));
}

void FixtureDeployment::setReconnectSeconds(int seconds) const
{
    setRunSetting(QStringLiteral("run/reconnect_seconds"), seconds);
}

void FixtureDeployment::setMaxDownloadMib(int mib) const
{
    setRunSetting(QStringLiteral("run/max_download_mib"), mib);
}

void FixtureDeployment::setRunSetting(const QString &key, int value) const
{
    QSettings settings(path(QStringLiteral("deployment.ini")), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qFatal("cannot write deployment.ini");
}

void FixtureDeployment::seal() const
{
    QString error;
    if (!seal_deployment(_dir.path(), &error))
        qFatal("cannot seal the fixture deployment: %s", qPrintable(error));
}
