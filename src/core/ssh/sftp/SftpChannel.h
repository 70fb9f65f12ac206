#pragma once

#include "ssh/LibsshHandles.h"
#include "ssh/SshError.h"
#include "ssh/sftp/RateFloor.h"
#include "ssh/sftp/SftpMessages.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

class QFile;

// One download: the file, its copy and what the download is held to.
struct DownloadJob
{
    QString remote;
    // The copy, created or emptied once `remote` is open, inside the folder
    // `within` and through no link from there down (see open_for_writing()).
    QString local;
    QString within;
    // A file larger than this many MiB fails the download as soon as more has
    // come; 0: any size.
    int max_mib = 0;
    // Told the bytes that have come so far, a few times a second.
    std::function<void(qint64 bytes)> progress;
};

// One upload. The file is written under a fresh name that no one else can
// have opened or linked, and then moved onto `remote` in one step, replacing
// whatever stands there: a link there is replaced, never followed.
struct UploadJob
{
    QString remote;
    // Beside `remote` or in a folder above it, on the same file system; made
    // exclusively, so that nothing standing at it is ever opened.
    QString temporary;
    // Checked before the file is moved in: each a real folder, not a link, of
    // the login user or root, that no one else may write in unless only
    // owners may replace files there.
    QStringList folders;
    int permissions = 0600;
    // Called once the last request is out and before its answers are awaited.
    std::function<void()> all_sent;
};

// An SFTP client on one channel of a logged-in session, that sends its
// requests without waiting for each answer: a transfer costs the round trip
// of its open and then as many as its data needs, not one per request.
// Answers are checked in full, in the order they arrive. Every failure is an
// SshError naming the host and the file; the channel stays usable after a
// transfer the server refused.
class SftpChannel
{
public:
    // Opens the channel and starts the subsystem; the protocol's first message
    // goes out at once and its answer is taken with the first request's.
    // `timeout_ms`: how long the server may leave a transfer without answer.
    SftpChannel(ssh_session session, const QString &host, int timeout_ms);

    SftpChannel(const SftpChannel &) = delete;
    SftpChannel &operator=(const SftpChannel &) = delete;

    // Copies `in`, from where it stands to its end, to the job's file (in
    // ssh/sftp/SftpUpload.cpp). A failed upload removes what it had written,
    // under either name.
    void upload(QFile &in, const QString &local_name, const UploadJob &job);
    // Copies the job's remote file into its copy. Less than
    // kLeastBytesPerTimeout coming within the timeout fails it as too slow,
    // and leaves the channel to be replaced.
    void download(const DownloadJob &job);

    // False once the channel failed in a way that leaves its answers out of
    // step with its requests: a new one has to be started.
    bool usable() const { return !_broken; }

    // Removes `remote` and waits for it to be done, whatever the server says
    // of it; a channel that breaks meanwhile is left unusable, not thrown.
    void remove_quietly(const QString &remote);

private:
    // Between transfers only short answers come: a small buffer will do.
    static constexpr size_t kIdleWindow = 2 * sftp::kMaxAnswerLength;

    // Whatever was asked for next would be answered out of turn.
    SshError broke(const QString &why);
    // The answer to the one request `id`, others being ignored.
    sftp::Answer answer_to(uint32_t id);
    // Why the upload may not be moved into `folder`, or nothing.
    QString folder_refusal(const QString &folder, const sftp::Answer &answer,
                           const std::optional<uint32_t> &login_uid) const;
    // Why the file under its fresh name could not replace what stands at
    // the job's name: the server's words, or that another user owns it.
    QString move_refusal(const UploadJob &job, const sftp::Answer &moved, const std::optional<uint32_t> &login_uid);
    uint32_t send(const QByteArray &message);
    void send_raw(const char *bytes, size_t size);
    // Sends a request whose answer does not matter; it is passed over when it comes.
    void send_ignored(const QByteArray &message);
    uint32_t next_id() { return _next_id++; }
    // The next answer to a request that matters, waiting as long as the
    // timeout allows; `data` of a Data answer points into the buffer and stays
    // valid until the next call.
    sftp::Answer next_answer();
    // An answer already here, if any, without waiting.
    bool answer_ready(sftp::Answer &answer);
    bool take_buffered(sftp::Answer &answer);
    void receive(int wait_ms);
    // The buffer's size is the channel's receive window: what the server may
    // send before we read it.
    void set_window(size_t bytes);
    QByteArray open_file(const QString &remote, uint32_t flags, int permissions, const QString &what);
    QString said(const sftp::Answer &answer) const;
    // Why a write into `folder` was refused: a full disk is said so, as far
    // as the server tells how much room `folder` has; else the server's words.
    QString write_refusal(const sftp::Answer &answer, const QString &folder, uint64_t size);

    ssh_session _session;
    QString _host;
    int _timeout_ms;
    ChannelPtr _channel;
    uint32_t _next_id = 1;
    bool _version_due = true;
    bool _posix_rename = false;
    bool _statvfs = false;
    bool _broken = false;
    std::unordered_set<uint32_t> _ignored;
    // What has come on the channel, and how fast while a download watches it.
    quint64 _received = 0;
    struct SlowWatch
    {
        RateFloor floor;
        QElapsedTimer clock;
        QString remote;
    };
    std::optional<SlowWatch> _slow;
    std::unique_ptr<char[]> _in;
    size_t _size = 0;
    size_t _head = 0;
    size_t _tail = 0;
};

// The mode an upload gives the file it creates: the local file's
// permissions, or 0644 when there are none.
int posix_mode(QFileDevice::Permissions p);
