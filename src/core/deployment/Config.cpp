#include "deployment/Config.h"

#include "deployment/JsonPosition.h"
#include "deployment/Limits.h"
#include "deployment/RegularFile.h"
#include "platform/TextEncoding.h"
#include "remote/DeviceAddress.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>

namespace {

struct TypeRule {
    const char *english;
    const char *chinese;
};

const TypeRule kObject{"an object", "对象"};
const TypeRule kText{"a text", "文本"};
const TypeRule kTextList{"a list of texts", "文本列表"};
const TypeRule kRecordList{"a list of objects", "对象列表"};
const TypeRule kPort{"a whole number or a text", "整数或文本"};
const TypeRule kSeconds{"a whole number of seconds from 0 (none) to 2147483647", "0 (无限制) 到 2147483647 之间的整数秒数"};
// A device address (remote/DeviceAddress.h): the address field shows it
// unchanged, and the connection goes to exactly that address.
const TypeRule kAddress{"four numbers 0-255 separated by dots, without leading zeros (an IPv4 address "
                        "such as 192.168.1.10), or empty",
                        "以点分隔的四个 0-255 的数字, 不带前导零 (IPv4 地址, 例如 192.168.1.10), 或为空"};
const TypeRule kDeviceAddress{"four numbers 0-255 separated by dots, without leading zeros (an IPv4 address "
                              "such as 192.168.1.10)",
                              "以点分隔的四个 0-255 的数字, 不带前导零 (IPv4 地址, 例如 192.168.1.10)"};
const TypeRule kScriptFile{"a relative path inside the product or job folder, without .. and without control "
                           "characters",
                           "产品或任务文件夹内的相对路径, 不含 .. 且不含控制字符"};

// A script's file is read from the product or job folder and, joined to
// upload_dir, written, run and removed on the device: a name that leads out of
// either would send any file of this machine, and land anywhere on the device.
// Both systems' separators count, and Windows' drives, so that a configuration
// means the same on either. Windows trims dots and blanks off the end of a
// name, so a folder or file name of dots and blanks only that holds ".."
// (".. ", "...") goes too, whatever it would come to. A control character
// would cut the lines the name travels on, on the device and in what is shown.
bool stays_inside_its_folder(const QString &file)
{
    for (const QChar c : file) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return false;
    }
    if (file.startsWith(QLatin1Char('/')) || file.startsWith(QLatin1Char('\\')))
        return false;
    if (file.size() >= 2 && file.at(1) == QLatin1Char(':') && file.at(0).unicode() < 0x80 && file.at(0).isLetter())
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    static const QRegularExpression upward(QStringLiteral("^[. ]*\\.\\.[. ]*$"));
    for (const QString &name : file.split(separators)) {
        if (upward.match(name).hasMatch())
            return false;
    }
    return true;
}

// Walks the parsed document and reports the first value of the wrong type, so that a
// broken file is refused at load time instead of misbehaving in the middle of a run.
class TypeChecker {
public:
    TypeChecker(ConfigError *error, const QString &path, const QByteArray &json)
        : _error(error), _path(path), _json(json)
    {
    }

    bool object(const QJsonObject &parent, const QString &key, const QString &where)
    {
        return !parent.contains(key) || parent.value(key).isObject() || fail(where, kObject);
    }
    bool text(const QJsonObject &parent, const QString &key, const QString &where)
    {
        return !parent.contains(key) || parent.value(key).isString() || fail(where, kText);
    }
    // The form's address field keeps at most three digits in each of four
    // places; anything else would be shown changed, as another device. Empty
    // leaves the field for the engineer to fill.
    bool address(const QJsonObject &parent, const QString &key, const QString &where)
    {
        if (!text(parent, key, where))
            return false;
        const QString value = parent.value(key).toString();
        return value.isEmpty() || is_device_address(value) || fail(where, kAddress);
    }
    // Every entry is a device that is logged in to.
    bool addressList(const QJsonObject &parent, const QString &key)
    {
        if (!textList(parent, key))
            return false;
        const QJsonArray list = parent.value(key).toArray();
        for (int i = 0; i < list.size(); ++i) {
            if (!is_device_address(list.at(i).toString()))
                return fail(QStringLiteral("%1[%2]").arg(key).arg(i), kDeviceAddress);
        }
        return true;
    }
    bool port(const QJsonObject &parent, const QString &key, const QString &where)
    {
        if (!parent.contains(key))
            return true;
        const QJsonValue value = parent.value(key);
        if (value.isString())
            return true;
        if (value.isDouble()) {
            const double number = value.toDouble();
            if (number == static_cast<double>(static_cast<qint64>(number)))
                return true;
        }
        return fail(where, kPort);
    }
    bool textList(const QJsonObject &parent, const QString &key)
    {
        if (!parent.contains(key))
            return true;
        const QJsonValue value = parent.value(key);
        if (!value.isArray())
            return fail(key, kTextList);
        const QJsonArray list = value.toArray();
        for (int i = 0; i < list.size(); ++i) {
            if (!list.at(i).isString())
                return fail(QStringLiteral("%1[%2]").arg(key).arg(i), kText);
        }
        return true;
    }
    bool records(const QJsonObject &parent, const QString &key)
    {
        if (!parent.contains(key))
            return true;
        const QJsonValue value = parent.value(key);
        if (!value.isArray())
            return fail(key, kRecordList);
        const QJsonArray list = value.toArray();
        for (int i = 0; i < list.size(); ++i) {
            const QString where = QStringLiteral("%1[%2]").arg(key).arg(i);
            if (!list.at(i).isObject())
                return fail(where, kObject);
            const QJsonObject record = list.at(i).toObject();
            if (!record.value(QStringLiteral("file")).isString())
                return fail(where + QStringLiteral("/file"), kText);
            if (!stays_inside_its_folder(record.value(QStringLiteral("file")).toString()))
                return fail(where + QStringLiteral("/file"), kScriptFile);
            if (!text(record, QStringLiteral("args"), where + QStringLiteral("/args"))
                || !text(record, QStringLiteral("result_file"), where + QStringLiteral("/result_file"))
                || !pattern(record, QStringLiteral("fail_pattern"), where + QStringLiteral("/fail_pattern"))
                || !pattern(record, QStringLiteral("pass_pattern"), where + QStringLiteral("/pass_pattern"))
                || !seconds(record, QStringLiteral("timeout"), where + QStringLiteral("/timeout"))
                || !seconds(record, QStringLiteral("silence_timeout"), where + QStringLiteral("/silence_timeout"))
                || !limits(record, key, i))
                return false;
        }
        return true;
    }

    // A regular expression that a script's output is matched against: one
    // that cannot be compiled is refused here, not found out in the middle of
    // a run.
    bool pattern(const QJsonObject &parent, const QString &key, const QString &where)
    {
        if (!text(parent, key, where))
            return false;
        const QRegularExpression expression(parent.value(key).toString());
        if (expression.isValid())
            return true;
        if (_error) {
            _error->kind = ConfigError::Kind::BadPattern;
            _error->path = _path;
            _error->key = where;
            _error->parser = expression.errorString();
            _error->column = expression.patternErrorOffset();
        }
        return false;
    }
    // A script's limits, told where they stand: the file's line and column,
    // as a record's limits are many keys deep.
    bool limits(const QJsonObject &record, const QString &list, int index)
    {
        const std::optional<LimitFault> found = limits_fault(record.value(QStringLiteral("limits")));
        if (!found)
            return true;
        if (_error) {
            QVariantList steps{list, index, QStringLiteral("limits")};
            QString where = QStringLiteral("%1[%2].limits").arg(list).arg(index);
            if (!found->name.isEmpty()) {
                steps << found->name;
                where += QLatin1Char('.') + found->name;
            }
            const JsonPosition position = json_position(_json, steps);
            _error->kind = ConfigError::Kind::BadLimit;
            _error->path = _path;
            _error->key = where;
            _error->expected = found->english;
            _error->expected_chinese = found->chinese;
            _error->line = position.line;
            _error->column = position.column;
        }
        return false;
    }
    bool seconds(const QJsonObject &parent, const QString &key, const QString &where)
    {
        if (!parent.contains(key))
            return true;
        const QJsonValue value = parent.value(key);
        const double number = value.toDouble(-1);
        return (value.isDouble() && number >= 0 && number <= 2147483647.0 && number == double(qint64(number)))
            || fail(where, kSeconds);
    }

private:
    bool fail(const QString &where, const TypeRule &rule)
    {
        if (_error) {
            _error->kind = ConfigError::Kind::WrongType;
            _error->path = _path;
            _error->key = where;
            _error->expected = QString::fromUtf8(rule.english);
        }
        return false;
    }

    ConfigError *_error;
    QString _path;
    const QByteArray &_json;
};

bool setError(ConfigError *error, ConfigError::Kind kind, const QString &path)
{
    if (error) {
        *error = ConfigError{};
        error->kind = kind;
        error->path = path;
    }
    return false;
}

QString chineseTypeName(const QString &english)
{
    for (const TypeRule *rule : {&kObject, &kText, &kTextList, &kRecordList, &kPort, &kSeconds, &kAddress,
                                  &kDeviceAddress, &kScriptFile}) {
        if (english == QLatin1String(rule->english))
            return QString::fromUtf8(rule->chinese);
    }
    return english;
}

} // namespace

QString ConfigError::message(Language language) const
{
    const bool english = language == Language::English;
    const QString heading = english ? QStringLiteral("Configuration file error")
                                    : QStringLiteral("配置文件错误");
    QString detail;
    switch (kind) {
    case Kind::NotJson:
        detail = english ? QStringLiteral("%1, line %2, column %3").arg(parser).arg(line).arg(column)
                         : QStringLiteral("%1, 第 %2 行, 第 %3 列").arg(parser).arg(line).arg(column);
        break;
    case Kind::NotDecodable:
        detail = english ? QStringLiteral("the text is not valid in this system's text encoding; save it in "
                                          "that encoding, or as UTF-8 with a byte-order mark")
                         : QStringLiteral("文本不符合本系统的文字编码; 请以该编码保存, 或保存为带字节顺序标记 (BOM) 的 UTF-8");
        break;
    case Kind::TooLarge:
        detail = english ? QStringLiteral("the file is %1, more than a configuration can be (%2 at most)")
                               .arg(describe_size(size), describe_size(Config::kMaxFileSize))
                         : QStringLiteral("文件大小为 %1, 超过配置文件的上限 (%2)")
                               .arg(describe_size(size), describe_size(Config::kMaxFileSize));
        break;
    case Kind::Missing:
        detail = english ? QStringLiteral("the file does not exist") : QStringLiteral("文件不存在");
        break;
    case Kind::Unreadable:
        if (link)
            detail = link_not_followed(language);
        else
            detail = english ? QStringLiteral("the file cannot be read") : QStringLiteral("文件无法读取");
        break;
    case Kind::TopLevelNotObject:
        detail = english ? QStringLiteral("the top level is not an object")
                         : QStringLiteral("顶层不是对象");
        break;
    case Kind::WrongType:
        detail = english ? QStringLiteral("\"%1\" must be %2").arg(key, expected)
                         : QStringLiteral("\"%1\" 必须是%2").arg(key, chineseTypeName(expected));
        break;
    case Kind::BadLimit:
        detail = english ? QStringLiteral("\"%1\" is not a valid limit: %2, line %3, column %4")
                               .arg(key, expected).arg(line).arg(column)
                         : QStringLiteral("\"%1\" 不是有效的限值: %2, 第 %3 行, 第 %4 列")
                               .arg(key, expected_chinese).arg(line).arg(column);
        break;
    case Kind::BadPattern:
        detail = english ? QStringLiteral("\"%1\" is not a valid regular expression: %2, after %3 characters")
                               .arg(key, parser).arg(column)
                         : QStringLiteral("\"%1\" 不是有效的正则表达式: %2, 位于第 %3 个字符之后")
                               .arg(key, parser).arg(column);
        break;
    }
    return QStringLiteral("%1\n%2: %3").arg(heading, QDir::toNativeSeparators(path), detail);
}

std::optional<Config> Config::load(const QString &path, ConfigError *error)
{
    // A link is not followed: a job folder dropped onto a shared deployment
    // could otherwise run with another rack's config.json, its password too.
    const FileContent content = read_regular_file(path, kMaxFileSize, Links::Refused);
    switch (content.problem) {
    case FileContent::Problem::None:
        break;
    case FileContent::Problem::Missing:
        setError(error, ConfigError::Kind::Missing, path);
        return std::nullopt;
    case FileContent::Problem::TooLarge:
        setError(error, ConfigError::Kind::TooLarge, path);
        if (error)
            error->size = content.size;
        return std::nullopt;
    case FileContent::Problem::NotRegular:
    case FileContent::Problem::Link:
    case FileContent::Problem::Unreadable:
        setError(error, ConfigError::Kind::Unreadable, path);
        if (error)
            error->link = content.problem == FileContent::Problem::Link;
        return std::nullopt;
    }

    const std::optional<QString> text = decode_default_text(content.bytes);
    if (!text) {
        setError(error, ConfigError::Kind::NotDecodable, path);
        return std::nullopt;
    }
    const QByteArray json = text->toUtf8();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, ConfigError::Kind::NotJson, path);
        if (error) {
            // The parser counts UTF-8 bytes up to just after the character it
            // stopped at; people count lines and characters, from 1.
            const QByteArray before = json.left(parseError.offset);
            const int lineStart = before.lastIndexOf('\n') + 1;
            error->parser = parseError.errorString();
            error->line = before.count('\n') + 1;
            error->column = std::max(1, QString::fromUtf8(before.mid(lineStart)).size());
        }
        return std::nullopt;
    }
    if (!document.isObject()) {
        setError(error, ConfigError::Kind::TopLevelNotObject, path);
        return std::nullopt;
    }

    const QJsonObject top = document.object();
    if (error)
        *error = ConfigError{};
    TypeChecker check(error, path, json);
    const QJsonObject login = top.value(QStringLiteral("login")).toObject();
    const QJsonObject dirs = top.value(QStringLiteral("dir_config")).toObject();
    const bool wellTyped = check.object(top, QStringLiteral("login"), QStringLiteral("login"))
        && check.address(login, QStringLiteral("host"), QStringLiteral("login/host"))
        && check.port(login, QStringLiteral("port"), QStringLiteral("login/port"))
        && check.text(login, QStringLiteral("username"), QStringLiteral("login/username"))
        && check.text(login, QStringLiteral("password"), QStringLiteral("login/password"))
        && check.records(top, QStringLiteral("execute"))
        && check.textList(top, QStringLiteral("start"))
        && check.textList(top, QStringLiteral("finish"))
        && check.addressList(top, QStringLiteral("ip_table"))
        && check.object(top, QStringLiteral("dir_config"), QStringLiteral("dir_config"))
        && check.text(dirs, QStringLiteral("upload_dir"), QStringLiteral("dir_config/upload_dir"))
        && check.text(dirs, QStringLiteral("download_dir"), QStringLiteral("dir_config/download_dir"))
        && check.text(dirs, QStringLiteral("download_file"), QStringLiteral("dir_config/download_file"))
        && check.textList(top, QStringLiteral("model"));
    if (!wellTyped)
        return std::nullopt;

    Config config;
    config._job = Job::fromConfig(top);
    config._login = login;
    config._execute = top.value(QStringLiteral("execute")).toArray();
    config._start = config._job.start;
    config._finish = config._job.finish;
    config._ip_table = config._job.hosts;
    config._dir_config = dirs;
    config._model = config._job.models;
    return config;
}
