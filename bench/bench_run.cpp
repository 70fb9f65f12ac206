// Measures one whole diagnostic run of a script that writes 100 MiB (or as
// many as --mib says), beside the
// OpenSSH client running the same script on the same local device in the same
// run, and watches the window's event loop while it runs.
//
// The client part runs in child processes (this program started again with
// --client) so that each one's peak resident memory can be read on its own:
// one child carries out the run, another only builds the window, and the
// difference is what the run itself costs.
//
//   sudo diag-bench-run [--rounds N] [--mib N]

#include "FixtureDeployment.h"
#include "MessageBoxCatcher.h"
#include "deployment/DeploymentSettings.h"
#include "ssh/SSHclient.h"
#include "TestDevice.h"
#include "myUI.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The script's output; --mib sets it in the parent, which alone needs it.
qint64 kOutputBytes = 100LL * 1024 * 1024;
constexpr double kTimeTarget = 2.0; // our run against OpenSSH's
// The run's own peak, whatever the output's size: it streams to disk.
constexpr double kMemoryTargetMib = 150.0;
constexpr int kProcessTimeoutMs = 600000;
const char kPasswordVariable[] = "DIAG_BENCH_PASSWORD";

// 99 characters and a line break: 100 MiB is then exactly 1048576 whole lines,
// and the line ends in a visible character, so trimming the output only takes
// the final line break.
QByteArray output_line()
{
    QByteArray line = "diagnostic output line: sensors nominal, fans 3200 rpm, disks healthy, links up ";
    while (line.size() < 99)
        line += '.';
    return line;
}

QByteArray big_script()
{
    return "#!/bin/bash\n"
           "# Text lines on standard output.\n"
           "yes '" + output_line() + "' | head -c " + QByteArray::number(kOutputBytes) + "\n";
}

const char *result_name()
{
    return "Server/tmp/127.0.0.1_big.txt";
}

// The parent unwinds on a failure, so that the device is stopped and the
// temporary folders go; a client child just ends.
struct Failure {
    QString why;
};
bool inClient = false;

[[noreturn]] void die(const QString &why)
{
    if (!inClient)
        throw Failure{why};
    std::fprintf(stderr, "diag-bench-run --client: %s\n", qPrintable(why));
    std::fflush(nullptr);
    std::_Exit(1);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mib(double kib)
{
    return kib / 1024.0;
}

// ---- the client, in a child process ---------------------------------------------

void fill_form(UI &ui, const QString &password)
{
    ui.passwd_qle->setText(password);
    ui.rd_pdtype->setChecked(false); // the device knows the password without the suffix
    ui.sn_qle->setText(QStringLiteral("SN-BENCH-0001"));
    ui.mark_qle->setText(QString());
    ui.customer_qle->setText(QStringLiteral("Bench customer"));
    ui.region_qle->setText(QStringLiteral("North"));
    ui.email_qle->setText(QStringLiteral("bench@example.com"));
    ui.test_qle->setText(QStringLiteral("Bench"));
}

// argv: --client run|idle <deployment> <known-hosts folder> <figures file>
int client_main(int argc, char **argv)
{
    if (argc < 6)
        die(QStringLiteral("--client needs: run|idle <deployment> <known-hosts folder> <figures file>"));
    const QByteArray mode = argv[2];
    const QString root = QString::fromLocal8Bit(argv[3]);
    const QString knownHostsDir = QString::fromLocal8Bit(argv[4]);
    const QString figuresPath = QString::fromLocal8Bit(argv[5]);
    const QString password = QString::fromLocal8Bit(qgetenv(kPasswordVariable));

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    char appName[] = "diag-bench-run";
    char *appArgv[] = {appName, nullptr};
    QApplication app(appArgc, appArgv);
    if (!QDir::setCurrent(root))
        die(QStringLiteral("cannot enter the deployment %1").arg(root));

    const QString knownHosts = QDir(knownHostsDir).filePath(QStringLiteral("known_hosts"));
    const QString global = QDir(knownHostsDir).filePath(QStringLiteral("no-such-global-file"));
    UI::set_connection_setup([knownHosts, global](ConnectionSettings &settings) {
        settings.known_hosts_file = knownHosts;
        settings.global_known_hosts_file = global;
    });

    MessageBoxCatcher boxes;
    UI ui;
    fill_form(ui, password);
    // Shown as in use: a hidden pane would skip laying its text out, and that
    // layout is part of what the window has to do during a run.
    ui.show();
    QCoreApplication::processEvents();

    QByteArray figures;
    if (mode == "run") {
        // The heartbeat stands for everything the window has to do on time:
        // its largest gap is the longest the window did not respond.
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 maxGap = 0;
        qint64 maxGapAt = 0;
        int ticks = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(50);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (now - lastTick > maxGap) {
                maxGap = now - lastTick;
                maxGapAt = lastTick;
            }
            lastTick = now;
            ++ticks;
        });
        clock.start();
        heartbeat.start();
        ui.submit();
        const qint64 elapsed = clock.elapsed();
        heartbeat.stop();
        // A gap still open when the run ends counts as well.
        if (elapsed - lastTick > maxGap) {
            maxGap = elapsed - lastTick;
            maxGapAt = lastTick;
        }

        figures += "seconds=" + QByteArray::number(elapsed / 1000.0, 'f', 3) + '\n';
        figures += "max_gap_ms=" + QByteArray::number(maxGap) + '\n';
        figures += "max_gap_at_ms=" + QByteArray::number(maxGapAt) + '\n';
        figures += "ticks=" + QByteArray::number(ticks) + '\n';
        figures += "pane_chars=" + QByteArray::number(ui.text->toPlainText().size()) + '\n';
        figures += "status=" + ui.statusbar->currentMessage().toUtf8() + '\n';
        figures += "still_running=" + QByteArray(ui.run_under_way() ? "1" : "0") + '\n';
    }
    figures += "boxes=" + QByteArray::number(boxes.boxes.size()) + '\n';
    for (const MessageBoxCatcher::Box &box : boxes.boxes)
        figures += "box=" + box.title.toUtf8() + ": " + box.text.toUtf8().replace('\n', ' ') + '\n';

    QFile out(figuresPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(figures) != figures.size())
        die(QStringLiteral("cannot write %1").arg(figuresPath));
    out.close();
    // Leaving through exit() would run the window's destructors with the run's
    // memory still held; the figures are written, so end here.
    std::fflush(nullptr);
    std::_Exit(0);
}

// ---- the parent --------------------------------------------------------------------

struct ChildRun {
    QMap<QByteArray, QByteArray> figures;
    long maxRssKib = 0;
    double wallSeconds = 0;
};

// Starts this program again as a client and reads its peak resident memory from
// wait4(): QProcess would reap the child itself and keep its usage from us.
ChildRun run_client(const char *mode, const QString &root, const QString &knownHostsDir, const QString &work)
{
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray rootArg = QFile::encodeName(root);
    const QByteArray knownArg = QFile::encodeName(knownHostsDir);
    const QString figuresPath = QDir(work).filePath(QStringLiteral("figures-%1.txt").arg(QLatin1String(mode)));
    const QByteArray figuresArg = QFile::encodeName(figuresPath);
    QFile::remove(figuresPath);

    std::vector<char *> args{const_cast<char *>(self.constData()), const_cast<char *>("--client"),
                             const_cast<char *>(mode), const_cast<char *>(rootArg.constData()),
                             const_cast<char *>(knownArg.constData()), const_cast<char *>(figuresArg.constData()),
                             nullptr};
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (const int rc = posix_spawn(&pid, self.constData(), nullptr, nullptr, args.data(), environ))
        die(QStringLiteral("cannot start the client: %1").arg(QString::fromLocal8Bit(std::strerror(rc))));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        die(QStringLiteral("cannot wait for the client: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    ChildRun run;
    run.wallSeconds = clock.elapsed() / 1000.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(QStringLiteral("the %1 client failed (status %2)").arg(QLatin1String(mode)).arg(status));
    run.maxRssKib = usage.ru_maxrss;

    QFile in(figuresPath);
    if (!in.open(QIODevice::ReadOnly))
        die(QStringLiteral("the %1 client left no figures").arg(QLatin1String(mode)));
    for (const QByteArray &line : in.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            run.figures.insert(line.left(eq), line.mid(eq + 1));
    }
    return run;
}

struct FileCheck {
    bool whole = false;
    qint64 size = 0;
    QString why;
};

// The result file holds one record: "stdout\n", every line of the output with the
// last line break trimmed, then "stderr\n" and the empty error text.
FileCheck check_result_file(const QString &path)
{
    FileCheck check;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        check.why = QStringLiteral("cannot open: ") + file.errorString();
        return check;
    }
    check.size = file.size();
    const QByteArray line = output_line() + '\n';
    QByteArray expectedEnd = line;
    expectedEnd.chop(1);
    expectedEnd += "stderr\n";
    const qint64 expectedSize = qint64(sizeof("stdout\n") - 1) + kOutputBytes - 1 + qint64(sizeof("stderr\n") - 1);
    if (check.size != expectedSize) {
        check.why = QStringLiteral("%1 bytes, expected %2").arg(check.size).arg(expectedSize);
        return check;
    }
    if (file.read(7) != "stdout\n") {
        check.why = QStringLiteral("does not start with the stdout line");
        return check;
    }
    // All lines but the last compared in blocks of whole lines.
    const qint64 lines = kOutputBytes / line.size();
    const int perBlock = 10000;
    const QByteArray block = line.repeated(perBlock);
    qint64 done = 0;
    while (done < lines - 1) {
        const qint64 n = std::min<qint64>(perBlock, lines - 1 - done);
        const QByteArray got = file.read(n * line.size());
        if (got != (n == perBlock ? block : line.repeated(int(n)))) {
            check.why = QStringLiteral("line %1 or one of the next %2 differs").arg(done + 1).arg(n);
            return check;
        }
        done += n;
    }
    if (file.readAll() != expectedEnd) {
        check.why = QStringLiteral("the last line or the stderr line differs");
        return check;
    }
    check.whole = true;
    return check;
}

struct Baseline {
    QString knownHosts;
    QString remoteScript;
    QString output;
};

double run_openssh(const TestDevice &device, const Baseline &b)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // sshpass reads the password from the environment: it never shows on a command line.
    env.insert(QStringLiteral("SSHPASS"), device.password());
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(b.output, QIODevice::Truncate);
    QFile::remove(b.output);
    const QStringList args{
        QStringLiteral("-e"), QStringLiteral("ssh"),
        QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
        QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + b.knownHosts,
        QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
        QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
        QStringLiteral("-o"), QStringLiteral("PubkeyAuthentication=no"),
        QStringLiteral("-o"), QStringLiteral("PreferredAuthentications=password,keyboard-interactive"),
        QStringLiteral("-p"), QString::number(device.port()),
        device.user() + QLatin1Char('@') + device.host(),
        QStringLiteral("bash ") + b.remoteScript};
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("sshpass"), args);
    if (!p.waitForFinished(kProcessTimeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("the OpenSSH run failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    const double seconds = clock.elapsed() / 1000.0;
    const qint64 size = QFileInfo(b.output).size();
    if (size != kOutputBytes)
        die(QStringLiteral("the OpenSSH run wrote %1 bytes, expected %2").arg(size).arg(kOutputBytes));
    return seconds;
}

int bench_main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    const QStringList arguments = QCoreApplication::arguments();
    const int at = arguments.indexOf(QStringLiteral("--rounds"));
    if (at > 0 && at + 1 < arguments.size())
        rounds = std::max(1, arguments.at(at + 1).toInt());
    const int mibAt = arguments.indexOf(QStringLiteral("--mib"));
    if (mibAt > 0 && mibAt + 1 < arguments.size())
        kOutputBytes = qint64(std::max(1, arguments.at(mibAt + 1).toInt())) * 1024 * 1024;
    // Whole lines with their line breaks, so that trimming the output takes
    // only its last line break.
    kOutputBytes -= kOutputBytes % (output_line().size() + 1);

    if (!TestDevice::canRun())
        die(QString::fromLatin1(TestDevice::whyNot()));
    TestDevice device;
    if (!device.start())
        die(QStringLiteral("cannot start the device: ") + device.errorString());

    QTemporaryDir work;
    QTemporaryDir remote(QStringLiteral("/tmp/diag-bench-run-XXXXXX"));
    if (!work.isValid() || !remote.isValid())
        die(QStringLiteral("cannot create temporary folders"));

    FixtureDeployment deployment(false);
    deployment.writeFile(QStringLiteral("language/config"), "EN");
    deployment.writeFile(QStringLiteral("Server/big.sh"), big_script());
    const QJsonObject config{
        {"login", QJsonObject{{"host", device.host()}, {"port", device.port()}, {"username", device.user()}}},
        {"execute", QJsonArray{QJsonObject{{"file", "big.sh"}, {"args", ""}, {"result_file", "big.txt"}}}},
        {"start", QJsonArray{}},
        {"finish", QJsonArray{}},
        {"dir_config", QJsonObject{{"upload_dir", "/tmp/"}, {"download_dir", ""}, {"download_file", ""}}},
        {"model", QJsonArray{"SR-2200"}}};
    deployment.writeConfig(QStringLiteral("Server"), QJsonDocument(config).toJson());
    deployment.seal();

    // The device is this machine: the baseline's copy of the script goes straight
    // into a folder of its own, clear of the client's /tmp/big.sh.
    Baseline baseline{work.filePath(QStringLiteral("ssh_known_hosts")), remote.filePath(QStringLiteral("big.sh")),
                      work.filePath(QStringLiteral("openssh.out"))};
    if (!QFile::copy(deployment.path(QStringLiteral("Server/big.sh")), baseline.remoteScript))
        die(QStringLiteral("cannot copy the script to the device"));

    qputenv(kPasswordVariable, device.password().toLocal8Bit());
    const QString knownHostsDir = work.path();
    // The client checks host keys against its own file: give it this device's.
    {
        QFile known(QDir(knownHostsDir).filePath(QStringLiteral("known_hosts")));
        if (!known.open(QIODevice::WriteOnly | QIODevice::Truncate) || known.write(device.knownHostsLine() + '\n') < 0)
            die(QStringLiteral("cannot write the known-hosts file"));
    }

    std::printf("diag-bench-run: one whole run of a script writing %lld MiB, device %s:%d, %d round(s)\n\n",
                kOutputBytes >> 20, qPrintable(device.host()), device.port(), rounds);
    std::printf("%-6s %12s %12s %12s %14s %12s %12s\n", "round", "OpenSSH s", "ours s", "ours RSS MiB",
                "idle RSS MiB", "max gap ms", "result file");
    std::fflush(stdout);

    std::vector<double> theirs, ours, direct, runRss, idleRss, gaps;
    bool allWhole = true;
    QStringList problems;
    const QString resultPath = deployment.path(QString::fromLatin1(result_name()));
    for (int round = 1; round <= rounds; ++round) {
        theirs.push_back(run_openssh(device, baseline));
        QFile::remove(baseline.output);

        QFile::remove(resultPath); // one record per run: start each run with no file
        const ChildRun run = run_client("run", deployment.root(), knownHostsDir, work.path());
        const ChildRun idle = run_client("idle", deployment.root(), knownHostsDir, work.path());
        const FileCheck file = check_result_file(resultPath);
        // The same run with the script attached to its session, the output
        // straight on the channel rather than through the spool.
        QFile::remove(resultPath);
        deployment.setReconnectSeconds(0);
        const ChildRun attached = run_client("run", deployment.root(), knownHostsDir, work.path());
        deployment.setReconnectSeconds(DeploymentSettings::kDefaultReconnectSeconds);
        direct.push_back(attached.figures.value("seconds").toDouble());
        ours.push_back(run.figures.value("seconds").toDouble());
        gaps.push_back(run.figures.value("max_gap_ms").toDouble());
        runRss.push_back(double(run.maxRssKib));
        idleRss.push_back(double(idle.maxRssKib));

        allWhole = allWhole && file.whole;
        if (!file.whole)
            problems << QStringLiteral("round %1: result file: %2").arg(round).arg(file.why);
        if (run.figures.value("boxes") != "0" || idle.figures.value("boxes") != "0") {
            for (const ChildRun *child : {&run, &idle})
                for (auto it = child->figures.begin(); it != child->figures.end(); ++it)
                    if (it.key() == "box")
                        problems << QStringLiteral("round %1: message box: %2").arg(round).arg(QString::fromUtf8(it.value()));
            problems << QStringLiteral("round %1: message boxes opened").arg(round);
        }
        if (run.figures.value("still_running") != "0")
            problems << QStringLiteral("round %1: submit() returned during the run").arg(round);
        if (QFileInfo::exists(QStringLiteral("/tmp/big.sh")))
            problems << QStringLiteral("round %1: /tmp/big.sh was not removed").arg(round);

        std::printf("%-6d %12.3f %12.3f %12.1f %14.1f %12.0f %12s\n", round, theirs.back(), ours.back(),
                    mib(runRss.back()), mib(idleRss.back()), gaps.back(), file.whole ? "whole" : "WRONG");
        if (round == 1) {
            std::printf("       (status bar at the end: %s; pane %s characters; heartbeat %s ticks, "
                        "largest gap from %s ms)\n",
                        run.figures.value("status").constData(), run.figures.value("pane_chars").constData(),
                        run.figures.value("ticks").constData(), run.figures.value("max_gap_at_ms").constData());
        }
        std::fflush(stdout);
    }

    const double theirTime = median(theirs);
    const double ourTime = median(ours);
    const double timeRatio = ourTime / theirTime;
    // Memory: the worst run against the median idle window.
    const double idleKib = median(idleRss);
    const double runKib = *std::max_element(runRss.begin(), runRss.end());
    const double ownKib = runKib - idleKib;
    const double memoryRatio = ownKib * 1024.0 / double(kOutputBytes);
    const double maxGap = *std::max_element(gaps.begin(), gaps.end());

    std::printf("\n%-34s %10s %10s %8s %8s  %s\n", "figure", "ours", "OpenSSH", "ratio", "target", "");
    std::printf("%-34s %10.3f %10.3f %7.2fx %7s  %s\n", "whole run, median (s)", ourTime, theirTime, timeRatio,
                "< 2x", timeRatio < kTimeTarget ? "PASS" : "MISS");
    const double directTime = median(direct);
    std::printf("%-34s %10.3f %10.3f %7.2fx %7s  %s\n", "through the spool vs attached (s)", ourTime, directTime,
                ourTime / directTime, "<= 1.1x", ourTime / directTime <= 1.1 ? "PASS" : "MISS");
    std::printf("%-34s %10.1f %10s %7.2fx %7s  %s\n", "run's own peak RSS, worst (MiB)", mib(ownKib), "-",
                memoryRatio, "< 150", mib(ownKib) < kMemoryTargetMib ? "PASS" : "MISS");
    std::printf("%-34s %10.1f\n", "  peak RSS of the run child (MiB)", mib(runKib));
    std::printf("%-34s %10.1f\n", "  peak RSS of an idle client (MiB)", mib(idleKib));
    std::printf("%-34s %10lld\n", "  output size (MiB)", kOutputBytes >> 20);
    std::printf("%-34s %10.0f\n", "largest heartbeat gap (ms)", maxGap);
    std::printf("%-34s %10s\n", "result file holds the whole output", allWhole ? "yes" : "NO");
    for (const QString &problem : problems)
        std::printf("problem: %s\n", qPrintable(problem));
    std::fflush(stdout);

    device.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--client") == 0) {
        inClient = true;
        return client_main(argc, argv);
    }
    try {
        return bench_main(argc, argv);
    } catch (const Failure &failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "diag-bench-run: %s\n", qPrintable(failure.why));
        return 1;
    }
}
