#include "ssh/sftp/SftpChannel.h"

#include "platform/LocalFiles.h"
#include "ssh/LibsshError.h"
#include "ssh/SshError.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace {

// Reads of 64 KiB, 8 MiB in flight, and a receive window as large: enough to
// keep a 200 ms link full at 40 MiB/s.
constexpr uint32_t kReadChunk = 64 * 1024;
constexpr size_t kReadsInFlight = 128;
// A download starts with fewer, which a small file's answers fill, and asks
// for more with every full answer.
constexpr size_t kFirstReadsInFlight = 8;
constexpr size_t kDownloadWindow = kReadChunk * kReadsInFlight;
// A few times a second is enough for anyone watching a download.
constexpr qint64 kProgressEveryMs = 250;

} // namespace

int posix_mode(QFileDevice::Permissions p)
{
    int mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= 0400;
    if (p & QFileDevice::WriteOwner) mode |= 0200;
    if (p & QFileDevice::ExeOwner) mode |= 0100;
    if (p & QFileDevice::ReadGroup) mode |= 0040;
    if (p & QFileDevice::WriteGroup) mode |= 0020;
    if (p & QFileDevice::ExeGroup) mode |= 0010;
    if (p & QFileDevice::ReadOther) mode |= 0004;
    if (p & QFileDevice::WriteOther) mode |= 0002;
    if (p & QFileDevice::ExeOther) mode |= 0001;
    return mode ? mode : 0644;
}

SftpChannel::SftpChannel(ssh_session session, const QString &host, int timeout_ms)
    : _session(session), _host(host), _timeout_ms(std::max(1000, timeout_ms))
{
    const auto fail = [&](const QString &what) {
        return SshError(QStringLiteral("Cannot start SFTP on %1: %2: %3").arg(_host, what, error_of(session)));
    };
    _channel.reset(ssh_channel_new(session));
    if (!_channel)
        throw fail(QStringLiteral("no channel"));
    if (ssh_channel_open_session(_channel.get()) != SSH_OK)
        throw fail(QStringLiteral("the channel was not opened"));
    // OpenSSH opens the channel's window only with the subsystem, so the
    // first message can follow no earlier than the subsystem's answer.
    if (ssh_channel_request_subsystem(_channel.get(), "sftp") != SSH_OK)
        throw fail(QStringLiteral("the subsystem was refused"));
    set_window(kIdleWindow);
    const QByteArray init = sftp::init_message();
    send_raw(init.constData(), size_t(init.size()));
}

SshError SftpChannel::broke(const QString &why)
{
    _broken = true;
    return SshError(why);
}

void SftpChannel::set_window(size_t bytes)
{
    const size_t kept = _tail - _head;
    const size_t size = std::max(bytes, kept + sftp::kMaxAnswerLength);
    if (size == _size)
        return;
    // Not cleared: a small download touches only the little it receives.
    std::unique_ptr<char[]> buffer(new char[size]);
    if (kept > 0)
        std::memcpy(buffer.get(), _in.get() + _head, kept);
    _in = std::move(buffer);
    _size = size;
    _head = 0;
    _tail = kept;
}

void SftpChannel::send_raw(const char *bytes, size_t size)
{
    while (size > 0) {
        const uint32_t part = uint32_t(std::min<size_t>(size, 1u << 30));
        const int written = ssh_channel_write(_channel.get(), bytes, part);
        if (written <= 0)
            throw broke(QStringLiteral("Cannot send an SFTP request to %1: %2").arg(_host, error_of(_session)));
        bytes += written;
        size -= size_t(written);
    }
}

uint32_t SftpChannel::send(const QByteArray &message)
{
    send_raw(message.constData(), size_t(message.size()));
    // Every request carries its id right after the length and the type.
    const auto *b = reinterpret_cast<const unsigned char *>(message.constData() + 5);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void SftpChannel::send_ignored(const QByteArray &message)
{
    _ignored.insert(send(message));
}

void SftpChannel::receive(int wait_ms)
{
    if (_head == _tail)
        _head = _tail = 0;
    if (_size - _tail < sftp::kMaxAnswerLength) {
        std::memmove(_in.get(), _in.get() + _head, _tail - _head);
        _tail -= _head;
        _head = 0;
    }
    // Asking for as much as the buffer holds keeps the channel's window that
    // large: libssh grows it to what a read asks for.
    const uint32_t room = uint32_t(std::min<size_t>(_size - _tail, 1u << 30));
    const int n = ssh_channel_read_timeout(_channel.get(), _in.get() + _tail, room, 0, wait_ms);
    if (n > 0) {
        _tail += size_t(n);
        _received += quint64(n);
        return;
    }
    if (n == SSH_ERROR || !ssh_is_connected(_session))
        throw broke(QStringLiteral("The SFTP channel to %1 broke: %2").arg(_host, error_of(_session)));
    if (ssh_channel_is_eof(_channel.get()) || ssh_channel_is_closed(_channel.get()))
        throw broke(QStringLiteral("The SFTP server on %1 ended the session").arg(_host));
}

bool SftpChannel::take_buffered(sftp::Answer &answer)
{
    for (;;) {
        size_t used = 0;
        const sftp::Parse parsed = sftp::parse_answer(_in.get() + _head, _tail - _head, answer, used);
        if (parsed == sftp::Parse::NeedMore)
            return false;
        if (parsed == sftp::Parse::Damaged)
            throw broke(QStringLiteral("The SFTP server on %1 sent a damaged answer").arg(_host));
        _head += used;
        if (_version_due) {
            if (answer.type != sftp::Version)
                throw broke(QStringLiteral("The SFTP server on %1 did not start the protocol").arg(_host));
            if (answer.version < 3)
                throw broke(QStringLiteral("The SFTP server on %1 speaks version %2 of the protocol, not 3")
                                         .arg(_host)
                                         .arg(answer.version));
            _version_due = false;
            _posix_rename = answer.extensions.contains(QByteArray(sftp::kPosixRename));
            _statvfs = answer.extensions.contains(QByteArray(sftp::kStatvfs));
            continue;
        }
        if (answer.type == sftp::Version)
            throw broke(QStringLiteral("The SFTP server on %1 started the protocol twice").arg(_host));
        if (_ignored.erase(answer.id) > 0)
            continue;
        return true;
    }
}

bool SftpChannel::answer_ready(sftp::Answer &answer)
{
    if (take_buffered(answer))
        return true;
    receive(0);
    return take_buffered(answer);
}

sftp::Answer SftpChannel::next_answer()
{
    sftp::Answer answer;
    QDeadlineTimer quiet(_timeout_ms);
    size_t had = _tail - _head;
    while (!take_buffered(answer)) {
        if (quiet.hasExpired())
            throw broke(QStringLiteral("The SFTP server on %1 did not answer for %2 seconds")
                                     .arg(_host)
                                     .arg(_timeout_ms / 1000));
        // A trickle keeps the quiet bound away; the floor does not let it.
        if (_slow && !_slow->floor.holds(qint64(_received), _slow->clock.elapsed()))
            throw broke(QStringLiteral("%1 on %2 comes too slowly: the device sent less than 1 KiB in %3 seconds")
                                     .arg(_slow->remote, _host)
                                     .arg(_slow->floor.span_ms() / 1000));
        receive(int(std::min<qint64>(1000, quiet.remainingTime())));
        if (_tail - _head != had) {
            had = _tail - _head;
            quiet.setRemainingTime(_timeout_ms);
        }
    }
    return answer;
}

QString SftpChannel::said(const sftp::Answer &answer) const
{
    if (answer.type != sftp::Status)
        return QStringLiteral("unexpected answer (type %1)").arg(answer.type);
    const QString name = QStringLiteral("SFTP %1").arg(sftp::status_name(answer.status));
    return answer.message.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(answer.message, name);
}

QByteArray SftpChannel::open_file(const QString &remote, uint32_t flags, int permissions, const QString &what)
{
    const uint32_t id = send(sftp::open_message(next_id(), remote.toUtf8(), flags, permissions));
    const sftp::Answer answer = next_answer();
    if (answer.id != id)
        throw broke(QStringLiteral("The SFTP server on %1 answered a request it was not asked").arg(_host));
    if (answer.type != sftp::Handle)
        throw SshError(QStringLiteral("%1 %2 on %3: %4").arg(what, remote, _host, said(answer)));
    return answer.handle;
}

void SftpChannel::download(const DownloadJob &job)
{
    const QString &remote = job.remote;
    set_window(kIdleWindow);
    const QByteArray handle = open_file(remote, sftp::OpenRead, -1, QStringLiteral("Cannot open"));
    QFile out;
    const QString refused = open_for_writing(out, job.local, job.within, false);
    if (!refused.isEmpty()) {
        send_ignored(sftp::close_message(next_id(), handle));
        throw SshError(QStringLiteral("Cannot write %1: %2").arg(job.local, refused));
    }
    set_window(kDownloadWindow + sftp::kMaxAnswerLength);
    _slow.emplace(SlowWatch{RateFloor(_timeout_ms, kLeastBytesPerTimeout), QElapsedTimer(), remote});
    _slow->clock.start();
    _received = 0;
    const auto unwatch = qScopeGuard([this] { _slow.reset(); });
    const uint64_t most = uint64_t(std::max(0, job.max_mib)) << 20;
    QElapsedTimer since_told;
    since_told.start();
    qint64 arrived = 0;

    struct Span
    {
        uint64_t offset;
        uint32_t length;
    };
    std::map<uint32_t, Span> reads;
    // A short answer is the end of the file unless data comes from further
    // on: then what it left out is asked for again. Reading past it stops
    // meanwhile, and so the end costs no read of its own.
    std::vector<Span> maybe_end;
    std::deque<Span> gaps;
    uint64_t next = 0;
    bool eof_seen = false;
    size_t in_flight = kFirstReadsInFlight;
    qint64 position = 0;

    const auto fail = [&](const QString &why) {
        for (const auto &r : reads)
            _ignored.insert(r.first);
        try {
            send_ignored(sftp::close_message(next_id(), handle));
        } catch (const SshError &) {
        }
        set_window(kIdleWindow);
        throw SshError(why);
    };
    const auto ask = [&](const Span &span) {
        reads[send(sftp::read_message(next_id(), handle, span.offset, span.length))] = span;
    };

    for (;;) {
        while (!gaps.empty() && reads.size() < in_flight) {
            ask(gaps.front());
            gaps.pop_front();
        }
        // Past the largest size allowed, one byte tells a file that is larger.
        while (!eof_seen && maybe_end.empty() && reads.size() < in_flight && (most == 0 || next <= most)) {
            ask({next, kReadChunk});
            next += kReadChunk;
        }
        if (reads.empty())
            break;
        const sftp::Answer answer = next_answer();
        const auto found = reads.find(answer.id);
        if (found == reads.end()) {
            _broken = true;
            fail(QStringLiteral("The SFTP server on %1 answered a request it was not asked").arg(_host));
        }
        const Span span = found->second;
        reads.erase(found);
        if ((answer.type == sftp::Status && answer.status == sftp::Eof)
            || (answer.type == sftp::Data && answer.length == 0)) {
            eof_seen = true;
            continue;
        }
        if (answer.type != sftp::Data || answer.length > span.length)
            fail(QStringLiteral("Cannot read %1 on %2: %3").arg(remote, _host, said(answer)));
        if (most > 0 && span.offset + answer.length > most)
            fail(QStringLiteral("%1 on %2 is larger than the %3 MiB a download may be (deployment.ini, max_download_mib)")
                     .arg(remote, _host)
                     .arg(job.max_mib));
        if (qint64(span.offset) != position && !out.seek(qint64(span.offset)))
            fail(QStringLiteral("Cannot write %1: %2").arg(job.local, out.errorString()));
        if (out.write(answer.data, answer.length) != qint64(answer.length))
            fail(QStringLiteral("Cannot write %1: %2").arg(job.local, out.errorString()));
        position = qint64(span.offset + answer.length);
        arrived += qint64(answer.length);
        if (job.progress && since_told.elapsed() >= kProgressEveryMs) {
            job.progress(arrived);
            since_told.restart();
        }
        for (auto it = maybe_end.begin(); it != maybe_end.end();) {
            if (it->offset < span.offset) {
                gaps.push_back(*it);
                it = maybe_end.erase(it);
            } else {
                ++it;
            }
        }
        if (answer.length < span.length)
            maybe_end.push_back({span.offset + answer.length, span.length - answer.length});
        else
            in_flight = std::min(kReadsInFlight, in_flight + 2);
    }
    send_ignored(sftp::close_message(next_id(), handle));
    set_window(kIdleWindow);
    if (!out.flush())
        throw SshError(QStringLiteral("Cannot write %1: %2").arg(job.local, out.errorString()));
}
