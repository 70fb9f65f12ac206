// libFuzzer target for the reading of SFTP answers. The input is what a
// server sends down the channel from its first byte on; it is read twice, as
// SftpChannel reads it: once from a buffer that holds all of it, and once as
// it trickles in, in pieces whose sizes come from the input itself, each
// parse given an allocation of exactly the bytes received so far, so that
// AddressSanitizer sees any read past them. Both readings must take the same
// answers. A server is a stranger: whatever it sends, the parser must stay
// within the bytes, make progress, and keep the promises the channel relies on.

#include "ssh/sftp/SftpMessages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "sftp_answers: %s\n", what);
        std::abort();
    }
}

// One answer as the channel takes it: every field it reads, the data copied
// out, since the bytes it pointed into go with the next receive.
struct Taken
{
    uint8_t type;
    uint32_t id, version, status;
    QString message;
    QByteArray handle;
    QByteArray data;
    QByteArrayList extensions;
    sftp::FileAttributes attributes;
    size_t used;

    bool operator==(const Taken &o) const
    {
        const sftp::FileAttributes &a = attributes, &b = o.attributes;
        return type == o.type && id == o.id && version == o.version && status == o.status
               && message == o.message && handle == o.handle && data == o.data && extensions == o.extensions
               && a.has_owner == b.has_owner && a.uid == b.uid && a.gid == b.gid && a.has_mode == b.has_mode
               && a.mode == b.mode && used == o.used;
    }
};

struct Reading
{
    std::vector<Taken> answers;
    bool damaged = false;
};

// The bytes a parse may see, in a heap block of their own size.
std::unique_ptr<char[]> exact_copy(const char *bytes, size_t size)
{
    std::unique_ptr<char[]> copy(new char[size]);
    if (size > 0)
        std::memcpy(copy.get(), bytes, size);
    return copy;
}

uint32_t length_field(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// Parses one answer from the front of `bytes` and checks what the result
// promises. Returns the parse's verdict; fills `taken` on Complete.
sftp::Parse parse_one(const char *bytes, size_t size, Taken &taken)
{
    sftp::Answer answer;
    size_t used = 0;
    const sftp::Parse parsed = sftp::parse_answer(bytes, size, answer, used);
    if (parsed == sftp::Parse::NeedMore) {
        // The channel keeps room for one whole answer of the largest size
        // and no more: waiting beyond that would wait for ever.
        require(size < 4 + size_t(sftp::kMaxAnswerLength), "waits for more than the largest answer");
        return parsed;
    }
    if (parsed == sftp::Parse::Damaged)
        return parsed;

    // Progress, within the bytes, by the message's own length.
    require(used >= 5 && used <= size, "took no answer's worth of bytes, or more than it had");
    require(used == 4 + size_t(length_field(bytes)), "took other than the answer's length");
    require(answer.type == uint8_t(bytes[4]), "type is not the answer's");
    if (answer.type == sftp::Handle)
        require(!answer.handle.isEmpty() && answer.handle.size() <= 256, "a handle of no or too many bytes");
    if (answer.type == sftp::Data) {
        require(answer.data != nullptr, "data without bytes");
        require(answer.data >= bytes + 13 && answer.data <= bytes + used
                    && answer.length <= size_t(bytes + used - answer.data),
                "data outside its answer");
    } else {
        require(answer.data == nullptr && answer.length == 0, "data in an answer that has none");
    }
    // What the channel says of a refusal.
    if (answer.type == sftp::Status)
        require(!sftp::status_name(answer.status).isEmpty(), "a status without a name");
    // Names of extensions come from within the version's own bytes.
    if (answer.type == sftp::Version) {
        size_t named = 0;
        for (const QByteArray &name : answer.extensions)
            named += 8 + size_t(name.size());
        require(named <= used - 9, "extensions longer than the version");
    } else {
        require(answer.extensions.isEmpty(), "extensions in an answer other than the version");
    }
    if (answer.type != sftp::Attrs)
        require(!answer.attributes.has_owner && !answer.attributes.has_mode, "attributes in an answer that has none");

    taken = {answer.type, answer.id, answer.version, answer.status, answer.message, answer.handle,
             answer.type == sftp::Data ? QByteArray(answer.data, int(answer.length)) : QByteArray(),
             answer.extensions, answer.attributes, used};
    return parsed;
}

// All of it at once, as after one large receive.
Reading read_whole(const char *data, size_t size)
{
    Reading reading;
    size_t head = 0;
    for (;;) {
        Taken taken;
        const sftp::Parse parsed = parse_one(data + head, size - head, taken);
        if (parsed == sftp::Parse::Damaged)
            reading.damaged = true;
        if (parsed == sftp::Parse::NeedMore && size - head >= 4) {
            // Whatever follows, once the buffer is full the wait is over. The
            // zeros are kept from one input to the next: only what is copied
            // in is cleared again.
            static std::vector<char> full(4 + size_t(sftp::kMaxAnswerLength), '\0');
            std::memcpy(full.data(), data + head, size - head);
            require(parse_one(full.data(), full.size(), taken) != sftp::Parse::NeedMore,
                    "a full buffer still waits for more");
            std::memset(full.data(), 0, size - head);
        }
        if (parsed != sftp::Parse::Complete)
            return reading;
        // The answer alone is enough, and one byte short of it is not.
        const auto alone = exact_copy(data + head, taken.used);
        Taken again;
        require(parse_one(alone.get(), taken.used, again) == sftp::Parse::Complete && again == taken,
                "an answer read differently without what follows it");
        require(parse_one(alone.get(), taken.used - 1, again) == sftp::Parse::NeedMore,
                "an answer taken before its last byte");
        reading.answers.push_back(taken);
        head += taken.used;
    }
}

// Piece sizes from a hash of the input: the same input is cut the same way,
// and a new input is cut anew. Mostly small pieces, some up to a few KiB.
class Cuts
{
public:
    Cuts(const uint8_t *data, size_t size)
    {
        _state = 14695981039346656037ull;
        for (size_t i = 0; i < size; ++i)
            _state = (_state ^ data[i]) * 1099511628211ull;
        _state |= 1;
    }
    size_t next()
    {
        _state ^= _state << 13;
        _state ^= _state >> 7;
        _state ^= _state << 17;
        switch (_state % 4) {
        case 0: return 1;
        case 1: return 1 + (_state >> 8) % 16;
        case 2: return 1 + (_state >> 8) % 512;
        default: return 1 + (_state >> 8) % 8192;
        }
    }

private:
    uint64_t _state;
};

// As it arrives: after each piece, the answers complete so far.
Reading read_in_pieces(const uint8_t *data, size_t size)
{
    Reading reading;
    Cuts cuts(data, size);
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t head = 0, tail = 0;
    while (tail < size) {
        tail += std::min(cuts.next(), size - tail);
        for (;;) {
            const auto received = exact_copy(bytes + head, tail - head);
            Taken taken;
            const sftp::Parse parsed = parse_one(received.get(), tail - head, taken);
            if (parsed == sftp::Parse::Damaged) {
                // The channel is given up: nothing after this is read.
                reading.damaged = true;
                return reading;
            }
            if (parsed == sftp::Parse::NeedMore)
                break;
            reading.answers.push_back(taken);
            head += taken.used;
        }
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Reading whole = read_whole(reinterpret_cast<const char *>(data), size);
    const Reading pieces = read_in_pieces(data, size);
    require(whole.damaged == pieces.damaged && whole.answers == pieces.answers,
            "the answers depend on how the bytes arrived");
    return 0;
}
