#pragma once

#include "ssh/CommandResult.h"
#include "ssh/ConnectionSettings.h"
#include "ssh/DetachedRun.h"
#include "ssh/LoginWatch.h"
#include "ssh/Reconnect.h"
#include "ssh/SshError.h"
#include "ssh/TransferProgress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Defined where commands are run (ssh/RemoteCommand.h) and with what a login
// holds (ssh/SessionHandles.h).
struct CommandLimits;
struct SessionHandles;

// One SSH connection to the device with a password login. Not thread-safe,
// but free of GUI use: one thread at a time may drive it, a worker included.
// A façade: the login is ssh/Login.h's, coming back after a lost link
// ssh/Reconnect.h's, a script run that survives it ssh/DetachedRun.h's.
class SSHConnection
{
public:
    // A connect timeout under 1 s is taken as 1 s; a time limit or download
    // limit under 0 as none.
    explicit SSHConnection(const ConnectionSettings &settings);
    ~SSHConnection();

    SSHConnection(const SSHConnection &) = delete;
    SSHConnection &operator=(const SSHConnection &) = delete;

    const ConnectionSettings &settings() const { return _settings; }

    // Bounds of the scripts run from now on, on top of the time limit: how
    // long each may run, and how long it may go without output (a detached
    // script's signs of life do not count); 0: none. One that passes either
    // is ended (a detached one as Stop ends it, an attached one by closing
    // its channel) and the call fails with ScriptTimedOut. The run sets them
    // for each script of its own.
    void setScriptBounds(int timeoutSeconds, int silenceSeconds);
    // Told, on the thread that drives the connection, of each new login after
    // the link was lost (1, 2, ...), and with 0 once the link is back.
    void setReconnectObserver(std::function<void(int attempt)> observer);
    // Told, on the thread that drives the connection, how far a download has
    // got, a few times a second while it lasts.
    void setTransferObserver(std::function<void(const TransferProgress &)> observer);

    void connect();

    // Writes the file under a fresh name and then moves it onto `remotepath`
    // in one step, replacing what stands there: a link there is replaced,
    // never followed, and a file of someone else's that only its owner may
    // replace fails the upload. The folders between `within`, the upload
    // folder, and the file must each be a real folder, not a link, of the
    // login user or root that no one else may write in, unless only owners
    // may replace files there. Without `within`: the file's own folder.
    void put(const QString &localpath, const QString &remotepath);
    void put(const QString &localpath, const QString &remotepath, const QString &within);
    // As put(), and the script's run is started on the device meanwhile: it
    // waits there for its words, which execute_uploaded(remotepath) gives it,
    // so that they cost no round trip of their own. Any other call first lets
    // it go, and it ends without running anything; so does a failed upload.
    void put_script(const QString &localpath, const QString &remotepath, const QString &within);
    // The copy is made inside the folder `within` (default: its own folder)
    // through no link from there down, and a link at its name is replaced.
    void get(const QString &remotepath, const QString &localpath, const QString &within = QString());

    CommandResult execute(const QString &command);
    // The same, its output handed to `take` as it comes (as execute_uploaded
    // does), and ended with ScriptStopped once requestStop() is made.
    CommandResult execute(const QString &command, const std::function<void(const QByteArray &chunk)> &take);
    // A command of the program's own, bounded: ended after `timeLimitMs`,
    // and of what it writes to its error stream only the first `mostBytes`
    // are kept, after the line `marker` (what the login shell says by itself
    // before it is no part of the answer).
    QByteArray execute_bounded(const QString &command, const QByteArray &marker, int mostBytes, qint64 timeLimitMs);
    // "SHA256:…" of the host key the device offered at the login; empty
    // while not connected.
    QString host_key_fingerprint() const;
    // Runs an already uploaded script with bash, then removes it. A failed
    // removal does not fail the call: its text is in last_removal_error().
    CommandResult execute_shellfile(const QString &shellpath, const QString &args,
                                    const QString &upload_dir);
    // Runs the script uploaded at `remote` itself, whatever folders its path
    // has, as execute_shellfile() runs the one named after its local file.
    // With `take`, the script's output is handed to it as it arrives, on the
    // thread that runs it, instead of being gathered: the result's `out`
    // stays empty, and output of any size costs no memory here.
    CommandResult execute_uploaded(const QString &remote, const QString &args,
                                   const std::function<void(const QByteArray &chunk)> &take = {});
    QString last_removal_error() const;
    // Told, on the thread that runs the script, where each detached script
    // runs on the device as soon as its follower has said so.
    void setRunPlaceObserver(std::function<void(const RunPlace &)> observer);
    // Follows a detached script that an earlier client started and left,
    // from the first byte of its output, as execute_uploaded() follows its
    // own; it fails as that does, and with ScriptStopped after requestStop().
    CommandResult follow_again(const RunPlace &place, const std::function<void(const QByteArray &chunk)> &take);
    // The last script's output is written down: its run's folder may go.
    // While a run-place observer is set, the folder of each script that has
    // ended stays on the device until this, the next script or close().
    void output_collected();
    // Told the temporary name of each upload before it starts, so that one a
    // client that ended left half written can be removed (forget_upload()).
    void setUploadObserver(std::function<void(const QString &temporary)> observer);
    // Removes `temporary`, an upload's temporary file, at the next upload.
    void forget_upload(const QString &temporary);
    // Where the script at `remote` whose run has `token` runs, for one whose
    // first follower had not said so yet; nothing when it did not start.
    std::optional<RunPlace> find_left_run(const QString &remote, const QByteArray &token);
    // Removes the run's folder and script of such a script that has ended.
    void remove_left_run(const RunPlace &place);
    // Ends such a script as Stop does and removes it and its run's folder;
    // what the link does not allow is left.
    void end_left_run(const RunPlace &place);

    // Safe from any thread. Asks the detached script that execute_shellfile is
    // running, or is about to run, to be ended on the device, its whole process
    // group (TERM, then KILL after 5 s), and removed; the call then fails with
    // ScriptStopped. The request stands until clearStopRequest(), which the
    // caller makes before it offers a stop for the next script.
    void requestStop();
    void clearStopRequest();
    // Safe from any thread. Ends the connect() under way at once, which then
    // fails as abandoned, as does every later one on this connection.
    void abandonLogin();

    // Called with each chunk of a command's standard-error stream as it
    // arrives, on the thread that runs the command.
    void setOutputObserver(std::function<void(const QByteArray &chunk)> observer);

    QString host() const;
    // Whether the connection is up, as far as libssh knows without asking the device.
    bool is_connected() const;
    // Ends the connection; scripts' followers that are still clearing their
    // files on the device are given up to 3 s for it first.
    void close();

private:
    void ensureConnected() const;
    void ensureSftp();
    // The bounds on a script's command: the tighter of the time limit and the
    // script's own timeout, its silence bound, the keepalive.
    CommandLimits scriptLimits() const;

    // Runs a transfer; an SFTP channel that it left out of step is dropped,
    // and the next transfer starts another.
    void withSftp(const std::function<void()> &transfer);
    void putOnce(const QString &localpath, const QString &remotepath, const QString &within, bool runFollows);
    // The command that runs the script uploaded at `remote`, attached or
    // detached as the settings say.
    QString runCommand(const QString &remote, const QByteArray &token) const;
    // Starts it on the channel that is ready, when that is open by now.
    void startRunEarly(const QString &remote);
    // Ends a run started that way whose script was not run after all.
    void letStartedRunGo();
    void getOnce(const QString &remotepath, const QString &localpath, const QString &within);

    ConnectionSettings _settings;
    int _script_timeout_s = 0;
    int _script_silence_s = 0;
    std::function<void(const TransferProgress &)> _transfer_observer;
    std::function<void(const QString &)> _upload_observer;
    std::atomic<bool> _stop_requested{false};
    LoginWatch _login_watch;
    QString _last_removal_error;
    // Files of uploads that a broken channel kept from removing, removed at
    // the next upload.
    QStringList _stray_uploads;
    std::function<void(const QByteArray &)> _observer;
    // The login; replaced by each new one.
    std::unique_ptr<SessionHandles> _h;
    // The parts, which hold on to the members above.
    Reconnect _reconnect;
    DetachedRun _detached;
};
