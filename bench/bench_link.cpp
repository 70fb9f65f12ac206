// Measures the round trips of a run and the speed of transfers over a slow
// link: every figure is taken through a delay line at round trip 0, 50 and
// 200 ms, beside the OpenSSH client over the same delay line in the same run.
// Round trips are (time - time at round trip 0) / round trip.
//
//   sudo diag-bench-link [--rounds N] [--rtt MS,MS,...] [--mib N]

#include "DelayLine.h"
#include "FixtureDeployment.h"
#include "MessageBoxCatcher.h"
#include "OpenSshClient.h"
#include "ssh/SSHclient.h"
#include "Timing.h"
#include "TestDevice.h"
#include "myUI.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStatusBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

struct Failure
{
    QString why;
};

[[noreturn]] void die(const QString &why)
{
    throw Failure{why};
}

double median_of(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
        times.push_back(seconds(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// What is measured at one round trip, ours and OpenSSH's, in seconds.
struct Figures
{
    double run = 0, run_openssh = 0;
    double cycle = 0, cycle_openssh = 0;
    double small = 0, small_openssh = 0;
    double up = 0, up_openssh = 0;
    double down = 0, down_openssh = 0;
};

// The sample deployment's kind of run: three small scripts, one small download.
const char *const kScripts[] = {"check_cpu.sh", "check_disk.sh", "check_net.sh"};

QByteArray script_text(int i)
{
    return QByteArray("echo \"check ") + QByteArray::number(i) + " for $3\"\nuname -sr\necho done >&2\n";
}

class Bench
{
public:
    Bench(int rounds, qint64 big_bytes) : _rounds(rounds), _big_bytes(big_bytes) {}

    void setUp()
    {
        if (!TestDevice::canRun())
            die(QString::fromLatin1(TestDevice::whyNot()));
        if (!_device.start())
            die(QStringLiteral("cannot start the device: ") + _device.errorString());
        if (!_work.isValid() || !_remote.isValid())
            die(QStringLiteral("cannot create temporary folders"));
        _deployment = std::make_unique<FixtureDeployment>(false);
        _deployment->writeFile(QStringLiteral("language/config"), "EN");
        for (int i = 0; i < 3; ++i)
            _deployment->writeFile(QStringLiteral("Server/") + QLatin1String(kScripts[i]), script_text(i));
        QFile report(_remote.filePath(QStringLiteral("report.txt")));
        if (!report.open(QIODevice::WriteOnly) || report.write(QByteArray(2000, 'r') + '\n') < 0)
            die(QStringLiteral("cannot write the device's report"));
        report.close();
        _small = _remote.filePath(QStringLiteral("report.txt"));
        _big_local = _work.filePath(QStringLiteral("big.bin"));
        QFile big(_big_local);
        if (!big.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write ") + _big_local);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((qint64(i) * 7919) >> 3);
        for (qint64 n = 0; n < _big_bytes; n += block.size())
            big.write(block);
        big.close();
        const QString knownHosts = _work.filePath(QStringLiteral("known_hosts"));
        const QString global = _work.filePath(QStringLiteral("no-global-known-hosts"));
        UI::set_connection_setup([knownHosts, global](ConnectionSettings &settings) {
            settings.known_hosts_file = knownHosts;
            settings.global_known_hosts_file = global;
        });
    }

    Figures measure(int rtt_ms)
    {
        DelayLine line(_device.port(), rtt_ms / 2);
        if (line.port() == 0)
            die(QStringLiteral("cannot start the delay line"));
        const int port = line.port();
        Figures f;
        writeConfig(port);
        f.run = median_of(_rounds, [&] { runWindow(); });

        OpenSshClient openssh({_device.host(), port, _device.user(), _device.password()}, _work.path(),
                              [](const QString &why) { die(why); });
        f.run_openssh = median_of(_rounds, [&] {
            openssh.startMaster();
            for (const char *name : kScripts) {
                const QString remote = _remote.filePath(QLatin1String(name));
                openssh.sftpBatch(QStringLiteral("put \"%1\" \"%2\"\n").arg(_deployment->path(QStringLiteral("Server/") +
                                                                                        QLatin1String(name)),
                                                                    remote));
                openssh.ssh({QStringLiteral("bash %1 key 'run info' 1>&2").arg(remote)}, true);
                openssh.ssh({QStringLiteral("rm -f %1").arg(remote)}, true);
            }
            openssh.sftpBatch(QStringLiteral("get \"%1\" \"%2\"\n").arg(_small, _work.filePath(QStringLiteral("got.txt"))));
            openssh.stopMaster();
        });

        ConnectionSettings settings(_device.host(), port, _device.user(), _device.password());
        settings.known_hosts_file = _work.filePath(QStringLiteral("known_hosts"));
        settings.global_known_hosts_file = _work.filePath(QStringLiteral("no-global-known-hosts"));
        settings.link.reconnect_seconds = 900; // the window's default: scripts detached
        SSHConnection c(settings);
        c.connect();
        const QString script = _deployment->path(QStringLiteral("Server/check_cpu.sh"));
        const QString target = _remote.filePath(QStringLiteral("check_cpu.sh"));
        c.put_script(script, target, _remote.path()); // SFTP started, as in a run after its first upload
        c.execute_shellfile(script, QStringLiteral("key 'run info'"), _remote.path());
        const int repeats = rtt_ms == 0 ? 10 : 3;
        f.cycle = median_of(_rounds, [&] {
            for (int i = 0; i < repeats; ++i) {
                c.put_script(script, target, _remote.path());
                c.execute_shellfile(script, QStringLiteral("key 'run info'"), _remote.path());
            }
        }) / repeats;
        f.small = median_of(_rounds, [&] {
            for (int i = 0; i < repeats; ++i)
                c.get(_small, _work.filePath(QStringLiteral("got.txt")));
        }) / repeats;
        const QString big_remote = _remote.filePath(QStringLiteral("big.bin"));
        const QString big_back = _work.filePath(QStringLiteral("back.bin"));
        f.up = median_of(_rounds, [&] { c.put(_big_local, big_remote); });
        f.down = median_of(_rounds, [&] { c.get(big_remote, big_back); });
        c.close();

        openssh.startMaster();
        f.cycle_openssh = median_of(_rounds, [&] {
            for (int i = 0; i < repeats; ++i) {
                openssh.sftpBatch(QStringLiteral("put \"%1\" \"%2\"\n").arg(script, target));
                openssh.ssh({QStringLiteral("bash %1 key 'run info' 1>&2").arg(target)}, true);
                openssh.ssh({QStringLiteral("rm -f %1").arg(target)}, true);
            }
        }) / repeats;
        f.small_openssh = median_of(_rounds, [&] {
            for (int i = 0; i < repeats; ++i)
                openssh.sftpBatch(QStringLiteral("get \"%1\" \"%2\"\n").arg(_small, _work.filePath(QStringLiteral("got.txt"))));
        }) / repeats;
        f.up_openssh = median_of(_rounds, [&] { openssh.sftpBatch(QStringLiteral("put \"%1\" \"%2\"\n").arg(_big_local, big_remote)); });
        f.down_openssh = median_of(_rounds, [&] { openssh.sftpBatch(QStringLiteral("get \"%1\" \"%2\"\n").arg(big_remote, big_back)); });
        openssh.stopMaster();
        QFile::remove(big_remote);
        QFile::remove(big_back);
        return f;
    }

    void tearDown() { _device.stop(); }

private:
    void writeConfig(int port)
    {
        QJsonArray scripts;
        for (int i = 0; i < 3; ++i)
            scripts.append(QJsonObject{{"file", kScripts[i]}, {"args", "--quick"},
                                       {"result_file", QStringLiteral("result_%1.txt").arg(i)}});
        const QJsonObject config{
            {"login", QJsonObject{{"host", _device.host()}, {"port", port}, {"username", _device.user()}}},
            {"execute", scripts},
            {"start", QJsonArray{}},
            {"finish", QJsonArray{}},
            {"dir_config", QJsonObject{{"upload_dir", _remote.path() + "/"}, {"download_dir", _remote.path()},
                                       {"download_file", "report.txt"}}},
            {"model", QJsonArray{"SR-2200"}}};
        _deployment->writeConfig(QStringLiteral("Server"), QJsonDocument(config).toJson());
        _deployment->seal();
    }

    // OK pressed to the end of the run, as the engineer sees it.
    void runWindow()
    {
        MessageBoxCatcher boxes;
        UI ui;
        ui.passwd_qle->setText(_device.password());
        ui.rd_pdtype->setChecked(false);
        ui.sn_qle->setText(QStringLiteral("SN-BENCH-0001"));
        ui.customer_qle->setText(QStringLiteral("Bench customer"));
        ui.region_qle->setText(QStringLiteral("North"));
        ui.email_qle->setText(QStringLiteral("bench@example.com"));
        ui.test_qle->setText(QStringLiteral("Bench"));
        ui.show();
        QCoreApplication::processEvents();
        ui.submit();
        const QString pane = ui.text->toPlainText();
        for (const char *name : kScripts) {
            if (!pane.contains(QStringLiteral("run %1 success").arg(QLatin1String(name))))
                die(QStringLiteral("the run did not succeed:\n") + pane);
        }
        if (pane.contains(QStringLiteral("失败")) || !boxes.boxes.isEmpty())
            die(QStringLiteral("the run's download failed:\n") + pane);
    }

    int _rounds;
    qint64 _big_bytes;
    TestDevice _device;
    QTemporaryDir _work;
    QTemporaryDir _remote{QStringLiteral("/tmp/diag-bench-link-XXXXXX")};
    std::unique_ptr<FixtureDeployment> _deployment;
    QString _small;
    QString _big_local;
};

void line(const char *what, double ours, double theirs, const char *unit)
{
    std::printf("  %-26s %10.3f %-8s %10.3f %-8s\n", what, ours, unit, theirs, unit);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 3;
    qint64 mib = 32;
    QList<int> rtts{0, 50, 200};
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds")) {
            rounds = std::max(1, args.value(++i).toInt());
        } else if (args[i] == QLatin1String("--mib")) {
            mib = std::max<qint64>(1, args.value(++i).toLongLong());
        } else if (args[i] == QLatin1String("--rtt")) {
            rtts.clear();
            for (const QString &v : args.value(++i).split(QLatin1Char(',')))
                rtts << v.toInt();
        } else {
            std::fprintf(stderr, "usage: diag-bench-link [--rounds N] [--rtt MS,MS,...] [--mib N]\n");
            return 2;
        }
    }
    if (!rtts.contains(0))
        rtts.prepend(0);
    std::sort(rtts.begin(), rtts.end());

    Bench bench(rounds, mib << 20);
    int status = 0;
    try {
        bench.setUp();
        QMap<int, Figures> at;
        for (int rtt : rtts) {
            std::printf("round trip %d ms (median of %d):\n", rtt, rounds);
            std::printf("  %-26s %19s %19s\n", "", "ours", "OpenSSH");
            const Figures f = bench.measure(rtt);
            at[rtt] = f;
            line("whole run, OK to end", f.run, f.run_openssh, "s");
            line("script cycle", f.cycle * 1000, f.cycle_openssh * 1000, "ms");
            line("small download", f.small * 1000, f.small_openssh * 1000, "ms");
            const double big = double(mib);
            line("upload", big / f.up, big / f.up_openssh, "MiB/s");
            line("download", big / f.down, big / f.down_openssh, "MiB/s");
            std::fflush(stdout);
        }

        std::printf("\nround trips, (time - time at 0) / round trip:\n");
        std::printf("  %-8s %14s %14s %14s %14s %14s %14s\n", "rtt ms", "run", "run OpenSSH", "cycle",
                    "cycle OpenSSH", "download", "dl OpenSSH");
        const Figures &zero = at[0];
        for (int rtt : rtts) {
            if (rtt == 0)
                continue;
            const Figures &f = at[rtt];
            const double r = rtt / 1000.0;
            std::printf("  %-8d %14.1f %14.1f %14.1f %14.1f %14.1f %14.1f\n", rtt, (f.run - zero.run) / r,
                        (f.run_openssh - zero.run_openssh) / r, (f.cycle - zero.cycle) / r,
                        (f.cycle_openssh - zero.cycle_openssh) / r, (f.small - zero.small) / r,
                        (f.small_openssh - zero.small_openssh) / r);
        }

        // Round trips are whole by nature: what is left over (a few ms at any
        // delay) is the machine waking its processes at every hop.
        const auto trips = [](double value) { return std::round(value * 10) / 10; };
        std::printf("\ntargets:\n");
        const auto verdict = [&status](const char *what, double value, const char *target, bool met) {
            std::printf("  %-44s %8.2f   target %-8s %s\n", what, value, target, met ? "met" : "MISSED");
            if (!met)
                status = 1;
        };
        verdict("loopback: download vs OpenSSH (speed)", zero.down_openssh / zero.down, ">= 0.90", zero.down_openssh / zero.down >= 0.9);
        verdict("loopback: upload vs OpenSSH (speed)", zero.up_openssh / zero.up, ">= 0.90", zero.up_openssh / zero.up >= 0.9);
        verdict("loopback: script cycle vs OpenSSH (time)", zero.cycle / zero.cycle_openssh, "<= 0.20", zero.cycle / zero.cycle_openssh <= 0.2);
        if (at.contains(200)) {
            const Figures &f = at[200];
            const double r = 0.2;
            verdict("200 ms: whole run, round trips", trips((f.run - zero.run) / r), "<= 17",
                    trips((f.run - zero.run) / r) <= 17);
            verdict("200 ms: script cycle, round trips", trips((f.cycle - zero.cycle) / r), "<= 3",
                    trips((f.cycle - zero.cycle) / r) <= 3);
            verdict("200 ms: small download, round trips", trips((f.small - zero.small) / r), "<= 2",
                    trips((f.small - zero.small) / r) <= 2);
            verdict("200 ms: upload vs OpenSSH (speed)", f.up_openssh / f.up, ">= 1.00", f.up_openssh / f.up >= 1.0);
            verdict("200 ms: download vs OpenSSH (speed)", f.down_openssh / f.down, ">= 1.00", f.down_openssh / f.down >= 1.0);
        }
    } catch (const Failure &failure) {
        std::fprintf(stderr, "diag-bench-link: %s\n", qPrintable(failure.why));
        status = 2;
    } catch (const SshError &e) {
        std::fprintf(stderr, "diag-bench-link: %s\n", qPrintable(e.message()));
        status = 2;
    }
    bench.tearDown();
    return status;
}
