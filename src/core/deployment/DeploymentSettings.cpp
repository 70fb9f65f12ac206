#include "deployment/DeploymentSettings.h"

#include "deployment/Config.h"
#include "deployment/Digest.h"
#include "deployment/RegularFile.h"
#include "platform/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <limits>

namespace {

const char kMd5Key[] = "integrity/md5";
const char kTranslationsKey[] = "integrity/translations";
const char kArchivePasswordKey[] = "run/archive_password";
const char kPasswordSuffixKey[] = "run/password_suffix";
const char kReconnectKey[] = "run/reconnect_seconds";
// A day: a link that is away longer is not coming back for this run.
const int kMostReconnectSeconds = 86400;
const char kMaxDownloadKey[] = "run/max_download_mib";

const int kDigestLength = 44;
const int kArchivePasswordLength = 8;
const int kSuffixLengths[] = {4, 8, 8, 4};

// QSettings gives a comma-separated value as a list and a single value as a text.
QStringList listValue(const QSettings &settings, const char *key)
{
    QStringList values;
    const QVariant value = settings.value(QLatin1String(key));
    const QStringList raw = value.type() == QVariant::StringList
        ? value.toStringList()
        : value.toString().split(QLatin1Char(','));
    for (const QString &item : raw)
        values << item.trimmed();
    return values;
}

bool all_digests(const QStringList &digests)
{
    for (const QString &digest : digests) {
        if (!is_base64_of_length(digest, kDigestLength))
            return false;
    }
    return true;
}

// An optional whole number from 0 to `most`: `fallback` when the key is
// missing, nothing when its value is not such a number.
std::optional<int> optional_number(const QSettings &settings, const char *key, int fallback, int most)
{
    if (!settings.contains(QLatin1String(key)))
        return fallback;
    bool ok = false;
    const int number = settings.value(QLatin1String(key)).toString().trimmed().toInt(&ok, 10);
    if (!ok || number < 0 || number > most)
        return std::nullopt;
    return number;
}

std::optional<DeploymentSettings> refuse(DeploymentSettingsError *error, const QString &path,
                                         const QString &key, bool link = false)
{
    if (error)
        *error = DeploymentSettingsError{path, key, link};
    return std::nullopt;
}

// Whether the file at `path` is a regular file that can be read, and no link:
// the settings and the digests in it are taken only from the file that is
// named. QSettings opens it again by its name; a link put there in between
// needs the right to write in the deployment's folder, which could change
// the file itself as well.
OpenProblem look_at(const QString &path)
{
    QFile file;
    return open_regular_file(file, path, Links::Refused);
}

} // namespace

QString DeploymentSettingsError::message(Language language) const
{
    const bool english = language == Language::English;
    const QString file = QDir::toNativeSeparators(path);
    if (link) {
        const QString heading = english ? QStringLiteral("Deployment settings error") : QStringLiteral("部署设置错误");
        return QStringLiteral("%1\n%2: %3").arg(heading, file, link_not_followed(language));
    }
    if (key.isEmpty()) {
        return english ? QStringLiteral("Deployment settings error\n%1: the file is missing or cannot be read").arg(file)
                       : QStringLiteral("部署设置错误\n%1: 文件不存在或无法读取").arg(file);
    }
    return english ? QStringLiteral("Deployment settings error\n%1: \"%2\" is missing or invalid").arg(file, key)
                   : QStringLiteral("部署设置错误\n%1: \"%2\" 缺失或无效").arg(file, key);
}

QString deployment_settings_file_name()
{
    return QStringLiteral("deployment.ini");
}

QStringList translation_file_names()
{
    return {QStringLiteral("en.qm"), QStringLiteral("zh_CN.qm"), qt_translation_file_name()};
}

QString qt_translation_file_name()
{
    return QStringLiteral("qtbase_zh_CN.qm");
}

std::optional<DeploymentSettings> DeploymentSettings::load(const QString &path,
                                                           DeploymentSettingsError *error)
{
    const OpenProblem problem = look_at(path);
    if (problem != OpenProblem::None)
        return refuse(error, path, QString(), problem == OpenProblem::Link);
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return refuse(error, path, QString());

    DeploymentSettings result;
    result.md5 = listValue(settings, kMd5Key);
    if (!settings.contains(QLatin1String(kMd5Key)) || result.md5.isEmpty() || !all_digests(result.md5))
        return refuse(error, path, QLatin1String(kMd5Key));

    // Optional: a deployment sealed before translations were has none, and then
    // loads no translation.
    if (settings.contains(QLatin1String(kTranslationsKey))) {
        result.translation_md5 = listValue(settings, kTranslationsKey);
        if (!all_digests(result.translation_md5))
            return refuse(error, path, QLatin1String(kTranslationsKey));
    }

    result.archive_password = settings.value(QLatin1String(kArchivePasswordKey)).toString().trimmed();
    if (!is_base64_of_length(result.archive_password, kArchivePasswordLength))
        return refuse(error, path, QLatin1String(kArchivePasswordKey));

    result.password_suffix = listValue(settings, kPasswordSuffixKey);
    if (result.password_suffix.size() != 4)
        return refuse(error, path, QLatin1String(kPasswordSuffixKey));
    for (int i = 0; i < 4; ++i) {
        if (!is_base64_of_length(result.password_suffix.at(i), kSuffixLengths[i]))
            return refuse(error, path, QLatin1String(kPasswordSuffixKey));
    }
    const std::optional<int> reconnect = reconnect_seconds_of(settings);
    if (!reconnect)
        return refuse(error, path, QLatin1String(kReconnectKey));
    result.reconnect_seconds = *reconnect;
    const std::optional<int> maxDownload = max_download_mib_of(settings);
    if (!maxDownload)
        return refuse(error, path, QLatin1String(kMaxDownloadKey));
    result.max_download_mib = *maxDownload;
    return result;
}

std::optional<int> DeploymentSettings::reconnect_seconds_of(const QSettings &settings)
{
    return optional_number(settings, kReconnectKey, kDefaultReconnectSeconds, kMostReconnectSeconds);
}

std::optional<int> DeploymentSettings::max_download_mib_of(const QSettings &settings)
{
    return optional_number(settings, kMaxDownloadKey, kDefaultMaxDownloadMib, std::numeric_limits<int>::max());
}

std::optional<int> DeploymentSettings::value_in(const QString &path, DeploymentSettingsError *error, const char *key,
                                                int fallback, std::optional<int> (*read)(const QSettings &))
{
    // A link is refused, also one that leads nowhere: it is no missing file.
    const OpenProblem problem = look_at(path);
    if (problem == OpenProblem::Missing)
        return fallback;
    if (problem != OpenProblem::None) {
        refuse(error, path, QString(), problem == OpenProblem::Link);
        return std::nullopt;
    }
    QSettings settings(path, QSettings::IniFormat);
    const std::optional<int> value = settings.status() == QSettings::NoError ? read(settings) : std::nullopt;
    if (!value)
        refuse(error, path, QLatin1String(key));
    return value;
}

std::optional<int> DeploymentSettings::reconnect_seconds_in(const QString &path, DeploymentSettingsError *error)
{
    return value_in(path, error, kReconnectKey, kDefaultReconnectSeconds, &reconnect_seconds_of);
}

std::optional<int> DeploymentSettings::max_download_mib_in(const QString &path, DeploymentSettingsError *error)
{
    return value_in(path, error, kMaxDownloadKey, kDefaultMaxDownloadMib, &max_download_mib_of);
}

std::optional<QStringList> seal_deployment(const QString &folder, QString *error)
{
    const QDir root(folder);
    QStringList sealed;
    QStringList digests;
    QStringList translationDigests;
    const auto addFile = [&](const QString &path, QStringList &into) -> bool {
        const std::optional<QString> digest = md5sum(path);
        if (!digest) {
            if (error)
                *error = QStringLiteral("%1: cannot be read").arg(QDir::toNativeSeparators(path));
            return false;
        }
        sealed << path;
        const QString encoded = QString::fromLatin1(digest->toLatin1().toBase64());
        if (!into.contains(encoded))
            into << encoded;
        return true;
    };

    const QStringList products = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &product : products) {
        const QDir productDir(root.filePath(product));
        const QString configPath = productDir.filePath(QStringLiteral("config.json"));
        if (!QFileInfo::exists(configPath))
            continue;
        ConfigError configError;
        const std::optional<Config> config = Config::load(configPath, &configError);
        if (!config) {
            if (error)
                *error = configError.message(Language::English);
            return std::nullopt;
        }
        if (!addFile(productDir.filePath(QStringLiteral("init.sh")), digests))
            return std::nullopt;
        for (const QJsonValue &record : config->execute()) {
            const QString file = record.toObject().value(QStringLiteral("file")).toString();
            if (!addFile(QDir::cleanPath(productDir.filePath(file)), digests))
                return std::nullopt;
        }
    }
    for (const QString &name : translation_file_names()) {
        const QString path = root.filePath(QStringLiteral("language/") + name);
        if (QFileInfo::exists(path) && !addFile(path, translationDigests))
            return std::nullopt;
    }
    if (digests.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: no product folder with a config.json").arg(QDir::toNativeSeparators(folder));
        return std::nullopt;
    }

    QSettings settings(root.filePath(deployment_settings_file_name()), QSettings::IniFormat);
    settings.setValue(QLatin1String(kMd5Key), digests);
    if (translationDigests.isEmpty())
        settings.remove(QLatin1String(kTranslationsKey));
    else
        settings.setValue(QLatin1String(kTranslationsKey), translationDigests);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("%1: cannot be written").arg(QDir::toNativeSeparators(settings.fileName()));
        return std::nullopt;
    }
    return sealed;
}
