#include "batch/BatchRunner.h"

#include "batch/ClaimDone.h"
#include "batch/DevicePipeline.h"
#include "batch/FolderJournal.h"
#include "batch/JobClaim.h"
#include "batch/JobRetry.h"
#include "deployment/DeploymentSettings.h"
#include "deployment/Digest.h"
#include "deployment/RegularFile.h"
#include "report/ProgramFacts.h"
#include "report/ReportFiles.h"
#include "run/DeviceRun.h"
#include "run/RunJournal.h"
#include "run/SshLink.h"
#include "ssh/SSHclient.h"

#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString kConfigName = QStringLiteral("config.json");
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
           DeviceRunPlan plan, std::unique_ptr<RunJournalKeeper> j)
        : owner(runner), journal(std::move(j)), connection(std::move(c)), link(*connection),
          events(runner, folder, host), run(link, withJournal(std::move(plan), journal.get()), events)
    {
        std::lock_guard<std::mutex> hold(owner._live_lock);
        owner._live.insert(connection.get());
        if (owner._stopping.load())
            connection->requestStop();
    }
    ~Device()
    {
        std::lock_guard<std::mutex> hold(owner._live_lock);
        owner._live.erase(connection.get());
    }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    const BatchRunner &owner;
    static DeviceRunPlan withJournal(DeviceRunPlan plan, RunJournalKeeper *journal)
    {
        plan.scripts.journal = journal;
        return plan;
    }
    std::unique_ptr<RunJournalKeeper> journal;
    std::unique_ptr<SSHConnection> connection;
    SshLink link;
    DeviceEvents events;
    DeviceRun run;
};

// A claimed folder from its configuration to its report and finish programs.
class BatchRunner::FolderRun {
public:
    FolderRun(const BatchRunner &runner, const QDir &folder, const QString &name, const JobRetry *retry,
              FolderOutcome &outcome, bool takingUp)
        : _runner(runner), _folder(folder), _name(name), _retry(retry), _outcome(outcome), _takingUp(takingUp),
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
    // The device's journal: a new one, or the earlier run's when one is
    // taken up. Nothing, after telling why, when that cannot be read.
    std::unique_ptr<RunJournalKeeper> journalOf(int i);

    const BatchRunner &_runner;
    QDir _folder;
    QString _name;
    const JobRetry *_retry;
    FolderOutcome &_outcome;
    bool _takingUp = false;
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
    std::unique_ptr<RunJournalKeeper> journal = journalOf(i);
    if (!journal)
        return false;
    if (journal->journal().phase == RunJournal::Phase::Done) {
        // Its run was over before the earlier runner ended: as it went.
        DeviceReport outcome = device_report_of(journal->journal());
        const QList<ScriptRecord> &scripts = _scripts_of[size_t(i)];
        const QString last = outcome.scripts.isEmpty() ? QStringLiteral("the run") : outcome.scripts.constLast().file;
        for (int j = outcome.scripts.size(); j < scripts.size(); ++j) {
            ScriptReport left;
            left.file = scripts.at(j).file;
            left.reason = QStringLiteral("left out: %1 did not run to its end").arg(last);
            outcome.scripts << left;
        }
        _outcomes[size_t(i)] = outcome;
        return false;
    }
    auto device = std::make_unique<Device>(_runner, _name, _hosts.at(i), connectionTo(_hosts.at(i)), std::move(plan),
                                           std::move(journal));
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

std::unique_ptr<RunJournalKeeper> BatchRunner::FolderRun::journalOf(int i)
{
    const QString host = _hosts.at(i);
    const QString path = device_journal_path(_folder, host);
    if (_takingUp && QFileInfo::exists(path)) {
        QString unread;
        std::optional<RunJournal> earlier = read_run_journal(path, &unread);
        if (earlier && (earlier->host != host || earlier->count != _scripts_of[size_t(i)].size()))
            unread = QStringLiteral("The run journal %1 is of another run: %2 with %3 scripts")
                         .arg(QDir::toNativeSeparators(path), earlier->host)
                         .arg(earlier->count);
        if (!unread.isEmpty() || !earlier) {
            // What ran there is not known: nothing is run again blindly.
            DeviceReport outcome;
            outcome.host = host;
            outcome.started = QDateTime::currentDateTimeUtc();
            outcome.error = unread;
            for (const ScriptRecord &record : _scripts_of[size_t(i)]) {
                ScriptReport script;
                script.file = record.file;
                script.reason = QStringLiteral("its run could not be taken up");
                outcome.scripts << script;
            }
            _outcomes[size_t(i)] = outcome;
            report(RunEvent(RunEvents::LoginFailed{unread}), host);
            return nullptr;
        }
        return std::make_unique<RunJournalKeeper>(path, std::move(*earlier));
    }
    RunJournal fresh;
    fresh.host = host;
    fresh.port = _port;
    fresh.user = _job.user;
    fresh.product = _name;
    fresh.local_folder = _folder.path();
    fresh.upload_dir = _job.upload_dir;
    fresh.download_dir = _job.download_dir;
    fresh.result_folder = _folder.filePath(QStringLiteral("tmp"));
    fresh.count = _scripts_of[size_t(i)].size();
    QDir().mkpath(folder_journal_dir(_folder));
    return std::make_unique<RunJournalKeeper>(path, std::move(fresh));
}

void BatchRunner::FolderRun::startPrograms(const QStringList &programs)
{
    _outcome.problems += launch_local_programs(_folder.path(), programs, _events);
}

void BatchRunner::FolderRun::run()
{
    QDateTime started = QDateTime::currentDateTimeUtc();
    QElapsedTimer clock;
    clock.start();
    const std::optional<FolderJournal> earlier = _takingUp ? read_folder_journal(_folder) : std::nullopt;
    FolderJournal journal{started, false, false, QString()};
    if (earlier)
        journal = *earlier;
    started = journal.started;
    write_folder_journal(_folder, journal);
    const QString jobName = QFileInfo(QDir::cleanPath(_folder.absolutePath())).fileName();
    QString noFolder;
    const QString reportFolder = _folder.filePath(QStringLiteral("report"));
    // A run taken up goes on in its own folder: a plain name of a real folder
    // there, as the journal gave it.
    const QFileInfo earlierFolder(QDir(reportFolder).filePath(journal.run_folder));
    if (!journal.run_folder.isEmpty() && journal.run_folder == QFileInfo(journal.run_folder).fileName()
        && !journal.run_folder.startsWith(QLatin1Char('.')) && earlierFolder.isDir() && !earlierFolder.isSymLink())
        _runFolder = earlierFolder.absoluteFilePath();
    else
        _runFolder = make_run_folder(reportFolder, started, jobName, &noFolder);
    if (_runFolder.isEmpty()) {
        report(BatchEvents::ReportNotWritten{noFolder});
        ++_outcome.problems;
    } else if (journal.run_folder != QFileInfo(_runFolder).fileName()) {
        journal.run_folder = QFileInfo(_runFolder).fileName();
        write_folder_journal(_folder, journal);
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
    // A run taken up follows first the scripts still running on their
    // devices, then the downloads under way, then the rest, so that no
    // running script waits for a device that has not started.
    std::vector<int> order(size_t(_hosts.size()));
    for (int i = 0; i < _hosts.size(); ++i)
        order[size_t(i)] = i;
    if (_takingUp) {
        std::vector<int> rank(order.size(), 2);
        for (int i = 0; i < _hosts.size(); ++i) {
            QString unread;
            const std::optional<RunJournal> device = read_run_journal(device_journal_path(_folder, _hosts.at(i)), &unread);
            if (device && device->scriptUnderWay())
                rank[size_t(i)] = 0;
            else if (device && device->phase == RunJournal::Phase::Downloads)
                rank[size_t(i)] = 1;
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank[size_t(a)] < rank[size_t(b)]; });
    }
    run_device_pipeline(
        _hosts.size(), limits, [this, &order](int k) { return logIn(order[size_t(k)]); },
        [&] {
            // Once for the run, also when it is taken up again.
            if (journal.programs_started)
                return;
            startPrograms(_job.start);
            journal.programs_started = true;
            write_folder_journal(_folder, journal);
        },
        [this, &order](int k) { serve(order[size_t(k)]); });
    for (const DeviceReport &device : _outcomes)
        _outcome.devices.append(device);
    // The report before the finish programs, so that they find it.
    if (journal.report_written)
        return; // all was done but marking the folder so
    const double seconds = earlier ? double(started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0
                                   : double(clock.elapsed()) / 1000.0;
    writeReport(started, seconds);
    startPrograms(_job.finish);
    journal.report_written = true;
    write_folder_journal(_folder, journal);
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
    const QString reportFolder = _folder.filePath(QStringLiteral("report"));
    if (_takingUp) {
        // The earlier runner may have ended while it wrote this report, which
        // has the same name: it is written again, not beside it.
        const QString stem = QDir(reportFolder).filePath(run_report_stem(jobReport));
        for (const char *ending : {".html", ".json", ".xml"})
            QFile::remove(stem + QLatin1String(ending));
    }
    QString notWritten;
    const std::optional<ReportPaths> written = write_run_report(jobReport, reportFolder, &notWritten);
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

void BatchRunner::stopScripts()
{
    std::lock_guard<std::mutex> hold(_live_lock);
    _stopping.store(true);
    for (SSHConnection *connection : _live)
        connection->requestStop();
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

namespace {

// A folder this runner could not claim: whose it is, or why not.
FolderOutcome unclaimed(const QString &name, const Claim &claim)
{
    FolderOutcome outcome;
    outcome.folder = name;
    outcome.claim = claim.result == Claim::Result::TakenByAnother ? FolderOutcome::Claim::ByAnother
                                                                   : FolderOutcome::Claim::Failed;
    outcome.claim_problem = claim.reason;
    return outcome;
}

} // namespace

FolderOutcome BatchRunner::run(const QString &folderPath, const QString &name, const JobRetry *retry)
{
    const QDir folder(QDir(folderPath).absolutePath());
    const Claim claim = claim_job_folder(folder);
    if (claim.result != Claim::Result::Claimed)
        return unclaimed(name, claim);
    // Journals an earlier run left behind are not this run's.
    remove_folder_journals(folder);
    return runClaimed(folder, name, retry, claim.path, false);
}

FolderOutcome BatchRunner::takeUp(const QString &folderPath, const QString &name, const QString &claimFile)
{
    const QDir folder(QDir(folderPath).absolutePath());
    const Claim claim = claim_left_claim(folder, claimFile);
    if (claim.result != Claim::Result::Claimed)
        return unclaimed(name, claim);
    return runClaimed(folder, name, nullptr, claim.path, true);
}

FolderOutcome BatchRunner::runClaimed(const QDir &folder, const QString &name, const JobRetry *retry,
                                      const QString &claim, bool takingUp)
{
    FolderOutcome outcome;
    outcome.folder = name;
    {
        const ClaimKeeper keeper(claim);
        FolderRun run(*this, folder, name, retry, outcome, takingUp);
        // A folder that cannot be run is still marked done, or every scan
        // would try it again.
        if (run.load(claim))
            run.run();
        else
            outcome.config_refused = true;
    }
    // Marked done.
    const QString notRenamed = mark_claim_done(folder, claim);
    if (!notRenamed.isEmpty()) {
        report(BatchEvent{name, QString(), BatchEvents::NotRenamed{notRenamed}});
        ++outcome.problems;
    }
    remove_folder_journals(folder);
    report(BatchEvent{name, QString(),
                      BatchEvents::FolderDone{outcome.devices.size(), outcome.devicesThatRanEveryScript(),
                                              outcome.devicesThatPassedEveryScript(), outcome.succeeded()}});
    return outcome;
}
