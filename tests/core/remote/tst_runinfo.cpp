// The run information and the argument text a script receives, checked against a real
// POSIX shell, the login password, the device addresses taken, remote path joining, and
// where a run's result files and downloaded copies go.

#include "LinuxSide.h"
#include "deployment/DeploymentSettings.h"
#include "remote/DeviceAddress.h"
#include "remote/RemotePath.h"
#include "remote/RunInfo.h"
#include "remote/ShellQuote.h"
#include "run/LocalCopies.h"
#include "run/LoginPassword.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

Q_DECLARE_METATYPE(RunField)
Q_DECLARE_METATYPE(RunFields)

namespace {

// Runs `script` with `shell`, from a file in UTF-8 so that the test does not depend
// on the locale's encoding of command-line arguments, and returns what it printed.
// The shells are Linux programs: under Wine they see the files as Linux names them.
QByteArray run_shell(const QString &shell, const QString &script)
{
    QTemporaryFile file;
    if (!file.open() || file.write(script.toUtf8()) != script.toUtf8().size() || !file.flush())
        qFatal("cannot write the script for %s", qPrintable(shell));
    const LinuxCommandResult done = runOnLinux(shell + QLatin1Char(' ') + bashQuoted(linuxPathOf(file.fileName())), 60000);
    if (done.status < 0)
        qFatal("%s did not finish", qPrintable(shell));
    if (done.status != 0)
        qWarning("%s: %s", qPrintable(shell), done.err.constData());
    return done.out;
}

// The words the shell sees, one NUL after each: both how many there are and their bytes.
QList<QByteArray> shell_words(const QString &shell, const QString &commandLineWords)
{
    QList<QByteArray> words = run_shell(shell, QStringLiteral("printf '%s\\0' ") + commandLineWords).split('\0');
    words.removeLast();
    return words;
}

} // namespace

class TestRunInfo : public QObject {
    Q_OBJECT
private slots:
    void encoding_data();
    void encoding();
    void charactersOutsideGbkAreRefused_data();
    void charactersOutsideGbkAreRefused();

    void runInformation_data();
    void runInformation();
    void theFirstUnencodableFieldIsNamed_data();
    void theFirstUnencodableFieldIsNamed();

    void commandLineForm_data();
    void commandLineForm();
    void theShellHandsBackEachWordUnchanged_data();
    void theShellHandsBackEachWordUnchanged();
    void randomTextsSurviveTheShell_data();
    void randomTextsSurviveTheShell();
    void scriptArgumentsAreThreeWordsAndTheScriptsOwn();
    void loginPassword_data();
    void loginPassword();

    void deviceAddress_data();
    void deviceAddress();

    void joinRemotePath_data();
    void joinRemotePath();
    void uploadPaths_data();
    void uploadPaths();
    void downloadCopyPath_data();
    void downloadCopyPath();
};

// ---- encoding ------------------------------------------------------------------

void TestRunInfo::encoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("plain ASCII is encoded byte for byte") << "Shanghai" << "U2hhbmdoYWk=";
    QTest::newRow("the placeholder for empty remarks") << "NULL" << "TlVMTA==";
    QTest::newRow("Chinese is encoded from its two-byte GBK form, not UTF-8") << "中文" << "1tDOxA==";
    QTest::newRow("an empty text gives an empty encoding") << "" << "";
    QTest::newRow("57 bytes fill exactly one line, with no line feed after it")
        << QString(57, QLatin1Char('a'))
        << "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh";
    QTest::newRow("58 bytes spill into a second line after one line feed")
        << QString(58, QLatin1Char('a'))
        << "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh\n"
           "YQ==";
    QTest::newRow("a long Chinese text gives several full lines and a short last one")
        << QString(87, QChar(0x4E2D)) // 中, 174 bytes in GBK
        << "1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW\n"
           "0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ\n"
           "1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW0NbQ1tDW\n"
           "0NbQ";
}

void TestRunInfo::encoding()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    const std::optional<QString> result = encode_gbk_mime_base64(text);
    QVERIFY(result);
    QCOMPARE(*result, encoded);
}

void TestRunInfo::charactersOutsideGbkAreRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("an emoji alone") << QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("an emoji between encodable Chinese") << QString::fromUtf8("测试\xF0\x9F\x98\x80测试");
    QTest::newRow("a lone surrogate at the end") << QStringLiteral("abc") + QChar(0xD83D);
}

void TestRunInfo::charactersOutsideGbkAreRefused()
{
    QFETCH(QString, text);
    QVERIFY(!encode_gbk_mime_base64(text));
}

// ---- the run information --------------------------------------------------------

void TestRunInfo::runInformation_data()
{
    QTest::addColumn<RunFields>("fields");
    QTest::addColumn<QString>("information");

    QTest::newRow("ASCII values, remarks left as the placeholder")
        << RunFields{"M1", "SN42", "NULL", "ACME", "Shanghai", "Li Lei", "li@example.com"}
        << "\"model::M1;sn::SN42;mark::TlVMTA==;project::QUNNRQ==;office::U2hhbmdoYWk=;"
           "people::TGkgTGVp;mail::li@example.com\"";
    QTest::newRow("Chinese in every encoded field")
        << RunFields{"M1", "SN42", "测试", "中文", "上海办事处", "张三, 李四", "a@b"}
        << "\"model::M1;sn::SN42;mark::suLK1A==;project::1tDOxA==;office::yc+6o7DsysK0pg==;"
           "people::1cXI/SwgwO7LxA==;mail::a@b\"";
    QTest::newRow("model, SN and e-mail go in as typed, shell characters and the model's blanks included")
        << RunFields{" M $1 ", "S`N\"", "NULL", "ACME", "Shanghai", "Li Lei", "a\\b@c"}
        << "\"model:: M $1 ;sn::S`N\";mark::TlVMTA==;project::QUNNRQ==;office::U2hhbmdoYWk=;"
           "people::TGkgTGVp;mail::a\\b@c\"";
    QTest::newRow("remarks longer than 57 GBK bytes put a line feed inside the information")
        << RunFields{"M", "S", QString::fromUtf8("备注").repeated(15), "ACME", "Shanghai", "Li Lei", "e"}
        << "\"model::M;sn::S;mark::sbjXorG416KxuNeisbjXorG416KxuNeisbjXorG416KxuNeisbjXorG416KxuNeisbjXorG416Kx\n"
           "uNei;project::QUNNRQ==;office::U2hhbmdoYWk=;people::TGkgTGVp;mail::e\"";
}

void TestRunInfo::runInformation()
{
    QFETCH(RunFields, fields);
    QFETCH(QString, information);

    RunField failed = RunField::Testers;
    const std::optional<QString> built = build_run_information(fields, &failed);
    QVERIFY(built);
    QCOMPARE(*built, information);
    QCOMPARE(failed, RunField::None);
    // The controller shows the head alone before the rest is built.
    QVERIFY(built->startsWith(QLatin1Char('"') + run_information_head(fields.model, fields.sn)));
}

void TestRunInfo::theFirstUnencodableFieldIsNamed_data()
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::addColumn<RunFields>("fields");
    QTest::addColumn<RunField>("failed");

    QTest::newRow("remarks")
        << RunFields{"M", "S", emoji, "c", "r", "t", "e"} << RunField::Remarks;
    QTest::newRow("region")
        << RunFields{"M", "S", "NULL", "c", emoji, "t", "e"} << RunField::Region;
    QTest::newRow("testers")
        << RunFields{"M", "S", "NULL", "c", "r", emoji, "e"} << RunField::Testers;
    QTest::newRow("customer before testers when both fail")
        << RunFields{"M", "S", "NULL", emoji, "r", emoji, "e"} << RunField::Customer;
    QTest::newRow("remarks before all the others when all fail")
        << RunFields{"M", "S", emoji, emoji, emoji, emoji, "e"} << RunField::Remarks;
    QTest::newRow("an emoji in model, SN or e-mail is not encoded and so not refused")
        << RunFields{emoji, emoji, "NULL", "c", "r", "t", emoji} << RunField::None;
}

void TestRunInfo::theFirstUnencodableFieldIsNamed()
{
    QFETCH(RunFields, fields);
    QFETCH(RunField, failed);

    RunField reported = RunField::None;
    const std::optional<QString> built = build_run_information(fields, &reported);
    QCOMPARE(reported, failed);
    QCOMPARE(bool(built), failed == RunField::None);
}

// ---- on the command line --------------------------------------------------------

void TestRunInfo::commandLineForm_data()
{
    QTest::addColumn<QString>("information");
    QTest::addColumn<QString>("commandLine");

    QTest::newRow("dollar signs, backquotes, backslashes and inner double quotes stay as they are")
        << R"("model::"x$HOME`id`\";")" << R"('model::"x$HOME`id`\";')";
    QTest::newRow("a single quote is written as the end of the quotes, one escaped, and a new start")
        << "\"model::it's a\tb\"" << "'model::it'\\''s a\tb'";
    QTest::newRow("line feeds stay as they are") << "\"mark::YWFh\nYQ==;\"" << "'mark::YWFh\nYQ==;'";
    QTest::newRow("Chinese stays as it is") << "\"model::中文;\"" << "'model::中文;'";
    QTest::newRow("an empty information is an empty word") << "\"\"" << "''";
}

void TestRunInfo::commandLineForm()
{
    QFETCH(QString, information);
    QFETCH(QString, commandLine);
    QCOMPARE(run_information_for_command_line(information), commandLine);

    const QString inner = information.mid(1, information.size() - 2);
    QCOMPARE(shell_words(QStringLiteral("/bin/sh"), commandLine), QList<QByteArray>{inner.toUtf8()});
}

void TestRunInfo::theShellHandsBackEachWordUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a password with dollar signs") << "pa$$w0rd";
    QTest::newRow("an apostrophe") << "it's";
    QTest::newRow("every kind of quote and a dollar sign") << "a'b\"c$d";
    QTest::newRow("only apostrophes") << "''";
    QTest::newRow("a backslash before a line feed") << "a\\\nb";
    QTest::newRow("nothing at all") << "";
}

void TestRunInfo::theShellHandsBackEachWordUnchanged()
{
    QFETCH(QString, text);
    QCOMPARE(shell_words(QStringLiteral("/bin/sh"), shell_single_quote(text)), QList<QByteArray>{text.toUtf8()});
    const QString information = QLatin1Char('"') + text + QLatin1Char('"');
    QCOMPARE(shell_words(QStringLiteral("/bin/sh"), run_information_for_command_line(information)),
             QList<QByteArray>{text.toUtf8()});
}

void TestRunInfo::randomTextsSurviveTheShell_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<bool>("gbk");
    QTest::newRow("the system's POSIX shell") << "/bin/sh" << false;
    // The device's login shell is usually bash.
    QTest::newRow("bash") << "/bin/bash" << false;
    // Where a backslash may be the second byte of a character, and a UTF-8
    // character's last byte the first of a GBK one.
    QTest::newRow("bash in a GBK locale") << "/bin/bash" << true;
}

void TestRunInfo::randomTextsSurviveTheShell()
{
    QFETCH(QString, shell);
    QFETCH(bool, gbk);
    if (!QFile::exists(localViewOf(shell)))
        QSKIP("shell not installed");
    if (gbk) {
        if (gbkLocaleFolder().isEmpty())
            QSKIP("no GBK locale can be made here (localedef, the locales package)");
        shell = QStringLiteral("LOCPATH=%1 LC_ALL=zh_CN.GBK %2").arg(bashQuoted(gbkLocaleFolder()), shell);
    }

    const QString alphabet = QString::fromUtf8("$`\\\"' \n\t中文测试aZ09;&|*?~#!(){}[]<>=%-");
    QRandomGenerator random(20240611);
    QStringList texts;
    QString words;
    for (int i = 0; i < 300; ++i) {
        QString text;
        const int length = random.bounded(24);
        for (int j = 0; j < length; ++j)
            text += alphabet.at(random.bounded(alphabet.size()));
        texts << text;
        words += shell_single_quote(text) + QLatin1Char(' ')
            + run_information_for_command_line(QLatin1Char('"') + text + QLatin1Char('"')) + QLatin1Char(' ');
    }

    const QList<QByteArray> received = shell_words(shell, words);
    QCOMPARE(received.size(), 2 * texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        const QByteArray expected = texts.at(i).toUtf8();
        QVERIFY2(received.at(2 * i) == expected, qPrintable(QStringLiteral("single-quoted: ") + texts.at(i)));
        QVERIFY2(received.at(2 * i + 1) == expected, qPrintable(QStringLiteral("as run information: ") + texts.at(i)));
    }
}

void TestRunInfo::scriptArgumentsAreThreeWordsAndTheScriptsOwn()
{
    const QString information = QStringLiteral("\"model::M;sn::S$1;mark::YWFh\nYQ==;mail::e\"");
    QCOMPARE(script_arguments(QStringLiteral("pa$$w0rd"), information, QString()),
             QStringLiteral("'pa$$w0rd' 'model::M;sn::S$1;mark::YWFh\nYQ==;mail::e' "));

    const QList<QByteArray> words =
        shell_words(QStringLiteral("/bin/sh"), script_arguments(QStringLiteral("it's"), information,
                                                               QStringLiteral("-v 'two words'")));
    const QList<QByteArray> expected{"it's", information.mid(1, information.size() - 2).toUtf8(), "-v",
                                     "two words"};
    QCOMPARE(words, expected);
}

// ---- the login password -----------------------------------------------------------

void TestRunInfo::loginPassword_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("web");
    QTest::addColumn<QString>("password");
    // "#1", "Burn-1", "Diag-2", "!!" in Base64, as deployment.ini holds them.
    QTest::newRow("web on: the typed password, trimmed, then the four pieces decoded")
        << QStringLiteral("  pw ") << true << QStringLiteral("pw#1Burn-1Diag-2!!");
    QTest::newRow("web off: the typed password alone, trimmed") << QStringLiteral(" pw") << false << QStringLiteral("pw");
    QTest::newRow("blanks inside the password stay") << QStringLiteral("p w") << false << QStringLiteral("p w");
}

void TestRunInfo::loginPassword()
{
    QFETCH(QString, typed);
    QFETCH(bool, web);
    QFETCH(QString, password);
    DeploymentSettings settings;
    settings.password_suffix = QStringList{QStringLiteral("IzE="), QStringLiteral("QnVybi0x"),
                                           QStringLiteral("RGlhZy0y"), QStringLiteral("ISE=")};
    QCOMPARE(login_password(settings, typed, web), password);
    // Made again from the same inputs, it is the same: nothing accumulates.
    QCOMPARE(login_password(settings, typed, web), password);
}

// ---- device addresses -------------------------------------------------------------

void TestRunInfo::deviceAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");

    QTest::newRow("a plain address") << "127.0.0.1" << true;
    QTest::newRow("the lowest address") << "0.0.0.0" << true;
    QTest::newRow("the highest address") << "255.255.255.255" << true;
    // The system's resolver reads each of these as another spelling of some address.
    QTest::newRow("a zero-padded group, octal 8 to the resolver") << "127.0.0.010" << false;
    QTest::newRow("zero-padded groups of 127.0.0.1") << "127.000.000.001" << false;
    QTest::newRow("an octal first group") << "0177.0.0.1" << false;
    QTest::newRow("a hexadecimal first group") << "0x7f.0.0.1" << false;
    QTest::newRow("two groups, the last standing for three") << "127.1" << false;
    QTest::newRow("the whole address as one number") << "2130706433" << false;
    QTest::newRow("a group above 255") << "1.2.3.256" << false;
    QTest::newRow("a blank in front") << " 127.0.0.1" << false;
    QTest::newRow("a blank inside a group") << "127.0. 0.1" << false;
    QTest::newRow("a trailing dot") << "127.0.0.1." << false;
    QTest::newRow("a sign") << "-1.0.0.0" << false;
    QTest::newRow("a host name") << "localhost" << false;
    QTest::newRow("digits of another script") << QStringLiteral("127.0.0.") + QChar(0x0661) << false;
    QTest::newRow("nothing") << "" << false;
}

void TestRunInfo::deviceAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QCOMPARE(is_device_address(text), taken);
}

// ---- remote paths ---------------------------------------------------------------

void TestRunInfo::joinRemotePath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    QTest::newRow("a folder with a final slash is followed directly by the name")
        << "/tmp/" << "init.sh" << "/tmp/init.sh";
    QTest::newRow("a folder without one gets a slash in between") << "/tmp" << "init.sh" << "/tmp/init.sh";
    QTest::newRow("no folder leaves the name alone") << "" << "init.sh" << "init.sh";
    QTest::newRow("an absolute name ignores the folder") << "/tmp" << "/opt/x.sh" << "/opt/x.sh";
    QTest::newRow("a relative folder stays relative") << "work" << "x.sh" << "work/x.sh";
}

void TestRunInfo::joinRemotePath()
{
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(join_remote_path(dir, name), joined);
}

void TestRunInfo::uploadPaths_data()
{
    QTest::addColumn<QString>("within");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("temporary");
    QTest::addColumn<QStringList>("folders"); // checked before the upload is moved in
    QTest::newRow("a bare name is written beside itself, and no folder is checked")
        << "/tmp/" << "x.sh" << "/tmp/.x.sh.U" << QStringList();
    QTest::newRow("each folder of the file below the upload folder is checked, from the top down")
        << "/tmp" << "a/b/x.sh" << "/tmp/.x.sh.U" << QStringList{"/tmp/a", "/tmp/a/b"};
    QTest::newRow("doubled slashes name no folder of their own")
        << "/tmp/" << "a//x.sh" << "/tmp/.x.sh.U" << QStringList{"/tmp/a"};
    QTest::newRow("no upload folder keeps both relative to the login's start folder")
        << "" << "sub/x.sh" << ".x.sh.U" << QStringList{"sub"};
    QTest::newRow("an absolute file outside the upload folder is written beside itself")
        << "/tmp/" << "/opt/diag/x.sh" << "/opt/diag/.x.sh.U" << QStringList();
}

void TestRunInfo::uploadPaths()
{
    QFETCH(QString, within);
    QFETCH(QString, file);
    QFETCH(QString, temporary);
    QFETCH(QStringList, folders);
    const UploadPaths paths = upload_paths(join_remote_path(within, file), within, QStringLiteral("U"));
    QCOMPARE(paths.temporary, temporary);
    QCOMPARE(paths.folders, folders);
}

// ---- downloaded copies ----------------------------------------------------------

void TestRunInfo::downloadCopyPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("copy"); // below the result folder; empty: no copy

    QTest::newRow("a plain name") << "log.txt" << "log.txt";
    QTest::newRow("a name with a blank") << "a b.txt" << "a b.txt";
    QTest::newRow("a folder part inside the result folder is kept") << "sub/x" << "sub/x";
    QTest::newRow("an absolute name keeps its last component") << "/etc/passwd" << "passwd";
    QTest::newRow("a name climbing out keeps its last component") << "../x" << "x";
    QTest::newRow("a name climbing out through a subfolder too") << "sub/../../x" << "x";
    QTest::newRow("backslashes count as separators") << "dir\\..\\x" << "x";
    QTest::newRow("an empty name has no copy") << "" << "";
    QTest::newRow("a dot has no copy") << "." << "";
    QTest::newRow("two dots have no copy") << ".." << "";
    QTest::newRow("a name ending in two dots has no copy") << "x/.." << "";
    QTest::newRow("a name ending in a slash has no copy") << "logs/" << "";
}

void TestRunInfo::downloadCopyPath()
{
    QFETCH(QString, name);
    QFETCH(QString, copy);

    const QString resultFolder = QStringLiteral("/data/Net Security/result");
    const std::optional<QString> path = download_copy_path(resultFolder, name);
    if (copy.isEmpty()) {
        QVERIFY(!path);
        return;
    }
    QVERIFY(path);
    QCOMPARE(*path, resultFolder + QLatin1Char('/') + copy);
}

QTEST_GUILESS_MAIN(TestRunInfo)
#include "tst_runinfo.moc"
