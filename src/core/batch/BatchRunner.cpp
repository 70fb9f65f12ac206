#include "batch/BatchRunner.h"

#include "batch/ConfigWithoutPassword.h"
#include "batch/DevicePipeline.h"
#include "batch/JobClaim.h"
#include "batch/JobRetry.h"
#include "deployment/RegularFile.h"
#include "platform/LocalProgram.h"
#include "report/ReportFiles.h"
#include "run/RunEngine.h"
#include "ssh/SSHclient.h"

#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString kConfigName = QStringLiteral("config.json");
const QString kDoneName = QStringLiteral("config.json.remove");

struct Device {
    DeviceOutcome outcome;
    std::unique_ptr<SSHConnection> connection;
};

double seconds_of(const QElapsedTimer &clock)
{
    return double(clock.elapsed()) / 1000.0;
}

// The claim becomes config.json.remove, replacing an older one, so that the
// next scan leaves the folder alone. Without its password: that copy is
// written under a temporary name and renamed into place before the claim is
// removed, so that neither is ever half there. Empty on success, else why not.
QString turn_into_done(const QDir &folder, const QString &from)
{
    const QString to = folder.filePath(kDoneName);
    const FileContent content = read_regular_file(from, Config::kMaxFileSize);
    const std::optional<QByteArray> kept =
        content.problem == FileContent::Problem::None ? config_without_password(content.bytes) : std::nullopt;
    const QFileInfo older(to);
    // A link there is not written through, and a plain rename replaces nothing.
    if (older.isSymLink() || (older.exists() && !kept)) {
        QFile file(to);
        if (!file.remove())
            return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(to), file.errorString());
    }
    if (!kept) {
        QFile file(from);
        if (!file.rename(to))
            return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(from), file.errorString());
        return QString();
    }
    QSaveFile copy(to);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(*kept) != kept->size() || !copy.commit())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(to), copy.errorString());
    QFile file(from);
    if (!file.remove())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(from), file.errorString());
    return QString();
}

// A claim that cannot become config.json.remove goes back to config.json, as
// the folder was before it was claimed: it is not run again until the program
// restarts, and not reported as abandoned meanwhile.
QString mark_done(const QDir &folder, const QString &claim)
{
    const QString why = turn_into_done(folder, claim);
    if (!why.isEmpty() && QFileInfo::exists(claim))
        QFile(claim).rename(folder.filePath(kConfigName));
    return why;
}

// The records' scripts, every one "not run" for `why`.
QList<ScriptReport> not_run(const QList<ScriptRecord> &records, const QString &why)
{
    QList<ScriptReport> scripts;
    for (const ScriptRecord &record : records) {
        ScriptReport script;
        script.file = record.file;
        script.reason = why;
        scripts << script;
    }
    return scripts;
}

} // namespace

// What the run engine tells about one device, as the batch's events.
class BatchRunner::DeviceEvents : public RunObserver {
public:
    DeviceEvents(const BatchRunner &runner, const QString &folder, const QString &host)
        : _runner(runner), _folder(folder), _host(host)
    {
    }

    void uploadFailed(const ScriptStep &step, const QString &reason) override
    {
        report(BatchEvent::Kind::UploadFailed, step.file, reason);
    }
    void uploaded(const ScriptStep &step) override { report(BatchEvent::Kind::UploadOk, step.file); }
    void ran(const ScriptStep &step, const StreamedOutput &, const QString &removalError, double seconds) override
    {
        report(BatchEvent::Kind::RunOk, step.file, QString(), seconds);
        if (!removalError.isEmpty())
            report(BatchEvent::Kind::RemoveFailed, step.target, removalError);
    }
    void stopped(const ScriptStep &step) override
    {
        report(BatchEvent::Kind::RunFailed, step.file, QStringLiteral("%1 was stopped on %2").arg(step.target, _host));
    }
    void lost(const ScriptStep &step, const QString &reason, const QString &spool, double seconds) override
    {
        report(BatchEvent::Kind::RunFailed, step.file,
               reason + QStringLiteral("; the script may still be running there, its output goes on into %1").arg(spool),
               seconds);
    }
    void runFailed(const ScriptStep &step, const QString &reason, double seconds) override
    {
        report(BatchEvent::Kind::RunFailed, step.file, reason, seconds);
    }
    void recordFailed(const ScriptStep &, const QString &reason) override
    {
        report(BatchEvent::Kind::RecordFailed, QString(), reason);
    }
    void judged(const ScriptStep &step, const ScriptReport &script) override
    {
        if (script.verdict == Verdict::Pass)
            return;
        BatchEvent e = event(BatchEvent::Kind::Judged, step.file);
        e.judged = script;
        _runner.report(e);
    }
    void downloadFailed(const DownloadStep &step, const QString &reason) override
    {
        report(BatchEvent::Kind::DownloadFailed, step.name, reason);
    }
    void downloaded(const DownloadStep &step) override { report(BatchEvent::Kind::DownloadOk, step.name); }

private:
    BatchEvent event(BatchEvent::Kind kind, const QString &name) const
    {
        BatchEvent e;
        e.kind = kind;
        e.folder = _folder;
        e.host = _host;
        e.name = name;
        return e;
    }
    void report(BatchEvent::Kind kind, const QString &name, const QString &reason = QString(), double seconds = 0)
    {
        BatchEvent e = event(kind, name);
        e.reason = reason;
        e.seconds = seconds;
        _runner.report(e);
    }

    const BatchRunner &_runner;
    QString _folder;
    QString _host;
};

BatchRunner::BatchRunner(BatchOptions options, Observer observer)
    : _options(std::move(options)), _observer(std::move(observer))
{
    _options.parallel = std::max(1, _options.parallel);
}

void BatchRunner::setConnectionSetup(std::function<void(ConnectionSettings &)> setup)
{
    _setup = std::move(setup);
}

void BatchRunner::report(BatchEvent event) const
{
    if (!_observer)
        return;
    std::lock_guard<std::mutex> hold(_report_lock);
    _observer(event);
}

FolderOutcome BatchRunner::run(const QString &folderPath, const QString &name, const JobRetry *retry)
{
    const QDir folder(QDir(folderPath).absolutePath());
    FolderOutcome outcome;
    outcome.folder = name;
    const Claim claim = claim_job_folder(folder);
    if (claim.result != Claim::Result::Claimed) {
        outcome.claim = claim.result == Claim::Result::TakenByAnother ? FolderOutcome::Claim::ByAnother
                                                                       : FolderOutcome::Claim::Failed;
        outcome.claim_problem = claim.reason;
        return outcome;
    }
    auto keeper = std::make_unique<ClaimKeeper>(claim.path);
    const QDateTime folderStarted = QDateTime::currentDateTimeUtc();
    QElapsedTimer folderClock;
    folderClock.start();

    const auto event = [&name](BatchEvent::Kind kind, const QString &host = QString()) {
        BatchEvent e;
        e.kind = kind;
        e.folder = name;
        e.host = host;
        return e;
    };
    const auto finish = [&] {
        keeper.reset();
        const QString notRenamed = mark_done(folder, claim.path);
        if (!notRenamed.isEmpty()) {
            BatchEvent e = event(BatchEvent::Kind::NotRenamed);
            e.reason = notRenamed;
            report(e);
            ++outcome.problems;
        }
        BatchEvent done = event(BatchEvent::Kind::FolderDone);
        done.devices = outcome.devices.size();
        done.ok = outcome.succeeded();
        done.devices_ok = outcome.devicesThatRanEveryScript();
        done.devices_passed = outcome.devicesThatPassedEveryScript();
        report(done);
        return outcome;
    };

    // (a) The configuration; a folder that cannot be run is still marked done,
    // or every scan would try it again.
    ConfigError configError;
    const std::optional<Config> config = Config::load(claim.path, &configError);
    if (!config) {
        // Named as the user wrote it, not by the claim's name.
        configError.path = folder.filePath(kConfigName);
        BatchEvent e = event(BatchEvent::Kind::ConfigRefused);
        e.config = configError;
        report(e);
        outcome.config_refused = true;
        return finish();
    }
    // A device listed twice would run its scripts twice at once, into the
    // same result files: it runs once.
    // A retry runs again only the devices its report names.
    QStringList hosts;
    QHash<QString, int> listed;
    for (const QString &host : config->ip_table()) {
        if (listed[host]++ == 0 && (!retry || retry->retries(host)))
            hosts << host;
    }
    if (hosts.isEmpty()) {
        report(event(BatchEvent::Kind::NoDevices));
        outcome.config_refused = true;
        return finish();
    }
    const QJsonObject login = config->login();
    const QString portText = config_port_text(login.value(QStringLiteral("port")));
    bool isNumber = false;
    const int port = portText.trimmed().toInt(&isNumber, 10);
    if (!isNumber || port < 1 || port > 65535) {
        BatchEvent e = event(BatchEvent::Kind::BadPort);
        e.name = portText;
        report(e);
        outcome.config_refused = true;
        return finish();
    }
    const QString user = login.value(QStringLiteral("username")).toString();
    const QString password = login.value(QStringLiteral("password")).toString();
    const QJsonObject dirs = config->dir_config();
    const QString uploadDir = dirs.value(QStringLiteral("upload_dir")).toString(QStringLiteral("/tmp/"));
    const QString downloadDir = dirs.value(QStringLiteral("download_dir")).toString();
    const QString downloadFile = dirs.value(QStringLiteral("download_file")).toString();
    const QJsonArray records = config->execute();
    const QString tmpFolder = folder.filePath(QStringLiteral("tmp"));
    const QString resultFolder = folder.filePath(QStringLiteral("result"));

    BatchEvent started = event(BatchEvent::Kind::FolderStarted);
    started.devices = hosts.size();
    if (retry)
        started.retrying = retry->reportPath();
    report(started);
    for (const QString &host : hosts) {
        if (listed.value(host) > 1) {
            BatchEvent e = event(BatchEvent::Kind::ListedAgain, host);
            e.devices = listed.value(host);
            report(e);
        }
    }

    const auto launchAll = [&](const QStringList &programs) {
        for (const QString &program : programs) {
            BatchEvent e = event(BatchEvent::Kind::LocalProgram);
            e.name = program;
            if (!launch_local_program(QDir::toNativeSeparators(folder.filePath(program)),
                                      QDir::toNativeSeparators(folder.path()))) {
                e.kind = BatchEvent::Kind::LocalProgramFailed;
                ++outcome.problems;
            }
            report(e);
        }
    };

    // Each device's scripts: the whole list, or what a retry runs again.
    const QList<ScriptRecord> allScripts = script_records(records);
    std::vector<QList<ScriptRecord>> scriptsOf;
    for (const QString &host : hosts)
        scriptsOf.push_back(retry ? records_at(allScripts, retry->positions(host, allScripts.size())) : allScripts);

    std::vector<Device> devices(size_t(hosts.size()));
    // (b) Each device logged in to on a connection of its own, many at a time.
    const auto logIn = [&](int i) {
        Device &device = devices[size_t(i)];
        device.outcome.host = hosts.at(i);
        const QList<ScriptRecord> &scripts = scriptsOf[size_t(i)];
        device.outcome.scripts_not_run = scripts.size();
        device.outcome.started = QDateTime::currentDateTimeUtc();
        QElapsedTimer loggingIn;
        loggingIn.start();
        ConnectionSettings settings =
            ConnectionSettings::forDevice(hosts.at(i), port, user, password, _options.deployment);
        if (!_options.known_hosts_file.isEmpty())
            settings.known_hosts_file = _options.known_hosts_file;
        settings.connect_timeout_s = _options.connect_timeout_s;
        settings.script_time_limit_s = _options.script_timeout_s;
        if (_setup)
            _setup(settings);
        auto connection = std::make_unique<SSHConnection>(settings);
        connection->setReconnectObserver([this, event, host = hosts.at(i)](int attempt) {
            BatchEvent e = event(BatchEvent::Kind::Reconnecting, host);
            e.devices = attempt;
            report(e);
        });
        try {
            connection->connect();
        } catch (const std::exception &error) {
            BatchEvent e = event(BatchEvent::Kind::LoginFailed, hosts.at(i));
            e.reason = error_text(error);
            report(e);
            device.outcome.login_error = e.reason;
            device.outcome.seconds = seconds_of(loggingIn);
            device.outcome.scripts = not_run(scripts, QStringLiteral("the device was not reached"));
            return false;
        }
        report(event(BatchEvent::Kind::LoginOk, hosts.at(i)));
        device.outcome.logged_in = true;
        device.connection = std::move(connection);
        return true;
    };

    // (c) The local start programs, once, before the first script.
    const auto startPrograms = [&] { launchAll(config->start()); };

    // (d) and (e): the scripts, then the downloads, of one device; its first
    // failed download ends its downloads. Its connection is closed after them.
    ScriptPlan plan;
    plan.local_folder = folder.path();
    plan.upload_dir = uploadDir;
    plan.result_folder = tmpFolder;
    const auto serve = [&](int i) {
        Device &device = devices[size_t(i)];
        DeviceOutcome &result = device.outcome;
        QElapsedTimer served;
        served.start();
        result.started = QDateTime::currentDateTimeUtc();
        report(event(BatchEvent::Kind::DeviceStarted, result.host));
        DeviceEvents events(*this, name, result.host);
        ScriptsOutcome ran = RunEngine(*device.connection, events).run_scripts(scriptsOf[size_t(i)], plan);
        result.scripts_ok = ran.ok;
        result.scripts_failed = ran.failed;
        result.scripts_not_run = ran.not_run;
        result.records_failed = ran.records_failed;
        result.scripts = std::move(ran.scripts);
        if (!downloadFile.isEmpty()) {
            DownloadPlan downloads;
            downloads.download_dir = downloadDir;
            downloads.names = downloadFile.split(QLatin1Char(','));
            downloads.result_folder = resultFolder;
            downloads.local_prefix = result.host + QLatin1Char('_');
            downloads.stop_at_first_failure = true;
            result.downloads_failed = RunEngine(*device.connection, events).fetch(downloads);
        }
        result.seconds = seconds_of(served);
        BatchEvent finished = event(BatchEvent::Kind::DeviceFinished, result.host);
        finished.ok = result.passedEveryScript();
        report(finished);
        // Not kept to the folder's end: a rack of hundreds would hold a
        // connection and a session on every device for as long.
        device.connection.reset();
    };

    PipelineLimits limits;
    limits.logins = _options.logins;
    limits.serving = _options.parallel;
    run_device_pipeline(hosts.size(), limits, logIn, startPrograms, serve);

    for (const Device &device : devices)
        outcome.devices.append(device.outcome);

    // The report before the finish programs, so that they find it.
    const QString jobName = QFileInfo(QDir::cleanPath(folder.absolutePath())).fileName();
    RunReport jobReport =
        job_report(outcome, jobName, _options.report_english, folderStarted, seconds_of(folderClock));
    if (retry)
        jobReport = merged_report(*retry, jobReport);
    QString notWritten;
    const std::optional<ReportPaths> written =
        write_run_report(jobReport, folder.filePath(QStringLiteral("report")), &notWritten);
    BatchEvent reported = event(written ? BatchEvent::Kind::ReportWritten : BatchEvent::Kind::ReportNotWritten);
    if (written) {
        reported.name = QDir::toNativeSeparators(written->json.chopped(int(qstrlen(".json"))));
    } else {
        reported.reason = notWritten;
        ++outcome.problems;
    }
    report(reported);

    // (f) The local finish programs.
    launchAll(config->finish());

    // (g) Marked done.
    return finish();
}
