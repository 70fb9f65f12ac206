#pragma once

// The one place where the program touches what differs between Windows and Linux.

#include <QByteArray>
#include <QString>
#include <QStringView>

class QFile;

#include <optional>

// Decodes bytes in the platform's default text encoding (the ANSI code page on
// Windows, the locale's encoding elsewhere), or as UTF-8/16/32 when they start with a
// byte-order mark; nothing when they are not valid in that encoding.
std::optional<QString> decode_default_text(const QByteArray &bytes);

// The characters that split a local file name into folders: "/" and "\\"
// everywhere, and on Windows ":" too (a drive, or a file's data stream).
QString local_name_separators();

// Why a file could not be opened for reading.
enum class OpenProblem { None, Missing, NotRegular, Unreadable };

// Opens `path` read-only, but only if it is a regular file: a FIFO or a device
// would block the opening or the reading for ever. The check is made on the
// opened file itself, and the opening cannot block.
OpenProblem open_regular_file(QFile &file, const QString &path);

// UTF-8 with the platform's line ending for every "\n": "\r\n" on Windows.
QByteArray native_line_utf8(QStringView text);

// Starts a local program as a process of its own with exactly one argument and does
// not wait for it. Windows opens it the way Explorer would; elsewhere a script
// without its execute bit is run through /bin/sh. Returns whether it was started.
bool launch_local_program(const QString &program, const QString &argument);

// Where the user keeps the SSH host keys of the machines they reach:
// ~/.ssh/known_hosts, on Windows %USERPROFILE%\.ssh\known_hosts.
QString default_known_hosts_file();
// The machine-wide list of host keys, read as well.
QString global_known_hosts_file();

// The name by which a C library's fopen() finds `path` (made absolute). On
// Windows that name is in the ANSI code page: a path that code page cannot
// spell is named by its short (8.3) form, which needs the folder to exist.
// Empty when there is no such name.
QByteArray c_library_path(const QString &path);

// A TCP connection made with a bound on the time it may take, so that a
// refused or unreachable port fails as soon as the system knows it. The socket
// is non-blocking, without Nagle's delay, and not inherited by programs this
// process starts. Closed when destroyed, unless released.
class TcpSocket
{
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(TcpSocket &&other) noexcept;
    TcpSocket &operator=(TcpSocket &&other) noexcept;
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    // Tries each address of `host` in turn until one answers or `timeoutMs`
    // is spent; on failure the socket is invalid and *error tells why in the
    // system's words.
    static TcpSocket connect(const QString &host, int port, int timeoutMs, QString *error);

    bool isValid() const { return _handle != kInvalid; }
    // A POSIX descriptor, or a Windows SOCKET.
    qintptr handle() const { return _handle; }
    void close();
    // Gives up ownership without closing: for a socket someone else closed.
    void release() { _handle = kInvalid; }

    static constexpr qintptr kInvalid = -1;

private:
    explicit TcpSocket(qintptr handle) : _handle(handle) {}
    qintptr _handle = kInvalid;
};

// ---- the console of the batch program ----

// Whether standard output is a terminal (a console window on Windows) rather
// than a file or a pipe.
bool stdout_is_terminal();

// Writes `text` to standard output at once. A Windows console gets UTF-16, so
// that Chinese shows whatever its code page; files, pipes and every Linux
// terminal get UTF-8.
void write_stdout(const QString &text);

// From now on SIGINT and SIGTERM (on Windows the console's Ctrl+C, Ctrl+Break,
// close, log-off and shut-down events) only set the flag stop_requested()
// reads, so that the program can end its work before it exits. A broken pipe
// or connection no longer ends the process either.
void install_stop_request_handlers();
bool stop_requested();

// TCP keepalive on a connected socket: the first probe after `idleSeconds`
// without traffic, then one every `intervalSeconds`, and the connection given
// up after `probes` unanswered ones (Windows fixes that count itself). Best
// effort: a system that refuses leaves the connection as it was.
void set_tcp_keepalive(qintptr handle, int idleSeconds, int intervalSeconds, int probes);
