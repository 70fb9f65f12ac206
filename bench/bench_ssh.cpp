// Measures SSHConnection against the OpenSSH client on the same local device in
// the same run: transfers, the script cycle, a large stderr output, and the
// login. Every figure is printed beside OpenSSH's and the ratio.

#include "OpenSshClient.h"
#include "ssh/SSHclient.h"
#include "Timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kProcessTimeoutMs = 600000;

struct Device
{
    QString host, user, password, dir, home;
    int port = 0;
};

QString script_path()
{
    return QStringLiteral(DIAG_SOURCE_DIR "/scripts/test-device");
}

// The device folder while one runs, so that giving up does not leave it behind.
QString g_running_device;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "diag-bench-ssh: %s\n", qPrintable(why));
    if (!g_running_device.isEmpty())
        QProcess::execute(QStringLiteral("bash"), {script_path(), QStringLiteral("stop"), g_running_device});
    std::exit(1);
}

Device start_device(int port)
{
    QProcess p;
    QStringList args{script_path(), QStringLiteral("start")};
    if (port > 0)
        args << QStringLiteral("--port") << QString::number(port);
    p.start(QStringLiteral("bash"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        die(QStringLiteral("cannot start the device: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    Device d;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "host") d.host = value;
        else if (key == "port") d.port = value.toInt();
        else if (key == "user") d.user = value;
        else if (key == "password") d.password = value;
        else if (key == "dir") d.dir = value;
        else if (key == "home") d.home = value;
    }
    g_running_device = d.dir;
    return d;
}

void stop_device(const Device &d)
{
    g_running_device.clear();
    QProcess::execute(QStringLiteral("bash"), {script_path(), QStringLiteral("stop"), d.dir});
}

// The best of a few runs: the figure least disturbed by the rest of the machine.
double best_of(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, seconds(work));
    return best;
}

std::unique_ptr<SSHConnection> connection(const Device &d, const QString &work, const LinkSettings &link = {})
{
    ConnectionSettings settings(d.host, d.port, d.user, d.password);
    settings.known_hosts_file = work + QStringLiteral("/known_hosts");
    settings.global_known_hosts_file = work + QStringLiteral("/no-global-known-hosts");
    settings.link = link;
    return std::make_unique<SSHConnection>(settings);
}

void report(const char *what, const QString &ours, const QString &theirs, double ratio, const char *target,
            bool met)
{
    std::printf("%-34s ours %-22s openssh %-22s ratio %5.2fx  target %s  %s\n", what, qPrintable(ours),
                qPrintable(theirs), ratio, target, met ? "met" : "MISSED");
    std::fflush(stdout);
}

QString rate(double bytes, double s)
{
    return QStringLiteral("%1 s (%2 MiB/s)").arg(s, 0, 'f', 3).arg(bytes / s / 1048576.0, 0, 'f', 0);
}

QString secs(double s)
{
    return s < 0.1 ? QStringLiteral("%1 ms").arg(s * 1000, 0, 'f', 2) : QStringLiteral("%1 s").arg(s, 0, 'f', 3);
}

const char *kStderrCommand = "yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c %1 >&2";

// In a process of its own, so that its peak memory is that of one command.
int stderr_child(const QStringList &args)
{
    Device d;
    d.host = args.value(0);
    d.port = args.value(1).toInt();
    d.user = args.value(2);
    d.password = qEnvironmentVariable("DIAG_BENCH_PASSWORD");
    const QString work = args.value(3);
    const qint64 bytes = args.value(4).toLongLong();
    QElapsedTimer login;
    login.start();
    auto c = connection(d, work);
    c->connect();
    const double login_s = double(login.nsecsElapsed()) / 1e9;
    struct rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer t;
    t.start();
    const CommandResult r = c->execute(QString::fromLatin1(kStderrCommand).arg(bytes));
    const double s = double(t.nsecsElapsed()) / 1e9;
    struct rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("login_seconds=%f\nseconds=%f\nmaxrss_kib=%ld\nbefore_kib=%ld\nchars=%lld\n", login_s, s, after.ru_maxrss,
                before.ru_maxrss, (long long)r.out.size());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--stderr-child"))
        return stderr_child(args.mid(1));

    int port = 0;
    int runs = 3;
    qint64 transfer_bytes = 256LL << 20;
    qint64 stderr_bytes = 100LL << 20;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port")) port = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--runs")) runs = std::max(1, args.value(++i).toInt());
        else if (args[i] == QLatin1String("--quick")) { transfer_bytes = 32LL << 20; stderr_bytes = 16LL << 20; runs = 1; }
        else die(QStringLiteral("usage: diag-bench-ssh [--port N] [--runs N] [--quick]"));
    }
    if (geteuid() != 0)
        die(QStringLiteral("the local test device needs root (sshd)"));

    QTemporaryDir work_dir;
    const QString work = work_dir.path();
    const Device d = start_device(port);
    std::printf("device 127.0.0.1:%d, best of %d runs each\n\n", d.port, runs);
    OpenSshClient openssh({d.host, d.port, d.user, d.password}, work, [](const QString &why) { die(why); });
    openssh.startMaster();

    int exit_code = 0;
    try {
        auto c = connection(d, work);
        c->connect();

        // 1. Transfers, from a file in the page cache to one in the page cache.
        const QString remote_big = d.home + QStringLiteral("/big.bin");
        const QString local_big = work + QStringLiteral("/big.bin");
        const QString local_back = work + QStringLiteral("/back.bin");
        QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral("-c"), QStringLiteral("head -c %1 /dev/urandom >%2 && cat %2 >/dev/null")
                                                     .arg(transfer_bytes).arg(local_big)});
        QFile::copy(local_big, remote_big);
        const double mib = double(transfer_bytes);
        const QString label_mib = QString::number(transfer_bytes >> 20);

        const double ours_get = best_of(runs, [&] { c->get(remote_big, local_back); });
        const double sftp_get = best_of(runs, [&] { openssh.sftpBatch(QStringLiteral("get %1 %2\n").arg(remote_big, local_back)); });
        report(qPrintable(QStringLiteral("download %1 MiB (sftp get)").arg(label_mib)), rate(mib, ours_get),
               rate(mib, sftp_get), sftp_get / ours_get, ">= 0.90x", sftp_get / ours_get >= 0.9);

        const QString remote_up = d.home + QStringLiteral("/up.bin");
        const double ours_put = best_of(runs, [&] { c->put(local_big, remote_up); });
        const double sftp_put = best_of(runs, [&] { openssh.sftpBatch(QStringLiteral("put %1 %2\n").arg(local_big, remote_up)); });
        report(qPrintable(QStringLiteral("upload %1 MiB (sftp put)").arg(label_mib)), rate(mib, ours_put),
               rate(mib, sftp_put), sftp_put / ours_put, ">= 0.90x", sftp_put / ours_put >= 0.9);
        QFile::remove(remote_big);
        QFile::remove(remote_up);
        QFile::remove(local_back);

        // 2. One small script: upload, run, remove.
        const QString script = work + QStringLiteral("/cycle.sh");
        {
            QFile f(script);
            f.open(QIODevice::WriteOnly);
            f.write("echo \"checked $1\"; uname -r\n");
        }
        const int cycles = 20;
        const double ours_cycle = best_of(runs, [&] {
            for (int i = 0; i < cycles; ++i) {
                c->put_script(script, QStringLiteral("/tmp/cycle.sh"), QStringLiteral("/tmp/"));
                c->execute_shellfile(script, QStringLiteral("\"run info\""), QStringLiteral("/tmp/"));
            }
        }) / cycles;
        const double openssh_cycle = best_of(runs, [&] {
            for (int i = 0; i < cycles; ++i) {
                openssh.sftpBatch(QStringLiteral("put %1 /tmp/cycle.sh\n").arg(script));
                openssh.ssh({QStringLiteral("bash /tmp/cycle.sh \"run info\" 1>&2")}, true);
                openssh.ssh({QStringLiteral("rm -f /tmp/cycle.sh")}, true);
            }
        }) / cycles;
        report("script cycle (put, bash, rm)", secs(ours_cycle), secs(openssh_cycle), ours_cycle / openssh_cycle,
               "<= 0.50x", ours_cycle / openssh_cycle <= 0.5);

        // The same cycle with the script detached from the session and
        // followed through its spool, against the attached cycle above.
        LinkSettings detached;
        detached.reconnect_seconds = 900;
        auto followed = connection(d, work, detached);
        followed->connect();
        // Its SFTP started, as the attached connection's was by the transfers.
        followed->put(script, QStringLiteral("/tmp/cycle.sh"));
        const double detached_cycle = best_of(runs, [&] {
            for (int i = 0; i < cycles; ++i) {
                followed->put_script(script, QStringLiteral("/tmp/cycle.sh"), QStringLiteral("/tmp/"));
                followed->execute_shellfile(script, QStringLiteral("\"run info\""), QStringLiteral("/tmp/"));
            }
        }) / cycles;
        followed->close();
        report("script cycle, detached (vs attached)", secs(detached_cycle), secs(ours_cycle),
               detached_cycle / ours_cycle, "<= 1.20x", detached_cycle / ours_cycle <= 1.2);

        // 3. A command writing a lot to stderr, ours in a child to see its peak memory.
        const QString command = QString::fromLatin1(kStderrCommand).arg(stderr_bytes);
        double ours_stderr = 1e300;
        double ours_stderr_login = 1e300;
        long maxrss_kib = 0;
        long base_kib = 0;
        for (int i = 0; i < runs; ++i) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DIAG_BENCH_PASSWORD"), d.password);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--stderr-child"), d.host, QString::number(d.port), d.user, work,
                         QString::number(stderr_bytes)});
            if (!child.waitForFinished(kProcessTimeoutMs) || child.exitCode() != 0)
                die(QStringLiteral("the stderr child failed: ") + QString::fromLocal8Bit(child.readAllStandardError()));
            double login_part = 0;
            double command_part = 0;
            for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
                if (line.startsWith("seconds=")) command_part = line.mid(8).toDouble();
                if (line.startsWith("seconds=")) ours_stderr = std::min(ours_stderr, line.mid(8).toDouble());
                if (line.startsWith("login_seconds=")) login_part = line.mid(14).toDouble();
                if (line.startsWith("maxrss_kib=")) maxrss_kib = std::max(maxrss_kib, line.mid(11).toLong());
                if (line.startsWith("before_kib=")) base_kib = line.mid(11).toLong();
            }
            ours_stderr_login = std::min(ours_stderr_login, login_part + command_part);
        }
        const double openssh_stderr = best_of(runs, [&] { openssh.ssh({command + QStringLiteral(" 2>/dev/null")}, true); });
        const double openssh_stderr_login = best_of(runs, [&] { openssh.ssh({command + QStringLiteral(" 2>/dev/null")}, false); });
        report(qPrintable(QStringLiteral("%1 MiB stderr, new connection").arg(stderr_bytes >> 20)),
               secs(ours_stderr_login), secs(openssh_stderr_login), ours_stderr_login / openssh_stderr_login,
               "<= 1.10x", ours_stderr_login / openssh_stderr_login <= 1.1);
        report(qPrintable(QStringLiteral("%1 MiB stderr, connection reused").arg(stderr_bytes >> 20)),
               secs(ours_stderr), secs(openssh_stderr), ours_stderr / openssh_stderr, "<= 1.10x",
               ours_stderr / openssh_stderr <= 1.1);
        const double rss_ratio = double(maxrss_kib) * 1024.0 / double(stderr_bytes);
        std::printf("%-34s ours peak RSS %ld MiB (%ld MiB before the command) = %.2fx the output  target < 3x  %s\n",
                    qPrintable(QStringLiteral("%1 MiB on stderr: memory").arg(stderr_bytes >> 20)), maxrss_kib / 1024,
                    base_kib / 1024, rss_ratio, rss_ratio < 3.0 ? "met" : "MISSED");

        // 4. Connect and log in.
        c->close();
        const double ours_login = best_of(std::max(runs, 5), [&] { connection(d, work)->connect(); });
        const double ours_login_true = best_of(std::max(runs, 5), [&] {
            auto fresh = connection(d, work);
            fresh->connect();
            fresh->execute(QStringLiteral("true"));
        });
        const double ssh_true = best_of(std::max(runs, 5), [&] { openssh.ssh({QStringLiteral("true")}, false); });
        report("connect + login (ssh host true)", secs(ours_login), secs(ssh_true), ours_login / ssh_true, "<= 1.00x",
               ours_login <= ssh_true);
        report("connect + login + execute(true)", secs(ours_login_true), secs(ssh_true), ours_login_true / ssh_true,
               "<= 1.00x", ours_login_true <= ssh_true);
    } catch (const SshError &e) {
        std::fprintf(stderr, "diag-bench-ssh: %s\n", e.what());
        exit_code = 1;
    }
    openssh.stopMaster();
    stop_device(d);
    return exit_code;
}
