// The SFTP messages as bytes: what a server's answer must look like to be
// taken, and what our requests look like on the wire.

#include "ssh/sftp/SftpMessages.h"

#include <QtTest>

namespace {

QByteArray u32(uint32_t v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

QByteArray str(const QByteArray &s)
{
    return u32(uint32_t(s.size())) + s;
}

QByteArray u64(uint64_t v)
{
    return u32(uint32_t(v >> 32)) + u32(uint32_t(v));
}

QByteArray message(uint8_t type, const QByteArray &fields)
{
    return u32(uint32_t(1 + fields.size())) + char(type) + fields;
}

// What an answer carries, in a few words.
QString described(const sftp::Answer &answer)
{
    switch (answer.type) {
    case sftp::Status: return answer.message;
    case sftp::Handle: return QString::fromLatin1(answer.handle);
    case sftp::Data: return QString::fromLatin1(answer.data, int(answer.length));
    case sftp::Version: return QString::fromLatin1(answer.extensions.join(','));
    case sftp::Attrs: {
        const sftp::FileAttributes &a = answer.attributes;
        const QString owner = a.has_owner ? QStringLiteral("uid %1").arg(a.uid) : QStringLiteral("no owner");
        const QString mode = a.has_mode ? QStringLiteral("mode %1").arg(a.mode, 0, 8) : QStringLiteral("no mode");
        return owner + QLatin1Char(' ') + mode;
    }
    case sftp::ExtendedReply:
        return answer.has_room ? QStringLiteral("%1 bytes of room").arg(answer.room) : QStringLiteral("room untold");
    default: return QString();
    }
}

} // namespace

class TestSftpMessages : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void answersSplitAcrossReads();
    void writeHeaderFramesTheData();
    void requests_data();
    void requests();
};

void TestSftpMessages::answers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("parse");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text"); // see described()

    const int complete = int(sftp::Parse::Complete), more = int(sftp::Parse::NeedMore),
              damaged = int(sftp::Parse::Damaged);
    QTest::newRow("a status carries the server's own words")
        << message(sftp::Status, u32(7) + u32(sftp::Failure) + str("No space left on device") + str("en"))
        << complete << int(sftp::Status) << "No space left on device";
    QTest::newRow("a status of an old server without words is still one")
        << message(sftp::Status, u32(7) + u32(sftp::Eof)) << complete << int(sftp::Status) << "";
    QTest::newRow("a handle") << message(sftp::Handle, u32(1) + str("h-2")) << complete << int(sftp::Handle)
                              << "h-2";
    QTest::newRow("data") << message(sftp::Data, u32(2) + str("file content")) << complete << int(sftp::Data)
                          << "file content";
    QTest::newRow("the length alone is not yet an answer") << u32(40) << more << 0 << "";
    QTest::newRow("three bytes are not even a length") << QByteArray("\0\0\0", 3) << more << 0 << "";
    QTest::newRow("a length past any answer of ours is damage")
        << u32(sftp::kMaxAnswerLength + 1) + QByteArray(16, 'x') << damaged << 0 << "";
    QTest::newRow("a zero length is damage") << u32(0) + QByteArray(8, 'x') << damaged << 0 << "";
    QTest::newRow("data longer than its message is damage")
        << message(sftp::Data, u32(2) + u32(1000) + "short") << damaged << 0 << "";
    QTest::newRow("an empty handle is damage") << message(sftp::Handle, u32(1) + str("")) << damaged << 0 << "";
    QTest::newRow("a status without its code is damage") << message(sftp::Status, u32(3)) << damaged << 0 << "";

    QTest::newRow("the version names the extensions the server offers")
        << message(sftp::Version, u32(3) + str("posix-rename@openssh.com") + str("1") + str("statvfs@openssh.com") + str("2"))
        << complete << int(sftp::Version) << "posix-rename@openssh.com,statvfs@openssh.com";
    QTest::newRow("an extension cut short ends the list, not the version")
        << message(sftp::Version, u32(3) + str("posix-rename@openssh.com") + str("1") + u32(50) + "ab")
        << complete << int(sftp::Version) << "posix-rename@openssh.com";
    QTest::newRow("the attributes of a link tell its owner and its type, past its size and times")
        << message(sftp::Attrs, u32(7) + u32(0x0f) + u64(9) + u32(65534) + u32(65534) + u32(0120777) + u32(1) + u32(2))
        << complete << int(sftp::Attrs) << "uid 65534 mode 120777";
    QTest::newRow("extended attributes after the mode are passed over")
        << message(sftp::Attrs, u32(7) + u32(0x80000006) + u32(0) + u32(0) + u32(041777) + u32(1) + str("a") + str("b"))
        << complete << int(sftp::Attrs) << "uid 0 mode 41777";
    QTest::newRow("attributes without an owner say so")
        << message(sftp::Attrs, u32(7) + u32(0x04) + u32(0100644)) << complete << int(sftp::Attrs)
        << "no owner mode 100644";
    QTest::newRow("a statvfs reply tells the room the login has, counted in fragments")
        << message(sftp::ExtendedReply, u32(9) + u64(4096) + u64(1024) + u64(512) + u64(40) + u64(3) + u64(100)
                                            + u64(90) + u64(90) + u64(1) + u64(0) + u64(255))
        << complete << int(sftp::ExtendedReply) << "3072 bytes of room";
    QTest::newRow("a statvfs reply cut short tells no room, and is no damage")
        << message(sftp::ExtendedReply, u32(9) + u64(4096) + u64(4096)) << complete << int(sftp::ExtendedReply)
        << "room untold";
    QTest::newRow("attributes cut short are damage")
        << message(sftp::Attrs, u32(7) + u32(0x06) + u32(0)) << damaged << 0 << "";
    QTest::newRow("more extended attributes than the message holds are damage")
        << message(sftp::Attrs, u32(7) + u32(0x80000000) + u32(1000) + str("a") + str("b")) << damaged << 0 << "";
}

void TestSftpMessages::answers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, parse);
    QFETCH(int, type);
    QFETCH(QString, text);
    // Whatever follows an answer is the next one's and stays unread.
    const QByteArray stream = bytes + QByteArray("next", 4);
    sftp::Answer answer;
    size_t used = 0;
    const sftp::Parse result = sftp::parse_answer(stream.constData(), size_t(parse == int(sftp::Parse::NeedMore)
                                                                                 ? bytes.size()
                                                                                 : stream.size()),
                                                  answer, used);
    QCOMPARE(int(result), parse);
    if (result != sftp::Parse::Complete)
        return;
    QCOMPARE(used, size_t(bytes.size()));
    QCOMPARE(int(answer.type), type);
    QCOMPARE(described(answer), text);
}

// Answers arrive in pieces of any size: every prefix waits for more, the
// whole one is taken, and nothing is read past it.
void TestSftpMessages::answersSplitAcrossReads()
{
    const QByteArray one = message(sftp::Data, u32(9) + str(QByteArray(300, 'd')));
    const QByteArray two = message(sftp::Status, u32(10) + u32(sftp::Ok) + str("") + str(""));
    const QByteArray stream = one + two;
    for (int cut = 0; cut < one.size(); ++cut) {
        sftp::Answer answer;
        size_t used = 0;
        QCOMPARE(sftp::parse_answer(stream.constData(), size_t(cut), answer, used), sftp::Parse::NeedMore);
    }
    sftp::Answer answer;
    size_t used = 0;
    QCOMPARE(sftp::parse_answer(stream.constData(), size_t(stream.size()), answer, used), sftp::Parse::Complete);
    QCOMPARE(answer.id, 9u);
    QCOMPARE(int(answer.length), 300);
    QCOMPARE(sftp::parse_answer(stream.constData() + used, size_t(stream.size()) - used, answer, used),
             sftp::Parse::Complete);
    QCOMPARE(answer.id, 10u);
    QCOMPARE(answer.status, uint32_t(sftp::Ok));
}

void TestSftpMessages::writeHeaderFramesTheData()
{
    const QByteArray handle("\x00\x00\x00\x05", 4);
    const QByteArray data("payload");
    QByteArray bytes(sftp::write_header_size(handle), '\0');
    sftp::write_header(bytes.data(), 42, handle, (uint64_t(1) << 32) + 7, uint32_t(data.size()));
    bytes += data;
    const QByteArray expected =
        message(sftp::Write, u32(42) + str(handle) + u32(1) + u32(7) + str(data));
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
}

void TestSftpMessages::requests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray from("/tmp/.x.sh.0123456789abcdef"), to("/tmp/x.sh");
    QTest::newRow("an exclusive open for writing carries the file's mode")
        << sftp::open_message(3, from, sftp::OpenWrite | sftp::OpenCreate | sftp::OpenExclusive, 0755)
        << message(sftp::Open, u32(3) + str(from) + u32(0x2a) + u32(0x04) + u32(0755));
    QTest::newRow("lstat names the path alone") << sftp::lstat_message(4, "/tmp/sub")
                                                << message(sftp::Lstat, u32(4) + str("/tmp/sub"));
    QTest::newRow("a rename names the old path, then the new one")
        << sftp::rename_message(5, from, to) << message(sftp::Rename, u32(5) + str(from) + str(to));
    QTest::newRow("OpenSSH's rename is an extended request under its own name")
        << sftp::posix_rename_message(6, from, to)
        << message(sftp::Extended, u32(6) + str("posix-rename@openssh.com") + str(from) + str(to));
    QTest::newRow("OpenSSH's statvfs is an extended request naming the path")
        << sftp::statvfs_message(7, "/tmp/up") << message(sftp::Extended, u32(7) + str("statvfs@openssh.com") + str("/tmp/up"));
}

void TestSftpMessages::requests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
}

QTEST_GUILESS_MAIN(TestSftpMessages)
#include "tst_sftpmessages.moc"
