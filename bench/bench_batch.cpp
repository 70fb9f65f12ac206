// diag-batch on a rack of hundreds of test devices, started at once on
// loopback addresses 127.0.0.2, .3, ... (scripts/test-device --devices):
//
// 1. the rack, P devices at a time, one script that sleeps S s: the time
//    against the ideal, ceil(N / P) x S, and against the same work done by the
//    OpenSSH client in a shell loop (xargs -P P: per device an scp upload,
//    then one ssh that runs and removes the script);
// 2. the same with a share of the addresses silent (they take the TCP
//    connection and never answer, spread through ip_table): the time against
//    the ideal of the devices that answer plus one connect bound;
// 3. diag-batch's peak resident memory (from wait4()) on the rack, against its
//    peak on a job of one device: what each device costs beyond the base;
// 4. two diag-batch --once started together on one folder of job folders:
//    each job must run exactly once, counted on the devices.
//
// Needs root for the devices.

#include "DeviceRack.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr double kTarget = 1.1;
constexpr double kMibPerDeviceTarget = 1.0;

struct Settings {
    int devices = 200;     // addresses in ip_table, silent ones included
    int silentPercent = 10;
    int parallel = 16;
    int logins = 32;
    int scriptSeconds = 2;
    int connectTimeout = 30;
    int jobs = 20;         // for the two runners
    int jobDevices = 10;   // devices per job
    int rounds = 1;
    bool openssh = true;
};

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

QJsonObject script(const QString &file, const QString &resultFile)
{
    return QJsonObject{{"file", file}, {"args", ""}, {"result_file", resultFile}};
}

// A job folder as diag-batch reads it, its config.json dated back so that it
// is taken at once rather than after 5 quiet seconds.
void write_job(const QString &folder, const DeviceRack &rack, const QStringList &hosts, const QString &scriptName,
               const QByteArray &scriptText)
{
    write_file(folder + QLatin1Char('/') + scriptName, scriptText);
    const QJsonObject config{
        {"login", QJsonObject{{"port", rack.port()}, {"username", rack.user()}, {"password", rack.password()}}},
        {"ip_table", QJsonArray::fromStringList(hosts)},
        {"execute", QJsonArray{script(scriptName, QStringLiteral("out.txt"))}},
        {"dir_config", QJsonObject{{"upload_dir", "up/"}}},
    };
    const QString path = folder + QStringLiteral("/config.json");
    write_file(path, QJsonDocument(config).toJson());
    QFile file(path);
    if (!file.open(QIODevice::Append)
        || !file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime))
        die(QStringLiteral("cannot date %1 back").arg(path));
}

struct BatchRun {
    pid_t pid = 0;
    QString out; // where its standard output goes
    QElapsedTimer clock;
};

struct BatchResult {
    double seconds = 0;
    long maxRssKib = 0;
    int status = -1;
    QByteArray output;
};

// Started through sh, which cds into the deployment and becomes diag-batch
// itself, so that wait4() tells diag-batch's own peak memory: QProcess would
// reap the child and keep its usage from us.
BatchRun start_batch(const QString &deployment, const QStringList &arguments, const QString &out)
{
    QList<QByteArray> words{"/bin/sh", "-c", "cd \"$0\" && out=$1 && shift && exec \"$@\" >\"$out\" 2>&1",
                            QFile::encodeName(deployment), QFile::encodeName(out), DIAG_BATCH_PROGRAM};
    for (const QString &argument : arguments)
        words << argument.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    BatchRun run;
    run.out = out;
    run.clock.start();
    if (const int rc = posix_spawn(&run.pid, "/bin/sh", nullptr, nullptr, argv.data(), environ))
        die(QStringLiteral("cannot start diag-batch: %1").arg(QString::fromLocal8Bit(std::strerror(rc))));
    return run;
}

BatchResult finish_batch(BatchRun &run)
{
    int status = 0;
    rusage usage{};
    if (wait4(run.pid, &status, 0, &usage) != run.pid)
        die(QStringLiteral("cannot wait for diag-batch: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    BatchResult result;
    result.seconds = run.clock.elapsed() / 1000.0;
    result.maxRssKib = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile file(run.out);
    if (file.open(QIODevice::ReadOnly))
        result.output = file.readAll();
    return result;
}

BatchResult run_batch(const QString &deployment, const QStringList &arguments, const QString &work)
{
    BatchRun run = start_batch(deployment, arguments, work + QStringLiteral("/batch-out.txt"));
    return finish_batch(run);
}

QStringList batch_options(const Settings &settings, const QString &knownHosts)
{
    return {QStringLiteral("--once"),
            QStringLiteral("--parallel"), QString::number(settings.parallel),
            QStringLiteral("--logins"), QString::number(settings.logins),
            QStringLiteral("--connect-timeout"), QString::number(settings.connectTimeout),
            QStringLiteral("--known-hosts"), knownHosts};
}

QByteArray sleeper(int seconds)
{
    return QStringLiteral("echo step; sleep %1\n").arg(seconds).toUtf8();
}

// One job on `hosts`; `okDevices`: how many of them must run the script.
BatchResult time_rack(const Settings &settings, const QString &work, const DeviceRack &rack, const QStringList &hosts,
                      int okDevices, const QString &knownHosts)
{
    const QString deployment = work + QStringLiteral("/deployment");
    QDir(deployment).removeRecursively();
    write_job(deployment + QStringLiteral("/rack"), rack, hosts, QStringLiteral("step.sh"), sleeper(settings.scriptSeconds));
    const BatchResult result = run_batch(deployment, batch_options(settings, knownHosts), work);
    const QByteArray done = QStringLiteral("rack: done, %1 of %2 devices ran every script\n").arg(okDevices).arg(hosts.size()).toUtf8();
    if (!result.output.contains(done))
        die(QStringLiteral("diag-batch did not run the rack as it should (status %1):\n%2")
                .arg(result.status)
                .arg(QString::fromUtf8(result.output.right(4000))));
    return result;
}

double time_openssh(const Settings &settings, const QString &work, const DeviceRack &rack, const QString &knownHosts)
{
    const QString folder = work + QStringLiteral("/openssh");
    QDir(folder).removeRecursively();
    write_file(folder + QStringLiteral("/step.sh"), sleeper(settings.scriptSeconds));
    QDir().mkpath(folder + QStringLiteral("/tmp"));
    const QString options = QStringLiteral("-o StrictHostKeyChecking=accept-new -o UserKnownHostsFile=%1 "
                                           "-o GlobalKnownHostsFile=/dev/null -o LogLevel=ERROR -P %2")
                                .arg(knownHosts)
                                .arg(rack.port());
    const QString perDevice =
        QStringLiteral("h=$1; sshpass -e scp -q %1 \"%3/step.sh\" %2@$h:up/ || exit 1; "
                       "sshpass -e ssh %4 %2@$h \"bash up/step.sh 1>&2; rm -f up/step.sh\" "
                       "2>>\"%3/tmp/${h}_step.txt\" >/dev/null || exit 1")
            .arg(options, rack.user(), folder, QString(options).replace(QStringLiteral("-P "), QStringLiteral("-p ")));
    const QString command = QStringLiteral("printf '%s\\n' %1 | xargs -P %2 -I{} bash -c '%3' _ {}")
                                .arg(rack.hosts().join(QLatin1Char(' ')))
                                .arg(settings.parallel)
                                .arg(perDevice);
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSHPASS"), rack.password());
    shell.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!shell.waitForFinished(3600 * 1000))
        die(QStringLiteral("the OpenSSH loop did not finish"));
    const double seconds = clock.elapsed() / 1000.0;
    if (shell.exitCode() != 0)
        die(QStringLiteral("the OpenSSH loop failed: ") + QString::fromLocal8Bit(shell.readAllStandardError()));
    return seconds;
}

// The devices' addresses with `silent` spread among them, one every so many.
QStringList with_silent(const QStringList &devices, const QStringList &silent)
{
    QStringList hosts;
    const int every = silent.isEmpty() ? 0 : (devices.size() + silent.size()) / silent.size();
    int d = 0;
    int s = 0;
    while (d < devices.size() || s < silent.size()) {
        const bool silentTurn = s < silent.size() && (d >= devices.size() || (hosts.size() + 1) % every == 0);
        hosts << (silentTurn ? silent.at(s++) : devices.at(d++));
    }
    return hosts;
}

struct RunnersResult {
    double seconds = 0;
    bool eachOnce = true;
    int jobsOfFirst = 0;
    int jobsOfSecond = 0;
    QString problem;
};

RunnersResult two_runners(const Settings &settings, const QString &work, const DeviceRack &rack, const QString &knownHosts)
{
    const QString deployment = work + QStringLiteral("/runners");
    QDir(deployment).removeRecursively();
    for (int i = 0; i < rack.size(); ++i)
        QFile::remove(rack.device(i).devicePath(QStringLiteral("runs")));
    // Job j on devices j*jobDevices ... on, round the rack; each job its own
    // script name, since two jobs may be on one device at once.
    std::vector<QStringList> expected(size_t(rack.size()));
    for (int j = 0; j < settings.jobs; ++j) {
        const QString job = QStringLiteral("job-%1").arg(j + 1, 2, 10, QLatin1Char('0'));
        QStringList hosts;
        for (int k = 0; k < settings.jobDevices; ++k) {
            const int device = (j * settings.jobDevices + k) % rack.size();
            hosts << rack.device(device).host();
            expected[size_t(device)] << job;
        }
        write_job(deployment + QLatin1Char('/') + job, rack, hosts, job + QStringLiteral(".sh"),
                  QStringLiteral("echo %1 >> \"$HOME/runs\"; sleep 1\n").arg(job).toUtf8());
    }
    QElapsedTimer clock;
    clock.start();
    BatchRun first = start_batch(deployment, batch_options(settings, knownHosts), work + QStringLiteral("/first.txt"));
    BatchRun second = start_batch(deployment, batch_options(settings, knownHosts), work + QStringLiteral("/second.txt"));
    const BatchResult a = finish_batch(first);
    const BatchResult b = finish_batch(second);
    RunnersResult result;
    result.seconds = clock.elapsed() / 1000.0;
    result.jobsOfFirst = int(a.output.count(": done, "));
    result.jobsOfSecond = int(b.output.count(": done, "));
    if (a.status != 0 || b.status != 0) {
        result.eachOnce = false;
        result.problem = QStringLiteral("exit status %1 and %2").arg(a.status).arg(b.status);
    }
    for (int i = 0; i < rack.size(); ++i) {
        QFile file(rack.device(i).devicePath(QStringLiteral("runs")));
        QStringList runs;
        if (file.open(QIODevice::ReadOnly))
            runs = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        runs.sort();
        QStringList want = expected[size_t(i)];
        want.sort();
        if (runs != want) {
            result.eachOnce = false;
            result.problem = QStringLiteral("%1 ran %2, not %3")
                                 .arg(rack.device(i).host(), runs.join(QLatin1Char(' ')), want.join(QLatin1Char(' ')));
        }
    }
    return result;
}

Settings read_arguments(const QStringList &arguments)
{
    Settings settings;
    const auto number = [&](int &i, int least, int most) {
        bool ok = false;
        const int value = i + 1 < arguments.size() ? arguments.at(++i).toInt(&ok) : 0;
        if (!ok || value < least || value > most)
            die(QStringLiteral("%1 needs a number from %2 to %3").arg(arguments.at(i - 1)).arg(least).arg(most));
        return value;
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--devices")) settings.devices = number(i, 2, 1000);
        else if (a == QLatin1String("--silent-percent")) settings.silentPercent = number(i, 0, 50);
        else if (a == QLatin1String("--parallel")) settings.parallel = number(i, 1, 64);
        else if (a == QLatin1String("--logins")) settings.logins = number(i, 1, 256);
        else if (a == QLatin1String("--script-seconds")) settings.scriptSeconds = number(i, 1, 600);
        else if (a == QLatin1String("--connect-timeout")) settings.connectTimeout = number(i, 1, 3600);
        else if (a == QLatin1String("--jobs")) settings.jobs = number(i, 1, 200);
        else if (a == QLatin1String("--job-devices")) settings.jobDevices = number(i, 1, 1000);
        else if (a == QLatin1String("--rounds")) settings.rounds = number(i, 1, 20);
        else if (a == QLatin1String("--no-openssh")) settings.openssh = false;
        else if (a == QLatin1String("--quick")) {
            settings.devices = 40;
            settings.parallel = 8;
            settings.connectTimeout = 10;
            settings.jobs = 6;
            settings.jobDevices = 5;
        } else {
            die(QStringLiteral("usage: diag-bench-batch [--devices N] [--silent-percent P] [--parallel N] [--logins N] "
                               "[--script-seconds S] [--connect-timeout S] [--jobs N] [--job-devices N] [--rounds N] "
                               "[--no-openssh] [--quick]"));
        }
    }
    return settings;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Settings settings = read_arguments(QCoreApplication::arguments());
    if (!TestDevice::canRun())
        die(QString::fromLatin1(TestDevice::whyNot()));
    const int silentCount = settings.devices * settings.silentPercent / 100;

    DeviceRack rack;
    g_rack = &rack;
    std::printf("starting %d devices, and %d silent addresses\n", settings.devices, silentCount);
    std::fflush(stdout);
    if (!rack.startShared(settings.devices))
        die(rack.errorString());
    for (int i = 0; i < rack.size(); ++i) {
        if (!QDir().mkpath(rack.device(i).devicePath(QStringLiteral("up"))))
            die(QStringLiteral("cannot make the upload folder of %1").arg(rack.device(i).host()));
    }
    const QStringList silent = rack.addSilent(silentCount);
    QTemporaryDir work;
    const QString knownHosts = work.filePath(QStringLiteral("known_hosts"));
    const QStringList all = rack.hosts();
    // The devices that answer beside the silent ones: as many addresses in all.
    const QStringList answering = all.mid(0, settings.devices - silentCount);
    const QStringList mixed = with_silent(answering, silent);

    // Host keys learnt and the base memory taken before the clock runs.
    const BatchResult base = time_rack(settings, work.path(), rack, all.mid(0, 1), 1, knownHosts);
    time_rack(settings, work.path(), rack, all, all.size(), knownHosts);

    std::vector<double> rackTimes, sshTimes, silentTimes;
    long rackRss = 0;
    for (int round = 1; round <= settings.rounds; ++round) {
        const BatchResult whole = time_rack(settings, work.path(), rack, all, all.size(), knownHosts);
        rackTimes.push_back(whole.seconds);
        rackRss = std::max(rackRss, whole.maxRssKib);
        if (settings.openssh)
            sshTimes.push_back(time_openssh(settings, work.path(), rack, knownHosts));
        if (silentCount > 0)
            silentTimes.push_back(time_rack(settings, work.path(), rack, mixed, answering.size(), knownHosts).seconds);
        QString line = QStringLiteral("round %1: rack %2 s").arg(round).arg(rackTimes.back(), 0, 'f', 2);
        if (settings.openssh)
            line += QStringLiteral(", OpenSSH loop %1 s").arg(sshTimes.back(), 0, 'f', 2);
        if (silentCount > 0)
            line += QStringLiteral(", with silent addresses %1 s").arg(silentTimes.back(), 0, 'f', 2);
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }
    const RunnersResult runners = two_runners(settings, work.path(), rack, knownHosts);

    // Each label's bytes live to the end of the printf it is given to.
    const auto label = [](const QString &text) { return text.leftJustified(32).toUtf8(); };
    const auto waves = [&](int devices) { return std::ceil(double(devices) / settings.parallel); };
    const QString idealLabel = QStringLiteral("ideal, ceil(%1/%2) x %3 s");

    const double ideal = waves(all.size()) * settings.scriptSeconds;
    const double rackMedian = median(rackTimes);
    std::printf("\n%d devices, %d at a time (%d logins at a time), one %d s script (median of %d)\n", int(all.size()),
                settings.parallel, settings.logins, settings.scriptSeconds, settings.rounds);
    std::printf("  %s %7.2f s\n",
                label(idealLabel.arg(all.size()).arg(settings.parallel).arg(settings.scriptSeconds)).constData(), ideal);
    std::printf("  %s %7.2f s  %.3fx ideal  %s (target <= %.1fx)\n", label(QStringLiteral("diag-batch")).constData(),
                rackMedian, rackMedian / ideal, rackMedian / ideal <= kTarget ? "PASS" : "MISS", kTarget);
    if (settings.openssh) {
        const double sshMedian = median(sshTimes);
        std::printf("  %s %7.2f s  %.3fx ideal\n",
                    label(QStringLiteral("OpenSSH, xargs -P %1").arg(settings.parallel)).constData(), sshMedian,
                    sshMedian / ideal);
    }

    if (silentCount > 0) {
        const double silentIdeal = waves(answering.size()) * settings.scriptSeconds;
        const double bound = kTarget * silentIdeal + settings.connectTimeout;
        const double silentMedian = median(silentTimes);
        std::printf("\n%d devices and %d silent addresses spread among them (%d%%), connect bound %d s\n",
                    int(answering.size()), silentCount, settings.silentPercent, settings.connectTimeout);
        std::printf("  %s %7.2f s\n",
                    label(idealLabel.arg(answering.size()).arg(settings.parallel).arg(settings.scriptSeconds)).constData(),
                    silentIdeal);
        std::printf("  %s %7.2f s  = ideal + %.2f s  %s (target <= %.1fx ideal + %d s = %.2f s)\n",
                    label(QStringLiteral("diag-batch")).constData(), silentMedian, silentMedian - silentIdeal,
                    silentMedian <= bound ? "PASS" : "MISS", kTarget, settings.connectTimeout, bound);
    }

    const double perDevice = (rackRss - base.maxRssKib) / 1024.0 / (all.size() - 1);
    std::printf("\npeak resident memory of diag-batch\n");
    std::printf("  %s %7.1f MiB\n", label(QStringLiteral("one device")).constData(), base.maxRssKib / 1024.0);
    std::printf("  %s %7.1f MiB  %.3f MiB per device beyond that  %s (target <= %.1f)\n",
                label(QStringLiteral("%1 devices").arg(all.size())).constData(), rackRss / 1024.0, perDevice,
                perDevice <= kMibPerDeviceTarget ? "PASS" : "MISS", kMibPerDeviceTarget);

    std::printf("\ntwo diag-batch --once on one folder of %d job folders (%d devices each, one 1 s script)\n",
                settings.jobs, settings.jobDevices);
    std::printf("  %s %s  (first runner %d jobs, second %d), %.2f s%s%s\n",
                label(QStringLiteral("each job run exactly once")).constData(), runners.eachOnce ? "PASS" : "MISS",
                runners.jobsOfFirst, runners.jobsOfSecond, runners.seconds, runners.problem.isEmpty() ? "" : ": ",
                qPrintable(runners.problem));
    g_rack = nullptr;
    return 0;
}
