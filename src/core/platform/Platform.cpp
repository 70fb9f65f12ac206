#include "platform/Platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextCodec>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <qt_windows.h>
#include <shellapi.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// The ANSI code page's bytes for `text`, or nothing when it cannot spell all
// of it (Windows would put '?' or a look-alike in its place).
std::optional<QByteArray> to_ansi(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    const auto *wide = reinterpret_cast<LPCWCH>(text.utf16());
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, text.size(), nullptr, 0,
                                         nullptr, &lossy);
    if (size <= 0 || lossy)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, text.size(), bytes.data(), size, nullptr,
                        &lossy);
    if (lossy)
        return std::nullopt;
    return bytes;
}

std::optional<QString> from_ansi(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    // MB_ERR_INVALID_CHARS makes a byte sequence the code page does not define
    // fail the call instead of turning into a default character.
    const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.constData(), bytes.size(),
                                         nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.constData(), bytes.size(),
                        reinterpret_cast<LPWSTR>(text.data()), size);
    return text;
}

QString short_path(const QString &existing)
{
    const auto *wide = reinterpret_cast<LPCWSTR>(existing.utf16());
    const DWORD size = GetShortPathNameW(wide, nullptr, 0);
    if (size == 0)
        return {};
    QString shortened(int(size), Qt::Uninitialized);
    const DWORD written = GetShortPathNameW(wide, reinterpret_cast<LPWSTR>(shortened.data()), size);
    if (written == 0 || written >= size)
        return {};
    shortened.truncate(int(written));
    return shortened;
}

QString socket_error_text(int code)
{
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed()
                     : QStringLiteral("socket error %1").arg(code);
    LocalFree(buffer);
    return text;
}

int last_socket_error() { return WSAGetLastError(); }
void close_socket(qintptr handle) { closesocket(SOCKET(handle)); }

bool start_winsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
#else
QString socket_error_text(int code) { return QString::fromLocal8Bit(std::strerror(code)); }
int last_socket_error() { return errno; }
void close_socket(qintptr handle) { ::close(int(handle)); }
#endif

// Starts a non-blocking connect to one address and waits for it within
// `timeoutMs`. Returns the socket, or invalid with *code set.
qintptr connect_one(const addrinfo *address, int timeoutMs, int *code)
{
#ifdef Q_OS_WIN
    SOCKET s = WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        *code = last_socket_error();
        return TcpSocket::kInvalid;
    }
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    const qintptr handle = qintptr(s);
#else
    const int s = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           address->ai_protocol);
    if (s < 0) {
        *code = last_socket_error();
        return TcpSocket::kInvalid;
    }
    const qintptr handle = s;
#endif
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);

    if (::connect(s, address->ai_addr, int(address->ai_addrlen)) == 0)
        return handle;
#ifdef Q_OS_WIN
    if (last_socket_error() != WSAEWOULDBLOCK) {
#else
    if (last_socket_error() != EINPROGRESS) {
#endif
        *code = last_socket_error();
        close_socket(handle);
        return TcpSocket::kInvalid;
    }

#ifdef Q_OS_WIN
    // A failed connect shows in the exception set of select(); WSAPoll does not
    // report it at all, which is why the socket is not libssh's to connect.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = select(0, nullptr, &writable, &failed, &limit);
#else
    pollfd watched{s, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
#endif
    if (ready <= 0) {
#ifdef Q_OS_WIN
        *code = ready == 0 ? WSAETIMEDOUT : last_socket_error();
#else
        *code = ready == 0 ? ETIMEDOUT : last_socket_error();
#endif
        close_socket(handle);
        return TcpSocket::kInvalid;
    }
    int status = 0;
    socklen_t length = sizeof status;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&status), &length) != 0)
        status = last_socket_error();
    if (status != 0) {
        *code = status;
        close_socket(handle);
        return TcpSocket::kInvalid;
    }
    return handle;
}

} // namespace

std::optional<QString> decode_default_text(const QByteArray &bytes)
{
    // A byte-order mark says how the file was written whatever the platform; files
    // without one are read in the platform's encoding.
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, nullptr);
#ifdef Q_OS_WIN
    // Qt's codec for the ANSI code page reports only a character cut off at the
    // end, never an undefined one in the middle.
    if (!codec)
        return from_ansi(bytes);
#else
    if (!codec)
        codec = QTextCodec::codecForLocale();
#endif
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

OpenProblem open_regular_file(QFile &file, const QString &path)
{
#ifdef Q_OS_WIN
    // Windows keeps pipes and devices out of the file system's folders.
    const QFileInfo info(path);
    if (!info.exists())
        return OpenProblem::Missing;
    if (!info.isFile())
        return OpenProblem::NotRegular;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly) ? OpenProblem::None : OpenProblem::Unreadable;
#else
    // O_NONBLOCK: opening a FIFO without a writer returns at once; on a
    // regular file it changes nothing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? OpenProblem::Missing : OpenProblem::Unreadable;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return OpenProblem::NotRegular;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return OpenProblem::Unreadable;
    }
    return OpenProblem::None;
#endif
}

QString local_name_separators()
{
#ifdef Q_OS_WIN
    return QStringLiteral("/\\:");
#else
    return QStringLiteral("/\\");
#endif
}

QByteArray native_line_utf8(QStringView text)
{
#ifdef Q_OS_WIN
    QString lines = text.toString();
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return lines.toUtf8();
#else
    return text.toUtf8();
#endif
}

bool launch_local_program(const QString &program, const QString &argument)
{
#ifdef Q_OS_WIN
    // The shell's open facility takes its parameters as one command-line text;
    // quoting keeps a folder with blanks in it a single argument. Backslashes
    // right before the closing quote are doubled, or they would escape it.
    QString quoted = argument;
    int trailing = 0;
    while (trailing < quoted.size() && quoted.at(quoted.size() - 1 - trailing) == QLatin1Char('\\'))
        ++trailing;
    quoted.append(QString(trailing, QLatin1Char('\\')));
    const QString parameters = QLatin1Char('"') + quoted + QLatin1Char('"');
    const auto result = reinterpret_cast<qintptr>(ShellExecuteW(
        nullptr, L"open", reinterpret_cast<LPCWSTR>(program.utf16()),
        reinterpret_cast<LPCWSTR>(parameters.utf16()), nullptr, SW_SHOWNORMAL));
    return result > 32;
#else
    const QFileInfo info(program);
    if (!info.isFile())
        return false;
    if (info.isExecutable())
        return QProcess::startDetached(program, {argument});
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {program, argument});
#endif
}

QString default_known_hosts_file()
{
    // Qt's home on Windows is %USERPROFILE%, where OpenSSH for Windows keeps .ssh too.
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

QString global_known_hosts_file()
{
#ifdef Q_OS_WIN
    const QString data = qEnvironmentVariable("PROGRAMDATA", QStringLiteral("C:/ProgramData"));
    return QDir::fromNativeSeparators(data) + QStringLiteral("/ssh/ssh_known_hosts");
#else
    return QStringLiteral("/etc/ssh/ssh_known_hosts");
#endif
}

QByteArray c_library_path(const QString &path)
{
    const QString absolute = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
    if (const auto bytes = to_ansi(absolute))
        return *bytes;
    // The part that exists gets its short name; what follows must be spelt
    // as it is.
    QString existing = absolute;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int cut = existing.lastIndexOf(QLatin1Char('\\'));
        if (cut <= 0)
            return {};
        rest.prepend(existing.mid(cut));
        existing.truncate(cut);
    }
    const QString shortened = short_path(existing);
    if (shortened.isEmpty())
        return {};
    return to_ansi(shortened + rest).value_or(QByteArray());
#else
    return QFile::encodeName(absolute);
#endif
}

TcpSocket::~TcpSocket()
{
    close();
}

TcpSocket::TcpSocket(TcpSocket &&other) noexcept : _handle(other._handle)
{
    other._handle = kInvalid;
}

TcpSocket &TcpSocket::operator=(TcpSocket &&other) noexcept
{
    if (this != &other) {
        close();
        _handle = other._handle;
        other._handle = kInvalid;
    }
    return *this;
}

void TcpSocket::close()
{
    if (_handle != kInvalid)
        close_socket(_handle);
    _handle = kInvalid;
}

TcpSocket TcpSocket::connect(const QString &host, int port, int timeoutMs, QString *error)
{
#ifdef Q_OS_WIN
    if (!start_winsock()) {
        *error = socket_error_text(last_socket_error());
        return {};
    }
#endif
    QElapsedTimer clock;
    clock.start();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = getaddrinfo(name.constData(), service.constData(), &hints, &found);
    if (rc != 0) {
#ifdef Q_OS_WIN
        *error = socket_error_text(rc);
#else
        *error = rc == EAI_SYSTEM ? socket_error_text(errno) : QString::fromLocal8Bit(gai_strerror(rc));
#endif
        return {};
    }
    int code = 0;
    qintptr handle = kInvalid;
    for (const addrinfo *address = found; address && handle == kInvalid; address = address->ai_next) {
        const int left = int(std::max<qint64>(timeoutMs - clock.elapsed(), 0));
        if (left == 0 && code != 0)
            break;
        handle = connect_one(address, left, &code);
    }
    freeaddrinfo(found);
    if (handle == kInvalid) {
        *error = socket_error_text(code);
        return {};
    }
    return TcpSocket(handle);
}

void set_tcp_keepalive(qintptr handle, int idleSeconds, int intervalSeconds, int probes)
{
#ifdef Q_OS_WIN
    const BOOL on = TRUE;
    setsockopt(SOCKET(handle), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on), sizeof on);
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = ULONG(std::max(1, idleSeconds)) * 1000;
    values.keepaliveinterval = ULONG(std::max(1, intervalSeconds)) * 1000;
    DWORD returned = 0;
    WSAIoctl(SOCKET(handle), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
    Q_UNUSED(probes);
#else
    const int fd = int(handle);
    const int on = 1;
    const int idle = std::max(1, idleSeconds);
    const int interval = std::max(1, intervalSeconds);
    const int count = std::max(1, probes);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    // Data that is never acknowledged gives up after as long as the probes
    // would, rather than after the system's quarter of an hour.
    const unsigned int userTimeoutMs = unsigned(idle + interval * count) * 1000u;
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}

// ---- the console of the batch program ----

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef Q_OS_WIN
bool stdout_is_console()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

BOOL WINAPI on_console_event(DWORD event)
{
    g_stop_requested.store(true);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // Windows ends the process once this handler returns from a close, log-off
    // or shut-down event, and a few seconds later if it does not: waiting here
    // gives the work under way what time there is. The process ends the
    // handler's thread when it exits.
    Sleep(INFINITE);
    return TRUE;
}
#else
extern "C" void on_stop_signal(int)
{
    g_stop_requested.store(true);
}
#endif

} // namespace

bool stdout_is_terminal()
{
#ifdef Q_OS_WIN
    return stdout_is_console();
#else
    return isatty(STDOUT_FILENO) == 1;
#endif
}

void write_stdout(const QString &text)
{
#ifdef Q_OS_WIN
    if (stdout_is_console()) {
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), reinterpret_cast<const wchar_t *>(text.utf16()),
                      DWORD(text.size()), &written, nullptr);
        return;
    }
#endif
    // On Windows the C runtime's text mode turns each "\n" into "\r\n".
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void install_stop_request_handlers()
{
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(&on_console_event, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = &on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool stop_requested()
{
    return g_stop_requested.load();
}
