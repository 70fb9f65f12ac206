// What differs between Windows and Linux: the default text encoding, the names a
// C library opens files by, writing files through no link, where host keys are
// kept, and connecting with a bound.
// The Windows build runs these under Wine with the code page of a Chinese Windows.

#include "Links.h"
#include "LoopbackListener.h"
#include "platform/LocalFiles.h"
#include "platform/TcpSocket.h"
#include "platform/TextEncoding.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/stat.h>
#endif

Q_DECLARE_METATYPE(std::optional<QString>)

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void codePageIsChinese();
    void defaultText_data();
    void defaultText();
    void cLibraryPathNamesTheSameFile_data();
    void cLibraryPathNamesTheSameFile();
    void openForWriting_data();
    void openForWriting();
    void knownHostsLiveInTheUsersProfile();
    void tcpConnect_data();
    void tcpConnect();
};

void TestPlatform::codePageIsChinese()
{
#ifdef Q_OS_WIN
    // Everything else here assumes the engineers' Windows; the tests' environment sets it.
    QCOMPARE(GetACP(), 936u);
#else
    QSKIP("a Windows code page");
#endif
}

void TestPlatform::defaultText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("text");
    const std::optional<QString> undecodable;
    QTest::newRow("UTF-8 with a byte-order mark")
        << QByteArray("\xef\xbb\xbf\xe8\xaf\x8a\xe6\x96\xad") << std::optional<QString>(QString::fromUtf8("诊断"));
    QTest::newRow("UTF-16 with a byte-order mark")
        << QByteArray("\xff\xfe\xca\x8b\xad\x65", 6) << std::optional<QString>(QString::fromUtf8("诊断"));
    QTest::newRow("nothing at all") << QByteArray() << std::optional<QString>(QString());
    QTest::newRow("a byte that starts no character, between good ones")
        << QByteArray("ab\xff" "cd") << undecodable;
#ifdef Q_OS_WIN
    QTest::newRow("GBK") << QByteArray("\xd5\xef\xb6\xcf") << std::optional<QString>(QString::fromUtf8("诊断"));
    QTest::newRow("a GBK lead byte followed by a blank, in the middle")
        << QByteArray("a\xd5 b") << undecodable;
    QTest::newRow("a GBK lead byte cut off at the end") << QByteArray("ab\xd5") << undecodable;
#else
    QTest::newRow("UTF-8 in a UTF-8 locale")
        << QByteArray("\xe8\xaf\x8a\xe6\x96\xad") << std::optional<QString>(QString::fromUtf8("诊断"));
    QTest::newRow("a UTF-8 sequence cut off at the end") << QByteArray("ab\xe8\xaf") << undecodable;
#endif
}

void TestPlatform::defaultText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, text);
    QCOMPARE(decode_default_text(bytes), text);
}

void TestPlatform::cLibraryPathNamesTheSameFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain ASCII") << "plain";
    QTest::newRow("Chinese characters and a blank") << QString::fromUtf8("用户 张三");
    // Not in code page 936: on Windows only the short name can stand in for it.
    QTest::newRow("characters the code page cannot spell") << QString::fromUtf8("사용자 김");
}

void TestPlatform::cLibraryPathNamesTheSameFile()
{
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(folder));
    const QString file = QDir(dir.path()).filePath(folder + QStringLiteral("/known_hosts"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("marker");
    }
    const QByteArray name = c_library_path(file);
    QVERIFY(!name.isEmpty());
    // fopen() is what libssh uses; it must find this very file by that name.
    FILE *opened = std::fopen(name.constData(), "rb");
    QVERIFY2(opened, name.constData());
    char content[7] = {};
    const size_t n = std::fread(content, 1, 6, opened);
    std::fclose(opened);
    QCOMPARE(QByteArray(content, int(n)), QByteArray("marker"));

    // A file not made yet, in a folder that exists, can be named too.
    const QByteArray fresh = c_library_path(QDir(dir.path()).filePath(folder + QStringLiteral("/new_file")));
    QVERIFY(!fresh.isEmpty());
    FILE *created = std::fopen(fresh.constData(), "wb");
    QVERIFY2(created, fresh.constData());
    std::fclose(created);
    QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(folder + QStringLiteral("/new_file"))));
}

void TestPlatform::openForWriting_data()
{
    QTest::addColumn<QString>("standing"); // what is at tmp/sub/x.txt, or instead of a folder on the way
    QTest::addColumn<bool>("append");
    QTest::addColumn<QString>("refusal");  // the start of the reason; empty: "new" is written
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("a file in folders still missing is made") << "nothing" << false << "" << QByteArray("new");
    QTest::newRow("a file is appended to") << "file" << true << "" << QByteArray("oldnew");
    QTest::newRow("a file is emptied") << "file" << false << "" << QByteArray("new");
    QTest::newRow("a link at the name is replaced by a new file") << "link" << true << "" << QByteArray("new");
    QTest::newRow("a folder on the way that is a link refuses the write")
        << "linked sub" << false << "%1/sub is a link" << QByteArray();
    QTest::newRow("the folder written into refuses the write when it is a link")
        << "linked tmp" << true << "%1 is a link" << QByteArray();
    QTest::newRow("a path outside the folder is refused") << "outside" << false << "" << QByteArray();
#ifndef Q_OS_WIN
    QTest::newRow("a FIFO at the name is refused at once") << "fifo" << true << "" << QByteArray();
#endif
}

// Whatever a link points at is left as it was.
void TestPlatform::openForWriting()
{
    QFETCH(QString, standing);
    QFETCH(bool, append);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString tmp = dir.filePath(QStringLiteral("job/tmp"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    const QString outsideFile = outside + QStringLiteral("/x.txt");
    {
        QFile file(outsideFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("outside");
    }
    QString path = tmp + QStringLiteral("/sub/x.txt");
    QVERIFY(QDir().mkpath(tmp));
    QString why;
    if (standing == QLatin1String("file")) {
        QVERIFY(QDir().mkpath(tmp + QStringLiteral("/sub")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    } else if (standing == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(tmp + QStringLiteral("/sub")));
        why = makeSymbolicLink(outsideFile, path);
    } else if (standing == QLatin1String("linked sub")) {
        why = makeSymbolicLink(outside, tmp + QStringLiteral("/sub"));
        path = tmp + QStringLiteral("/sub/x.txt");
    } else if (standing == QLatin1String("linked tmp")) {
        QVERIFY(QDir(tmp).removeRecursively());
        why = makeSymbolicLink(outside, tmp);
        path = tmp + QStringLiteral("/x.txt");
    } else if (standing == QLatin1String("outside")) {
        path = outsideFile;
    } else if (standing == QLatin1String("fifo")) {
#ifndef Q_OS_WIN
        QVERIFY(QDir().mkpath(tmp + QStringLiteral("/sub")));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    }
#ifdef Q_OS_WIN
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
#else
    QVERIFY2(why.isEmpty(), qPrintable(why));
#endif

    QFile file;
    const QString refused = open_for_writing(file, path, tmp, append);
    if (after.isNull()) {
        QVERIFY2(!refused.isEmpty(), "the write was not refused");
        if (!refusal.isEmpty())
            QVERIFY2(refused.startsWith(refusal.arg(QDir::toNativeSeparators(tmp))), qPrintable(refused));
    } else {
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        QCOMPARE(file.write("new"), qint64(3));
        file.close();
        QVERIFY(!QFileInfo(path).isSymLink());
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), after);
    }
    QFile untouched(outsideFile);
    QVERIFY(untouched.open(QIODevice::ReadOnly));
    QCOMPARE(untouched.readAll(), QByteArray("outside"));
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("x.txt")});
}

void TestPlatform::knownHostsLiveInTheUsersProfile()
{
#ifdef Q_OS_WIN
    const QString profile = QDir::fromNativeSeparators(qEnvironmentVariable("USERPROFILE"));
    QVERIFY(!profile.isEmpty());
    QCOMPARE(QDir::cleanPath(default_known_hosts_file()), QDir::cleanPath(profile + QStringLiteral("/.ssh/known_hosts")));
#else
    QCOMPARE(default_known_hosts_file(), QDir::homePath() + QStringLiteral("/.ssh/known_hosts"));
    QCOMPARE(global_known_hosts_file(), QStringLiteral("/etc/ssh/ssh_known_hosts"));
#endif
}

void TestPlatform::tcpConnect_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a port where something listens connects") << "listening";
    QTest::newRow("a port nobody listens on fails with the system's reason") << "refused";
    QTest::newRow("a host name that does not resolve fails") << "unresolved";
    QTest::newRow("a host name is not looked up, even one naming the listener") << "name";
}

void TestPlatform::tcpConnect()
{
    QFETCH(QString, what);
    LoopbackListener listener;
    QString host = QStringLiteral("127.0.0.1");
    if (what == QLatin1String("refused"))
        listener.close();
    if (what == QLatin1String("unresolved"))
        host = QStringLiteral("no-such-host.invalid");
    if (what == QLatin1String("name"))
        host = QStringLiteral("localhost");
    QString error;
    QElapsedTimer clock;
    clock.start();
    // A long bound: a refusal must not wait it out.
    TcpSocket socket = TcpSocket::connect(host, listener.port(), 30000, &error);
    if (what == QLatin1String("listening")) {
        QVERIFY2(socket.isValid(), qPrintable(error));
        return;
    }
    QVERIFY(!socket.isValid());
    QVERIFY(!error.isEmpty());
    if (what == QLatin1String("refused"))
        QVERIFY2(clock.elapsed() < 15000, "the refusal waited out the bound");
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
