#include "batch/BatchRunner.h"

#include "deployment/ConfigWithoutPassword.h"
#include "batch/DevicePipeline.h"
#include "batch/JobClaim.h"
#include "batch/JobRetry.h"
#include "deployment/DeploymentSettings.h"
#include "deployment/Digest.h"
#include "deployment/RegularFile.h"
#include "report/ProgramFacts.h"
#include "report/ReportFiles.h"
#include "run/DeviceRun.h"
#include "run/SshLink.h"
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

// The claim becomes config.json.remove, replacing an older one, so that the
// next scan leaves the folder alone. Without its password: that copy is
// written under a temporary name and renamed into place before the claim is
// removed, so that neither is ever half there. Empty on success, else why not.
QString turn_into_done(const QDir &folder, const QString &from)
{
    const QString to = folder.filePath(kDoneName);
    // A claim that is a link is renamed as it is: what it leads to is not copied in.
    const FileContent content = read_regular_file(from, Config::kMaxFileSize, Links::Refused);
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

} // namespace

// What a device's run tells, as the batch's events of that device.
class BatchRunner::DeviceEvents : public RunObserver {
public:
    DeviceEvents(const BatchRunner &runner, const QString &folder, const QString &host)
        : _runner(runner), _folder(folder), _host(host)
    {
    }

    void happened(const RunEvent &event) override { _runner.report(BatchEvent{_folder, _host, event}); }

private:
    const BatchRunner &_runner;
    QString _folder;
    QString _host;
};

// One device of the folder: its connection, its run and what it tells.
struct BatchRunner::Device {
    Device(const BatchRunner &runner, const QString &folder, const QString &host, std::unique_ptr<SSHConnection> c,
           DeviceRunPlan plan)
        : connection(std::move(c)), link(*connection), events(runner, folder, host), run(link, std::move(plan), events)
    {
    }
    std::unique_ptr<SSHConnection> connection;
    SshLink link;
    DeviceEvents events;
    DeviceRun run;
};

// A claimed folder from its configuration to its report and finish programs.
class BatchRunner::FolderRun {
public:
    FolderRun(const BatchRunner &runner, const QDir &folder, const QString &name, const JobRetry *retry,
              FolderOutcome &outcome)
        : _runner(runner), _folder(folder), _name(name), _retry(retry), _outcome(outcome),
          _events(runner, name, QString())
    {
    }

    // False, after telling why, when the folder cannot be run.
    bool load(const QString &claim);
    void run();

private:
    void report(BatchEvent::What what, const QString &host = QString()) const
    {
        _runner.report(BatchEvent{_name, host, std::move(what)});
    }
    std::unique_ptr<SSHConnection> connectionTo(const QString &host) const;
    bool logIn(int i);
    void serve(int i);
    void startPrograms(const QStringList &programs);
    void writeReport(const QDateTime &started, double seconds);

    const BatchRunner &_runner;
    QDir _folder;
    QString _name;
    const JobRetry *_retry;
    FolderOutcome &_outcome;
    DeviceEvents _events; // of the folder as a whole
    Job _job;
    int _port = 0;
    QStringList _hosts;
    std::vector<QList<ScriptRecord>> _scripts_of; // each device's scripts: the whole list, or what a retry runs again
    // A device lasts from its login to the end of its downloads; what came of
    // it stays.
    std::vector<std::unique_ptr<Device>> _devices;
    std::vector<DeviceReport> _outcomes;
    // Beside the report files: each device's outputs and copies, in a
    // folder of its own there. Empty when it could not be made.
    QString _runFolder;
    QString _seal;
};

bool BatchRunner::FolderRun::load(const QString &claim)
{
    ConfigError configError;
    const std::optional<Config> config = Config::load(claim, &configError);
    if (!config) {
        // Named as the user wrote it, not by the claim's name.
        configError.path = _folder.filePath(kConfigName);
        report(BatchEvents::ConfigRefused{configError});
        return false;
    }
    _job = config->job();
    // A device listed twice would run its scripts twice at once, into the
    // same result files: it runs once. A retry runs again only the devices
    // its report names.
    QHash<QString, int> listed;
    for (const QString &host : _job.hosts) {
        if (listed[host]++ == 0 && (!_retry || _retry->retries(host)))
            _hosts << host;
    }
    if (_hosts.isEmpty()) {
        report(BatchEvents::NoDevices{});
        return false;
    }
    const std::optional<int> port = port_number(_job.port_text);
    if (!port) {
        report(BatchEvents::BadPort{_job.port_text});
        return false;
    }
    _port = *port;
    report(BatchEvents::FolderStarted{_hosts.size(), _retry ? _retry->reportPath() : QString()});
    for (const QString &host : _hosts) {
        if (listed.value(host) > 1)
            report(BatchEvents::ListedAgain{listed.value(host)}, host);
    }
    for (const QString &host : _hosts)
        _scripts_of.push_back(_retry ? records_at(_job.scripts, _retry->positions(host, _job.scripts.size()))
                                     : _job.scripts);
    return true;
}

std::unique_ptr<SSHConnection> BatchRunner::FolderRun::connectionTo(const QString &host) const
{
    const BatchOptions &options = _runner._options;
    ConnectionSettings settings = ConnectionSettings::forDevice(host, _port, _job.user, _job.password, options.deployment);
    if (!options.known_hosts_file.isEmpty())
        settings.known_hosts_file = options.known_hosts_file;
    settings.connect_timeout_s = options.connect_timeout_s;
    settings.script_time_limit_s = options.script_timeout_s;
    if (_runner._setup)
        _runner._setup(settings);
    auto connection = std::make_unique<SSHConnection>(settings);
    connection->setReconnectObserver([this, host](int attempt) { report(RunEvent(RunEvents::Reconnecting{attempt}), host); });
    return connection;
}

// Each device logged in to on a connection of its own, many at a time.
bool BatchRunner::FolderRun::logIn(int i)
{
    DeviceRunPlan plan = DeviceRunPlan::forJob(_job, _folder.path());
    // Each device's copies are told apart by its address; its first failed
    // download ends its downloads.
    plan.downloads.local_prefix = _hosts.at(i) + QLatin1Char('_');
    plan.downloads.stop_at_first_failure = true;
    if (!_runFolder.isEmpty()) {
        plan.scripts.evidence_folder = QDir(_runFolder).filePath(report_file_name(_hosts.at(i)));
        plan.downloads.evidence_folder = plan.scripts.evidence_folder;
    }
    auto device = std::make_unique<Device>(_runner, _name, _hosts.at(i), connectionTo(_hosts.at(i)), std::move(plan));
    const bool reached = device->run.logIn(_scripts_of[size_t(i)]);
    _outcomes[size_t(i)] = device->run.outcome();
    if (reached)
        _devices[size_t(i)] = std::move(device);
    return reached;
}

// The scripts, then the downloads, of one device. Its connection is closed
// after them: a rack of hundreds would otherwise hold a connection and a
// session on every device until the folder's end.
void BatchRunner::FolderRun::serve(int i)
{
    std::unique_ptr<Device> device = std::move(_devices[size_t(i)]);
    report(BatchEvents::DeviceStarted{}, _hosts.at(i));
    device->run.runScripts(_scripts_of[size_t(i)]);
    device->run.fetch();
    _outcomes[size_t(i)] = device->run.outcome();
    report(BatchEvents::DeviceFinished{_outcomes[size_t(i)].passedEveryScript()}, _hosts.at(i));
}

void BatchRunner::FolderRun::startPrograms(const QStringList &programs)
{
    _outcome.problems += launch_local_programs(_folder.path(), programs, _events);
}

void BatchRunner::FolderRun::run()
{
    const QDateTime started = QDateTime::currentDateTimeUtc();
    QElapsedTimer clock;
    clock.start();
    const QString jobName = QFileInfo(QDir::cleanPath(_folder.absolutePath())).fileName();
    QString noFolder;
    _runFolder = make_run_folder(_folder.filePath(QStringLiteral("report")), started, jobName, &noFolder);
    if (_runFolder.isEmpty()) {
        report(BatchEvents::ReportNotWritten{noFolder});
        ++_outcome.problems;
    }
    // The settings the scripts are checked against, as they are now.
    RunReport facts;
    add_program_facts(facts, QDir::current().filePath(deployment_settings_file_name()));
    _seal = facts.seal;
    _devices.resize(size_t(_hosts.size()));
    _outcomes.resize(size_t(_hosts.size()));
    PipelineLimits limits;
    limits.logins = _runner._options.logins;
    limits.serving = _runner._options.parallel;
    // The local start programs, once, before the first script.
    run_device_pipeline(
        _hosts.size(), limits, [this](int i) { return logIn(i); }, [this] { startPrograms(_job.start); },
        [this](int i) { serve(i); });
    for (const DeviceReport &device : _outcomes)
        _outcome.devices.append(device);
    // The report before the finish programs, so that they find it.
    writeReport(started, double(clock.elapsed()) / 1000.0);
    startPrograms(_job.finish);
}

void BatchRunner::FolderRun::writeReport(const QDateTime &started, double seconds)
{
    const QString jobName = QFileInfo(QDir::cleanPath(_folder.absolutePath())).fileName();
    RunReport jobReport = job_report(_outcome, jobName, _runner._options.report_language, started, seconds);
    if (_retry)
        jobReport = merged_report(*_retry, jobReport);
    add_program_facts(jobReport, QDir::current().filePath(deployment_settings_file_name()));
    jobReport.seal = _seal;
    jobReport.ended = QDateTime::currentDateTimeUtc();
    jobReport.run_folder = _runFolder;
    QString notWritten;
    const std::optional<ReportPaths> written =
        write_run_report(jobReport, _folder.filePath(QStringLiteral("report")), &notWritten);
    if (written) {
        _outcome.report_json = written->json;
        _outcome.report_sha256 = sha256sum(written->json).value_or(QString());
        report(BatchEvents::ReportWritten{QDir::toNativeSeparators(written->json.chopped(int(qstrlen(".json"))))});
    } else {
        report(BatchEvents::ReportNotWritten{notWritten});
        ++_outcome.problems;
    }
}

BatchRunner::BatchRunner(BatchOptions options, Observer observer)
    : _options(std::move(options)), _observer(std::move(observer))
{
    _options.parallel = std::max(1, _options.parallel);
}

BatchRunner::~BatchRunner() = default;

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
    {
        const ClaimKeeper keeper(claim.path);
        FolderRun run(*this, folder, name, retry, outcome);
        // A folder that cannot be run is still marked done, or every scan
        // would try it again.
        if (run.load(claim.path))
            run.run();
        else
            outcome.config_refused = true;
    }
    // Marked done.
    const QString notRenamed = mark_done(folder, claim.path);
    if (!notRenamed.isEmpty()) {
        report(BatchEvent{name, QString(), BatchEvents::NotRenamed{notRenamed}});
        ++outcome.problems;
    }
    report(BatchEvent{name, QString(),
                      BatchEvents::FolderDone{outcome.devices.size(), outcome.devicesThatRanEveryScript(),
                                              outcome.devicesThatPassedEveryScript(), outcome.succeeded()}});
    return outcome;
}
