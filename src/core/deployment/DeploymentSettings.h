#pragma once

#include "deployment/Language.h"

#include <QString>
#include <QStringList>

#include <optional>

class QSettings;

// Why deployment.ini was refused. Names the file and the key, never a value.
struct DeploymentSettingsError {
    QString path;
    QString key; // empty when the file itself is missing or unreadable
    bool link = false; // the file is a link, which is never followed
    QString message(Language language) const;
};

// The deployment's own settings: the expected script digests, the archive password
// and the four pieces of the password suffix, each kept in its Base64 form until
// the moment it is used.
struct DeploymentSettings {
    QStringList md5;             // Base64 of 32-digit digests, tried in order
    QStringList translation_md5; // the same for the translation files; empty when not sealed
    QString archive_password;    // Base64, 8 characters
    QStringList password_suffix; // four Base64 pieces of 4, 8, 8 and 4 characters
    // How long a link lost during a script is tried again; 0: scripts run as
    // plain commands, which a lost link ends. Optional in the file.
    int reconnect_seconds = kDefaultReconnectSeconds;
    // The largest file a download may fetch, in MiB; 0: any size. Optional in
    // the file.
    int max_download_mib = kDefaultMaxDownloadMib;

    static constexpr int kDefaultReconnectSeconds = 900;
    static constexpr int kDefaultMaxDownloadMib = 4096;

    static std::optional<DeploymentSettings> load(const QString &path,
                                                  DeploymentSettingsError *error = nullptr);
    // Only reconnect_seconds, for programs that need nothing else: the default
    // when the file or the key is missing, nothing when the value is bad.
    static std::optional<int> reconnect_seconds_in(const QString &path, DeploymentSettingsError *error = nullptr);
    // Only max_download_mib, the same way.
    static std::optional<int> max_download_mib_in(const QString &path, DeploymentSettingsError *error = nullptr);

private:
    static std::optional<int> reconnect_seconds_of(const QSettings &settings);
    static std::optional<int> max_download_mib_of(const QSettings &settings);
    static std::optional<int> value_in(const QString &path, DeploymentSettingsError *error, const char *key,
                                       int fallback, std::optional<int> (*read)(const QSettings &));
};

QString deployment_settings_file_name();

// The compiled translations a deployment may hold, in its language folder.
QStringList translation_file_names();
// Of those, Qt's own Chinese texts, which the window loads with its Chinese.
QString qt_translation_file_name();

// Computes the digests of every product's init.sh and execute scripts below `folder`,
// and of the translation files in its language folder, and writes them into its
// deployment.ini, keeping the other settings. Returns the files sealed, or nothing
// with `error` set.
std::optional<QStringList> seal_deployment(const QString &folder, QString *error);
