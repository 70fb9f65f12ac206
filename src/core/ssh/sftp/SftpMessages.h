#pragma once

// The messages of SFTP version 3 that an upload and a download need, written
// and read as bytes. Pure functions: nothing here touches a connection.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <cstdint>

namespace sftp {

enum MessageType : uint8_t {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Remove = 13,
    Rename = 18,
    Status = 101,
    Handle = 102,
    Data = 103,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

enum OpenFlags : uint32_t {
    OpenRead = 0x01,
    OpenWrite = 0x02,
    OpenCreate = 0x08,
    OpenTruncate = 0x10,
    // Fails when anything stands at the name, a link included: never opens
    // what someone else put there.
    OpenExclusive = 0x20,
};

// OpenSSH's rename that replaces what stands at the new name, in one step, as
// rename(2) does; version 3's own rename fails there.
constexpr char kPosixRename[] = "posix-rename@openssh.com";

// OpenSSH's statvfs(2) of a path: how much room its file system has left.
constexpr char kStatvfs[] = "statvfs@openssh.com";

// The file-type and permission bits of a mode.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeFolder = 0040000;
constexpr uint32_t kTypeLink = 0120000;
constexpr uint32_t kSticky = 01000;

enum StatusCode : uint32_t {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    OpUnsupported = 8,
};

// The largest answer taken from a server: a read answer of the size asked
// for (kMaxReadLength) with room for its header. Anything longer is damage.
constexpr uint32_t kMaxReadLength = 255 * 1024;
constexpr uint32_t kMaxAnswerLength = kMaxReadLength + 1024;

// Bytes of a WRITE message in front of its data.
int write_header_size(const QByteArray &handle);

QByteArray init_message();
QByteArray open_message(uint32_t id, const QByteArray &path, uint32_t flags, int permissions);
QByteArray close_message(uint32_t id, const QByteArray &handle);
QByteArray read_message(uint32_t id, const QByteArray &handle, uint64_t offset, uint32_t length);
QByteArray remove_message(uint32_t id, const QByteArray &path);
// What stands at `path` itself: a link is told of, not followed.
QByteArray lstat_message(uint32_t id, const QByteArray &path);
QByteArray rename_message(uint32_t id, const QByteArray &from, const QByteArray &to);
QByteArray posix_rename_message(uint32_t id, const QByteArray &from, const QByteArray &to);
QByteArray statvfs_message(uint32_t id, const QByteArray &path);
// Writes the header of a WRITE message of `length` data bytes into `out`,
// which has write_header_size(handle) bytes; the data follows it there.
void write_header(char *out, uint32_t id, const QByteArray &handle, uint64_t offset, uint32_t length);

// What an Attrs answer says of a file, as far as the server tells.
struct FileAttributes
{
    bool has_owner = false;
    uint32_t uid = 0;
    uint32_t gid = 0;
    bool has_mode = false;
    uint32_t mode = 0; // type and permission bits
};

// One answer of the server.
struct Answer
{
    uint8_t type = 0;
    uint32_t id = 0;           // not in Version
    uint32_t version = 0;      // Version
    QByteArrayList extensions; // Version: the names of those the server offers
    uint32_t status = Ok;      // Status
    QString message;           // Status: the server's own words
    QByteArray handle;         // Handle
    const char *data = nullptr; // Data: points into the bytes parsed
    uint32_t length = 0;
    FileAttributes attributes; // Attrs
    // ExtendedReply to a statvfs: the bytes its login may still write there.
    bool has_room = false;
    uint64_t room = 0;
};

enum class Parse { Complete, NeedMore, Damaged };

// Takes one answer from the front of `bytes`, `size` long. On Complete,
// `used` says how many bytes it took. Damaged: a length beyond
// kMaxAnswerLength or fields that do not fit the message.
Parse parse_answer(const char *bytes, size_t size, Answer &answer, size_t &used);

// "no such file", "permission denied", ... for a status code.
QString status_name(uint32_t code);

} // namespace sftp
