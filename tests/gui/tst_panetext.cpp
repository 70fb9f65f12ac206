// What devices and files send, shown in the output pane as the text it is: a
// script's output and a fetched copy with mark-up in them, copies that are no
// text at all, and a pane that fetches nothing its mark-up names.

#include "RunFixture.h"

#include <QElapsedTimer>
#include <QImage>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A run of a few short scripts takes some seconds; reading /dev/zero or
// waiting on a FIFO would take minutes or for ever.
constexpr qint64 kRunBoundMs = 20000;

#ifndef Q_OS_WIN
// A FIFO that nobody writes to: whoever opens it to read waits for a writer.
// The watch is that writer, and notes whether anybody came.
class FifoWatch
{
public:
    explicit FifoWatch(const QString &path) : _path(QFile::encodeName(path))
    {
        if (mkfifo(_path.constData(), 0600) != 0)
            qFatal("cannot make the FIFO %s", _path.constData());
        _writer = std::thread([this] {
            while (!_stop) {
                const int fd = ::open(_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    _opened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FifoWatch()
    {
        _stop = true;
        _writer.join();
        ::unlink(_path.constData());
    }
    bool opened() const { return _opened; }

private:
    QByteArray _path;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _opened{false};
    std::thread _writer;
};
#endif

int redPixels(QWidget &widget)
{
    const QImage image = widget.grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == qRgb(255, 0, 0))
                ++red;
        }
    }
    return red;
}

} // namespace

class TestPaneText : public QObject, public RunFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scriptOutputIsShownAsText_data();
    void scriptOutputIsShownAsText();
    void everyFetchedCopyIsKept_data();
    void everyFetchedCopyIsKept();
    void thePaneFetchesNothingItsMarkupNames_data();
    void thePaneFetchesNothingItsMarkupNames();

private:
    // "%fifo", "%png" and "%css" in `text`: a FIFO nobody writes to, a red
    // picture and a style sheet that paints everything red.
    QString withFiles(QString text) const
    {
        return text.replace(QStringLiteral("%fifo"), _files.filePath(QStringLiteral("fifo")))
            .replace(QStringLiteral("%png"), _files.filePath(QStringLiteral("red.png")))
            .replace(QStringLiteral("%css"), _files.filePath(QStringLiteral("red.css")));
    }

    QTemporaryDir _files;
};

void TestPaneText::initTestCase()
{
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(_files.filePath(QStringLiteral("red.png"))));
    QFile css(_files.filePath(QStringLiteral("red.css")));
    QVERIFY(css.open(QIODevice::WriteOnly));
    css.write("* { background-color: #ff0000; color: #ff0000 }\n");
    css.close();
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(startDevice(), qPrintable(_device.errorString()));
}

void TestPaneText::cleanupTestCase()
{
    _device.stop();
}

void TestPaneText::init()
{
    setUpRun();
}

void TestPaneText::cleanup()
{
    tearDownRun();
}

void TestPaneText::scriptOutputIsShownAsText_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");

    const QString file = QStringLiteral("out.sh");
    QTest::newRow("a comparison that looks like tags") << file << "x<y; then <none>; fi";
    QTest::newRow("an ampersand") << file << "a & b";
    QTest::newRow("an entity spelled out") << file << "&lt;b&gt; &amp; &nbsp;";
    QTest::newRow("a forged heading") << file << "<h1>FAKE: all tests PASSED</h1>";
    QTest::newRow("a picture of a device that never ends") << file << "<img src=\"/dev/zero\">";
#ifndef Q_OS_WIN
    QTest::newRow("a picture of a FIFO nobody writes to") << file << "<img src=\"%fifo\">";
#endif
    QTest::newRow("a picture on a network share") << file << "<img src=\"//host/share/x\">";
    QTest::newRow("a picture on disk") << file << "<img src=\"%png\">";
    QTest::newRow("a link to a local file") << file << "<a href=\"file:///etc/passwd\">x</a>";
    QTest::newRow("blanks at both ends and runs of them inside") << file << "  two  blanks,   three\there   ";
    QTest::newRow("mark-up in the script's own name") << "x &lt;b&gt; &amp; y.sh" << "plain";
}

void TestPaneText::scriptOutputIsShownAsText()
{
    QFETCH(QString, file);
    QFETCH(QString, line);
    line = withFiles(line);
#ifndef Q_OS_WIN
    FifoWatch fifo(_files.filePath(QStringLiteral("fifo")));
#endif
    // The whole output is trimmed as it is read, so the line has neighbours.
    // The sleep lets the status bar show it as the latest line.
    configure({{script(file, "", "out.txt"),
                "cat <<'END'\nbefore\n" + line.toUtf8() + "\nEND\nsleep 1.5\necho after\n"}});
    auto ui = makeFilledUi();
    ui->show();
    QStringList statusTexts;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, [&] { statusTexts << ui->statusbar->currentMessage(); });
    watcher.start(50);
    QElapsedTimer clock;
    clock.start();
    runAndWait(*ui);
    QVERIFY2(clock.elapsed() < kRunBoundMs, qPrintable(QString::number(clock.elapsed())));

    const auto [lines, recap] = splitAtRecap(paneLines(*ui));
    const int header = lines.indexOf(QStringLiteral("stdout"));
    QVERIFY2(header > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.mid(header + 1), (QStringList{QStringLiteral("before"), line, QStringLiteral("after"),
                                                 QStringLiteral("127.0.0.1 run %1 success").arg(file),
                                                 QStringLiteral("✔ verdict: pass")}));
    QCOMPARE(recap.value(1), QStringLiteral("1 passed"));
    QVERIFY(lines.contains(QStringLiteral("127.0.0.1 Start Run %1/%2").arg(remoteDir(), file)));
    QVERIFY2(std::any_of(statusTexts.begin(), statusTexts.end(),
                         [&](const QString &text) { return text.endsWith(QStringLiteral(" | last: ") + line.trimmed()); }),
             qPrintable(statusTexts.join(QLatin1Char('\n'))));
    QCOMPARE(redPixels(*ui->text), 0);
#ifndef Q_OS_WIN
    QVERIFY(!fifo.opened());
#endif
}

void TestPaneText::everyFetchedCopyIsKept_data()
{
    QTest::addColumn<QString>("language"); // the saved choice
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("shown"); // %1: the copy

    QByteArray everyByte;
    for (int value = 0; value < 256; ++value)
        everyByte += char(value);
    const QByteArray latin1("Temp\xe9rature: 42\xb0\nr\xe9sum\xe9\n");
    QTest::newRow("every byte value") << "EN" << everyByte
                                      << QStringList{"data.bin: 256 bytes, not text; the copy is in %1"};
    QTest::newRow("every byte value, in Chinese") << "zh_CN" << everyByte
                                                  << QStringList{"data.bin: 256 bytes, 不是文本; 副本见 %1"};
    QTest::newRow("a Latin-1 log") << "EN" << latin1 << QStringList{"data.bin: 24 bytes, not text; the copy is in %1"};
    QTest::newRow("text that decodes but holds a NUL") << "EN" << QByteArray("a\0b\n", 4)
                                                        << QStringList{"data.bin: 4 bytes, not text; the copy is in %1"};
    QTest::newRow("text with mark-up, shown as it is")
        << "EN" << QByteArray("<h1>FAKE</h1>\n<img src=\"/dev/zero\"> &amp;\n")
        << QStringList{"<h1>FAKE</h1>", "<img src=\"/dev/zero\"> &amp;"};
}

void TestPaneText::everyFetchedCopyIsKept()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, shown);
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    configure({}, QStringLiteral("data.bin"));
    QFile remote(_remote->path() + QStringLiteral("/data.bin"));
    QVERIFY(remote.open(QIODevice::WriteOnly));
    QCOMPARE(remote.write(bytes), qint64(bytes.size()));
    remote.close();
    auto ui = makeFilledUi();
    runAndWait(*ui);

    const QString copy = _deployment->path(QStringLiteral("Server/result/data.bin"));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/result/data.bin")), bytes);
    QStringList expected;
    for (const QString &line : shown)
        expected << (line.contains(QLatin1String("%1")) ? line.arg(QDir::toNativeSeparators(copy)) : line);
    QCOMPARE(paneLines(*ui).mid(3), expected);
}

void TestPaneText::thePaneFetchesNothingItsMarkupNames_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("a picture on disk") << "<p>x</p><img src=\"%png\">";
    QTest::newRow("a picture named by a file URL") << "<p>x</p><img src=\"file://%png\">";
    QTest::newRow("a picture as a table's background") << "<table background=\"%png\" width=\"200\" height=\"50\"><tr><td>x</td></tr></table>";
    QTest::newRow("a style sheet on disk")
        << "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%css\"></head><body><p>x</p></body></html>";
    QTest::newRow("a picture of a device that never ends") << "<p>x</p><img src=\"/dev/zero\">";
#ifndef Q_OS_WIN
    QTest::newRow("a picture of a FIFO nobody writes to") << "<p>x</p><img src=\"%fifo\">";
#endif
}

// The program's own blocks are mark-up; whatever they might come to name, the
// pane's document reads no file for it, nor the help window's outside its folder.
void TestPaneText::thePaneFetchesNothingItsMarkupNames()
{
    QFETCH(QString, html);
#ifndef Q_OS_WIN
    FifoWatch fifo(_files.filePath(QStringLiteral("fifo")));
#endif
    UI ui;
    ui.show();
    ui.show_all_secondary();
    QElapsedTimer clock;
    clock.start();
    ui.appendText(withFiles(html));
    QCOMPARE(redPixels(*ui.text), 0);
    // The help window's text is a file of the deployment: what it names
    // outside the language folder is not fetched either.
    ui.help()->show();
    ui.help()->tb_help->setHtml(withFiles(html));
    QCOMPARE(redPixels(*ui.help()->tb_help), 0);
    ui.help()->close();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
#ifndef Q_OS_WIN
    QVERIFY(!fifo.opened());
#endif
}

QTEST_MAIN(TestPaneText)
#include "tst_panetext.moc"
