#include "ssh/SSHclient.h"

#include "deployment/RegularFile.h"
#include "platform/LocalFiles.h"
#include "remote/RemotePath.h"
#include "remote/ScriptWords.h"
#include "ssh/KnownHosts.h"
#include "ssh/Login.h"
#include "ssh/RemoteCommand.h"
#include "ssh/SessionHandles.h"
#include "ssh/sftp/SftpChannel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

SSHConnection::SSHConnection(const ConnectionSettings &settings)
    : _settings(settings), _reconnect(_settings, _h, _stop_requested),
      _detached(_settings, _h, _reconnect, _stop_requested, _observer)
{
    _settings.connect_timeout_s = std::max(1, _settings.connect_timeout_s);
    _settings.script_time_limit_s = std::max(0, _settings.script_time_limit_s);
    _settings.max_download_mib = std::max(0, _settings.max_download_mib);
}

SSHConnection::~SSHConnection()
{
    close();
}

void SSHConnection::setScriptBounds(int timeoutSeconds, int silenceSeconds)
{
    _script_timeout_s = std::max(0, timeoutSeconds);
    _script_silence_s = std::max(0, silenceSeconds);
}

void SSHConnection::setOutputObserver(std::function<void(const QByteArray &)> observer)
{
    _observer = std::move(observer);
}

void SSHConnection::requestStop()
{
    _stop_requested = true;
}

void SSHConnection::clearStopRequest()
{
    _stop_requested = false;
}

void SSHConnection::abandonLogin()
{
    _login_watch.abandon();
}

void SSHConnection::setReconnectObserver(std::function<void(int)> observer)
{
    _reconnect.setObserver(std::move(observer));
}

void SSHConnection::setTransferObserver(std::function<void(const TransferProgress &)> observer)
{
    _transfer_observer = std::move(observer);
}

QString SSHConnection::host() const
{
    return _settings.host;
}

QString SSHConnection::last_removal_error() const
{
    return _last_removal_error;
}

void SSHConnection::connect()
{
    // What was open is given up first, whatever comes of the new login.
    _h.reset();
    _h = log_in(_settings, ConnectBound(_settings.connect_timeout_s), &_login_watch);
}

void SSHConnection::ensureConnected() const
{
    if (!_h || !_h->session)
        throw SshError(QStringLiteral("Not connected to %1").arg(_settings.host));
}

void SSHConnection::ensureSftp()
{
    ensureConnected();
    if (!_h->sftp)
        _h->sftp = std::make_unique<SftpChannel>(_h->session.get(), _settings.host, _h->transfer_timeout_ms);
}

void SSHConnection::put(const QString &localpath, const QString &remotepath)
{
    put(localpath, remotepath, remotepath.left(remotepath.lastIndexOf(QLatin1Char('/')) + 1));
}

void SSHConnection::put(const QString &localpath, const QString &remotepath, const QString &within)
{
    _reconnect.redoAfterLoss([&] { withSftp([&] { putOnce(localpath, remotepath, within, false); }); });
}

void SSHConnection::put_script(const QString &localpath, const QString &remotepath, const QString &within)
{
    _reconnect.redoAfterLoss([&] { withSftp([&] { putOnce(localpath, remotepath, within, true); }); });
}

void SSHConnection::get(const QString &remotepath, const QString &localpath, const QString &within)
{
    const QString folder = within.isEmpty() ? QFileInfo(localpath).absolutePath() : within;
    _reconnect.redoAfterLoss([&] { withSftp([&] { getOnce(remotepath, localpath, folder); }); });
}

void SSHConnection::withSftp(const std::function<void()> &transfer)
{
    try {
        transfer();
    } catch (...) {
        if (_h && _h->sftp && !_h->sftp->usable())
            _h->sftp.reset();
        throw;
    }
}

void SSHConnection::putOnce(const QString &localpath, const QString &remotepath, const QString &within,
                            bool runFollows)
{
    ensureConnected();
    // Only the file that is named: a FIFO would block the upload, and a link
    // in a job folder could send any file of this machine.
    QFile in;
    QString why;
    switch (open_regular_file(in, localpath, Links::Refused, &why)) {
    case OpenProblem::None:
        break;
    case OpenProblem::Link:
        throw SshError(QStringLiteral("Cannot read %1: %2").arg(localpath, link_not_followed(Language::English)));
    case OpenProblem::NotRegular:
        throw SshError(QStringLiteral("Cannot read %1: not a regular file").arg(localpath));
    case OpenProblem::Missing:
    case OpenProblem::Unreadable:
        throw SshError(QStringLiteral("Cannot read %1: %2").arg(localpath, why));
    }
    ensureSftp();
    for (const QString &stray : std::exchange(_stray_uploads, QStringList()))
        _h->sftp->remove_quietly(stray);

    // Nobody can foresee the name, so nobody can have put anything there.
    const QString unique = QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    const UploadPaths paths = upload_paths(remotepath, within, unique);
    if (_upload_observer)
        _upload_observer(paths.temporary);
    UploadJob job;
    job.remote = remotepath;
    job.temporary = paths.temporary;
    job.folders = paths.folders;
    // Whoever may write the script may change it between its upload and its run.
    job.permissions = posix_mode(in.permissions()) & 0755;
    // A script's upload is followed by its run: the run's channel is opened
    // beside the upload's first request, and the run itself is started while
    // the upload's last answers are on their way. The device's server takes
    // the words on a channel only once it has started the command; by the
    // time the upload is done it has, and they go at once.
    letStartedRunGo();
    if (!_h->ready)
        _h->ready = channel_on_its_way(_h->session.get());
    if (runFollows)
        job.all_sent = [this, &remotepath] { startRunEarly(remotepath); };
    try {
        _h->sftp->upload(in, localpath, job);
    } catch (...) {
        letStartedRunGo();
        if (!_h->sftp->usable())
            _stray_uploads.append(paths.temporary);
        throw;
    }
}

QString SSHConnection::runCommand(const QString &remote, const QByteArray &token) const
{
    return _settings.link.reconnect_seconds > 0 ? _detached.startCommand(remote, token)
                                                : attached_script_command(remote, token);
}

void SSHConnection::startRunEarly(const QString &remote)
{
    ssh_channel channel = _h->ready.get();
    if (!channel)
        return;
    const QByteArray token = new_run_token();
    const QByteArray command = runCommand(remote, token).toUtf8();
    const WithoutWaiting nowait(_h->session.get());
    // Not open yet: the run starts the command itself, a round trip later.
    const int opened = ssh_channel_open_session(channel);
    if (opened == SSH_ERROR)
        _h->ready.reset();
    if (opened != SSH_OK)
        return;
    if (ssh_channel_request_exec(channel, command.constData()) == SSH_ERROR) {
        _h->ready.reset();
        return;
    }
    _h->ready_runs = remote;
    _h->ready_token = token;
}

void SSHConnection::letStartedRunGo()
{
    // Its input ends without words: it ends too, and runs nothing.
    if (!_h || _h->ready_runs.isEmpty())
        return;
    _h->ready.reset();
    _h->ready_runs.clear();
    _h->ready_token.clear();
}

void SSHConnection::getOnce(const QString &remotepath, const QString &localpath, const QString &within)
{
    ensureSftp();
    DownloadJob job;
    job.remote = remotepath;
    job.local = localpath;
    job.within = within;
    job.max_mib = _settings.max_download_mib;
    if (_transfer_observer) {
        QElapsedTimer clock;
        clock.start();
        job.progress = [this, remotepath, clock](qint64 bytes) {
            _transfer_observer({remotepath, bytes, clock.elapsed()});
        };
    }
    _h->sftp->download(job);
}

CommandResult SSHConnection::execute(const QString &command)
{
    ensureConnected();
    letStartedRunGo();
    CommandOptions options;
    options.ready = std::move(_h->ready);
    const CommandOutcome outcome =
        run_command(_h->session.get(), _settings.host, command, _observer, std::move(options));
    return {outcome.out, QString(), outcome.exit_status, 0};
}

CommandResult SSHConnection::execute(const QString &command, const std::function<void(const QByteArray &)> &take)
{
    ensureConnected();
    letStartedRunGo();
    CommandOptions options;
    options.ready = std::move(_h->ready);
    options.take = &take;
    options.stop = &_stop_requested;
    const CommandOutcome outcome =
        run_command(_h->session.get(), _settings.host, command, _observer, std::move(options));
    return {QString(), QString(), outcome.exit_status, 0};
}

QByteArray SSHConnection::execute_bounded(const QString &command, const QByteArray &marker, int mostBytes,
                                         qint64 timeLimitMs)
{
    ensureConnected();
    letStartedRunGo();
    QByteArray kept;
    const std::function<void(const QByteArray &)> take = [&kept, mostBytes](const QByteArray &chunk) {
        if (kept.size() < mostBytes)
            kept += chunk.left(mostBytes - kept.size());
    };
    CommandOptions options;
    options.limits.time_limit_ms = timeLimitMs;
    options.output_marker = marker;
    options.take = &take;
    run_command(_h->session.get(), _settings.host, command, {}, std::move(options));
    return kept;
}

QString SSHConnection::host_key_fingerprint() const
{
    return _h && _h->session ? ::host_key_fingerprint(_h->session.get()) : QString();
}

CommandResult SSHConnection::execute_shellfile(const QString &shellpath, const QString &args,
                                               const QString &upload_dir)
{
    return execute_uploaded(join_remote_path(upload_dir, QFileInfo(shellpath).fileName()), args);
}

CommandResult SSHConnection::execute_uploaded(const QString &remote, const QString &args,
                                              const std::function<void(const QByteArray &)> &take)
{
    _last_removal_error.clear();
    const std::function<void(const QByteArray &)> *taker = take ? &take : nullptr;
    ensureConnected();
    // The run that the script's upload started, or a new one.
    QByteArray token;
    if (_h->ready && _h->ready_runs == remote)
        token = _h->ready_token;
    else
        letStartedRunGo();
    _h->ready_runs.clear();
    _h->ready_token.clear();
    if (token.isEmpty())
        token = new_run_token();
    if (_settings.link.reconnect_seconds > 0)
        return _detached.run(remote, token, args, scriptLimits(), taker, _last_removal_error);

    // The words go on the command's input, where no process listing shows
    // them; the login shell's own words on either stream are no part of the
    // output, nor of what rm said.
    CommandOptions options;
    options.limits = scriptLimits();
    options.ready = std::move(_h->ready);
    options.input = script_words_input(args);
    options.output_marker = output_marker(token);
    options.said_marker = removal_marker(token);
    options.take = taker;
    const CommandOutcome outcome =
        run_command(_h->session.get(), _settings.host, runCommand(remote, token), _observer, std::move(options));
    _last_removal_error = QString::fromUtf8(outcome.said).trimmed();
    return {outcome.out, QString(), outcome.exit_status, 0};
}

void SSHConnection::setRunPlaceObserver(std::function<void(const RunPlace &)> observer)
{
    _detached.setPlaceObserver(std::move(observer));
}

CommandResult SSHConnection::follow_again(const RunPlace &place, const std::function<void(const QByteArray &)> &take)
{
    _last_removal_error.clear();
    ensureConnected();
    letStartedRunGo();
    const std::function<void(const QByteArray &)> *taker = take ? &take : nullptr;
    return _detached.followAgain(place, scriptLimits(), taker, _last_removal_error);
}

void SSHConnection::setUploadObserver(std::function<void(const QString &)> observer)
{
    _upload_observer = std::move(observer);
}

void SSHConnection::forget_upload(const QString &temporary)
{
    if (!temporary.isEmpty())
        _stray_uploads.append(temporary);
}

void SSHConnection::output_collected()
{
    if (is_connected())
        _detached.releaseHeld();
}

std::optional<RunPlace> SSHConnection::find_left_run(const QString &remote, const QByteArray &token)
{
    ensureConnected();
    letStartedRunGo();
    return _detached.findLeftRun(remote, token);
}

void SSHConnection::remove_left_run(const RunPlace &place)
{
    ensureConnected();
    letStartedRunGo();
    _detached.removeLeftRun(place);
}

void SSHConnection::end_left_run(const RunPlace &place)
{
    ensureConnected();
    letStartedRunGo();
    _detached.endLeftRun(place);
}

CommandLimits SSHConnection::scriptLimits() const
{
    CommandLimits limits;
    const int time_limit = _settings.script_time_limit_s;
    const int limit = time_limit > 0 && _script_timeout_s > 0 ? std::min(time_limit, _script_timeout_s)
                                                              : std::max(time_limit, _script_timeout_s);
    limits.time_limit_ms = qint64(limit) * 1000;
    limits.silence_ms = qint64(_script_silence_s) * 1000;
    limits.keepalive_ms = qint64(_settings.link.ssh_keepalive_seconds) * 1000;
    return limits;
}

bool SSHConnection::is_connected() const
{
    return _h && _h->connected();
}

void SSHConnection::close()
{
    if (is_connected())
        _detached.letFollowersEnd(3000);
    // The handles go in the order libssh needs: channels before the session.
    _h.reset();
}
