#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

// The outcome of one remote command. `out` is what the command wrote to its
// standard-error stream (for a script run: everything, as the script's
// standard output is sent there too), decoded as UTF-8 and trimmed; `err`
// stays empty.
struct CommandResult
{
    QString out;
    QString err;
};

// Every failure of the connection. The text comes from libssh or the SFTP
// server plus what we were doing (host, path); it never contains the password.
class SshError : public std::runtime_error
{
public:
    explicit SshError(const QString &message);
    QString message() const;
};

// One SSH connection to the device with a password login. Not thread-safe,
// but free of GUI use: one thread at a time may drive it, a worker included.
class SSHConnection
{
public:
    SSHConnection(const QString &host, int port, const QString &username, const QString &password);
    ~SSHConnection();

    SSHConnection(const SSHConnection &) = delete;
    SSHConnection &operator=(const SSHConnection &) = delete;

    // The user's known-hosts file, OpenSSH format; default ~/.ssh/known_hosts.
    void setKnownHostsFile(const QString &path);
    // The system-wide known-hosts file that libssh consults as well; default
    // /etc/ssh/ssh_known_hosts. libssh cannot be told to skip it, so tests
    // point it at a path that does not exist.
    void setGlobalKnownHostsFile(const QString &path);
    // Bound for TCP connect, key exchange and login together; default 30 s.
    void setConnectTimeout(int seconds);
    // Bound on the whole of each execute_shellfile() run; 0, the default, is
    // none (burn-in scripts run for hours). A script that passes it has its
    // channel closed and the call fails.
    void setScriptTimeLimit(int seconds);

    void connect();

    void put(const QString &localpath, const QString &remotepath);
    void get(const QString &remotepath, const QString &localpath);

    CommandResult execute(const QString &command);
    // Runs an already uploaded script with bash, then removes it. A failed
    // removal does not fail the call: its text is in last_removal_error().
    CommandResult execute_shellfile(const QString &shellpath, const QString &args,
                                    const QString &upload_dir);
    QString last_removal_error() const;

    // Called with each chunk of a command's standard-error stream as it
    // arrives, on the thread that runs the command.
    void setOutputObserver(std::function<void(const QByteArray &chunk)> observer);

    QString host() const;
    // Whether the connection is up, as far as libssh knows without asking the device.
    bool is_connected() const;
    void close();

private:
    struct Handles;

    void ensureConnected() const;
    void ensureSftp();

    QString _host;
    int _port;
    QString _username;
    QString _password;
    QString _known_hosts_file;
    QString _global_known_hosts_file;
    int _connect_timeout = 30;
    int _script_time_limit_s = 0;
    QString _last_removal_error;
    std::function<void(const QByteArray &)> _observer;
    std::unique_ptr<Handles> _h;
};
