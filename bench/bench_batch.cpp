// A rack's worth of batch work: 12 devices x 3 scripts that each sleep 1 s,
// three devices at a time. diag-batch --once --parallel 3 against the same
// work done by the OpenSSH client in a shell loop, three devices at a time
// (xargs -P 3: per script an scp upload, then one ssh that runs and removes
// it, its output appended to the device's file), and against the ideal:
// 12 x 3 s / 3 = 12 s. Needs root for the devices (scripts/test-device).

#include "DeviceRack.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDevices = 12;
constexpr int kScripts = 3;
constexpr int kParallel = 3;
constexpr double kScriptSeconds = 1.0;
constexpr double kTarget = 1.1;
constexpr int kProcessTimeoutMs = 600000;

// The devices while they run, so that giving up does not leave them behind.
DeviceRack *g_rack = nullptr;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "diag-bench-batch: %s\n", qPrintable(why));
    if (g_rack)
        g_rack->stop();
    std::exit(1);
}

void write_file(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        die(QStringLiteral("cannot write %1").arg(path));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The job folder as diag-batch reads it, scripts and all.
void write_job(const QString &folder, const DeviceRack &rack)
{
    QJsonArray scripts;
    for (int s = 1; s <= kScripts; ++s) {
        const QString name = QStringLiteral("step%1.sh").arg(s);
        write_file(folder + QLatin1Char('/') + name, QByteArray("echo step; sleep 1\n"));
        scripts.append(QJsonObject{{"file", name}, {"result_file", QStringLiteral("step%1.txt").arg(s)}});
    }
    QJsonArray hosts;
    for (const QString &host : rack.hosts())
        hosts.append(host);
    const QJsonObject config{
        {"login", QJsonObject{{"port", rack.port()}, {"username", rack.user()}, {"password", rack.password()}}},
        {"ip_table", hosts},
        {"execute", scripts},
        // The devices are all this machine: each gets a folder of its own in its home.
        {"dir_config", QJsonObject{{"upload_dir", "up/"}}},
    };
    write_file(folder + QStringLiteral("/config.json"), QJsonDocument(config).toJson());
}

double time_diag_batch(const QString &deployment, const DeviceRack &rack, const QString &knownHosts)
{
    QDir(deployment + QStringLiteral("/rack")).removeRecursively();
    write_job(deployment + QStringLiteral("/rack"), rack);
    QProcess batch;
    batch.setWorkingDirectory(deployment);
    QElapsedTimer clock;
    clock.start();
    batch.start(QStringLiteral(DIAG_BATCH_PROGRAM),
                {QStringLiteral("--once"), QStringLiteral("--parallel"), QString::number(kParallel),
                 QStringLiteral("--known-hosts"), knownHosts});
    if (!batch.waitForFinished(kProcessTimeoutMs))
        die(QStringLiteral("diag-batch did not finish"));
    const double seconds = clock.elapsed() / 1000.0;
    if (batch.exitCode() != 0)
        die(QStringLiteral("diag-batch failed:\n") + QString::fromUtf8(batch.readAllStandardOutput()));
    return seconds;
}

double time_openssh(const QString &work, const DeviceRack &rack, const QString &knownHosts)
{
    QDir(work + QStringLiteral("/openssh")).removeRecursively();
    const QString folder = work + QStringLiteral("/openssh");
    QStringList steps;
    for (int s = 1; s <= kScripts; ++s) {
        write_file(folder + QStringLiteral("/step%1.sh").arg(s), QByteArray("echo step; sleep 1\n"));
        steps << QStringLiteral("step%1").arg(s);
    }
    QDir().mkpath(folder + QStringLiteral("/tmp"));
    // One device's whole list; xargs hands out the devices three at a time.
    const QString options = QStringLiteral("-o StrictHostKeyChecking=accept-new -o UserKnownHostsFile=%1 "
                                           "-o GlobalKnownHostsFile=/dev/null -P %2")
                                .arg(knownHosts)
                                .arg(rack.port());
    const QString perDevice =
        QStringLiteral("h=$1; for s in %1; do "
                       "sshpass -e scp -q %2 \"%4/$s.sh\" %3@$h:up/ || exit 1; "
                       "sshpass -e ssh %5 %3@$h \"bash up/$s.sh 1>&2; rm -f up/$s.sh\" "
                       "2>>\"%4/tmp/${h}_$s.txt\" >/dev/null || exit 1; done")
            .arg(steps.join(QLatin1Char(' ')), options, rack.user(), folder,
                 QString(options).replace(QStringLiteral("-P "), QStringLiteral("-p ")));
    const QString command = QStringLiteral("printf '%s\\n' %1 | xargs -P %2 -I{} bash -c '%3' _ {}")
                                .arg(rack.hosts().join(QLatin1Char(' ')))
                                .arg(kParallel)
                                .arg(perDevice);
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSHPASS"), rack.password());
    shell.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!shell.waitForFinished(kProcessTimeoutMs))
        die(QStringLiteral("the OpenSSH loop did not finish"));
    const double seconds = clock.elapsed() / 1000.0;
    if (shell.exitCode() != 0)
        die(QStringLiteral("the OpenSSH loop failed: ") + QString::fromLocal8Bit(shell.readAllStandardError()));
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--rounds") && i + 1 < arguments.size())
            rounds = std::max(1, arguments.at(++i).toInt());
        else if (arguments.at(i) == QLatin1String("--quick"))
            rounds = 1;
        else
            die(QStringLiteral("usage: diag-bench-batch [--rounds N] [--quick]"));
    }
    if (!TestDevice::canRun())
        die(QString::fromLatin1(TestDevice::whyNot()));

    DeviceRack rack;
    g_rack = &rack;
    std::printf("starting %d devices on 127.0.0.2 ... 127.0.0.%d\n", kDevices, kDevices + 1);
    std::fflush(stdout);
    if (!rack.start(kDevices))
        die(rack.errorString());
    for (int i = 0; i < rack.size(); ++i) {
        if (rack.device(i).run(QStringLiteral("mkdir -p up")) != 0)
            die(QStringLiteral("cannot make the upload folder on %1").arg(rack.device(i).host()));
    }
    QTemporaryDir work;
    const QString knownHosts = work.filePath(QStringLiteral("known_hosts"));
    // Both learn the host keys before the clock runs.
    time_diag_batch(work.path(), rack, knownHosts);

    const double ideal = kDevices * kScripts * kScriptSeconds / kParallel;
    std::vector<double> ours;
    std::vector<double> openssh;
    for (int round = 1; round <= rounds; ++round) {
        ours.push_back(time_diag_batch(work.path(), rack, knownHosts));
        openssh.push_back(time_openssh(work.path(), rack, knownHosts));
        std::printf("round %d: diag-batch %.2f s, OpenSSH loop %.2f s\n", round, ours.back(), openssh.back());
        std::fflush(stdout);
    }
    const double ourMedian = median(ours);
    const double sshMedian = median(openssh);
    std::printf("\n%d devices x %d scripts of %.0f s, %d at a time (median of %d)\n", kDevices, kScripts,
                kScriptSeconds, kParallel, rounds);
    std::printf("  ideal                 %6.2f s\n", ideal);
    std::printf("  diag-batch            %6.2f s  %.3fx ideal  %.3fx OpenSSH  %s (target <= %.1fx ideal)\n",
                ourMedian, ourMedian / ideal, ourMedian / sshMedian, ourMedian / ideal <= kTarget ? "PASS" : "MISS",
                kTarget);
    std::printf("  OpenSSH, xargs -P %d   %6.2f s  %.3fx ideal\n", kParallel, sshMedian, sshMedian / ideal);
    g_rack = nullptr;
    return 0;
}
