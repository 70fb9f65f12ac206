#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A small deployment in a temporary folder, made the current folder for the lifetime
// of the fixture: both product folders with a config.json and an init.sh, a sealed
// deployment.ini and the built language files. Tests change what they need.
class FixtureDeployment {
public:
    // Decoded values of the settings the fixture writes into deployment.ini.
    static QString archivePassword();
    static QString passwordSuffix();

    explicit FixtureDeployment(bool withLanguageFiles = true);
    ~FixtureDeployment();
    FixtureDeployment(const FixtureDeployment &) = delete;
    FixtureDeployment &operator=(const FixtureDeployment &) = delete;

    QString root() const;
    QString path(const QString &relative) const;

    void writeFile(const QString &relative, const QByteArray &content) const;
    QByteArray readFile(const QString &relative) const;
    void removeFile(const QString &relative) const;
    void writeConfig(const QString &product, const QByteArray &json) const
    {
        writeFile(product + QStringLiteral("/config.json"), json);
    }
    // Records the digests of the current scripts in deployment.ini.
    void seal() const;
    // How long the window tries a lost link again (0: scripts attached to the session).
    void setReconnectSeconds(int seconds) const;
    void setMaxDownloadMib(int mib) const;

private:
    void setRunSetting(const QString &key, int value) const;

    QTemporaryDir _dir;
    QString _previousCurrent;
};
