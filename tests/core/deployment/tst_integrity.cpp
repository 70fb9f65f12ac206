// Script digests and the deployment settings: which digests are accepted, how
// deployment.ini is read and refused, and sealing a deployment with diag-seal's code.

#include "Links.h"
#include "deployment/DeploymentSettings.h"
#include "deployment/Digest.h"

#include <QtTest>

namespace {

QString b64(const QByteArray &text)
{
    return QString::fromLatin1(text.toBase64());
}

QString md5Hex(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

const QByteArray kRunSettings = "[run]\narchive_password=cGEkJHcw\npassword_suffix=IzE=, QnVybi0x, RGlhZy0y, ISE=\n";

} // namespace

class TestIntegrity : public QObject {
    Q_OBJECT
private slots:
    void digests_data();
    void digests();
    void unreadableFileHasNoDigest();
    void aScriptThatIsALinkHasNoDigest();
    void settings_data();
    void settings();
    void settingsThatAreALinkAreRefused_data();
    void settingsThatAreALinkAreRefused();
    void sealedDeploymentPassesUntilAByteChanges();
    void translationsAreSealedApart();

private:
    QTemporaryDir _dir;
};

void TestIntegrity::digests_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("accepted");

    const QByteArray script = "echo init\n";
    const QByteArray other = "echo other\n";
    const QString first = b64(md5Hex(script).toLatin1());
    const QString second = b64(md5Hex(other).toLatin1());
    QTest::newRow("matches the first digest") << script << QStringList{first, second} << true;
    QTest::newRow("matches the second digest") << other << QStringList{first, second} << true;
    QTest::newRow("matches neither") << QByteArray("echo changed\n") << QStringList{first, second} << false;
    QTest::newRow("an empty file is hashed like any other")
        << QByteArray() << QStringList{first, b64("d41d8cd98f00b204e9800998ecf8427e")} << true;
    QTest::newRow("an empty file is refused when its digest is not listed")
        << QByteArray() << QStringList{first, second} << false;
    QTest::newRow("a digest written in capitals never matches")
        << script << QStringList{b64(md5Hex(script).toUpper().toLatin1())} << false;
}

void TestIntegrity::digests()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QFETCH(bool, accepted);
    const QString path = _dir.filePath(QStringLiteral("script.sh"));
    write(path, content);
    const std::optional<QString> digest = md5sum(path);
    QVERIFY(digest);
    QCOMPARE(*digest, md5Hex(content));
    QCOMPARE(digest_accepted(*digest, expected), accepted);
}

void TestIntegrity::unreadableFileHasNoDigest()
{
    QVERIFY(!md5sum(_dir.filePath(QStringLiteral("no-such-file.sh"))));
    QCOMPARE(base64_decry(QStringLiteral("5Lit5paH")), QStringLiteral("中文"));
}

// The digest is of the file that is named, never of one a link leads to.
void TestIntegrity::aScriptThatIsALinkHasNoDigest()
{
    const QString sealed = _dir.filePath(QStringLiteral("sealed.sh"));
    write(sealed, "echo sealed\n");
    const QString link = _dir.filePath(QStringLiteral("linked.sh"));
    DIAG_MAKE_LINK_OR_SKIP(sealed, link);
    bool isLink = false;
    QVERIFY(!md5sum(link, &isLink));
    QVERIFY(isLink);
    QCOMPARE(md5sum(sealed, &isLink), std::optional<QString>(md5Hex("echo sealed\n")));
    QVERIFY(!isLink);
}

void TestIntegrity::settings_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("badKey");      // empty: accepted, or the file itself refused
    QTest::addColumn<int>("maxDownloadMib");  // when accepted

    const QByteArray digest = "md5=" + QByteArray("0123456789abcdef0123456789abcdef").toBase64() + "\n";
    QTest::newRow("a complete file") << QByteArray("[integrity]\n" + digest + kRunSettings) << QString() << 4096;
    QTest::newRow("no file at all") << QByteArray() << QString() << 4096;
    QTest::newRow("no digests") << QByteArray(kRunSettings) << QStringLiteral("integrity/md5") << 4096;
    QTest::newRow("a digest that is not Base64")
        << QByteArray("[integrity]\nmd5=not base64 at all, really not base64 at all!!!!!\n" + kRunSettings)
        << QStringLiteral("integrity/md5") << 4096;
    QTest::newRow("a digest of the wrong length")
        << QByteArray("[integrity]\nmd5=YWJj\n" + kRunSettings) << QStringLiteral("integrity/md5") << 4096;
    QTest::newRow("an archive password of the wrong length")
        << QByteArray("[integrity]\n" + digest + "[run]\narchive_password=YWJj\npassword_suffix=IzE=, QnVybi0x, RGlhZy0y, ISE=\n")
        << QStringLiteral("run/archive_password") << 4096;
    QTest::newRow("a password suffix of three pieces")
        << QByteArray("[integrity]\n" + digest + "[run]\narchive_password=cGEkJHcw\npassword_suffix=IzE=, QnVybi0x, RGlhZy0y\n")
        << QStringLiteral("run/password_suffix") << 4096;
    QTest::newRow("a translation digest that is not Base64")
        << QByteArray("[integrity]\n" + digest + "translations=not-base64\n" + kRunSettings)
        << QStringLiteral("integrity/translations") << 4096;
    QTest::newRow("a suffix piece that is not Base64")
        << QByteArray("[integrity]\n" + digest + "[run]\narchive_password=cGEkJHcw\npassword_suffix=I*E=, QnVybi0x, RGlhZy0y, ISE=\n")
        << QStringLiteral("run/password_suffix") << 4096;
    QTest::newRow("no limit on downloads")
        << QByteArray("[integrity]\n" + digest + kRunSettings + "max_download_mib=0\n") << QString() << 0;
    QTest::newRow("a download limit of a few MiB")
        << QByteArray("[integrity]\n" + digest + kRunSettings + "max_download_mib= 12 \n") << QString() << 12;
    QTest::newRow("a download limit that is not a whole number")
        << QByteArray("[integrity]\n" + digest + kRunSettings + "max_download_mib=1.5\n")
        << QStringLiteral("run/max_download_mib") << 0;
    QTest::newRow("a negative download limit")
        << QByteArray("[integrity]\n" + digest + kRunSettings + "max_download_mib=-1\n")
        << QStringLiteral("run/max_download_mib") << 0;
}

void TestIntegrity::settings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, badKey);
    QFETCH(int, maxDownloadMib);
    const QString path = _dir.filePath(QStringLiteral("settings-%1.ini").arg(QTest::currentDataTag()).replace(' ', '-'));
    if (!content.isNull())
        write(path, content);
    DeploymentSettingsError error;
    const std::optional<DeploymentSettings> settings = DeploymentSettings::load(path, &error);
    if (!content.isNull() && badKey.isEmpty()) {
        QVERIFY(settings);
        QCOMPARE(base64_decry(settings->archive_password), QStringLiteral("pa$$w0"));
        QCOMPARE(settings->password_suffix.size(), 4);
        QCOMPARE(settings->max_download_mib, maxDownloadMib);
        // diag-batch reads the limit alone.
        QCOMPARE(DeploymentSettings::max_download_mib_in(path), std::optional<int>(maxDownloadMib));
        return;
    }
    QVERIFY(!settings);
    QCOMPARE(error.key, badKey);
    if (badKey == QLatin1String("run/max_download_mib"))
        QVERIFY(!DeploymentSettings::max_download_mib_in(path));
    const QString message = error.message(Language::English);
    QVERIFY(message.contains(QDir::toNativeSeparators(path)));
    QVERIFY(message.contains(badKey));
    // Values never reach the message.
    QVERIFY(!message.contains(QStringLiteral("cGEkJHcw")));
    QVERIFY(!error.message(Language::Chinese).contains(QStringLiteral("QnVybi0x")));
}

void TestIntegrity::settingsThatAreALinkAreRefused_data()
{
    QTest::addColumn<bool>("leadsSomewhere");
    QTest::newRow("a link to a complete deployment.ini") << true;
    QTest::newRow("a link that leads nowhere, which is no missing file") << false;
}

void TestIntegrity::settingsThatAreALinkAreRefused()
{
    QFETCH(bool, leadsSomewhere);
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("elsewhere.ini"));
    const QByteArray digest = QByteArray("0123456789abcdef0123456789abcdef").toBase64();
    if (leadsSomewhere)
        write(target, "[integrity]\nmd5=" + digest + "\n" + kRunSettings);
    const QString path = folder.filePath(QStringLiteral("deployment.ini"));
    DIAG_MAKE_LINK_OR_SKIP(target, path);
    DeploymentSettingsError error;
    QVERIFY(!DeploymentSettings::load(path, &error));
    const QString file = QDir::toNativeSeparators(path);
    QCOMPARE(error.message(Language::English),
             QStringLiteral("Deployment settings error\n%1: the file is a link, not a regular file; links are not "
                            "followed")
                 .arg(file));
    QCOMPARE(error.message(Language::Chinese),
             QStringLiteral("部署设置错误\n%1: 文件是链接, 不是普通文件; 不跟随链接").arg(file));
    // diag-batch reads its values alone: refused as well, not taken as missing.
    for (const auto read : {&DeploymentSettings::reconnect_seconds_in, &DeploymentSettings::max_download_mib_in}) {
        DeploymentSettingsError alone;
        QVERIFY(!read(path, &alone));
        QCOMPARE(alone.message(Language::English), error.message(Language::English));
    }
}

void TestIntegrity::sealedDeploymentPassesUntilAByteChanges()
{
    QTemporaryDir deployment;
    const QDir root(deployment.path());
    write(root.filePath(QStringLiteral("deployment.ini")), kRunSettings);
    write(root.filePath(QStringLiteral("Server/config.json")), R"({"execute": [{"file": "a.sh"}, {"file": "sub/b.sh"}]})");
    write(root.filePath(QStringLiteral("Server/init.sh")), "init\n");
    write(root.filePath(QStringLiteral("Server/a.sh")), "a\n");
    write(root.filePath(QStringLiteral("Server/sub/b.sh")), "b\n");
    write(root.filePath(QStringLiteral("Net Security/config.json")), R"({"execute": [{"file": "a.sh"}]})");
    write(root.filePath(QStringLiteral("Net Security/init.sh")), "init\n");
    write(root.filePath(QStringLiteral("Net Security/a.sh")), "a\n");
    write(root.filePath(QStringLiteral("language/help.txt")), "not a product");

    QString error;
    const std::optional<QStringList> sealed = seal_deployment(deployment.path(), &error);
    QVERIFY2(sealed, qPrintable(error));
    QCOMPARE(sealed->size(), 5);

    const auto settings = DeploymentSettings::load(root.filePath(QStringLiteral("deployment.ini")));
    QVERIFY(settings);
    QCOMPARE(settings->md5.size(), 3); // init.sh, a.sh and b.sh; the same digests serve both products
    QCOMPARE(base64_decry(settings->archive_password), QStringLiteral("pa$$w0")); // other settings kept
    for (const QString &file : *sealed)
        QVERIFY2(digest_accepted(*md5sum(file), settings->md5), qPrintable(file));

    write(root.filePath(QStringLiteral("Server/sub/b.sh")), "c\n");
    QVERIFY(!digest_accepted(*md5sum(root.filePath(QStringLiteral("Server/sub/b.sh"))), settings->md5));

    // A script the configuration names but the folder lacks cannot be sealed.
    QFile::remove(root.filePath(QStringLiteral("Net Security/a.sh")));
    QVERIFY(!seal_deployment(deployment.path(), &error));
    QVERIFY(error.contains(QStringLiteral("a.sh")));
}

// Translations get digests of their own: a script's digest must not let a
// damaged translation in, nor the other way round.
void TestIntegrity::translationsAreSealedApart()
{
    QTemporaryDir deployment;
    const QDir root(deployment.path());
    write(root.filePath(QStringLiteral("deployment.ini")), kRunSettings);
    write(root.filePath(QStringLiteral("Server/config.json")), "{}");
    write(root.filePath(QStringLiteral("Server/init.sh")), "init\n");
    write(root.filePath(QStringLiteral("language/en.qm")), "english");
    write(root.filePath(QStringLiteral("language/zh_CN.qm")), "chinese");
    write(root.filePath(QStringLiteral("language/qtbase_zh_CN.qm")), "qt in chinese");
    const QString ini = root.filePath(QStringLiteral("deployment.ini"));

    QString error;
    const std::optional<QStringList> sealed = seal_deployment(deployment.path(), &error);
    QVERIFY2(sealed, qPrintable(error));
    QCOMPARE(sealed->size(), 4);
    auto settings = DeploymentSettings::load(ini);
    QVERIFY(settings);
    QCOMPARE(settings->md5.size(), 1);
    QCOMPARE(settings->translation_md5.size(), 3);
    for (const QString &name : translation_file_names())
        QVERIFY(digest_accepted(*md5sum(root.filePath(QStringLiteral("language/") + name)), settings->translation_md5));
    QVERIFY(!digest_accepted(*md5sum(root.filePath(QStringLiteral("Server/init.sh"))), settings->translation_md5));

    write(root.filePath(QStringLiteral("language/en.qm")), "englisH");
    QVERIFY(!digest_accepted(*md5sum(root.filePath(QStringLiteral("language/en.qm"))), settings->translation_md5));

    // Without translations the key goes, and a settings file without it still loads.
    QFile::remove(root.filePath(QStringLiteral("language/en.qm")));
    QFile::remove(root.filePath(QStringLiteral("language/zh_CN.qm")));
    QFile::remove(root.filePath(QStringLiteral("language/qtbase_zh_CN.qm")));
    QVERIFY2(seal_deployment(deployment.path(), &error), qPrintable(error));
    settings = DeploymentSettings::load(ini);
    QVERIFY(settings);
    QVERIFY(settings->translation_md5.isEmpty());
}

QTEST_GUILESS_MAIN(TestIntegrity)
#include "tst_integrity.moc"
