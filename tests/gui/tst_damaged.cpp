// Damaged deployment files, each in a fresh deployment, met by the program as it
// is run: a process of its own (this test binary in its child role), headless,
// that starts the window, opens the help and switches product. For each damage:
// the box or message it must give and the status it ends with, and never a
// crash, a hang (every case is bounded) or a sanitizer report.

#include "FixtureDeployment.h"
#include "Links.h"
#include "MessageBoxCatcher.h"
#include "myUI.h"

#include <QProcess>
#include <QStatusBar>
#include <QTextStream>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

constexpr int kCaseBoundMs = 60000;

// The child's report, one line each: "box <text>", "status <text>",
// "help <first line>", "exit <status>". Line breaks inside are written "\n".
void report(const char *what, QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::printf("%s %s\n", what, text.toUtf8().constData());
    std::fflush(stdout);
}

void report_boxes(MessageBoxCatcher &boxes)
{
    for (const MessageBoxCatcher::Box &box : boxes.boxes)
        report("box", box.text);
    boxes.boxes.clear();
}

// The program's start as main() does it, then what a user does first: the help
// window, and the other product.
int runChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MessageBoxCatcher boxes;
    UI::set_exit_handler([&boxes](int status) {
        report_boxes(boxes);
        report("exit", QString::number(status));
        std::_Exit(status);
    });
    UI window;
    window.show();
    window.help()->show();
    QTest::qWait(200);
    report("help", window.help()->tb_help->toPlainText().section(QLatin1Char('\n'), 0, 0));
    window.cbb_product->setCurrentIndex(1);
    QTest::qWait(100);
    report_boxes(boxes);
    report("status", window.statusBar()->currentMessage());
    report("exit", QStringLiteral("0"));
    return 0;
}

struct ChildOutcome
{
    bool finished = false;
    int status = -1;
    QStringList lines;
    QByteArray errors;
};

} // namespace

class TestDamaged : public QObject
{
    Q_OBJECT
private slots:
    void damagedFile_data();
    void damagedFile();

private:
    ChildOutcome runProgram(const FixtureDeployment &deployment);
};

ChildOutcome TestDamaged::runProgram(const FixtureDeployment &deployment)
{
    ChildOutcome outcome;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DIAG_DAMAGED_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(deployment.root());
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Wine now and then fails to start a process under load: that is no
    // finding about the program, so it is started once more.
    if (!child.waitForStarted(kCaseBoundMs) && child.error() == QProcess::FailedToStart)
        child.start(QCoreApplication::applicationFilePath(), QStringList());
    outcome.finished = child.waitForFinished(kCaseBoundMs);
    if (!outcome.finished)
        outcome.errors = child.errorString().toUtf8() + '\n';
    if (!outcome.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    outcome.status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    outcome.lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    outcome.errors += child.readAllStandardError();
    return outcome;
}

void TestDamaged::damagedFile_data()
{
    QTest::addColumn<QString>("file");    // relative to the deployment
    QTest::addColumn<QString>("damage");  // flip:<offset>, sparse, fifo, folder, link, text:<content>
    QTest::addColumn<QString>("language"); // the saved choice
    QTest::addColumn<QString>("expected"); // a line the program must report
    QTest::addColumn<int>("status");

    QTest::newRow("a translation with one byte changed is not loaded")
        << "language/en.qm" << "flip:1092" << "EN"
        << "box The translation file %1 is damaged" << 0;
    QTest::newRow("the Chinese translation likewise, with the box in Chinese")
        << "language/zh_CN.qm" << "flip:600" << "zh_CN" << "box 翻译文件 %1 已损坏" << 0;
    QTest::newRow("a 1.1 GiB config.json is refused by its size")
        << "Server/config.json" << "sparse" << "EN" << "box 配置文件错误\\n%1: 文件大小为 1.1 GiB" << 0;
    QTest::newRow("a 1.1 GiB help text cannot be read")
        << "language/help.txt" << "sparse" << "EN" << "help The help text %1 is missing or cannot be read." << 0;
    QTest::newRow("invalid JSON names its line and column")
        << "Net Security/config.json" << "text:{\n  \"login\": {\"host\": \"1.2.3.4\",}\n}" << "EN"
        << "box Configuration file error\\n%1: object is missing after a comma, line 2, column 31" << 0;
    QTest::newRow("a script above its product folder is refused, as diag-batch refuses it")
        << "Net Security/config.json" << "text:{\"execute\": [{\"file\": \"../Server/init.sh\"}]}" << "EN"
        << "box Configuration file error\\n%1: \"execute[0]/file\" must be a relative path inside the product or "
           "job folder, without .. and without control characters"
        << 0;
    QTest::newRow("a help picture that is a device is not read")
        << "language/help.txt" << "text:<p>Help</p><img src=\"/dev/zero\">" << "EN" << "help Help" << 0;
    QTest::newRow("a help picture named by a file URL likewise")
        << "language/help.txt" << "text:<p>Help</p><img src=\"file:///dev/urandom\">" << "EN" << "help Help" << 0;
    QTest::newRow("a saved language choice that cannot be written is said")
        << "language/config" << "folder" << "EN"
        << "status The language choice cannot be saved in %1: " << 0;

    // A link is not followed, whatever it leads to: here the very file that
    // stood there.
    QTest::newRow("config.json of the second product as a link")
        << "Net Security/config.json" << "link" << "EN"
        << "box Configuration file error\\n%1: the file is a link, not a regular file; links are not followed" << 0;
    QTest::newRow("init.sh as a link fails its check")
        << "Server/init.sh" << "link" << "EN" << "box 文件MD5值校验错误，文件已被篡改\\n%1: 文件是链接, 不是普通文件; 不跟随链接"
        << 1;
    QTest::newRow("deployment.ini as a link ends the program")
        << "deployment.ini" << "link" << "EN" << "box 部署设置错误\\n%1: 文件是链接, 不是普通文件; 不跟随链接" << 1;

    // Hosts the address field would show as another device.
    const QString hostRefused = QStringLiteral("box Configuration file error\\n%1: \"login/host\" must be four "
                                               "numbers 0-255 separated by dots, without leading zeros (an IPv4 "
                                               "address such as 192.168.1.10), or empty");
    for (const char *host : {"1.2.3.4.5", "::1", "localhost", "300.1.1.1"}) {
        QTest::addRow("host %s", host) << "Net Security/config.json"
                                       << QStringLiteral("text:{\"login\": {\"host\": \"%1\"}}").arg(QLatin1String(host))
                                       << "EN" << hostRefused << 0;
    }
    QTest::newRow("host of ten million digits")
        << "Net Security/config.json"
        << QStringLiteral("text:{\"login\": {\"host\": \"%1\"}}").arg(QString(10 * 1000 * 1000, QLatin1Char('1')))
        << "EN" << hostRefused << 0;

#ifndef Q_OS_WIN
    // Reading a FIFO without a writer would wait for ever.
    QTest::newRow("config.json of the first product as a FIFO")
        << "Server/config.json" << "fifo" << "EN" << "box 配置文件错误\\n%1: 文件无法读取" << 0;
    QTest::newRow("config.json of the second product as a FIFO")
        << "Net Security/config.json" << "fifo" << "EN"
        << "box Configuration file error\\n%1: the file cannot be read" << 0;
    QTest::newRow("init.sh as a FIFO fails its check")
        << "Server/init.sh" << "fifo" << "EN"
        << "box 文件MD5值校验错误，文件已被篡改\\n%1: 文件无法读取" << 1;
    QTest::newRow("the saved language choice as a FIFO reads as none and is not written")
        << "language/config" << "fifo" << "EN"
        << "status The language choice cannot be saved in %1: it is not a regular file" << 0;
    QTest::newRow("the help text as a FIFO cannot be read")
        << "language/help.txt" << "fifo" << "EN" << "help The help text %1 is missing or cannot be read." << 0;
    QTest::newRow("the logo as a FIFO leaves the windows without an icon")
        << "logo.jpg" << "fifo" << "EN" << "exit 0" << 0;
#endif
}

void TestDamaged::damagedFile()
{
    QFETCH(QString, file);
    QFETCH(QString, damage);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QFETCH(int, status);

    FixtureDeployment deployment;
    deployment.writeFile(QStringLiteral("logo.jpg"), QByteArray());
    deployment.writeFile(QStringLiteral("language/config"), language.toUtf8());
    const QString path = deployment.path(file);
    if (damage.startsWith(QLatin1String("flip:"))) {
        QByteArray bytes = deployment.readFile(file);
        const int at = damage.mid(5).toInt();
        QVERIFY(at < bytes.size());
        bytes[at] = char(0x9b);
        deployment.writeFile(file, bytes);
    } else if (damage == QLatin1String("sparse")) {
        QFile sparse(path);
        QVERIFY(sparse.resize(1100LL * 1024 * 1024));
    } else if (damage == QLatin1String("folder")) {
        deployment.removeFile(file);
        QVERIFY(QDir().mkpath(path));
    } else if (damage == QLatin1String("link")) {
        const QString target = path + QStringLiteral(".target");
        QVERIFY(QFile::rename(path, target));
        DIAG_MAKE_LINK_OR_SKIP(target, path);
    } else if (damage.startsWith(QLatin1String("text:"))) {
        deployment.writeFile(file, damage.mid(5).toUtf8());
#ifndef Q_OS_WIN
    } else if (damage == QLatin1String("fifo")) {
        deployment.removeFile(file);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    }

    const ChildOutcome outcome = runProgram(deployment);
    QVERIFY2(outcome.finished, ("the program hung: " + outcome.errors).constData());
    QVERIFY2(!outcome.errors.contains("Sanitizer") && !outcome.errors.contains("runtime error"),
             outcome.errors.constData());
    QVERIFY2(outcome.status == status, qPrintable(outcome.lines.join(QLatin1Char('\n'))));
    const QString line = expected.contains(QLatin1String("%1")) ? expected.arg(QDir::toNativeSeparators(path)) : expected;
    bool found = false;
    for (const QString &reported : outcome.lines)
        found = found || reported.startsWith(line);
    QVERIFY2(found, qPrintable(QStringLiteral("expected a line starting \"%1\", got:\n%2")
                                   .arg(line, outcome.lines.join(QLatin1Char('\n')))));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("DIAG_DAMAGED_CHILD"))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDamaged tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_damaged.moc"
