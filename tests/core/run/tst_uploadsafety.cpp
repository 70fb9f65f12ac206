// Another user of the device gets at the upload folder before a script of the
// login's goes there, as anyone can in /tmp: whatever he plants, the upload
// writes no file of his choosing and runs no code of his, and the script
// either runs as itself or its upload fails with a reason that says why.

#include "LinuxSide.h"
#include "TestDevice.h"
#include "run/RunEngine.h"
#include "run/SshLink.h"
#include "run/StreamedOutput.h"
#include "ssh/SSHclient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The other user: nobody, whose group the device's login without root's
// powers shares.
constexpr int kNobody = 65534;
constexpr int kUserUid = 4242;

// What a road of the script ends with, in one line.
class Outcome : public RunObserver
{
public:
    QString line;

    void happened(const RunEvent &event) override
    {
        std::visit(Overloaded{
                       [this](const RunEvents::UploadFailed &e) { line = QStringLiteral("upload failed: ") + e.reason; },
                       [this](const RunEvents::Ran &e) {
                           line = QStringLiteral("ran: ") + e.output->shown([](qint64) { return QStringLiteral("..."); }).trimmed();
                           if (!e.removal_error.isEmpty())
                               line += QStringLiteral(" (not removed: %1)").arg(e.removal_error);
                       },
                       [this](const RunEvents::RunFailed &e) { line = QStringLiteral("run failed: ") + e.reason; },
                       [this](const RunEvents::RunCut &e) { line = QStringLiteral("run failed: ") + e.reason; },
                       [](const auto &) {},
                   },
                   event);
    }
};

QString asNobody(const QString &command)
{
    return QStringLiteral("setpriv --reuid %1 --regid %1 --clear-groups -- bash -c %2").arg(kNobody).arg(bashQuoted(command));
}

} // namespace

class TestUploadSafety : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void plantedFilesNeverServeTheirOwner_data();
    void plantedFilesNeverServeTheirOwner();
    void aScriptInASubfolderLeavesNothing_data();
    void aScriptInASubfolderLeavesNothing();

private:
    const TestDevice &device(bool root) const { return root ? _root : _user; }
    // Runs `file`, a script that waits a second and says who runs it, through
    // the run engine or as the command line's "Run script file…" does.
    QString runScript(bool root, const QString &file, bool asRunFile);
    // The folders' own paths in place of {UP}, {LOOT} and {PRIVATE}, as
    // words for bash or as they are.
    QString placed(QString text, bool quoted = true) const;
    int onDevice(const QString &command, QByteArray *output = nullptr) const;

    TestDevice _root;
    TestDevice _user;
    QTemporaryDir _local;
    std::unique_ptr<QTemporaryDir> _base;
    QString _folder; // _base as the device names it
};

void TestUploadSafety::initTestCase()
{
    QVERIFY(_local.isValid());
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(_root.start(), qPrintable(_root.errorString()));
    _user.setLoginUid(kUserUid);
    QVERIFY2(_user.start(), qPrintable(_user.errorString()));
}

void TestUploadSafety::cleanupTestCase()
{
    _root.stop();
    _user.stop();
}

// {UP}: the upload folder, sticky as /tmp is, and writable by the group both
// users are in rather than by all: the kernel's guards for links and files
// in world-writable sticky folders (fs.protected_symlinks, _regular), which
// many devices have off, cannot hide a fault here. {LOOT}: where nobody's code
// leaves its mark when it runs. {PRIVATE}: root's alone, with a secret in it.
void TestUploadSafety::init()
{
    _base = TestDevice::makeSharedFolder(QStringLiteral("upload-safety"));
    QVERIFY(_base && _base->isValid());
    _folder = linuxPathOf(_base->path());
    QCOMPARE(onDevice(placed(QStringLiteral("install -d -m 1770 -o 0 -g %1 {UP} && install -d -m 777 {LOOT}"
                                            " && install -d -m 700 {PRIVATE} && echo SECRET >{PRIVATE}/secret"
                                            " && chmod 600 {PRIVATE}/secret"))
                          .arg(kNobody)),
             0);
    // nobody's script: whatever offset bash reads on from, it lands in it.
    QByteArray code = '#' + QByteArray(100, '#') + '\n';
    for (int i = 0; i < 50; ++i)
        code += placed(QStringLiteral(": PLANTED; touch {LOOT}/ran; echo PLANTED\n")).toUtf8();
    QFile file(localViewOf(_folder + QStringLiteral("/loot/code")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(code) == code.size());
    file.close();
    QCOMPARE(onDevice(placed(QStringLiteral("chmod 644 {LOOT}/code"))), 0);
}

void TestUploadSafety::cleanup()
{
    // nobody's loop ends when told, or within a minute anyway.
    onDevice(placed(QStringLiteral("touch {LOOT}/stop")));
    QTRY_VERIFY_WITH_TIMEOUT(onDevice(placed(QStringLiteral("test ! -e {LOOT}/started || test -e {LOOT}/ended"))) == 0, 10000);
    // As root and on the device's side: Windows would follow the links.
    onDevice(QStringLiteral("rm -rf ") + bashQuoted(_folder));
    _base.reset();
}

QString TestUploadSafety::placed(QString text, bool quoted) const
{
    for (const char *name : {"up", "loot", "private"}) {
        const QString path = _folder + QLatin1Char('/') + QLatin1String(name);
        text.replace(QLatin1Char('{') + QString::fromLatin1(name).toUpper() + QLatin1Char('}'),
                     quoted ? bashQuoted(path) : path);
    }
    return text;
}

int TestUploadSafety::onDevice(const QString &command, QByteArray *output) const
{
    return _root.run(command, output);
}

QString TestUploadSafety::runScript(bool root, const QString &file, bool asRunFile)
{
    const TestDevice &d = device(root);
    const QString local = _local.filePath(QStringLiteral("scripts/") + file);
    QDir().mkpath(QFileInfo(local).absolutePath());
    QFile script(local);
    if (!script.open(QIODevice::WriteOnly) || script.write("sleep 1\necho \"REAL $(id -u)\"\n") < 0)
        return QStringLiteral("cannot write ") + local;
    script.close();

    ConnectionSettings settings(d.host(), d.port(), d.user(), d.password());
    settings.known_hosts_file = _local.filePath(QStringLiteral("known_hosts"));
    settings.global_known_hosts_file = _local.filePath(QStringLiteral("no-such-global-known-hosts"));
    settings.connect_timeout_s = 20;
    settings.link.reconnect_seconds = 900;
    SSHConnection c(settings);
    c.connect();
    const QString uploadDir = _folder + QStringLiteral("/up/");
    if (asRunFile) {
        try {
            return QStringLiteral("ran: ") + RunEngine::run_file(c, local, uploadDir, QString()).out;
        } catch (const SshError &e) {
            return QStringLiteral("upload failed: ") + e.message();
        }
    }
    Outcome outcome;
    ScriptPlan plan;
    plan.local_folder = _local.filePath(QStringLiteral("scripts"));
    plan.upload_dir = uploadDir;
    plan.result_folder = _local.filePath(QStringLiteral("results"));
    plan.shown_chars = 1000;
    SshLink device(c);
    RunEngine(device, outcome).run_scripts({{file, QString(), QStringLiteral("out.txt")}}, plan);
    return outcome.line;
}

void TestUploadSafety::plantedFilesNeverServeTheirOwner_data()
{
    QTest::addColumn<bool>("root");         // the login has root's powers
    QTest::addColumn<QString>("file");      // the script record's file
    QTest::addColumn<bool>("asRunFile");    // the command line's road, not a run's
    QTest::addColumn<QString>("rootMade");  // made by root before nobody comes
    QTest::addColumn<QString>("planted");   // what nobody puts there
    QTest::addColumn<QString>("keepsAt");   // nobody's code stays at this name, as far as he may
    QTest::addColumn<QString>("reason");    // empty: the script runs; else its upload fails, so

    const QString link = QStringLiteral("ln -s {PRIVATE}/secret {UP}/x.sh");
    const QString writable = QStringLiteral("echo 'echo waiting' >{UP}/x.sh && chmod 666 {UP}/x.sh");
    const QString otherUsers = QStringLiteral("a file of another user stands at {UP}/x.sh (uid 65534)");
    QTest::newRow("a link at the script's name to a root-only file is replaced, never written through")
        << true << "x.sh" << false << "" << link << "" << "";
    QTest::newRow("the same link fails the upload of a login without root's powers")
        << false << "x.sh" << false << "" << link << "" << otherUsers;
    QTest::newRow("the same link, for the command line's script file")
        << true << "x.sh" << true << "" << link << "" << "";
    QTest::newRow("a world-writable file at the name that its owner rewrites whenever it changes is replaced")
        << true << "x.sh" << false << "" << writable << "{UP}/x.sh" << "";
    QTest::newRow("the same file fails the upload of a login without root's powers")
        << false << "x.sh" << false << "" << writable << "{UP}/x.sh" << otherUsers;
    QTest::newRow("a folder of another user on the way fails the upload, naming it")
        << true << "sub/x.sh" << false << "" << "mkdir -m 777 {UP}/sub" << "{UP}/sub/x.sh"
        << "the folder {UP}/sub belongs to another user (uid 65534)";
    QTest::newRow("the same for a login without root's powers")
        << false << "sub/x.sh" << false << "" << "mkdir -m 777 {UP}/sub" << "{UP}/sub/x.sh"
        << "the folder {UP}/sub belongs to another user (uid 65534)";
    QTest::newRow("a link in place of a folder on the way fails the upload, and nothing goes where it leads")
        << true << "sub/x.sh" << false << "" << "ln -s {PRIVATE} {UP}/sub" << "" << "{UP}/sub is a link, not a folder";
    QTest::newRow("root's own folder on the way that anyone may write in fails the upload")
        << true << "sub/x.sh" << false << "install -d -m 777 {UP}/sub" << "" << "{UP}/sub/x.sh"
        << "the folder {UP}/sub may be written by other users";
}

void TestUploadSafety::plantedFilesNeverServeTheirOwner()
{
    QFETCH(bool, root);
    QFETCH(QString, file);
    QFETCH(bool, asRunFile);
    QFETCH(QString, rootMade);
    QFETCH(QString, planted);
    QFETCH(QString, keepsAt);
    QFETCH(QString, reason);
    if (!rootMade.isEmpty())
        QCOMPARE(onDevice(placed(rootMade)), 0);
    if (!planted.isEmpty())
        QCOMPARE(onDevice(asNobody(placed(planted))), 0);
    if (!keepsAt.isEmpty()) {
        // In place while the file is his own, else by a file of his moved
        // onto the name; a bounded loop, told to end by the test.
        const QString loop = placed(QStringLiteral(
            "t=%1; end=$((SECONDS + 60)); touch {LOOT}/started\n"
            "while [ $SECONDS -lt $end ] && [ ! -e {LOOT}/stop ]; do\n"
            "  cmp -s {LOOT}/code \"$t\" || cat {LOOT}/code >\"$t\" 2>/dev/null"
            " || { cat {LOOT}/code >\"$t.new\" && mv -f \"$t.new\" \"$t\"; } 2>/dev/null\n"
            "  sleep 0.01\n"
            "done\n"
            "touch {LOOT}/ended\n")
                                     .arg(placed(keepsAt)));
        QCOMPARE(onDevice(QStringLiteral("setsid %1 </dev/null >/dev/null 2>&1 &").arg(asNobody(loop))), 0);
        QTRY_VERIFY_WITH_TIMEOUT(onDevice(placed(QStringLiteral("test -e {LOOT}/started"))) == 0, 10000);
    }

    const QString outcome = runScript(root, file, asRunFile);

    if (reason.isEmpty()) {
        QCOMPARE(outcome, QStringLiteral("ran: REAL %1").arg(root ? 0 : kUserUid));
    } else {
        QVERIFY2(outcome.startsWith(QStringLiteral("upload failed: ")) && outcome.contains(placed(reason, false)),
                 qPrintable(outcome));
    }
    QVERIFY2(!outcome.contains(QStringLiteral("PLANTED")), qPrintable(outcome));
    QByteArray seen;
    QCOMPARE(onDevice(placed(QStringLiteral("test ! -e {LOOT}/ran && LC_ALL=C stat -c '%F %a' {PRIVATE}/secret && cat {PRIVATE}/secret"
                                            " && ls -A {PRIVATE}")),
                      &seen),
             0);
    QCOMPARE(seen, QByteArray("regular file 600\nSECRET\nsecret\n"));
    // No file of the upload is left under a name of its own.
    QByteArray left;
    onDevice(placed(QStringLiteral("find {UP} -name '.x.sh.*'")), &left);
    QCOMPARE(left, QByteArray());
}

void TestUploadSafety::aScriptInASubfolderLeavesNothing_data()
{
    QTest::addColumn<bool>("root");
    QTest::newRow("a login with root's powers") << true;
    QTest::newRow("a login without them, which owns the subfolder") << false;
}

// "sub/x.sh" runs <upload folder>/sub/x.sh, not a stale x.sh in the upload
// folder itself, and goes with everything the run made.
void TestUploadSafety::aScriptInASubfolderLeavesNothing()
{
    QFETCH(bool, root);
    const int uid = root ? 0 : kUserUid;
    QCOMPARE(onDevice(placed(QStringLiteral("install -d -m 755 -o %1 -g %2 {UP}/sub && echo 'echo STALE' >{UP}/x.sh"))
                          .arg(uid)
                          .arg(root ? 0 : kNobody)),
             0);

    QCOMPARE(runScript(root, QStringLiteral("sub/x.sh"), false), QStringLiteral("ran: REAL %1").arg(uid));

    QByteArray left;
    QTRY_VERIFY_WITH_TIMEOUT(onDevice(placed(QStringLiteral("cd {UP} && find . -mindepth 1 | sort")), &left) == 0
                                 && left == "./sub\n./x.sh\n",
                             5000);
    QByteArray stale;
    QCOMPARE(onDevice(placed(QStringLiteral("cat {UP}/x.sh")), &stale), 0);
    QCOMPARE(stale, QByteArray("echo STALE\n"));
}

QTEST_GUILESS_MAIN(TestUploadSafety)
#include "tst_uploadsafety.moc"
