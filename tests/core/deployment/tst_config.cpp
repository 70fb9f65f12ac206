// Loading a product's config.json: defaults, the two port forms, a script
// record's verdict keys, and every way a file can be refused.

#include "Links.h"
#include "deployment/Config.h"
#include "deployment/ScriptRecord.h"

#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void missingFileIsNamed();
    void invalidJsonNamesLineAndColumn_data();
    void invalidJsonNamesLineAndColumn();
    void oversizedFileIsRefusedUnread();
    void notARegularFileIsUnreadable_data();
    void notARegularFileIsUnreadable();
    void scriptRecordsTakeTheirVerdictKeys();
    void badPatternNamesTheRecordAndTheFault();
    void scriptOutsideItsFolderIsSaidInBothLanguages();
    void limitsAreTaken();
    void badLimitsNameTheirPlace_data();
    void badLimitsNameTheirPlace();

private:
    QString write(const QByteArray &content);
    QTemporaryDir _dir;
    int _files = 0;
};

QString TestConfig::write(const QByteArray &content)
{
    const QString path = _dir.filePath(QStringLiteral("config%1.json").arg(++_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
    return path;
}

void TestConfig::accepted_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("scripts");
    QTest::addColumn<QStringList>("models");
    QTest::addColumn<QStringList>("start");

    QTest::newRow("an empty object takes every default")
        << QByteArray("{}") << "" << "" << 0 << QStringList() << QStringList();
    QTest::newRow("the highest address the field can show")
        << QByteArray(R"({"login": {"host": "255.255.255.255"}})") << "255.255.255.255" << "" << 0
        << QStringList() << QStringList();
    QTest::newRow("a port given as a number reads as its digits")
        << QByteArray(R"({"login": {"host": "10.1.2.3", "port": 22}})") << "10.1.2.3" << "22" << 0
        << QStringList() << QStringList();
    QTest::newRow("a port given as a text is taken unchanged")
        << QByteArray(R"({"login": {"port": "22"}})") << "" << "22" << 0 << QStringList() << QStringList();
    QTest::newRow("unknown keys, the login password and the address table change nothing")
        << QByteArray(R"({"login": {"password": "x", "extra": 1}, "ip_table": ["1.2.3.4"], "colour": "red",
                         "model": ["A", "B"], "start": ["go.sh"],
                         "execute": [{"file": "a.sh"}, {"file": "b.sh", "args": "-v", "result_file": "b"}]})")
        << "" << "" << 2 << QStringList{"A", "B"} << QStringList{"go.sh"};
    QTest::newRow("scripts in subfolders and names with dots in them stay inside their folder")
        << QByteArray(R"({"execute": [{"file": "sub/b.sh"}, {"file": "./a.sh"}, {"file": "a..b.sh"},
                                      {"file": "-v.sh"}, {"file": "\u8bca\u65ad.sh"}]})")
        << "" << "" << 5 << QStringList() << QStringList();
    QTest::newRow("UTF-8 with a byte-order mark reads right on every platform")
        << QByteArray("\xef\xbb\xbf{\"model\": [\"\xe8\xaf\x8a\xe6\x96\xad\"]}") << "" << "" << 0
        << QStringList{QString::fromUtf8("诊断")} << QStringList();
    QTest::newRow("UTF-16 with a byte-order mark reads right too")
        << QByteArray("\xff\xfe{\0}\0", 6) << "" << "" << 0 << QStringList() << QStringList();
#ifdef Q_OS_WIN
    // The tests run with the engineers' code page, 936.
    QTest::newRow("GBK, as a Chinese Windows saves text, reads right")
        << QByteArray("{\"model\": [\"\xd5\xef\xb6\xcf\xd0\xcd\xba\xc5\"]}") << "" << "" << 0
        << QStringList{QString::fromUtf8("诊断型号")} << QStringList();
#endif
}

void TestConfig::accepted()
{
    QFETCH(QByteArray, json);
    ConfigError error;
    const std::optional<Config> config = Config::load(write(json), &error);
    QVERIFY(config);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(int, scripts);
    QFETCH(QStringList, models);
    QFETCH(QStringList, start);
    QCOMPARE(config->login().value(QStringLiteral("host")).toString(), host);
    QCOMPARE(config_port_text(config->login().value(QStringLiteral("port"))), port);
    QCOMPARE(config->execute().size(), scripts);
    QCOMPARE(config->model(), models);
    QCOMPARE(config->start(), start);
    QVERIFY(config->finish().isEmpty());
}

void TestConfig::refused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");

    const int notJson = int(ConfigError::Kind::NotJson);
    const int notDecodable = int(ConfigError::Kind::NotDecodable);
    const int notObject = int(ConfigError::Kind::TopLevelNotObject);
    const int wrongType = int(ConfigError::Kind::WrongType);
    QTest::newRow("text that is not JSON") << QByteArray("{\"login\": ") << notJson << "";
    // 0xff starts no character in UTF-8 nor in GBK; inside the text, not cut off at its end.
    QTest::newRow("bytes that are not valid in the default encoding")
        << QByteArray("{\"model\": [\"\xff\xfe\"]}") << notDecodable << "";
#ifdef Q_OS_WIN
    QTest::newRow("a GBK lead byte without its second byte, in the middle")
        << QByteArray("{\"model\": [\"\xd5 x\"]}") << notDecodable << "";
#endif
    QTest::newRow("a list at the top level") << QByteArray("[1, 2]") << notObject << "";
    QTest::newRow("a login that is not an object") << QByteArray(R"({"login": "root"})") << wrongType << "login";
    QTest::newRow("a host that is not a text") << QByteArray(R"({"login": {"host": 10}})") << wrongType << "login/host";
    QTest::newRow("a port with a fraction") << QByteArray(R"({"login": {"port": 22.5}})") << wrongType << "login/port";
    QTest::newRow("a model entry that is not a text") << QByteArray(R"({"model": ["A", 3]})") << wrongType << "model[1]";
    QTest::newRow("a script record without its file")
        << QByteArray(R"({"execute": [{"file": "a.sh"}, {"args": "-v"}]})") << wrongType << "execute[1]/file";
    QTest::newRow("a script list that is an object") << QByteArray(R"({"execute": {"file": "a.sh"}})") << wrongType << "execute";
    QTest::newRow("an upload folder that is not a text")
        << QByteArray(R"({"dir_config": {"upload_dir": ["/tmp"]}})") << wrongType << "dir_config/upload_dir";
    QTest::newRow("finish programs given as one text") << QByteArray(R"({"finish": "done.sh"})") << wrongType << "finish";
    // The address field shows at most three digits in each of four places: any
    // other host would appear changed, as another device.
    QTest::newRow("a host with five numbers") << QByteArray(R"({"login": {"host": "1.2.3.4.5"}})") << wrongType << "login/host";
    QTest::newRow("a host of ten million digits")
        << QByteArray("{\"login\": {\"host\": \"" + QByteArray(10 * 1000 * 1000, '1') + "\"}}") << wrongType << "login/host";
    QTest::newRow("an IPv6 host") << QByteArray(R"({"login": {"host": "::1"}})") << wrongType << "login/host";
    QTest::newRow("a host name") << QByteArray(R"({"login": {"host": "localhost"}})") << wrongType << "login/host";
    QTest::newRow("a number above 255") << QByteArray(R"({"login": {"host": "10.0.0.256"}})") << wrongType << "login/host";
    QTest::newRow("an empty place") << QByteArray(R"({"login": {"host": "10..0.1"}})") << wrongType << "login/host";
    // Spellings the resolver reads as some address, maybe another device's; each would
    // also be a host of its own in the known-hosts file.
    for (const char *address : {"127.0.0.010", "127.000.000.001", "0177.0.0.1", "127.1", "2130706433", "1.2.3.256"}) {
        QTest::addRow("the host %s", address)
            << QByteArray(R"({"login": {"host": ")") + address + R"("}})" << wrongType << "login/host";
        QTest::addRow("the device %s after a good one", address)
            << QByteArray(R"({"ip_table": ["127.0.0.1", ")") + address + R"("]})" << wrongType << "ip_table[1]";
    }
    QTest::newRow("an empty device") << QByteArray(R"({"ip_table": [""]})") << wrongType << "ip_table[0]";
    const int badPattern = int(ConfigError::Kind::BadPattern);
    QTest::newRow("a fail pattern that is no regular expression")
        << QByteArray(R"({"execute": [{"file": "a.sh"}, {"file": "b.sh", "fail_pattern": "FAIL("}]})") << badPattern
        << "execute[1]/fail_pattern";
    QTest::newRow("a pass pattern that is no regular expression")
        << QByteArray(R"({"execute": [{"file": "a.sh", "pass_pattern": "a{2,1}"}]})") << badPattern
        << "execute[0]/pass_pattern";
    QTest::newRow("a fail pattern given as a list")
        << QByteArray(R"({"execute": [{"file": "a.sh", "fail_pattern": ["FAIL"]}]})") << wrongType
        << "execute[0]/fail_pattern";
    QTest::newRow("a timeout given as a text")
        << QByteArray(R"({"execute": [{"file": "a.sh", "timeout": "60"}]})") << wrongType << "execute[0]/timeout";
    QTest::newRow("a negative timeout")
        << QByteArray(R"({"execute": [{"file": "a.sh", "timeout": -1}]})") << wrongType << "execute[0]/timeout";
    QTest::newRow("a silence timeout with a fraction")
        << QByteArray(R"({"execute": [{"file": "a.sh", "silence_timeout": 1.5}]})") << wrongType
        << "execute[0]/silence_timeout";
    QTest::newRow("a silence timeout beyond any clock")
        << QByteArray(R"({"execute": [{"file": "a.sh", "silence_timeout": 1e300}]})") << wrongType
        << "execute[0]/silence_timeout";
    QTest::newRow("a device given by name") << QByteArray(R"({"ip_table": ["localhost"]})") << wrongType << "ip_table[0]";
    // A script's file is read here and written on the device: neither may lie
    // outside its folder, on either system, nor cut a line with its name.
    const QList<QPair<const char *, QByteArray>> outside{
        {"a script above its folder", "../outside/secret.sh"},
        {"a script that leaves its folder half-way", "sub/../../x.sh"},
        {"a script that is the folder above", ".."},
        {"a script named by an absolute path", "/etc/passwd"},
        {"a script above its folder by Windows separators", "..\\\\outside\\\\x.sh"},
        {"a script on a Windows drive", "C:\\\\x.sh"},
        {"a script on a Windows drive without a separator", "c:x.sh"},
        {"a script on a Windows share", "\\\\\\\\server\\\\share\\\\x.sh"},
        {"a script above its folder once Windows trims the blank", "sub/.. /x.sh"},
        {"a script under a folder of three dots", ".../x.sh"},
        {"a script with a line feed in its name", "a\\nb.sh"},
        {"a script with a tab in its name", "a\\tb.sh"},
        {"a script with an escape in its name", "a\\u001b[2Jb.sh"},
        {"a script with a delete in its name", "a\\u007fb.sh"},
    };
    for (const auto &file : outside) {
        QTest::addRow("%s", file.first)
            << QByteArray(R"({"execute": [{"file": "a.sh"}, {"file": ")") + file.second + R"("}]})" << wrongType
            << "execute[1]/file";
    }
}

void TestConfig::refused()
{
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(QString, key);
    const QString path = write(content);
    ConfigError error;
    QVERIFY(!Config::load(path, &error));
    QCOMPARE(int(error.kind), kind);
    QCOMPARE(error.key, key);
    QVERIFY(error.message(Language::English).startsWith(QStringLiteral("Configuration file error\n")));
    QVERIFY(error.message(Language::Chinese).startsWith(QStringLiteral("配置文件错误\n")));
    QVERIFY(error.message(Language::English).contains(QDir::toNativeSeparators(path)));
    QVERIFY(error.message(Language::English).contains(key));
    // A refused value is named, never repeated: it may be ten million digits.
    QVERIFY(error.message(Language::English).size() < 1000);
}

void TestConfig::missingFileIsNamed()
{
    const QString path = _dir.filePath(QStringLiteral("nowhere/config.json"));
    ConfigError error;
    QVERIFY(!Config::load(path, &error));
    QCOMPARE(error.kind, ConfigError::Kind::Missing);
    QCOMPARE(error.message(Language::English),
             QStringLiteral("Configuration file error\n%1: the file does not exist").arg(QDir::toNativeSeparators(path)));
}

void TestConfig::invalidJsonNamesLineAndColumn_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("detail");
    QTest::newRow("an object left open")
        << QByteArray("{\"login\": ") << "unterminated object, line 1, column 10";
    // UTF-8 with a byte-order mark reads the same on every platform.
    QTest::newRow("a missing comma on the second line, counted in characters")
        << QByteArray("\xef\xbb\xbf{\n  \"model\": [\"\xe8\xaf\x8a\" \"B\"]\n}") << "missing value separator, line 2, column 17";
    QTest::newRow("a text left open is found where the file ends")
        << QByteArray("{\n \"a\": \"x\n}") << "unterminated string, line 3, column 1";
}

void TestConfig::invalidJsonNamesLineAndColumn()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, detail);
    const QString path = write(content);
    ConfigError error;
    QVERIFY(!Config::load(path, &error));
    QCOMPARE(error.kind, ConfigError::Kind::NotJson);
    QCOMPARE(error.message(Language::English),
             QStringLiteral("Configuration file error\n%1: %2").arg(QDir::toNativeSeparators(path), detail));
}

// A sparse file: 1.1 GiB by its size, no disk used. Read whole, it would not fit.
void TestConfig::oversizedFileIsRefusedUnread()
{
    const QString path = write("{}");
    QFile file(path);
    QVERIFY(file.resize(1100LL * 1024 * 1024));
    ConfigError error;
    QVERIFY(!Config::load(path, &error));
    QCOMPARE(error.kind, ConfigError::Kind::TooLarge);
    QCOMPARE(error.message(Language::English),
             QStringLiteral("Configuration file error\n%1: the file is 1.1 GiB, more than a configuration can be "
                            "(16.0 MiB at most)")
                 .arg(QDir::toNativeSeparators(path)));
}

void TestConfig::notARegularFileIsUnreadable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("detail"); // what the message says of it, in English
    const QString unreadable = QStringLiteral("the file cannot be read");
    const QString link = QStringLiteral("the file is a link, not a regular file; links are not followed");
    QTest::newRow("a folder") << "folder" << unreadable;
    // A job folder's config.json that leads to another's would run with its
    // devices and password.
    QTest::newRow("a link to a good configuration is not followed") << "link to a file" << link;
    QTest::newRow("a link that leads nowhere is a link, not a missing file") << "link to nothing" << link;
#ifndef Q_OS_WIN
    // Opening these for reading would block for ever, or read without end.
    QTest::newRow("a FIFO without a writer") << "fifo" << unreadable;
    QTest::newRow("a device without end") << "/dev/zero" << unreadable;
    QTest::newRow("a link to a device") << "link" << link;
#endif
}

void TestConfig::notARegularFileIsUnreadable()
{
    QFETCH(QString, kind);
    QFETCH(QString, detail);
    QString path = _dir.filePath(QStringLiteral("special%1.json").arg(++_files));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("link to a file"))
        DIAG_MAKE_LINK_OR_SKIP(write(R"({"ip_table": ["127.0.0.2"], "login": {"password": "another rack"}})"), path);
    else if (kind == QLatin1String("link to nothing"))
        DIAG_MAKE_LINK_OR_SKIP(_dir.filePath(QStringLiteral("gone")), path);
#ifndef Q_OS_WIN
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), path));
    else
        path = kind;
#endif
    ConfigError error;
    QVERIFY(!Config::load(path, &error));
    QCOMPARE(error.kind, ConfigError::Kind::Unreadable);
    QCOMPARE(error.message(Language::English),
             QStringLiteral("Configuration file error\n%1: %2").arg(QDir::toNativeSeparators(path), detail));
}

// Each record has its own; the ones a record leaves out are none. 0 is a
// bound that is not there, and the largest whole number of seconds is one.
void TestConfig::scriptRecordsTakeTheirVerdictKeys()
{
    ConfigError error;
    const std::optional<Config> config = Config::load(
        write(R"({"execute": [{"file": "burn.sh", "fail_pattern": "(?i)fail|error", "pass_pattern": "^ALL PASSED$",
                               "timeout": 3600, "silence_timeout": 300, "colour": "red"},
                              {"file": "plain.sh", "timeout": 0, "silence_timeout": 2147483647}]})"),
        &error);
    QVERIFY2(config, qPrintable(error.message(Language::English)));
    const QList<ScriptRecord> records = script_records(config->execute());
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).fail_pattern, QStringLiteral("(?i)fail|error"));
    QCOMPARE(records.at(0).pass_pattern, QStringLiteral("^ALL PASSED$"));
    QCOMPARE(records.at(0).timeout_s, 3600);
    QCOMPARE(records.at(0).silence_timeout_s, 300);
    QCOMPARE(records.at(1).fail_pattern, QString());
    QCOMPARE(records.at(1).pass_pattern, QString());
    QCOMPARE(records.at(1).timeout_s, 0);
    QCOMPARE(records.at(1).silence_timeout_s, 2147483647);
}

// The regular expression's own words, and where it went wrong, in both languages.
void TestConfig::badPatternNamesTheRecordAndTheFault()
{
    const QString path = write(R"({"execute": [{"file": "a.sh"}, {"file": "b.sh"},
                                               {"file": "c.sh", "fail_pattern": "FAIL(disk"}]})");
    ConfigError error;
    QVERIFY(!Config::load(path, &error));
    QCOMPARE(error.kind, ConfigError::Kind::BadPattern);
    const QString file = QDir::toNativeSeparators(path);
    QCOMPARE(error.message(Language::English),
             QStringLiteral("Configuration file error\n%1: \"execute[2]/fail_pattern\" is not a valid regular "
                            "expression: missing closing parenthesis, after 9 characters")
                 .arg(file));
    QCOMPARE(error.message(Language::Chinese),
             QStringLiteral("配置文件错误\n%1: \"execute[2]/fail_pattern\" 不是有效的正则表达式: missing closing "
                            "parenthesis, 位于第 9 个字符之后")
                 .arg(file));
}

void TestConfig::scriptOutsideItsFolderIsSaidInBothLanguages()
{
    const QString path = write(R"({"execute": [{"file": "../outside/secret.sh"}]})");
    ConfigError error;
    QVERIFY(!Config::load(path, &error));
    const QString file = QDir::toNativeSeparators(path);
    QCOMPARE(error.message(Language::English),
             QStringLiteral("Configuration file error\n%1: \"execute[0]/file\" must be a relative path inside the "
                            "product or job folder, without .. and without control characters")
                 .arg(file));
    QCOMPARE(error.message(Language::Chinese),
             QStringLiteral("配置文件错误\n%1: \"execute[0]/file\" 必须是产品或任务文件夹内的相对路径, 不含 .. 且不含控制字符")
                 .arg(file));
}


void TestConfig::limitsAreTaken()
{
    ConfigError error;
    // Marked as UTF-8, for the unit's degree sign: Windows reads an unmarked
    // file in its ANSI code page.
    const std::optional<Config> config = Config::load(write("\xEF\xBB\xBF" R"({"execute": [{"file": "burn.sh", "limits": {
        "fan1_rpm": {"min": 3000, "max": 9000, "unit": "rpm"},
        "cpu_temp": {"max": 85, "marginal_max": 80, "unit": "°C"},
        "link": {"equals": "10000Mb/s"}, "bios": {"one_of": ["1.2.0", "1.2.1"]},
        "serial": {"matches": "^SN-[0-9]{6}$"}, "load": {"min_exclusive": 0, "max_exclusive": 1}}}]})"),
                                                      &error);
    QVERIFY2(config, qPrintable(error.message(Language::English)));
    QStringList taken;
    for (const Limit &limit : config->job().scripts.at(0).limits)
        taken << limit.name + QStringLiteral(": ") + limit.text();
    QCOMPARE(taken, (QStringList{"bios: one_of 1.2.0 | 1.2.1", "cpu_temp: marginal_max 80, max 85, unit °C",
                                 "fan1_rpm: min 3000, max 9000, unit rpm", "link: equals 10000Mb/s",
                                 "load: min_exclusive 0, max_exclusive 1", "serial: matches ^SN-[0-9]{6}$"}));
}

void TestConfig::badLimitsNameTheirPlace_data()
{
    QTest::addColumn<QByteArray>("limits"); // the second record's, on the file's third line
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("limits that are no object")
        << QByteArray("[1]") << "\"execute[1].limits\" is not a valid limit: it must be an object, line 3, column 33"
        << "\"execute[1].limits\" 不是有效的限值: 它必须是对象, 第 3 行, 第 33 列";
    QTest::newRow("a min above its max, found on its own line")
        << QByteArray("{\"fan\": {\"max\": 1},\n \"temp\": {\"min\": 90, \"max\": 85}}")
        << "\"execute[1].limits.temp\" is not a valid limit: min 90 is above max 85, line 4, column 2"
        << "\"execute[1].limits.temp\" 不是有效的限值: min 90 大于 max 85, 第 4 行, 第 2 列";
    QTest::newRow("exclusive bounds that meet leave no value")
        << QByteArray("{\"load\": {\"min_exclusive\": 1, \"max_exclusive\": 1}}")
        << "\"execute[1].limits.load\" is not a valid limit: min_exclusive 1 is above max_exclusive 1, line 3, column 44"
        << "\"execute[1].limits.load\" 不是有效的限值: min_exclusive 1 大于 max_exclusive 1, 第 3 行, 第 44 列";
    QTest::newRow("a marginal band outside its bounds")
        << QByteArray("{\"temp\": {\"max\": 85, \"marginal_max\": 90}}")
        << "\"execute[1].limits.temp\" is not a valid limit: marginal_max 90 is above max 85, line 3, column 44"
        << "\"execute[1].limits.temp\" 不是有效的限值: marginal_max 90 大于 max 85, 第 3 行, 第 44 列";
    QTest::newRow("min and min_exclusive together")
        << QByteArray("{\"t\": {\"min\": 1, \"min_exclusive\": 0}}")
        << "\"execute[1].limits.t\" is not a valid limit: min and min_exclusive cannot both be given, line 3, column 44"
        << "\"execute[1].limits.t\" 不是有效的限值: min 与 min_exclusive 不能同时给出, 第 3 行, 第 44 列";
    QTest::newRow("a bound written as a text")
        << QByteArray("{\"t\": {\"max\": \"85\"}}")
        << "\"execute[1].limits.t\" is not a valid limit: max must be a number, line 3, column 44"
        << "\"execute[1].limits.t\" 不是有效的限值: max 必须是数字, 第 3 行, 第 44 列";
    QTest::newRow("a key that is no limit, as a typo")
        << QByteArray("{\"t\": {\"maximum\": 85}}")
        << "\"execute[1].limits.t\" is not a valid limit: \"maximum\" is no limit, line 3, column 44"
        << "\"execute[1].limits.t\" 不是有效的限值: \"maximum\" 不是限值, 第 3 行, 第 44 列";
    QTest::newRow("a pattern that is no regular expression")
        << QByteArray("{\"serial\": {\"matches\": \"^SN-(\"}}")
        << "\"execute[1].limits.serial\" is not a valid limit: matches is not a valid regular expression: missing "
           "closing parenthesis, after 5 characters, line 3, column 44"
        << "\"execute[1].limits.serial\" 不是有效的限值: matches 不是有效的正则表达式: missing closing parenthesis, "
           "位于第 5 个字符之后, 第 3 行, 第 44 列";
    QTest::newRow("a name a script could not print")
        << QByteArray("{\"cpu temp\": {\"max\": 85}}")
        << "\"execute[1].limits.cpu temp\" is not a valid limit: a measurement's name is letters, digits, _ . and - "
           "(at most 64), line 3, column 44"
        << "\"execute[1].limits.cpu temp\" 不是有效的限值: 测量名称只能由字母、数字、_ . 和 - 组成 (最多 64 个), 第 3 行, 第 44 列";
    QTest::newRow("an expected value of two words, which no line can print")
        << QByteArray("{\"link\": {\"equals\": \"10 Gb/s\"}}")
        << "\"execute[1].limits.link\" is not a valid limit: equals must be a number or a word, line 3, column 44"
        << "\"execute[1].limits.link\" 不是有效的限值: equals 必须是数字或一个词, 第 3 行, 第 44 列";
    QTest::newRow("number bounds mixed with a text limit")
        << QByteArray("{\"bios\": {\"min\": 1, \"one_of\": [\"1.2\"]}}")
        << "\"execute[1].limits.bios\" is not a valid limit: number bounds and equals, one_of or matches cannot be "
           "mixed, line 3, column 44"
        << "\"execute[1].limits.bios\" 不是有效的限值: 数值界限不能与 equals、one_of 或 matches 混用, 第 3 行, 第 44 列";
}

// Where a bad limit stands, counted as the JSON errors are: lines and characters from 1.
void TestConfig::badLimitsNameTheirPlace()
{
    QFETCH(QByteArray, limits);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    const QString path = write("{\"execute\": [{\"file\": \"a.sh\", \"limits\": {\"x\": {\"max\": 1}}},\n"
                               "  {\"file\": \"b.sh\",\n"
                               "   \"args\": \"--fans 2 --quick\",  \"limits\": "
                               + limits + "}]}");
    ConfigError error;
    QVERIFY(!Config::load(path, &error));
    QCOMPARE(error.kind, ConfigError::Kind::BadLimit);
    const QString file = QDir::toNativeSeparators(path);
    QCOMPARE(error.message(Language::English), QStringLiteral("Configuration file error\n%1: %2").arg(file, english));
    QCOMPARE(error.message(Language::Chinese), QStringLiteral("配置文件错误\n%1: %2").arg(file, chinese));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
