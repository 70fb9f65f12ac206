#include "ssh/sftp/SftpMessages.h"

#include <algorithm>

namespace sftp {

namespace {

void put_u32(char *out, uint32_t value)
{
    out[0] = char(value >> 24);
    out[1] = char(value >> 16);
    out[2] = char(value >> 8);
    out[3] = char(value);
}

void append_u32(QByteArray &out, uint32_t value)
{
    char bytes[4];
    put_u32(bytes, value);
    out.append(bytes, 4);
}

void append_u64(QByteArray &out, uint64_t value)
{
    append_u32(out, uint32_t(value >> 32));
    append_u32(out, uint32_t(value));
}

void append_string(QByteArray &out, const QByteArray &text)
{
    append_u32(out, uint32_t(text.size()));
    out.append(text);
}

// A message is its length, then its type and the fields.
QByteArray framed(uint8_t type, const QByteArray &fields)
{
    QByteArray out;
    out.reserve(5 + fields.size());
    append_u32(out, uint32_t(1 + fields.size()));
    out.append(char(type));
    out.append(fields);
    return out;
}

// Reads the fields of one message, refusing to run past its end.
class Fields
{
public:
    Fields(const char *bytes, size_t size) : _p(bytes), _left(size) {}

    bool u32(uint32_t &value)
    {
        if (_left < 4)
            return false;
        const auto *b = reinterpret_cast<const unsigned char *>(_p);
        value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
        _p += 4;
        _left -= 4;
        return true;
    }
    bool u64(uint64_t &value)
    {
        uint32_t high = 0, low = 0;
        if (_left < 8 || !u32(high) || !u32(low))
            return false;
        value = uint64_t(high) << 32 | low;
        return true;
    }
    bool string(const char *&data, uint32_t &length)
    {
        if (!u32(length) || length > _left)
            return false;
        data = _p;
        _p += length;
        _left -= length;
        return true;
    }

    bool skip_string()
    {
        const char *data = nullptr;
        uint32_t length = 0;
        return string(data, length);
    }
    bool empty() const { return _left == 0; }

private:
    const char *_p;
    size_t _left;
};

// The attribute flags of version 3, and what each one brings.
enum AttributeFlags : uint32_t {
    HasSize = 0x1,
    HasOwner = 0x2,
    HasMode = 0x4,
    HasTimes = 0x8,
    HasExtended = 0x80000000,
};

bool read_attributes(Fields &fields, FileAttributes &attributes)
{
    uint32_t flags = 0;
    uint64_t size = 0;
    uint32_t times[2] = {};
    if (!fields.u32(flags))
        return false;
    if ((flags & HasSize) && !fields.u64(size))
        return false;
    if (flags & HasOwner) {
        if (!fields.u32(attributes.uid) || !fields.u32(attributes.gid))
            return false;
        attributes.has_owner = true;
    }
    if (flags & HasMode) {
        if (!fields.u32(attributes.mode))
            return false;
        attributes.has_mode = true;
    }
    if ((flags & HasTimes) && (!fields.u32(times[0]) || !fields.u32(times[1])))
        return false;
    if (flags & HasExtended) {
        // Each pair takes at least 8 bytes: a count larger than the message
        // runs out of fields long before it runs out.
        uint32_t count = 0;
        if (!fields.u32(count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (!fields.skip_string() || !fields.skip_string())
                return false;
        }
    }
    return true;
}


} // namespace

int write_header_size(const QByteArray &handle)
{
    return 4 + 1 + 4 + 4 + handle.size() + 8 + 4;
}

QByteArray init_message()
{
    QByteArray fields;
    append_u32(fields, 3);
    return framed(Init, fields);
}

QByteArray open_message(uint32_t id, const QByteArray &path, uint32_t flags, int permissions)
{
    QByteArray fields;
    append_u32(fields, id);
    append_string(fields, path);
    append_u32(fields, flags);
    if (permissions >= 0) {
        append_u32(fields, 0x00000004); // the permissions attribute follows
        append_u32(fields, uint32_t(permissions));
    } else {
        append_u32(fields, 0);
    }
    return framed(Open, fields);
}

QByteArray close_message(uint32_t id, const QByteArray &handle)
{
    QByteArray fields;
    append_u32(fields, id);
    append_string(fields, handle);
    return framed(Close, fields);
}

QByteArray read_message(uint32_t id, const QByteArray &handle, uint64_t offset, uint32_t length)
{
    QByteArray fields;
    append_u32(fields, id);
    append_string(fields, handle);
    append_u64(fields, offset);
    append_u32(fields, length);
    return framed(Read, fields);
}

QByteArray remove_message(uint32_t id, const QByteArray &path)
{
    QByteArray fields;
    append_u32(fields, id);
    append_string(fields, path);
    return framed(Remove, fields);
}

QByteArray lstat_message(uint32_t id, const QByteArray &path)
{
    QByteArray fields;
    append_u32(fields, id);
    append_string(fields, path);
    return framed(Lstat, fields);
}

QByteArray rename_message(uint32_t id, const QByteArray &from, const QByteArray &to)
{
    QByteArray fields;
    append_u32(fields, id);
    append_string(fields, from);
    append_string(fields, to);
    return framed(Rename, fields);
}

QByteArray posix_rename_message(uint32_t id, const QByteArray &from, const QByteArray &to)
{
    QByteArray fields;
    append_u32(fields, id);
    append_string(fields, QByteArray(kPosixRename));
    append_string(fields, from);
    append_string(fields, to);
    return framed(Extended, fields);
}

QByteArray statvfs_message(uint32_t id, const QByteArray &path)
{
    QByteArray fields;
    append_u32(fields, id);
    append_string(fields, QByteArray(kStatvfs));
    append_string(fields, path);
    return framed(Extended, fields);
}

void write_header(char *out, uint32_t id, const QByteArray &handle, uint64_t offset, uint32_t length)
{
    const int size = write_header_size(handle);
    put_u32(out, uint32_t(size - 4) + length);
    out[4] = char(Write);
    put_u32(out + 5, id);
    put_u32(out + 9, uint32_t(handle.size()));
    std::copy(handle.constData(), handle.constData() + handle.size(), out + 13);
    char *at = out + 13 + handle.size();
    put_u32(at, uint32_t(offset >> 32));
    put_u32(at + 4, uint32_t(offset));
    put_u32(at + 8, length);
}

Parse parse_answer(const char *bytes, size_t size, Answer &answer, size_t &used)
{
    Fields head(bytes, size);
    uint32_t length = 0;
    if (!head.u32(length))
        return Parse::NeedMore;
    if (length < 1 || length > kMaxAnswerLength)
        return Parse::Damaged;
    if (size - 4 < length)
        return Parse::NeedMore;
    used = 4 + size_t(length);

    answer = Answer();
    answer.type = uint8_t(bytes[4]);
    Fields fields(bytes + 5, length - 1);
    const char *data = nullptr;
    uint32_t data_length = 0;
    if (answer.type == Version) {
        if (!fields.u32(answer.version))
            return Parse::Damaged;
        // Offered extensions are a courtesy: one cut short ends the list.
        while (!fields.empty()) {
            const char *name = nullptr;
            uint32_t name_length = 0;
            if (!fields.string(name, name_length) || !fields.string(data, data_length))
                break;
            answer.extensions.append(QByteArray(name, int(name_length)));
        }
        return Parse::Complete;
    }
    if (!fields.u32(answer.id))
        return Parse::Damaged;
    switch (answer.type) {
    case Status:
        if (!fields.u32(answer.status))
            return Parse::Damaged;
        // Servers of protocol versions before 3 send the code alone.
        if (fields.string(data, data_length))
            answer.message = QString::fromUtf8(data, int(data_length)).trimmed();
        return Parse::Complete;
    case Handle:
        if (!fields.string(data, data_length) || data_length == 0 || data_length > 256)
            return Parse::Damaged;
        answer.handle = QByteArray(data, int(data_length));
        return Parse::Complete;
    case Data:
        if (!fields.string(answer.data, answer.length))
            return Parse::Damaged;
        return Parse::Complete;
    case Attrs:
        return read_attributes(fields, answer.attributes) ? Parse::Complete : Parse::Damaged;
    case ExtendedReply: {
        // The only extended request sent that is answered so is statvfs: its
        // block size, fragment size, blocks, free blocks, then the free
        // blocks the login may use, counted in fragments. A reply cut short
        // says nothing of the room.
        uint64_t block = 0, fragment = 0, blocks = 0, free = 0, available = 0;
        if (fields.u64(block) && fields.u64(fragment) && fields.u64(blocks) && fields.u64(free)
            && fields.u64(available)) {
            const uint64_t unit = fragment != 0 ? fragment : block;
            answer.has_room = unit == 0 || available <= UINT64_MAX / unit;
            answer.room = unit == 0 ? 0 : available * unit;
        }
        return Parse::Complete;
    }
    default:
        // An answer of a kind never asked for: taken and passed over.
        return Parse::Complete;
    }
}

QString status_name(uint32_t code)
{
    switch (code) {
    case Ok: return QStringLiteral("ok");
    case Eof: return QStringLiteral("end of file");
    case NoSuchFile: return QStringLiteral("no such file");
    case PermissionDenied: return QStringLiteral("permission denied");
    case Failure: return QStringLiteral("failure");
    case BadMessage: return QStringLiteral("bad message");
    case NoConnection: return QStringLiteral("no connection");
    case ConnectionLost: return QStringLiteral("connection lost");
    case OpUnsupported: return QStringLiteral("operation unsupported");
    default: return QStringLiteral("status %1").arg(code);
    }
}

} // namespace sftp
