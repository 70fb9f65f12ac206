// End to end: the built diag-client, run as a process in a copy of the sample deployment
// on a virtual X display of its own, driven by key presses and judged by its windows,
// its exit status and screenshots.
//
// Needs Xvfb, xdotool, xdpyinfo and ImageMagick's import. Without a window manager every
// window appears undecorated at the top left corner; keyboard focus is given to a window
// with "xdotool windowfocus" and keys go to it through the XTEST extension. The menu is
// opened with Alt (the menu bar's keyboard navigation), which needs no screen positions.
// The run case also needs the local SSH test device, and so root.

#include "deployment/DeploymentSettings.h"
#include "TestDevice.h"

#include <QtTest>

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const int kWindowWaitMs = 20000;
const int kPollMs = 100;
const int kToolWaitMs = 10000;

const QString kEnglishTitle = QStringLiteral("Diag Client");
const QString kChineseTitle = QStringLiteral("诊断客户端");
const QString kErrorTitle = QStringLiteral("error");
const QString kHelpTitle = QStringLiteral("HelpWindow");
const QString kNoticeTitle = QStringLiteral("info");
const QString kConnectionFailedTitle = QStringLiteral("Connection failed");

// Copies a deployment folder, keeping file permissions. The run output folders (tmp and
// result) are copied empty.
bool copyDeployment(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = source.relativeFilePath(path);
        const QStringList parts = relative.split(QLatin1Char('/'));
        if (parts.size() > 2 && (parts.at(1) == QLatin1String("tmp") || parts.at(1) == QLatin1String("result")))
            continue;
        const QString target = QDir(to).filePath(relative);
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else {
            QDir().mkpath(QFileInfo(target).path());
            if (!QFile::copy(path, target) || !QFile::setPermissions(target, info.permissions()))
                return false;
        }
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &content, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(content) == content.size();
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void refusedDeploymentEndsAfterTheErrorBox_data();
    void refusedDeploymentEndsAfterTheErrorBox();
    void soundDeploymentEndsWithStatusZeroWhenTheWindowIsClosed();
    void screenshotsOfBothLanguagesAndTheHelpWindow();
    void screenshotInTheMiddleOfALongScriptShowsTheStatusBar();

private:
    QProcessEnvironment displayEnvironment() const;
    QByteArray tool(const QString &program, const QStringList &arguments, int *status = nullptr) const;
    QStringList visibleWindows(const QString &title) const;
    QStringList visibleClientWindows() const;
    QString waitForWindow(const QString &title, const QStringList &mustNotAppear = {});
    QString waitForPopup(const QStringList &known);
    void focus(const QString &window) const;
    void press(const QString &keys) const;
    void typeText(const QString &text) const;
    void click(const QString &window, int x, int y) const;
    bool captureWindow(const QString &window, const QString &fileName) const;
    void startClient(const QProcessEnvironment &extra = QProcessEnvironment());
    bool waitForExit();
    QString clientOutput();
    void openMenu(const QString &mainWindow);

    QProcess _xvfb;
    QString _display;
    QString _distDir;
    QString _artifactDir;
    std::unique_ptr<QTemporaryDir> _deployment;
    std::unique_ptr<QProcess> _client;
    QByteArray _clientOutput;
    QStringList _appeared; // titles of windows that must not appear but did
};

void TestEndToEnd::initTestCase()
{
    for (const char *program : {"Xvfb", "xdotool", "xdpyinfo", "import"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps installs it)")
                                 .arg(QLatin1String(program))));
    }

    _distDir = qEnvironmentVariable("DIAG_DIST_DIR");
    QVERIFY2(QFileInfo(QDir(_distDir).filePath(QStringLiteral("diag-client"))).isExecutable(),
             "DIAG_DIST_DIR must name the built deployment holding diag-client");
    _artifactDir = qEnvironmentVariable("DIAG_ARTIFACT_DIR");
    if (_artifactDir.isEmpty())
        _artifactDir = QDir(_distDir).filePath(QStringLiteral("../artifacts"));
    _artifactDir = QDir::cleanPath(_artifactDir);
    QVERIFY(QDir().mkpath(_artifactDir));

    // A display of our own: the first number without a lock file whose server comes up.
    for (int number = 90; number < 130 && _display.isEmpty(); ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        const QString display = QStringLiteral(":%1").arg(number);
        _xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                             QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1280x1024x24")});
        if (!_xvfb.waitForStarted(kToolWaitMs))
            QFAIL("Xvfb does not start");
        QElapsedTimer waited;
        waited.start();
        while (_xvfb.state() == QProcess::Running && waited.elapsed() < kWindowWaitMs) {
            QProcess probe;
            probe.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), display});
            if (probe.waitForFinished(kToolWaitMs) && probe.exitStatus() == QProcess::NormalExit
                && probe.exitCode() == 0) {
                // Another test run may have started its server on the same
                // number a moment before: the display is ours only if our
                // server holds its lock file.
                if (readAll(QStringLiteral("/tmp/.X%1-lock").arg(number)).trimmed().toLongLong()
                    == _xvfb.processId())
                    _display = display;
                break;
            }
            QTest::qWait(kPollMs);
        }
        if (_display.isEmpty() && _xvfb.state() == QProcess::Running) {
            _xvfb.kill();
            _xvfb.waitForFinished(kToolWaitMs);
        }
    }
    QVERIFY2(!_display.isEmpty(), "no virtual display could be started on :90 to :129");
}

void TestEndToEnd::cleanupTestCase()
{
    if (_xvfb.state() != QProcess::NotRunning) {
        _xvfb.terminate();
        if (!_xvfb.waitForFinished(kToolWaitMs)) {
            _xvfb.kill();
            _xvfb.waitForFinished(kToolWaitMs);
        }
    }
}

void TestEndToEnd::init()
{
    _deployment = std::make_unique<QTemporaryDir>();
    QVERIFY(_deployment->isValid());
    QVERIFY(copyDeployment(_distDir, _deployment->path()));
    _appeared.clear();
    _clientOutput.clear();
}

void TestEndToEnd::cleanup()
{
    if (_client && _client->state() != QProcess::NotRunning) {
        _client->kill();
        _client->waitForFinished(kToolWaitMs);
    }
    if (_client && QTest::currentTestFailed())
        qWarning("diag-client wrote:\n%s", clientOutput().toLocal8Bit().constData());
    _client.reset();
    _deployment.reset();
}

QProcessEnvironment TestEndToEnd::displayEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), _display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // On a real display the X, D-Bus and GL libraries keep allocations until exit
    // (some from modules already unloaded, which no suppression can name); the
    // client's own code is leak-checked by the in-process tests.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return environment;
}

QByteArray TestEndToEnd::tool(const QString &program, const QStringList &arguments, int *status) const
{
    QProcess process;
    process.setProcessEnvironment(displayEnvironment());
    process.start(program, arguments);
    if (!process.waitForFinished(kToolWaitMs)) {
        process.kill();
        process.waitForFinished(kToolWaitMs);
        if (status)
            *status = -1;
        return QByteArray();
    }
    if (status)
        *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

QStringList TestEndToEnd::visibleWindows(const QString &title) const
{
    const QByteArray ids = tool(QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    return QString::fromLatin1(ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Every mapped window of the client, menu pop-ups included (they carry no title).
QStringList TestEndToEnd::visibleClientWindows() const
{
    const QByteArray ids = tool(QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--class"), QStringLiteral("^diag-client$")});
    return QString::fromLatin1(ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Polls until a window with the title is mapped, the client ends or the wait runs out.
// Titles in mustNotAppear that show up in the meantime are collected in _appeared.
QString TestEndToEnd::waitForWindow(const QString &title, const QStringList &mustNotAppear)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWindowWaitMs) {
        for (const QString &other : mustNotAppear) {
            if (!visibleWindows(other).isEmpty() && !_appeared.contains(other))
                _appeared << other;
        }
        const QStringList found = visibleWindows(title);
        if (!found.isEmpty())
            return found.constFirst();
        if (_client->state() == QProcess::NotRunning)
            break;
        QTest::qWait(kPollMs);
    }
    return QString();
}

QString TestEndToEnd::waitForPopup(const QStringList &known)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWindowWaitMs) {
        for (const QString &window : visibleClientWindows()) {
            if (!known.contains(window))
                return window;
        }
        QTest::qWait(kPollMs);
    }
    return QString();
}

void TestEndToEnd::focus(const QString &window) const
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

void TestEndToEnd::press(const QString &keys) const
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    arguments << keys.split(QLatin1Char(' '));
    tool(QStringLiteral("xdotool"), arguments);
}

void TestEndToEnd::typeText(const QString &text) const
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text});
}

// x and y count from the window's top left corner.
void TestEndToEnd::click(const QString &window, int x, int y) const
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                     QString::number(x), QString::number(y), QStringLiteral("click"),
                                     QStringLiteral("1")});
}

// Saves the window's picture once two grabs in a row agree, so that it is not taken
// halfway through the first paint.
bool TestEndToEnd::captureWindow(const QString &window, const QString &fileName) const
{
    QByteArray previous;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWindowWaitMs) {
        const QByteArray grab = tool(QStringLiteral("import"),
                                     {QStringLiteral("-window"), window, QStringLiteral("ppm:-")});
        if (!grab.isEmpty() && grab == previous) {
            QImage image;
            return image.loadFromData(grab, "PPM")
                && image.save(QDir(_artifactDir).filePath(fileName), "PNG");
        }
        previous = grab;
        QTest::qWait(2 * kPollMs);
    }
    return false;
}

void TestEndToEnd::startClient(const QProcessEnvironment &extra)
{
    _client = std::make_unique<QProcess>();
    _client->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = displayEnvironment();
    environment.insert(extra);
    _client->setProcessEnvironment(environment);
    _client->setWorkingDirectory(_deployment->path());
    _client->start(QDir(_deployment->path()).filePath(QStringLiteral("diag-client")), QStringList());
    QVERIFY2(_client->waitForStarted(kToolWaitMs), qPrintable(_client->errorString()));
}

bool TestEndToEnd::waitForExit()
{
    return _client->state() == QProcess::NotRunning || _client->waitForFinished(kWindowWaitMs);
}

QString TestEndToEnd::clientOutput()
{
    if (_client)
        _clientOutput += _client->readAll();
    return QString::fromLocal8Bit(_clientOutput);
}

// Alt gives the menu bar the keyboard, Down opens "menu" with its first entry chosen.
void TestEndToEnd::openMenu(const QString &mainWindow)
{
    const QStringList before = visibleClientWindows();
    focus(mainWindow);
    press(QStringLiteral("alt Down"));
    QVERIFY2(!waitForPopup(before).isEmpty(), "the menu does not open with Alt and Down");
}

void TestEndToEnd::refusedDeploymentEndsAfterTheErrorBox_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("windowBeforeTheBox");
    QTest::addColumn<QString>("screenshot");

    QTest::newRow("a tampered init.sh at start with EN saved")
        << "tamper Server/init.sh" << false << "error-tampered-init-at-start.png";
    QTest::newRow("a missing deployment.ini") << "remove deployment.ini" << false << "error-missing-deployment-ini.png";
    QTest::newRow("a deployment.ini with a damaged archive password")
        << "damage archive password" << false << "error-damaged-archive-password.png";
    QTest::newRow("a tampered Net Security init.sh when that product is chosen")
        << "tamper Net Security/init.sh" << true << "error-tampered-init-on-product-change.png";
}

void TestEndToEnd::refusedDeploymentEndsAfterTheErrorBox()
{
    QFETCH(QString, damage);
    QFETCH(bool, windowBeforeTheBox);
    QFETCH(QString, screenshot);

    const QDir root(_deployment->path());
    QVERIFY(writeAll(root.filePath(QStringLiteral("language/config")), "EN"));
    if (damage.startsWith(QLatin1String("tamper "))) {
        QVERIFY(writeAll(root.filePath(damage.mid(7)), "\n", QIODevice::Append));
    } else if (damage == QLatin1String("remove deployment.ini")) {
        QVERIFY(QFile::remove(root.filePath(QStringLiteral("deployment.ini"))));
    } else {
        const QString path = root.filePath(QStringLiteral("deployment.ini"));
        QString settings = QString::fromUtf8(readAll(path));
        const QRegularExpression password(QStringLiteral("^archive_password=.*$"),
                                          QRegularExpression::MultilineOption);
        QVERIFY(settings.contains(password));
        settings.replace(password, QStringLiteral("archive_password=###"));
        QVERIFY(writeAll(path, settings.toUtf8()));
    }

    startClient();
    const QStringList mainTitles{kEnglishTitle, kChineseTitle};
    if (windowBeforeTheBox) {
        const QString window = waitForWindow(kEnglishTitle, {kErrorTitle});
        QVERIFY2(!window.isEmpty(), "the main window does not appear");
        QVERIFY2(_appeared.isEmpty(), "an error box appears before the product is changed");
        // The product box has the focus at start; Down chooses its next entry.
        focus(window);
        press(QStringLiteral("Down"));
    }
    const QString box = waitForWindow(kErrorTitle, windowBeforeTheBox ? QStringList() : mainTitles);
    QVERIFY2(!box.isEmpty(), "no error box appears");
    QVERIFY2(_appeared.isEmpty(), qPrintable(QStringLiteral("the main window appears: %1").arg(_appeared.join(", "))));
    QVERIFY(captureWindow(box, screenshot));
    QVERIFY2(_client->state() == QProcess::Running, "the program ends before its error box is closed");

    focus(box);
    press(QStringLiteral("Return"));
    QVERIFY2(waitForExit(), "the program goes on after its error box is closed");
    QCOMPARE(_client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(_client->exitCode(), 1);
}

void TestEndToEnd::soundDeploymentEndsWithStatusZeroWhenTheWindowIsClosed()
{
    QVERIFY(writeAll(QDir(_deployment->path()).filePath(QStringLiteral("language/config")), "EN"));
    startClient();
    const QString window = waitForWindow(kEnglishTitle, {kErrorTitle});
    QVERIFY2(!window.isEmpty(), "the main window does not appear");
    QVERIFY2(_appeared.isEmpty(), "a sound deployment shows an error box");

    // The menu holds return, exit, language and help: one Down from "return" is "exit".
    openMenu(window);
    press(QStringLiteral("Down Return"));
    QVERIFY2(waitForExit(), "the program goes on after exit was chosen");
    QCOMPARE(_client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(_client->exitCode(), 0);
}

void TestEndToEnd::screenshotsOfBothLanguagesAndTheHelpWindow()
{
    const QString languageConfig = QDir(_deployment->path()).filePath(QStringLiteral("language/config"));

    QVERIFY(writeAll(languageConfig, "EN"));
    startClient();
    const QString english = waitForWindow(kEnglishTitle, {kErrorTitle});
    QVERIFY2(!english.isEmpty(), "the English main window does not appear");
    QVERIFY(captureWindow(english, QStringLiteral("main-window-en.png")));

    QVERIFY(visibleWindows(kHelpTitle).isEmpty());
    openMenu(english);
    press(QStringLiteral("Down Down Down Return"));
    const QString help = waitForWindow(kHelpTitle);
    QVERIFY2(!help.isEmpty(), "help does not show the help window");
    QVERIFY(captureWindow(help, QStringLiteral("help-window.png")));
    _client->kill();
    QVERIFY(waitForExit());

    QVERIFY(writeAll(languageConfig, "zh_CN"));
    startClient();
    const QString chinese = waitForWindow(kChineseTitle, {kErrorTitle, kEnglishTitle});
    QVERIFY2(!chinese.isEmpty(), "the Chinese main window does not appear");
    QVERIFY2(_appeared.isEmpty(), qPrintable(_appeared.join(", ")));
    QVERIFY(captureWindow(chinese, QStringLiteral("main-window-zh.png")));
}

void TestEndToEnd::screenshotInTheMiddleOfALongScriptShowsTheStatusBar()
{
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    TestDevice device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));

    // One script of about eight seconds, so that the run is still going when the picture is taken.
    // It goes into a folder of its own in the device's /tmp, which other test runs share.
    const std::unique_ptr<QTemporaryDir> upload = TestDevice::makeSharedFolder(QStringLiteral("diag-e2e"));
    QVERIFY(upload->isValid());
    const QDir root(_deployment->path());
    const QString config = QStringLiteral(R"({"login": {"host": "%1", "port": %2, "username": "%3"},
 "execute": [{"file": "long.sh", "args": "", "result_file": "long.txt"}],
 "dir_config": {"upload_dir": "%4/", "download_dir": "", "download_file": ""},
 "model": ["SR-2200"]}
)").arg(device.host()).arg(device.port()).arg(device.user(), upload->path());
    QVERIFY(writeAll(root.filePath(QStringLiteral("Server/config.json")), config.toUtf8()));
    QVERIFY(writeAll(root.filePath(QStringLiteral("Server/long.sh")),
                     "for i in $(seq 1 14); do echo \"burn-in step $i\"; sleep 1; done\n"));
    QString sealError;
    QVERIFY2(seal_deployment(root.path(), &sealError), qPrintable(sealError));
    QVERIFY(writeAll(root.filePath(QStringLiteral("language/config")), "EN"));

    // The device's key goes into the known-hosts file of a home of its own.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    startClient(environment);
    const QString window = waitForWindow(kEnglishTitle, {kErrorTitle});
    QVERIFY2(!window.isEmpty(), "the main window does not appear");
    QVERIFY2(_appeared.isEmpty(), "the resealed deployment shows an error box");

    // Off, the web switch leaves the password as typed. The click leaves the focus on the
    // switch, which comes after OK in the tab chain: the next Tab goes round to the product
    // box. IP, port and username come from config.json.
    focus(window);
    click(window, 455, 265);
    press(QStringLiteral("Tab Tab Tab Tab Tab"));
    typeText(device.password());
    press(QStringLiteral("Tab"));
    typeText(QStringLiteral("SN-0001"));
    press(QStringLiteral("Tab Tab Tab"));
    typeText(QStringLiteral("Acme"));
    press(QStringLiteral("Tab"));
    typeText(QStringLiteral("North"));
    press(QStringLiteral("Tab"));
    typeText(QStringLiteral("eng@example.com"));
    press(QStringLiteral("Tab"));
    typeText(QStringLiteral("Li Lei"));
    QVERIFY(captureWindow(window, QStringLiteral("run-form-filled.png")));
    // The output pane is hidden until the run, so the next stop is OK.
    press(QStringLiteral("Tab space"));

    const QString notice = waitForWindow(kNoticeTitle, {kErrorTitle, kConnectionFailedTitle});
    QVERIFY2(!notice.isEmpty(), "no run starts: the notice box does not appear");
    QVERIFY2(_appeared.isEmpty(), qPrintable(QStringLiteral("the form is refused: %1").arg(_appeared.join(", "))));

    // A few of the script's lines have been written by now, and several are still to come.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 4000 && visibleWindows(kConnectionFailedTitle).isEmpty())
        QTest::qWait(kPollMs);
    QVERIFY2(visibleWindows(kConnectionFailedTitle).isEmpty(),
             "the device refuses the login: the web switch may not have been turned off");
    QVERIFY(captureWindow(window, QStringLiteral("run-in-progress.png")));
    QVERIFY(captureWindow(QStringLiteral("root"), QStringLiteral("run-in-progress-screen.png")));
    QVERIFY2(!visibleWindows(kNoticeTitle).isEmpty(), "the run ended before the screenshots were taken");

    waited.restart();
    while (waited.elapsed() < 30000 && !visibleWindows(kNoticeTitle).isEmpty())
        QTest::qWait(kPollMs);
    QVERIFY2(visibleWindows(kNoticeTitle).isEmpty(), "the notice box is still shown 30 s later");
    const QString result = root.filePath(QStringLiteral("Server/tmp/127.0.0.1_long.txt"));
    QVERIFY2(readAll(result).contains("burn-in step 14"),
             qPrintable(QStringLiteral("%1 does not hold the script's last line").arg(result)));
    QVERIFY2(QFile::exists(QDir(home.path()).filePath(QStringLiteral(".ssh/known_hosts"))),
             "the device key did not go into the known-hosts file of HOME");

    // One more look at the device from the command line below the pane, which
    // has the keyboard on the output page.
    focus(window);
    typeText(QStringLiteral("uname -sr >&2; echo burn-in ok >&2"));
    press(QStringLiteral("Return"));
    QTest::qWait(2000);
    QVERIFY(captureWindow(window, QStringLiteral("command-line.png")));

    openMenu(window);
    press(QStringLiteral("Down Return"));
    QVERIFY2(waitForExit(), "the program goes on after exit was chosen");
    QCOMPARE(_client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(_client->exitCode(), 0);
    device.stop();
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
