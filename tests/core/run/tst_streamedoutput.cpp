// A script's output on its way to its result file: decoded and trimmed as it
// arrives in pieces, kept on disk, a head and a tail kept to be shown, and
// appended as one whole record.

#include "run/StreamedOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray native_lines(QByteArray bytes)
{
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The record the pieces make, appended to a new file.
QByteArray record_of(const QList<QByteArray> &pieces, const QString &err = QString())
{
    StreamedOutput output(0);
    for (const QByteArray &piece : pieces)
        output.take(piece.constData(), piece.size());
    output.finish();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.txt"));
    QString error;
    if (!output.appendRecord(path, dir.path(), err, &error))
        qFatal("%s", qPrintable(error));
    return read_all(path);
}

} // namespace

class TestStreamedOutput : public QObject
{
    Q_OBJECT
private slots:
    void recordBytes_data();
    void recordBytes();
    void recordsAreAppendedOneAfterAnother_data();
    void recordsAreAppendedOneAfterAnother();
    void aMissingFolderIsCreated();
    void anUnwritablePathIsReportedWithThePath();
    void shownText_data();
    void shownText();
    void longWhiteSpaceAtTheEndIsCutOff();
    void anySplitGivesWhatTheWholeGives();
};

void TestStreamedOutput::recordBytes_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("a script that wrote nothing") << QList<QByteArray>{} << "" << QByteArray("stdout\nstderr\n");
    QTest::newRow("stderr follows the output's last character on the same line")
        << QList<QByteArray>{"line 1\nline 2\n"} << "" << QByteArray("stdout\nline 1\nline 2stderr\n");
    QTest::newRow("the error text ends the record as it is")
        << QList<QByteArray>{"ok"} << "warning\n" << QByteArray("stdout\nokstderr\nwarning\n");
    QTest::newRow("Chinese is written in UTF-8")
        << QList<QByteArray>{"\xE4\xB8\xAD\xE6\x96\x87"} << "" << QByteArray("stdout\n\xE4\xB8\xAD\xE6\x96\x87stderr\n");
    QTest::newRow("white space at both ends goes, also when it comes in pieces of its own")
        << QList<QByteArray>{"\n \n", "\t", " a  b", " ", "\n", "c", " \n\n", "\n "} << ""
        << QByteArray("stdout\na  b \ncstderr\n");
    QTest::newRow("output that is only white space gives an empty record")
        << QList<QByteArray>{" \n", "\t\n"} << "" << QByteArray("stdout\nstderr\n");
    QTest::newRow("a character split between two pieces arrives whole")
        << QList<QByteArray>{"x\xE4\xB8", "\xAD"} << "" << QByteArray("stdout\nx\xE4\xB8\xADstderr\n");
    QTest::newRow("a character cut off by the end becomes a replacement character")
        << QList<QByteArray>{"x\xE4\xB8"} << "" << QByteArray("stdout\nx\xEF\xBF\xBDstderr\n");
    QTest::newRow("white space of another script at the end goes too")
        << QList<QByteArray>{"x", " ", "\xC2\xA0", "\n"} << "" << QByteArray("stdout\nxstderr\n");
    QTest::newRow("white space inside stays, whichever pieces bring it")
        << QList<QByteArray>{"a ", "\xC2\xA0", " b"} << "" << QByteArray("stdout\na \xC2\xA0 bstderr\n");
    QTest::newRow("bytes that are not UTF-8 become replacement characters")
        << QList<QByteArray>{"a\xFF" "b"} << "" << QByteArray("stdout\na\xEF\xBF\xBD" "bstderr\n");
}

void TestStreamedOutput::recordBytes()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, err);
    QFETCH(QByteArray, bytes);
    QCOMPARE(record_of(pieces, err), native_lines(bytes));
}

void TestStreamedOutput::recordsAreAppendedOneAfterAnother_data()
{
    QTest::addColumn<bool>("beside");
    QTest::newRow("the output waiting in the system's temporary folder") << false;
    QTest::newRow("the output waiting beside its result file, the first record becoming the file") << true;
}

void TestStreamedOutput::recordsAreAppendedOneAfterAnother()
{
    QFETCH(bool, beside);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("10.0.0.1_result.txt"));
    QString error;
    for (const char *text : {"first", "second"}) {
        StreamedOutput output(0, beside ? path : QString(), beside ? dir.path() : QString());
        output.take(text, int(qstrlen(text)));
        output.finish();
        QVERIFY2(output.appendRecord(path, dir.path(), QString(), &error), qPrintable(error));
    }
    QCOMPARE(read_all(path), native_lines("stdout\nfirststderr\nstdout\nsecondstderr\n"));
    // Nothing staged stays beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("10.0.0.1_result.txt")});
}

void TestStreamedOutput::aMissingFolderIsCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("product/tmp/10.0.0.1_"));
    StreamedOutput output(0);
    output.take("x", 1);
    output.finish();
    QString error;
    QVERIFY2(output.appendRecord(path, dir.path(), QString(), &error), qPrintable(error));
    QCOMPARE(read_all(path), native_lines("stdout\nxstderr\n"));
}

void TestStreamedOutput::anUnwritablePathIsReportedWithThePath()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("tmp"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // A regular file named like the folder stands in the way.
    const QString path = blocker + QStringLiteral("/10.0.0.1_result.txt");
    StreamedOutput output(0);
    output.take("x", 1);
    output.finish();
    QString error;
    QVERIFY(!output.appendRecord(path, dir.path(), QString(), &error));
    QVERIFY2(error.startsWith(QDir::toNativeSeparators(path) + QStringLiteral(": ")), qPrintable(error));
    QVERIFY2(error.size() > QDir::toNativeSeparators(path).size() + 2, "the reason is missing");
    QCOMPARE(QFileInfo(blocker).size(), 0);
}

void TestStreamedOutput::shownText_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("shownChars");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a text that fits is shown whole") << QList<QByteArray>{" abcdef \n"} << 6 << "abcdef";
    QTest::newRow("a longer one shows its head and its tail, and says how much is left out")
        << QList<QByteArray>{"abc", "defgh", "ij"} << 6 << "abc[4]hij";
    QTest::newRow("the tail is the text's own end, trailing blanks gone")
        << QList<QByteArray>{"0123456789", "\n\n"} << 4 << "01[6]89";
    QTest::newRow("nothing kept to be shown shows only how much there is") << QList<QByteArray>{"abc"} << 0 << "[3]";
}

void TestStreamedOutput::shownText()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, shownChars);
    QFETCH(QString, shown);
    StreamedOutput output(shownChars);
    for (const QByteArray &piece : pieces)
        output.take(piece.constData(), piece.size());
    output.finish();
    QCOMPARE(output.shown([](qint64 leftOut) { return QStringLiteral("[%1]").arg(leftOut); }), shown);
}

// Hours of blank lines after the last words: the file is cut back to them, and
// the tail the pane shows still ends with them.
void TestStreamedOutput::longWhiteSpaceAtTheEndIsCutOff()
{
    StreamedOutput output(8);
    const QByteArray words = "0123456789 the end";
    output.take(words.constData(), words.size());
    const QByteArray blanks(64 * 1024, '\n');
    for (int i = 0; i < 256; ++i)
        output.take(blanks.constData(), blanks.size());
    const QByteArray more = " \xC2\xA0\n";
    output.take(more.constData(), more.size());
    output.finish();
    QCOMPARE(output.size(), qint64(words.size()));
    QCOMPARE(output.shown([](qint64 leftOut) { return QStringLiteral("[%1]").arg(leftOut); }),
             QStringLiteral("0123[10] end"));
    QTemporaryDir dir;
    QString error;
    QVERIFY2(output.appendRecord(dir.filePath(QStringLiteral("r.txt")), dir.path(), QString(), &error), qPrintable(error));
    QCOMPARE(read_all(dir.filePath(QStringLiteral("r.txt"))), native_lines("stdout\n" + words + "stderr\n"));
}

// Texts of words, blanks and characters of other scripts, cut at random
// places (inside characters too): record and pane as the whole text trimmed.
void TestStreamedOutput::anySplitGivesWhatTheWholeGives()
{
    const QList<QByteArray> parts{"a", "word", " ", "\n", "\t", "\r\n", "\xE4\xB8\xAD", "\xC2\xA0", "\xE3\x80\x80", "\xF0\x9F\x98\x80"};
    QRandomGenerator random(20261225);
    for (int round = 0; round < 300; ++round) {
        QByteArray whole;
        const int count = random.bounded(60);
        for (int i = 0; i < count; ++i)
            whole += parts.at(random.bounded(parts.size()));
        const int shownChars = random.bounded(12);
        StreamedOutput output(shownChars);
        for (int at = 0; at < whole.size();) {
            const int n = std::min(1 + random.bounded(8), whole.size() - at);
            output.take(whole.constData() + at, n);
            at += n;
        }
        output.finish();

        const QString text = QString::fromUtf8(whole).trimmed();
        const int keep = shownChars / 2;
        const QString shown = text.size() <= shownChars ? text : text.left(keep) + QStringLiteral("|") + text.right(keep);
        const QByteArray context = "round " + QByteArray::number(round) + ": " + whole.toHex();
        QVERIFY2(output.shown([](qint64) { return QStringLiteral("|"); }) == shown, context.constData());
        QTemporaryDir dir;
        QString error;
        QVERIFY2(output.appendRecord(dir.filePath(QStringLiteral("r.txt")), dir.path(), QString(), &error), qPrintable(error));
        QVERIFY2(read_all(dir.filePath(QStringLiteral("r.txt"))) == native_lines("stdout\n" + text.toUtf8() + "stderr\n"),
                 context.constData());
    }
}

QTEST_MAIN(TestStreamedOutput)
#include "tst_streamedoutput.moc"
