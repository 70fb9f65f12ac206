#pragma once

#include "ssh/CommandResult.h"
#include "ssh/RunPlace.h"
#include "ssh/SshError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The calls a device's run makes on its connection, and nothing else: the
// run's logic can then be tried against a scripted link in a test, while
// SshLink hands them to the real SSHConnection. Failures are thrown as the
// connection throws them (ssh/SshError.h: ScriptStopped, ScriptLost,
// ScriptTimedOut, OutputCut, any other SshError).
class DeviceLink {
public:
    virtual ~DeviceLink() = default;

    virtual QString host() const = 0;
    virtual void connect() = 0;
    // Uploads the script to `remote`, whose run follows; the folders between
    // `within` and it are checked.
    virtual void put(const QString &localPath, const QString &remote, const QString &within) = 0;
    // The copy is made inside `within` through no link.
    virtual void get(const QString &remote, const QString &localPath, const QString &within) = 0;
    // How long the scripts from now on may run and go silent; 0: no bound.
    virtual void setScriptBounds(int timeoutSeconds, int silenceSeconds) = 0;
    // Runs the uploaded script with `arguments`, its output handed to `take`
    // as it comes, then removes it.
    virtual CommandResult execute_uploaded(const QString &remote, const QString &arguments,
                                           const std::function<void(const QByteArray &chunk)> &take) = 0;
    // Why the last script could not be removed; empty when it was.
    virtual QString last_removal_error() const = 0;
    // "SHA256:…" of the host key the device offered at the login; empty
    // where the link cannot tell.
    virtual QString host_key_fingerprint() const { return QString(); }
    // Runs a command of the program's own (no script, no word from outside),
    // ended after `seconds`; the first `mostBytes` of what it writes to its
    // error stream after the line `marker`. Empty where the link cannot run
    // one.
    virtual QByteArray read_bounded(const QString & /*command*/, const QByteArray & /*marker*/, int /*mostBytes*/,
                                    int /*seconds*/)
    {
        return QByteArray();
    }
    // Told where each script run from now on runs on the device, once that
    // is known (empty: no one is told). A link whose scripts cannot be found
    // again tells nothing.
    virtual void setPlaceObserver(std::function<void(const RunPlace &place)> observer) { (void)observer; }
    // Told the temporary name of each upload before it starts (empty: no
    // one is told), and a name told so to an earlier run, whose upload may
    // have been left half written, removed before the next upload.
    virtual void setUploadObserver(std::function<void(const QString &temporary)> observer) { (void)observer; }
    virtual void forget_upload(const QString &temporary) { (void)temporary; }
    // The last script's output is written down: what the device kept of its
    // run may go. While a place observer is set it stays until this.
    virtual void outputCollected() {}
    // Where the script at `remote` whose run has `token` runs, when the
    // earlier run knew only its token; nothing when it did not start.
    virtual std::optional<RunPlace> find_left_run(const QString &remote, const QByteArray &token)
    {
        (void)remote;
        (void)token;
        return std::nullopt;
    }
    // Removes the run folder that an earlier run's script, ended by now,
    // left at `place`.
    virtual void remove_left_run(const RunPlace &place) { (void)place; }
    // Follows again, from its first byte, a script that an earlier run
    // started at `place` and left, then removes it, as execute_uploaded().
    virtual CommandResult follow_again(const RunPlace &place, const std::function<void(const QByteArray &chunk)> &take)
    {
        (void)take;
        throw SshError(QStringLiteral("%1 cannot be followed again on %2").arg(place.remote, host()));
    }
};
