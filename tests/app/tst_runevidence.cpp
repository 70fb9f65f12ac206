// What a run hands over, checked against what the run really did: diag-batch
// on a rack of real OpenSSH devices, its JSON report read back field by field
// (the scripts' digests and the devices' host keys worked out here, apart
// from the program), --verify on the run's files as written and after each
// kind of change, the page in headless chromium on screen and printed, and a
// rack of fifty whose four failures come first.

#include "DeviceRack.h"
#include "FixtureDeployment.h"
#include "LinuxSide.h"
#include "TestParts.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr int kRunBoundMs = 180000;

enum Rack { Passing, Failing, kRackSize };

QString program(const QString &name)
{
#ifdef Q_OS_WIN
    return QDir(QString::fromLocal8Bit(qgetenv("DIAG_DIST_DIR"))).filePath(name + QStringLiteral(".exe"));
#else
    return QDir(QString::fromLocal8Bit(qgetenv("DIAG_DIST_DIR"))).filePath(name);
#endif
}

struct Ran {
    int status = -1;
    QByteArray out;
};

Ran runProgram(const QString &path, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(path, arguments);
    Ran ran;
    if (!process.waitForFinished(kRunBoundMs)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    return ran;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray record(const QByteArray &out)
{
    QByteArray bytes = "stdout\n" + out + "stderr\n";
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

// Text as the run keeps it on this system: its lines end with the platform's line ending.
QByteArray native(QByteArray bytes)
{
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

// "SHA256:…" of a device's host key as ssh-keygen reads it from the device's
// own key file; under Wine, where a Linux program cannot be waited for, as
// the device fixture read it.
QString keygenFingerprint(const TestDevice &device)
{
#ifdef Q_OS_WIN
    return device.fingerprint();
#else
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-lf"), QStringLiteral("%1/ssh_host_%2_key.pub").arg(device.folder(), device.keyType())});
    if (!keygen.waitForFinished(30000))
        return QString();
    return QString::fromLatin1(keygen.readAllStandardOutput().split(' ').value(1));
#endif
}

QJsonObject script(const QString &file, const QString &resultFile)
{
    return QJsonObject{{"file", file}, {"args", ""}, {"result_file", resultFile}};
}

// A Linux tool the test reads the files with, or why it cannot here.
QString tool(const QString &name, QString *whyNot)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    *whyNot = QStringLiteral("the Linux tools cannot be run and waited for from Windows");
    return QString();
#else
    const QString found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin")});
    if (found.isEmpty())
        *whyNot = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(name);
    return found;
#endif
}

} // namespace

class TestRunEvidence : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void theJsonTellsWhatTheRunDid();
    void verifyNamesEachFileThatNoLongerMatches_data();
    void verifyNamesEachFileThatNoLongerMatches();
    void thePageOnScreenAndPrinted_data();
    void thePageOnScreenAndPrinted();
    void aRackOfFiftyShowsItsFourFailuresFirst();

private:
    // Runs the job "rack" once on the given devices of `rack`: pass.sh, then
    // fail.sh (exit 3 where fail-here exists), then the download report.txt.
    Ran runJob(DeviceRack &rack, const QList<int> &devices, const QString &language = QStringLiteral("EN"));
    QString reportJson() const;
    QJsonObject readReport() const;

    DeviceRack _rack;
    std::unique_ptr<QTemporaryDir> _keys;
    std::unique_ptr<FixtureDeployment> _deployment;
};

void TestRunEvidence::initTestCase()
{
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(QFileInfo(program(QStringLiteral("diag-batch"))).isFile(), qPrintable(program(QStringLiteral("diag-batch"))));
    QVERIFY2(_rack.start(kRackSize), qPrintable(_rack.errorString()));
}

void TestRunEvidence::cleanupTestCase()
{
    _rack.stop();
}

void TestRunEvidence::init()
{
    _keys = std::make_unique<QTemporaryDir>();
    _deployment = std::make_unique<FixtureDeployment>();
    for (int i = 0; i < _rack.size(); ++i)
        QCOMPARE(_rack.device(i).run(QStringLiteral("rm -rf up fail-here report.txt && mkdir up && "
                                                    "head -c 70000 /dev/urandom > report.txt")),
                 0);
    QCOMPARE(_rack.device(Failing).run(QStringLiteral("touch fail-here")), 0);
}

void TestRunEvidence::cleanup()
{
    _deployment.reset();
}

Ran TestRunEvidence::runJob(DeviceRack &rack, const QList<int> &devices, const QString &language)
{
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    QJsonArray hosts;
    for (int device : devices)
        hosts.append(rack.device(device).host());
    const QJsonObject config{
        {"login", QJsonObject{{"port", rack.port()}, {"username", rack.user()}, {"password", rack.password()}}},
        {"ip_table", hosts},
        {"execute", QJsonArray{script("pass.sh", "pass.txt"), script("fail.sh", "fail.txt")}},
        {"dir_config", QJsonObject{{"upload_dir", "up/"}, {"download_dir", ""}, {"download_file", "report.txt"}}},
    };
    _deployment->writeFile(QStringLiteral("rack/pass.sh"), "echo all fans ok\n");
    _deployment->writeFile(QStringLiteral("rack/fail.sh"), "echo checking memory\nif [ -e fail-here ]; then echo 'DIMM 3 broken'; exit 3; fi\necho memory ok\n");
    _deployment->writeFile(QStringLiteral("rack/config.json"), QJsonDocument(config).toJson());
    // As a folder copied in whole: written a while ago, so the run need not wait for it to settle.
    QFile written(_deployment->path(QStringLiteral("rack/config.json")));
    if (!written.open(QIODevice::ReadWrite)
        || !written.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime))
        qFatal("cannot date %s back", qPrintable(written.fileName()));
    written.close();
    return runProgram(program(QStringLiteral("diag-batch")),
                      {QStringLiteral("--known-hosts"), _keys->filePath(QStringLiteral("known_hosts")), QStringLiteral("--once"),
                       QStringLiteral("--parallel"), QStringLiteral("8"), QStringLiteral("rack")},
                      _deployment->root());
}

QString TestRunEvidence::reportJson() const
{
    const QDir folder(_deployment->path(QStringLiteral("rack/report")));
    const QStringList found = folder.entryList({QStringLiteral("*.json")}, QDir::Files);
    return found.size() == 1 ? folder.filePath(found.first()) : QString();
}

QJsonObject TestRunEvidence::readReport() const
{
    return QJsonDocument::fromJson(readAll(reportJson())).object();
}

void TestRunEvidence::theJsonTellsWhatTheRunDid()
{
    const Ran ran = runJob(_rack, {Passing, Failing});
    QCOMPARE(ran.status, 1);
    const QJsonObject report = readReport();
    QVERIFY2(!report.isEmpty(), qPrintable(reportJson()));
    const QString reportFolder = QFileInfo(reportJson()).absolutePath();
    const auto local = [&](const QJsonValue &path) { return QDir(reportFolder).filePath(path.toString()); };

    // The program says of itself what the report says.
    const Ran version = runProgram(program(QStringLiteral("diag-batch")), {QStringLiteral("--version")});
    QCOMPARE(version.status, 0);
    QCOMPARE(QStringLiteral("diag-batch ") + report.value("version").toString(), QString::fromUtf8(version.out).trimmed());
    QVERIFY(report.value("machine").toString().startsWith(QSysInfo::machineHostName() + QStringLiteral(" (")));
    QCOMPARE(report.value("seal").toString(), sha256(_deployment->readFile(QStringLiteral("deployment.ini"))));
    QCOMPARE(report.value("verdict").toString(), QStringLiteral("FAIL"));
    const QDateTime started = QDateTime::fromString(report.value("started").toString(), Qt::ISODateWithMs);
    const QDateTime ended = QDateTime::fromString(report.value("ended").toString(), Qt::ISODateWithMs);
    QVERIFY(started.isValid() && ended >= started);
    // The run's folder bears the report's own name.
    QCOMPARE(report.value("run_folder").toString(), QFileInfo(reportJson()).completeBaseName());

    QStringList expectedFiles;
    const QJsonArray devices = report.value("devices").toArray();
    QCOMPARE(devices.size(), 2);
    for (int i = 0; i < devices.size(); ++i) {
        const QJsonObject device = devices.at(i).toObject();
        const TestDevice &real = _rack.device(i);
        QCOMPARE(device.value("host").toString(), real.host());
        // The key the device offered, as ssh-keygen reads it from the device's own key file.
        const QString fingerprint = keygenFingerprint(real);
        QVERIFY(fingerprint.startsWith(QStringLiteral("SHA256:")));
        QCOMPARE(device.value("host_key").toString(), fingerprint);
        QByteArray hostname, kernel;
        QCOMPARE(real.run(QStringLiteral("hostname"), &hostname), 0);
        QCOMPARE(real.run(QStringLiteral("uname -sr"), &kernel), 0);
        const QJsonObject identity = device.value("identity").toObject();
        QCOMPARE(identity.value("hostname").toString(), QString::fromUtf8(hostname).trimmed());
        QCOMPARE(identity.value("kernel").toString(), QString::fromUtf8(kernel).trimmed());
        if (QFileInfo::exists(QStringLiteral("/etc/machine-id")))
            QCOMPARE(identity.value("machine_id").toString(), QString::fromLatin1(readAll(QStringLiteral("/etc/machine-id"))).trimmed());

        const QJsonArray scripts = device.value("scripts").toArray();
        QCOMPARE(scripts.size(), 2);
        const QList<QByteArray> outputs = {"all fans ok", i == Failing ? "checking memory\nDIMM 3 broken" : "checking memory\nmemory ok"};
        for (int s = 0; s < scripts.size(); ++s) {
            const QJsonObject ran = scripts.at(s).toObject();
            const QString file = ran.value("file").toString();
            QCOMPARE(ran.value("verdict").toString(), s == 1 && i == Failing ? QStringLiteral("fail") : QStringLiteral("pass"));
            QCOMPARE(ran.value("sha256").toString(), sha256(_deployment->readFile(QStringLiteral("rack/") + file)));
            // The whole output in the run's folder, and the record in the result file, byte for byte.
            const QJsonObject output = ran.value("output").toObject();
            QCOMPARE(readAll(local(output.value("path"))), native(outputs.at(s)));
            QCOMPARE(output.value("sha256").toString(), sha256(native(outputs.at(s))));
            QVERIFY(QFileInfo(local(output.value("path"))).absolutePath().startsWith(reportFolder + '/' + report.value("run_folder").toString()));
            const QJsonObject kept = ran.value("record").toObject();
            const QByteArray resultFile = readAll(local(kept.value("path")));
            QCOMPARE(QFileInfo(local(kept.value("path"))).absoluteFilePath(),
                     QFileInfo(_deployment->path(QStringLiteral("rack/tmp/%1_%2").arg(real.host(), ran.value("result_file").toString().section('/', -1).section('_', 1)))).absoluteFilePath());
            const QByteArray recordBytes = resultFile.mid(kept.value("offset").toInt(), kept.value("size").toInt());
            QCOMPARE(recordBytes, record(outputs.at(s)));
            QCOMPARE(kept.value("sha256").toString(), sha256(recordBytes));
            expectedFiles << output.value("path").toString() << kept.value("path").toString();
        }
        const QJsonArray downloads = device.value("downloads").toArray();
        QCOMPARE(downloads.size(), 1);
        const QJsonObject download = downloads.first().toObject();
        const QByteArray onDevice = readAll(real.devicePath(QStringLiteral("report.txt")));
        const QJsonObject copy = download.value("run_copy").toObject();
        QCOMPARE(download.value("name").toString(), QStringLiteral("report.txt"));
        QCOMPARE(copy.value("size").toInt(), onDevice.size());
        QCOMPARE(copy.value("sha256").toString(), sha256(onDevice));
        QCOMPARE(readAll(local(copy.value("path"))), onDevice);
        // result/ keeps the latest copy, where the finish programs look.
        QCOMPARE(_deployment->readFile(QStringLiteral("rack/result/%1_report.txt").arg(real.host())), onDevice);
        expectedFiles << copy.value("path").toString();
    }
    // The list a checker works from holds every one of them.
    QStringList listed;
    for (const QJsonValue &file : report.value("files").toArray())
        listed << file.toObject().value("path").toString();
    expectedFiles.sort();
    listed.sort();
    QCOMPARE(listed, expectedFiles);
    // The console's last line gives the report's own digest.
    const QString out = QString::fromUtf8(ran.out).trimmed();
    QVERIFY2(out.section('\n', -1).contains(sha256(readAll(reportJson()))), qPrintable(out));
}

void TestRunEvidence::verifyNamesEachFileThatNoLongerMatches_data()
{
    QTest::addColumn<QString>("kind");   // the kind of file changed; empty: none
    QTest::addColumn<QString>("change"); // "byte" or "removed"
    QTest::newRow("every file as the run left it matches") << QString() << QString();
    QTest::newRow("one byte of a run's copy changed") << "copy" << "byte";
    QTest::newRow("one byte of a record changed") << "record" << "byte";
    QTest::newRow("one byte of an output changed") << "output" << "byte";
    QTest::newRow("an output removed") << "output" << "removed";
}

void TestRunEvidence::verifyNamesEachFileThatNoLongerMatches()
{
    QFETCH(QString, kind);
    QFETCH(QString, change);
    QCOMPARE(runJob(_rack, {Passing}).status, 0);
    const QJsonObject report = readReport();
    QCOMPARE(report.value("verdict").toString(), QStringLiteral("PASS"));
    const QString json = reportJson();
    const QString reportFolder = QFileInfo(json).absolutePath();

    // Another run's record appended later leaves this run's records as they were.
    QCOMPARE(runJob(_rack, {Passing}).status, 0);

    QString changed;
    for (const QJsonValue &value : report.value("files").toArray()) {
        const QJsonObject file = value.toObject();
        if (kind.isEmpty() || file.value("kind").toString() != kind)
            continue;
        changed = file.value("path").toString();
        const QString path = QDir(reportFolder).filePath(changed);
        if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(path));
        } else {
            QByteArray bytes = readAll(path);
            const int at = file.value("offset").toInt() + file.value("size").toInt() / 2;
            bytes[at] = char(bytes[at] ^ 0x20);
            QFile rewritten(path);
            QVERIFY(rewritten.open(QIODevice::WriteOnly) && rewritten.write(bytes) == bytes.size());
        }
        break;
    }
    QVERIFY(kind.isEmpty() || !changed.isEmpty());

    const Ran verified = runProgram(program(QStringLiteral("diag-batch")), {QStringLiteral("--verify"), json},
                                    _deployment->root());
    // Windows' console lines end in CR LF.
    const QStringList lines = QString::fromUtf8(verified.out).remove(QLatin1Char('\r')).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(verified.status, kind.isEmpty() ? 0 : 1);
    // A line per file, then the sum.
    QCOMPARE(lines.size(), report.value("files").toArray().size() + 1);
    for (const QString &line : lines.mid(0, lines.size() - 1)) {
        const bool isChanged = !changed.isEmpty() && line.contains(QDir::toNativeSeparators(changed) + QStringLiteral(" ("));
        const QString expected = !isChanged ? QStringLiteral("matches: ")
                                 : change == QLatin1String("removed") ? QStringLiteral("MISSING: ")
                                                                      : QStringLiteral("CHANGED: ");
        QVERIFY2(line.startsWith(expected), qPrintable(line));
    }
    QCOMPARE(lines.last(), kind.isEmpty() ? QStringLiteral("All %1 files match the report.").arg(lines.size() - 1)
                                          : QStringLiteral("1 of %1 files do not match the report.").arg(lines.size() - 1));
}

void TestRunEvidence::thePageOnScreenAndPrinted_data()
{
    QTest::addColumn<QString>("language");
    // On the page and on the printed sheet; the last, the sheet's number, only there (as
    // pdftotext spells it: with no blanks between Chinese and digits).
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("en") << "EN" << QStringList{"Run verdict:", "Devices that did not pass", "exit status 3", "DIMM 3 broken",
                                               "Host key", "SHA256:", "Page 1 / "};
    QTest::newRow("zh") << "zh_CN" << QStringList{"运行结论:", "未通过的设备", "退出码 3", "DIMM 3 broken", "主机密钥", "SHA256:",
                                               "页1/"};
}

void TestRunEvidence::thePageOnScreenAndPrinted()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    QString whyNot;
    const QString chromium = tool(QStringLiteral("chromium"), &whyNot);
    const QString pdftotext = tool(QStringLiteral("pdftotext"), &whyNot);
    const QString pdftoppm = tool(QStringLiteral("pdftoppm"), &whyNot);
    if (chromium.isEmpty() || pdftotext.isEmpty() || pdftoppm.isEmpty())
        QSKIP(qPrintable(whyNot));
    QCOMPARE(runJob(_rack, {Passing, Failing}, language).status, 1);
    const QString page = QString(reportJson()).replace(QStringLiteral(".json"), QStringLiteral(".html"));
    const QString address = QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded);
    const QStringList headless = {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                  "--user-data-dir=" + _keys->filePath(QStringLiteral("chromium"))};

    const Ran dumped = runProgram(chromium, headless + QStringList{"--dump-dom", address});
    QCOMPARE(dumped.status, 0);
    const QString dom = QString::fromUtf8(dumped.out);
    for (const QString &text : texts.mid(0, texts.size() - 1))
        QVERIFY2(dom.contains(text), qPrintable(text));
    // The failures, then the table of every device, then each device's details.
    const int failures = dom.indexOf(QStringLiteral("class=\"failures\""));
    const int matrix = dom.indexOf(QStringLiteral("class=\"matrix\""));
    const int details = dom.indexOf(QStringLiteral("class=\"device\""));
    QVERIFY(failures > 0 && failures < matrix && matrix < details);

    const QString artifacts = qEnvironmentVariable("DIAG_ARTIFACT_DIR", _keys->path());
    QDir().mkpath(artifacts);
    const QString screen = QStringLiteral("%1/evidence-%2.png").arg(artifacts, QTest::currentDataTag());
    QFile::remove(screen);
    QCOMPARE(runProgram(chromium, headless + QStringList{"--hide-scrollbars", "--window-size=1280,1600", "--screenshot=" + screen, address}).status, 0);
    QVERIFY(QFileInfo(screen).size() > 0);

    // Printed on A4 and on Letter: every sheet has its foot with the report's id and its number.
    for (const auto &[paper, named] : {std::pair<const char *, const char *>{"a4", "(A4)"}, std::pair<const char *, const char *>{"letter", "(letter)"}}) {
        const QString pdf = QStringLiteral("%1/evidence-%2-%3.pdf").arg(artifacts, QTest::currentDataTag(), QLatin1String(paper));
        QFile::remove(pdf);
        const QStringList printing = headless + QStringList{"--no-pdf-header-footer", "--print-to-pdf=" + pdf};
        // The page takes the printer's paper ("size: auto"); here the sheet is chosen for it.
        const QString sized = QFileInfo(page).absolutePath() + QStringLiteral("/printed-%1.html").arg(QLatin1String(paper));
        QString html = QString::fromUtf8(readAll(page));
        QVERIFY(html.contains(QStringLiteral("size: auto;")));
        html.replace(QStringLiteral("size: auto;"), QStringLiteral("size: %1;").arg(QLatin1String(paper)));
        QFile copy(sized);
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(html.toUtf8()) > 0);
        copy.close();
        const QString printed = QUrl::fromLocalFile(sized).toString(QUrl::FullyEncoded);
        QCOMPARE(runProgram(chromium, printing + QStringList{printed}).status, 0);
        const Ran text = runProgram(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QCOMPARE(text.status, 0);
        const QString sheets = QString::fromUtf8(text.out);
        for (const QString &shown : texts)
            QVERIFY2(sheets.contains(shown), qPrintable(shown + QStringLiteral("\n") + sheets.left(3000)));
        QVERIFY2(sheets.contains(QFileInfo(reportJson()).completeBaseName()), qPrintable(sheets.right(2000)));
        const Ran info = runProgram(QStringLiteral("/usr/bin/pdfinfo"), {pdf});
        QVERIFY2(QString::fromUtf8(info.out).contains(QRegularExpression(QStringLiteral("Page size:.* pts ") + QRegularExpression::escape(QLatin1String(named)))),
                 info.out.constData());
        // The first sheet as a picture, to be looked at.
        QCOMPARE(runProgram(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                                       QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf, pdf.chopped(4)})
                     .status,
                 0);
    }
}

void TestRunEvidence::aRackOfFiftyShowsItsFourFailuresFirst()
{
    DeviceRack fifty;
    QVERIFY2(fifty.startShared(50), qPrintable(fifty.errorString()));
    QList<int> all;
    QStringList failing;
    for (int i = 0; i < fifty.size(); ++i) {
        all << i;
        const bool fails = i == 3 || i == 17 || i == 30 || i == 48;
        QCOMPARE(fifty.device(i).run(QStringLiteral("rm -rf up fail-here && mkdir up && echo report > report.txt")
                                     + (fails ? QStringLiteral(" && touch fail-here") : QString())),
                 0);
        if (fails)
            failing << fifty.device(i).host();
    }
    QCOMPARE(runJob(fifty, all).status, 1);
    fifty.stop();
    const QString page = QString::fromUtf8(readAll(QString(reportJson()).replace(QStringLiteral(".json"), QStringLiteral(".html"))));
    const QString failures = page.section(QStringLiteral("<section class=\"failures\">"), 1).section(QStringLiteral("</section>"), 0, 0);
    QStringList named;
    const QRegularExpression row(QStringLiteral("<tr><td><a href=\"#[^\"]*\">([^<]*)</a></td><td>([^<]*) "));
    for (auto match = row.globalMatch(failures); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        named << found.captured(1) + QLatin1Char(' ') + found.captured(2);
    }
    QStringList expected;
    for (const QString &host : failing)
        expected << host + QStringLiteral(" fail.sh");
    QCOMPARE(named, expected);
    // The failures come before the table of all fifty and before any device's details.
    QVERIFY(page.indexOf(QStringLiteral("<section class=\"failures\">")) < page.indexOf(QStringLiteral("<section class=\"matrix\">")));
    QVERIFY(page.indexOf(QStringLiteral("<section class=\"matrix\">")) < page.indexOf(QStringLiteral("<section class=\"device\"")));
    const QString matrix = page.section(QStringLiteral("<section class=\"matrix\">"), 1).section(QStringLiteral("</section>"), 0, 0);
    QCOMPARE(matrix.count(QStringLiteral("<tr><td>")), 50);
}

DIAG_TEST_MAIN_IN_PARTS(QCoreApplication, TestRunEvidence)
#include "tst_runevidence.moc"
