// An upload into a folder that other users of the device may write in, such
// as /tmp: nothing is opened by the file's own name, where anyone could have
// put a link or a file of his own that he rewrites once it is ours.

#include "ssh/sftp/SftpChannel.h"

#include <QFile>

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

namespace {

// Writes as large as OpenSSH's server takes (it drops the session on a
// message over 256 KiB): the fewer requests, the less work on both sides. The
// device's window (OpenSSH: 2 MiB) bounds what is in flight; the count only
// matters to a server with a larger one.
constexpr uint32_t kWriteChunk = 256 * 1024 - 1024;
constexpr size_t kWritesInFlight = 64;

bool succeeded(const sftp::Answer &answer)
{
    return answer.type == sftp::Status && answer.status == sftp::Ok;
}

std::optional<uint32_t> owner_of(const sftp::Answer &answer)
{
    if (answer.type != sftp::Attrs || !answer.attributes.has_owner)
        return std::nullopt;
    return answer.attributes.uid;
}

} // namespace

sftp::Answer SftpChannel::answer_to(uint32_t id)
{
    const sftp::Answer answer = next_answer();
    if (answer.id != id)
        throw broke(QStringLiteral("The SFTP server on %1 answered a request it was not asked").arg(_host));
    return answer;
}

void SftpChannel::remove_quietly(const QString &remote)
{
    try {
        answer_to(send(sftp::remove_message(next_id(), remote.toUtf8())));
    } catch (const SshError &) {
    }
}

QString SftpChannel::folder_refusal(const QString &folder, const sftp::Answer &answer,
                                    const std::optional<uint32_t> &login_uid) const
{
    if (answer.type != sftp::Attrs)
        return said(answer);
    const sftp::FileAttributes &a = answer.attributes;
    if (!a.has_owner || !a.has_mode)
        return QStringLiteral("the SFTP server on %1 does not say who owns the folder %2 and who may write in it")
            .arg(_host, folder);
    const uint32_t type = a.mode & sftp::kTypeMask;
    if (type == sftp::kTypeLink)
        return QStringLiteral("%1 is a link, not a folder").arg(folder);
    if (type != sftp::kTypeFolder)
        return QStringLiteral("%1 is not a folder").arg(folder);
    // Whoever owns the folder, or may write in it, can put another file at
    // the script's name between its upload and its run.
    if (a.uid != 0 && (!login_uid || a.uid != *login_uid))
        return QStringLiteral("the folder %1 belongs to another user (uid %2)").arg(folder).arg(a.uid);
    if ((a.mode & 0022) != 0 && (a.mode & sftp::kSticky) == 0)
        return QStringLiteral("the folder %1 may be written by other users").arg(folder);
    return QString();
}

QString SftpChannel::move_refusal(const UploadJob &job, const sftp::Answer &moved,
                                  const std::optional<uint32_t> &login_uid)
{
    // rename(2) refuses in a sticky folder; version 3's rename says only that
    // it failed, as it does whenever something stands at the name.
    const bool refused = moved.type == sftp::Status
                         && (moved.status == sftp::PermissionDenied || (!_posix_rename && moved.status == sftp::Failure));
    if (!refused)
        return QStringLiteral("Cannot move the upload onto %1 on %2: %3").arg(job.remote, _host, said(moved));
    // Asked only now: a refused move is rare, and the answer costs a round trip.
    std::optional<uint32_t> owner;
    try {
        owner = owner_of(answer_to(send(sftp::lstat_message(next_id(), job.remote.toUtf8()))));
    } catch (const SshError &) {
    }
    if (owner && login_uid && *owner != *login_uid)
        return QStringLiteral("Cannot create %1 on %2: a file of another user stands at %1 (uid %3), "
                              "and the folder lets only its owner replace it")
            .arg(job.remote, _host)
            .arg(*owner);
    return QStringLiteral("Cannot move the upload onto %1 on %2: %3").arg(job.remote, _host, said(moved));
}

QString SftpChannel::write_refusal(const sftp::Answer &answer, const QString &folder, uint64_t size)
{
    // A full disk is only "Failure" in SFTP: the room left tells it apart,
    // asked while the part written still takes its space.
    if (answer.status == sftp::Failure && _statvfs && usable()) {
        try {
            const sftp::Answer room = answer_to(send(sftp::statvfs_message(next_id(), folder.toUtf8())));
            if (room.type == sftp::ExtendedReply && room.has_room && room.room < size)
                return QStringLiteral("the device's upload folder is full (%1)").arg(said(answer));
        } catch (const SshError &) {
        }
    }
    return said(answer);
}

void SftpChannel::upload(QFile &in, const QString &local_name, const UploadJob &job)
{
    set_window(kIdleWindow);
    const QString &remote = job.remote;
    const QByteArray temporary = job.temporary.toUtf8();

    // One round trip: the folders, the file under its fresh name, and the file
    // once more, whose owner is the login user.
    std::map<uint32_t, int> folder_ids;
    for (int i = 0; i < job.folders.size(); ++i)
        folder_ids[send(sftp::lstat_message(next_id(), job.folders.at(i).toUtf8()))] = i;
    const uint32_t open_id = send(sftp::open_message(
        next_id(), temporary, sftp::OpenWrite | sftp::OpenCreate | sftp::OpenExclusive, job.permissions));
    const uint32_t self_id = send(sftp::lstat_message(next_id(), temporary));
    std::vector<sftp::Answer> folders(size_t(job.folders.size()));
    std::optional<sftp::Answer> opened;
    std::optional<sftp::Answer> self;
    while (!folder_ids.empty() || !opened || !self) {
        sftp::Answer answer = next_answer();
        const auto folder = folder_ids.find(answer.id);
        if (folder != folder_ids.end()) {
            folders[size_t(folder->second)] = std::move(answer);
            folder_ids.erase(folder);
        } else if (answer.id == open_id && !opened) {
            opened = std::move(answer);
        } else if (answer.id == self_id && !self) {
            self = std::move(answer);
        } else {
            throw broke(QStringLiteral("The SFTP server on %1 answered a request it was not asked").arg(_host));
        }
    }
    if (opened->type != sftp::Handle)
        throw SshError(QStringLiteral("Cannot create %1 on %2: %3").arg(remote, _host, said(*opened)));
    const QByteArray handle = opened->handle;
    const std::optional<uint32_t> login_uid = owner_of(*self);

    // Until the move, what was written stands under its fresh name alone.
    const auto give_up = [&](const QString &why) {
        try {
            send_ignored(sftp::close_message(next_id(), handle));
        } catch (const SshError &) {
        }
        if (usable())
            remove_quietly(job.temporary);
        throw SshError(why);
    };
    for (int i = 0; i < job.folders.size(); ++i) {
        const QString refused = folder_refusal(job.folders.at(i), folders[size_t(i)], login_uid);
        if (!refused.isEmpty())
            give_up(QStringLiteral("Cannot create %1 on %2: %3").arg(remote, _host, refused));
    }

    const int header = sftp::write_header_size(handle);
    std::vector<char> chunk(size_t(header) + kWriteChunk);
    std::unordered_set<uint32_t> writes;
    const int slash = job.temporary.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : job.temporary.left(slash);
    const uint64_t size = uint64_t(std::max<qint64>(0, in.size() - in.pos()));
    // Asked only once every answer still due is passed over.
    const auto write_refused = [&](const sftp::Answer &answer) {
        return QStringLiteral("Cannot write %1 on %2: %3").arg(remote, _host, write_refusal(answer, folder, size));
    };
    // While data is still going out, a refusal (a full disk) ends the upload
    // at once; the answers still due are passed over.
    const auto take_early = [&](const sftp::Answer &answer) {
        if (writes.erase(answer.id) == 0)
            throw broke(QStringLiteral("The SFTP server on %1 answered a request it was not asked").arg(_host));
        if (!succeeded(answer)) {
            for (uint32_t id : writes)
                _ignored.insert(id);
            give_up(write_refused(answer));
        }
    };
    uint64_t offset = 0;
    for (;;) {
        const qint64 n = in.read(chunk.data() + header, kWriteChunk);
        if (n < 0) {
            for (uint32_t id : writes)
                _ignored.insert(id);
            give_up(QStringLiteral("Cannot read %1: %2").arg(local_name, in.errorString()));
        }
        if (n == 0)
            break;
        while (writes.size() >= kWritesInFlight)
            take_early(next_answer());
        const uint32_t id = next_id();
        sftp::write_header(chunk.data(), id, handle, offset, uint32_t(n));
        send_raw(chunk.data(), size_t(header) + size_t(n));
        writes.insert(id);
        offset += uint64_t(n);
        sftp::Answer early;
        while (answer_ready(early))
            take_early(early);
    }

    // The close and the move follow the data without waiting for it: the
    // server takes requests in order, and where the file ends up decides
    // what a failure has to remove.
    const uint32_t close_id = send(sftp::close_message(next_id(), handle));
    if (!_posix_rename) {
        // Version 3's rename will not replace a file. Whatever is put at the
        // name after this removal makes the rename fail; it is never opened.
        send_ignored(sftp::remove_message(next_id(), remote.toUtf8()));
    }
    const QByteArray target = remote.toUtf8();
    const uint32_t move_id = send(_posix_rename ? sftp::posix_rename_message(next_id(), temporary, target)
                                                : sftp::rename_message(next_id(), temporary, target));
    if (job.all_sent)
        job.all_sent();
    QString failed;
    // Why the writes or the close failed is asked once every answer is here.
    std::optional<sftp::Answer> refusedWrite;
    std::optional<sftp::Answer> refusedClose;
    bool closed = false;
    std::optional<sftp::Answer> moved;
    while (!writes.empty() || !closed || !moved) {
        sftp::Answer answer = next_answer();
        if (writes.erase(answer.id) > 0) {
            if (!succeeded(answer) && !refusedWrite)
                refusedWrite = answer;
        } else if (answer.id == close_id && !closed) {
            closed = true;
            if (!succeeded(answer))
                refusedClose = answer;
        } else if (answer.id == move_id && !moved) {
            moved = std::move(answer);
        } else {
            throw broke(QStringLiteral("The SFTP server on %1 answered a request it was not asked").arg(_host));
        }
    }
    if (refusedWrite)
        failed = write_refused(*refusedWrite);
    else if (refusedClose)
        failed = QStringLiteral("Cannot finish writing %1 on %2: %3")
                     .arg(remote, _host, write_refusal(*refusedClose, folder, size));
    if (succeeded(*moved)) {
        if (failed.isEmpty())
            return;
        remove_quietly(remote);
        throw SshError(failed);
    }
    if (failed.isEmpty())
        failed = move_refusal(job, *moved, login_uid);
    remove_quietly(job.temporary);
    throw SshError(failed);
}
