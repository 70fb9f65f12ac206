// diag-batch killed and taken up again, on a rack of test devices started at
// once on loopback addresses (scripts/test-device --devices): one job, one
// script that speaks once a second for S s on every device, run once
// uninterrupted (the control) and once with diag-batch --once killed
// (SIGKILL, by its process id) K times at random moments, each time started
// again at once. Printed: whether every device's result file is byte for
// byte the control's, whether every verdict is the same, and for each
// restart the time until every script still running on the rack is followed
// again (a follower's tail of its spool seen in the process list), against a
// target of 10 s.
//
// Needs root for the devices.

#include "DeviceRack.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr double kTargetSeconds = 10.0;

struct Settings {
    int devices = 200;
    int seconds = 60;
    int kills = 10;
    int parallel = 64;
    quint32 seed = 20261231;
};

DeviceRack *g_rack = nullptr;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "diag-bench-takeup: %s\n", qPrintable(why));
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

void write_job(const QString &folder, const DeviceRack &rack, int seconds)
{
    write_file(folder + QStringLiteral("/burn.sh"),
               QStringLiteral("for i in $(seq %1); do echo \"tick $i of $(hostname)\"; sleep 1; done\n")
                   .arg(seconds)
                   .toUtf8());
    const QJsonObject config{
        {"login", QJsonObject{{"port", rack.port()}, {"username", rack.user()}, {"password", rack.password()}}},
        {"ip_table", QJsonArray::fromStringList(rack.hosts())},
        {"execute", QJsonArray{QJsonObject{{"file", "burn.sh"}, {"args", ""}, {"result_file", "out.txt"}}}},
        {"dir_config", QJsonObject{{"upload_dir", "up/"}}},
    };
    const QString path = folder + QStringLiteral("/config.json");
    write_file(path, QJsonDocument(config).toJson());
    QFile file(path);
    if (!file.open(QIODevice::Append)
        || !file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime))
        die(QStringLiteral("cannot date %1 back").arg(path));
}

pid_t start_batch(const QString &deployment, const QStringList &arguments, const QString &out)
{
    QList<QByteArray> words{"/bin/sh", "-c", "cd \"$0\" && out=$1 && shift && exec \"$@\" >>\"$out\" 2>&1",
                            QFile::encodeName(deployment), QFile::encodeName(out), DIAG_BATCH_PROGRAM};
    for (const QString &argument : arguments)
        words << argument.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ))
        die(QStringLiteral("cannot start diag-batch: %1").arg(QString::fromLocal8Bit(std::strerror(rc))));
    return pid;
}

// True when it has ended, its exit status in *status.
bool ended(pid_t pid, int *status, bool wait)
{
    int raw = 0;
    const pid_t got = waitpid(pid, &raw, wait ? 0 : WNOHANG);
    if (got != pid)
        return false;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

QMap<QString, QByteArray> files_in(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(it.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unread>"));
    }
    return files;
}

// Every verdict of the job's report, by device.
QStringList verdicts(const QString &reportFolder)
{
    const QStringList reports = QDir(reportFolder).entryList({QStringLiteral("*.json")}, QDir::Files);
    if (reports.size() != 1)
        return {QStringLiteral("%1 reports").arg(reports.size())};
    QFile file(QDir(reportFolder).filePath(reports.first()));
    file.open(QIODevice::ReadOnly);
    QStringList lines;
    for (const QJsonValue &device : QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray()) {
        QStringList words;
        for (const QJsonValue &script : device.toObject().value("scripts").toArray())
            words << script.toObject().value("verdict").toString();
        lines << device.toObject().value("host").toString() + QLatin1Char(' ') + words.join(QLatin1Char(' '));
    }
    return lines;
}

// The run folders on the rack whose script still runs, by name.
QSet<QString> running_scripts(const DeviceRack &rack)
{
    QSet<QString> running;
    for (int i = 0; i < rack.size(); ++i) {
        const QDir up(rack.device(i).devicePath(QStringLiteral("up")));
        for (const QString &run : up.entryList({QStringLiteral(".burn.sh.*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (!QFileInfo::exists(up.filePath(run + QStringLiteral("/status"))))
                running << run;
        }
    }
    return running;
}

// The run folders whose spool a follower's tail reads, by name.
QSet<QString> followed_scripts()
{
    QSet<QString> followed;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = file.readAll().split('\0');
        if (words.isEmpty() || !words.first().endsWith("tail") || !words.contains("-f"))
            continue;
        for (const QByteArray &word : words) {
            if (word.endsWith("/spool"))
                followed << QFileInfo(QString::fromLocal8Bit(word)).dir().dirName();
        }
    }
    return followed;
}

Settings read_arguments(const QStringList &arguments)
{
    Settings settings;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        const int value = arguments.at(i + 1).toInt();
        if (name == QLatin1String("--devices"))
            settings.devices = value;
        else if (name == QLatin1String("--seconds"))
            settings.seconds = value;
        else if (name == QLatin1String("--kills"))
            settings.kills = value;
        else if (name == QLatin1String("--parallel"))
            settings.parallel = value;
        else if (name == QLatin1String("--seed"))
            settings.seed = quint32(value);
        else
            die(QStringLiteral("unknown option %1 (--devices N --seconds S --kills K --parallel P --seed N)").arg(name));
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
    DeviceRack rack;
    g_rack = &rack;
    std::printf("starting %d devices; a %d s script; %d kills; seed %u\n", settings.devices, settings.seconds,
                settings.kills, settings.seed);
    std::fflush(stdout);
    if (!rack.startShared(settings.devices))
        die(rack.errorString());
    for (int i = 0; i < rack.size(); ++i)
        QDir().mkpath(rack.device(i).devicePath(QStringLiteral("up")));
    QTemporaryDir work;
    const QString deployment = work.filePath(QStringLiteral("deployment"));
    const QString out = work.filePath(QStringLiteral("batch-out.txt"));
    const QStringList options{QStringLiteral("--parallel"), QString::number(settings.parallel), QStringLiteral("--logins"),
                              QStringLiteral("64"), QStringLiteral("--known-hosts"), work.filePath(QStringLiteral("known_hosts"))};

    write_job(deployment + QStringLiteral("/control"), rack, settings.seconds);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    ended(start_batch(deployment, QStringList{QStringLiteral("--once"), QStringLiteral("control")} + options, out), &status, true);
    const double controlSeconds = clock.elapsed() / 1000.0;
    std::printf("control run: %.1f s, exit status %d\n", controlSeconds, status);
    std::fflush(stdout);

    write_job(deployment + QStringLiteral("/taken"), rack, settings.seconds);
    const QStringList taken = QStringList{QStringLiteral("--once"), QStringLiteral("taken")} + options;
    QRandomGenerator random(settings.seed);
    std::vector<double> followTimes;
    clock.restart();
    pid_t pid = start_batch(deployment, taken, out);
    for (int k = 1; k <= settings.kills; ++k) {
        // A moment within the run's length, spread over it.
        const int waitMs = int(random.bounded(quint32(std::max(1000.0, controlSeconds * 1000.0 / settings.kills))));
        QThread::msleep(quint32(waitMs));
        if (ended(pid, &status, false)) {
            std::printf("kill %d: the run had ended (status %d)\n", k, status);
            break;
        }
        ::kill(pid, SIGKILL);
        ended(pid, &status, true);
        // The followers of the killed one go with their connections.
        QElapsedTimer gone;
        gone.start();
        while (!(followed_scripts() & running_scripts(rack)).isEmpty() && gone.elapsed() < 10000)
            QThread::msleep(20);
        const QSet<QString> running = running_scripts(rack);
        QElapsedTimer restart;
        restart.start();
        pid = start_batch(deployment, taken, out);
        QSet<QString> left = running;
        while (restart.elapsed() < 120000) {
            left.subtract(followed_scripts());
            left.intersect(running_scripts(rack)); // one that ended meanwhile is collected whole
            if (left.isEmpty())
                break;
            QThread::msleep(20);
        }
        const double seconds = restart.elapsed() / 1000.0;
        followTimes.push_back(seconds);
        std::printf("kill %d at %.1f s: %d scripts running, all followed again %.2f s after the restart%s\n", k,
                    clock.elapsed() / 1000.0, int(running.size()), seconds, left.isEmpty() ? "" : " (NOT all)");
        std::fflush(stdout);
    }
    ended(pid, &status, true);
    std::printf("interrupted run: %.1f s in all, last exit status %d\n", clock.elapsed() / 1000.0, status);

    const QMap<QString, QByteArray> control = files_in(deployment + QStringLiteral("/control/tmp"));
    const QMap<QString, QByteArray> result = files_in(deployment + QStringLiteral("/taken/tmp"));
    int same = 0;
    for (auto it = control.constBegin(); it != control.constEnd(); ++it)
        same += result.value(it.key()) == it.value() ? 1 : 0;
    const bool verdictsSame = verdicts(deployment + QStringLiteral("/control/report"))
        == verdicts(deployment + QStringLiteral("/taken/report"));
    const double worst = followTimes.empty() ? 0 : *std::max_element(followTimes.begin(), followTimes.end());
    std::printf("result files byte-identical to the control: %d of %d (files in all: %d)\n", same, int(control.size()),
                int(result.size()));
    std::printf("verdicts the same: %s\n", verdictsSame ? "yes" : "no");
    std::printf("followed again after a restart: worst %.2f s (target <= %.0f s): %s\n", worst, kTargetSeconds,
                worst <= kTargetSeconds ? "ok" : "over");
    rack.stop();
    return same == control.size() && result.size() == control.size() && verdictsSame && worst <= kTargetSeconds ? 0 : 1;
}
