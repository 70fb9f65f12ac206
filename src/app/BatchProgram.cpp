#include "BatchProgram.h"

#include "BatchConsole.h"
#include "BatchRecap.h"
#include "BatchHandOver.h"
#include "BatchReport.h"
#include "BatchSpread.h"
#include "BatchRetryLines.h"
#include "BatchTakeUpLines.h"
#include "VisibleText.h"
#include "deployment/DeploymentSettings.h"
#include "deployment/LanguageChoice.h"
#include "platform/Console.h"
#include "batch/FolderJournal.h"
#include "batch/JobClaim.h"
#include "batch/JobRetry.h"
#include "report/ReportJson.h"
#include "report/ReportVerify.h"
#include "version/ProgramVersion.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kScanInterval = std::chrono::seconds(1);
// How long a config.json must have stayed the same before it is taken: longer
// than a copy over a slow share pauses, short against a run of hours.
constexpr auto kSettleQuiet = std::chrono::seconds(5);
// --once has no next scan, so it waits for a config.json still being copied
// in: looking this often, for a copy that goes on for up to 10 s.
constexpr auto kOnceLookInterval = std::chrono::milliseconds(500);
constexpr auto kOnceSettleBound = std::chrono::seconds(10) + kSettleQuiet;
// How often the wait between scans looks for a stop request.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

const QStringList kProductFolders{QStringLiteral("Server"), QStringLiteral("Net Security")};

// A claim whose runner is gone is told again this often while the scan goes
// on: a line every second would bury the lines of the folders that run.
constexpr auto kClaimReportInterval = std::chrono::seconds(60);

} // namespace

QStringList subfolders(const QDir &current)
{
    QStringList found = current.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &product : kProductFolders)
        found.removeAll(product);
    return found;
}

QStringList job_folders(const QDir &current)
{
    QStringList found;
    const QStringList entries = current.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (kProductFolders.contains(entry))
            continue;
        if (QFileInfo::exists(current.filePath(entry + QStringLiteral("/config.json"))))
            found << entry;
    }
    return found;
}

BatchProgram::BatchProgram(BatchCommandLine commandLine)
    : _commandLine(std::move(commandLine)), _settling(kSettleQuiet)
{
    _english = language_choice_is_english(saved_language_choice(QDir::current().filePath(QStringLiteral("language"))));
}

BatchProgram::~BatchProgram() = default;

void BatchProgram::setConnectionSetup(std::function<void(ConnectionSettings &)> setup)
{
    _setup = std::move(setup);
}

int BatchProgram::run()
{
    if (!_commandLine.error.isEmpty()) {
        const QStringList both = _commandLine.error.split(QLatin1Char('\n'));
        write_stdout((_english ? both.first() : both.last()) + QLatin1Char('\n')
                     + (_english ? QStringLiteral("See diag-batch --help.\n") : QStringLiteral("请参阅 diag-batch --help。\n")));
        return 2;
    }
    if (_commandLine.help) {
        write_stdout(batch_help_text(_english));
        return 0;
    }
    if (!_commandLine.verify_report.isEmpty()) {
        const ReportCheck check = verify_run_report(_commandLine.verify_report);
        write_stdout(report_check_text(check, _english ? Language::English : Language::Chinese, visible_text));
        return check.allMatch() ? 0 : 1;
    }
    if (_commandLine.version) {
        write_stdout(QStringLiteral("diag-batch %1\n").arg(QLatin1String(kProgramVersion)));
        return 0;
    }
    DeploymentSettingsError settingsError;
    const QString settingsPath = QDir::current().filePath(deployment_settings_file_name());
    const std::optional<int> reconnect = DeploymentSettings::reconnect_seconds_in(settingsPath, &settingsError);
    const std::optional<int> maxDownload =
        reconnect ? DeploymentSettings::max_download_mib_in(settingsPath, &settingsError) : std::nullopt;
    if (!maxDownload) {
        // The message's first line break parts its heading from the file and the fault.
        const QString message = settingsError.message(_english ? Language::English : Language::Chinese);
        write_stdout(message.section(QLatin1Char('\n'), 0, 0) + QStringLiteral(": ")
                     + visible_text(message.section(QLatin1Char('\n'), 1)) + QLatin1Char('\n'));
        return 1;
    }
    _commandLine.options.deployment.reconnect_seconds = *reconnect;
    _commandLine.options.deployment.max_download_mib = *maxDownload;
    _commandLine.options.report_language = _english ? Language::English : Language::Chinese;
    _console = std::make_unique<BatchConsole>(_english, stdout_is_terminal());
    // A stop request, in every mode, hands the folder under way over at once.
    install_stop_request_handlers();
    const StopWatcher watcher(_commandLine.stop_scripts, [this] { stopTheScripts(); }, [this] { handOver(); });
    if (!_commandLine.retry_report.isEmpty()) {
        const int status = runAgain();
        _console.reset();
        return status;
    }
    if (_commandLine.once && !_commandLine.folders.isEmpty()) {
        for (const QString &folder : _commandLine.folders) {
            if (stop_requested())
                break;
            if (takeUpLeftRun(folder) || heldByClaim(folder, true))
                continue;
            if (!QFileInfo(QDir(folder).filePath(QStringLiteral("config.json"))).exists()) {
                _console->print((_english ? QStringLiteral("%1: no config.json here; skipped\n")
                                          : QStringLiteral("%1: 此处没有 config.json; 已跳过\n"))
                                    .arg(visible_text(folder)));
                _anything_failed = true;
                continue;
            }
            runSettledFolder(folder, true);
        }
    } else if (_commandLine.once) {
        const QStringList jobs = job_folders(QDir::current());
        for (const QString &folder : subfolders(QDir::current())) {
            if (stop_requested())
                break;
            if (!takeUpLeftRun(folder) && !heldByClaim(folder, false) && jobs.contains(folder))
                runSettledFolder(folder, false);
        }
    } else {
        daemon();
    }
    _console.reset();
    return _anything_failed ? 1 : 0;
}

int BatchProgram::runAgain()
{
    const QString reportPath = _commandLine.retry_report;
    QString unreadable;
    std::optional<RunReport> earlier = read_run_report(reportPath, &unreadable);
    if (!earlier) {
        _console->print(batch_retry_unreadable_line(unreadable, _english) + QLatin1Char('\n'));
        return 2;
    }
    // A report lies in <job>/report/, where the run wrote it.
    QString folder = _commandLine.folders.value(0);
    if (folder.isEmpty()) {
        const QFileInfo report(reportPath);
        if (report.absoluteDir().dirName() != QLatin1String("report")) {
            _console->print(batch_retry_no_folder_line(reportPath, _english) + QLatin1Char('\n'));
            return 2;
        }
        folder = QDir::cleanPath(report.path() + QStringLiteral("/.."));
    }
    _retry = std::make_unique<JobRetry>(std::move(*earlier), reportPath);
    if (_retry->nothingToDo()) {
        _console->print(batch_retry_nothing_line(reportPath, _english) + QLatin1Char('\n'));
        return 0;
    }
    if (heldByClaim(folder, true))
        return 1;
    const QString configPath = QDir(folder).filePath(QStringLiteral("config.json"));
    if (!QFileInfo(configPath).isFile()) {
        _console->print(batch_retry_no_config_line(folder, _english) + QLatin1Char('\n'));
        return 2;
    }
    // One that cannot be read is told of as any job folder's, by the run.
    if (const std::optional<Config> config = Config::load(configPath)) {
        const RetryMisfit misfit = retry_misfit(*_retry, *config);
        if (misfit.kind != RetryMisfit::Kind::None) {
            _console->print(batch_retry_misfit_line(folder, misfit, _english) + QLatin1Char('\n'));
            return 2;
        }
    }
    runSettledFolder(folder, true);
    return _anything_failed ? 1 : 0;
}

void BatchProgram::daemon()
{
    const QString here = visible_text(QDir::toNativeSeparators(QDir::currentPath()));
    _console->print(_english ? QStringLiteral("Watching %1 for job folders; Ctrl+C stops.\n").arg(here)
                             : QStringLiteral("正在监视 %1 中的任务文件夹; 按 Ctrl+C 停止。\n").arg(here));
    create_timer();
    bool stopAnnounced = false;
    for (;;) {
        std::optional<Clock::time_point> due;
        {
            std::lock_guard<std::mutex> hold(_lock);
            due = timer;
        }
        if (!due)
            break;
        if (stop_requested()) {
            if (!stopAnnounced) {
                _console->print(_english ? QStringLiteral("Stopping.\n") : QStringLiteral("正在停止。\n"));
                stopAnnounced = true;
            }
            close();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now >= *due) {
            time_handle();
            continue;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(*due - now, kStopPoll));
    }
}

void BatchProgram::create_timer()
{
    std::lock_guard<std::mutex> hold(_lock);
    if (!timer)
        timer = Clock::now() + kScanInterval;
}

void BatchProgram::time_handle()
{
    // A config.json still changing is left for a later scan.
    const QStringList jobs = job_folders(QDir::current());
    for (const QString &folder : subfolders(QDir::current())) {
        if (stop_requested())
            break;
        if (takeUpLeftRun(folder) || heldByClaim(folder, false) || !jobs.contains(folder))
            continue;
        if (!_not_renamed.contains(folder) && _settling.settled(folder))
            runFolder(folder, folder, false);
    }
    std::lock_guard<std::mutex> hold(_lock);
    if (timer)
        timer = Clock::now() + kScanInterval;
}

void BatchProgram::close()
{
    std::lock_guard<std::mutex> hold(_lock);
    timer.reset();
}

void BatchProgram::runSettledFolder(const QString &folder, bool named)
{
    const Clock::time_point bound = Clock::now() + kOnceSettleBound;
    while (!_settling.settled(folder)) {
        if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("config.json")))) {
            // Another runner claimed it meanwhile, and tells of it.
            _settling.forget(folder);
            if (named) {
                _console->print(batch_taken_line(folder, _english) + QLatin1Char('\n'));
                _anything_failed = true;
            }
            return;
        }
        if (Clock::now() >= bound) {
            _console->print((_english ? QStringLiteral("%1: config.json is still changing; skipped\n")
                                      : QStringLiteral("%1: config.json 仍在变化; 已跳过\n"))
                                .arg(visible_text(folder)));
            _anything_failed = true;
            return;
        }
        std::this_thread::sleep_for(kOnceLookInterval);
    }
    runFolder(folder, folder, named);
}

void BatchProgram::stopTheScripts()
{
    std::lock_guard<std::mutex> hold(_under_way_lock);
    _scripts_stopped = true;
    if (_runner)
        _runner->stopScripts();
}

void BatchProgram::handOver()
{
    // Held to the end: no folder starts meanwhile.
    std::lock_guard<std::mutex> hold(_under_way_lock);
    if (_under_way.isEmpty() && !_commandLine.once)
        return; // the scan stops by itself
    if (!_under_way.isEmpty() && _console) {
        const QDir folder(_under_way);
        if (!has_folder_journal(folder)) {
            // Claimed, and nothing started: the folder goes back as it was.
            for (const ClaimSeen &claim : claims_in(folder, QDateTime::currentDateTimeUtc())) {
                if (claim.name.pid == QCoreApplication::applicationPid()
                    && claim.name.machine.compare(this_machine(), Qt::CaseInsensitive) == 0)
                    QFile(folder.filePath(claim.file)).rename(folder.filePath(QStringLiteral("config.json")));
            }
        }
        for (const QString &line :
             hand_over_folder(_under_way, _english, _english ? Language::English : Language::Chinese))
            _console->print(line + QLatin1Char('\n'));
    }
    // At once: the workers are in the middle of their scripts, which go on
    // on the devices; nothing here waits for them.
    std::_Exit(kHandedOverStatus);
}

bool BatchProgram::takeUpLeftRun(const QString &folder)
{
    const QList<ClaimSeen> claims = claims_in(QDir(folder), QDateTime::currentDateTimeUtc());
    for (const ClaimSeen &claim : claims) {
        if (claim.state != ClaimSeen::State::ProcessEnded || !has_folder_journal(QDir(folder)))
            continue;
        _console->print(batch_take_up_line(folder, claim, _english) + QLatin1Char('\n'));
        runFolder(folder, folder, true, claim.file);
        return true;
    }
    return false;
}

void BatchProgram::runFolder(const QString &path, const QString &name, bool named, const QString &leftClaim)
{
    _settling.forget(name);
    BatchConsole *console = _console.get();
    bool notRenamed = false;
    QString reportJson;
    BatchRunner runner(_commandLine.options, [console, &notRenamed, &reportJson](const BatchEvent &event) {
        if (event.as<BatchEvents::NotRenamed>())
            notRenamed = true;
        if (const auto *written = event.as<BatchEvents::ReportWritten>())
            reportJson = written->path + QStringLiteral(".json");
        console->event(event);
    });
    QElapsedTimer clock;
    clock.start();
    if (_setup)
        runner.setConnectionSetup(_setup);
    {
        std::lock_guard<std::mutex> hold(_under_way_lock);
        if (stop_requested() && !_scripts_stopped)
            return;
        _under_way = path;
        _runner = &runner;
        if (_scripts_stopped)
            runner.stopScripts();
    }
    const auto over = qScopeGuard([this] {
        std::lock_guard<std::mutex> hold(_under_way_lock);
        _under_way.clear();
        _runner = nullptr;
    });
    const FolderOutcome outcome =
        leftClaim.isEmpty() ? runner.run(path, name, _retry.get()) : runner.takeUp(path, name, leftClaim);
    if (outcome.claim == FolderOutcome::Claim::ByAnother) {
        // Another runner was quicker: it runs the folder, and tells of it.
        if (named) {
            _console->print(batch_taken_line(name, _english) + QLatin1Char('\n'));
            _anything_failed = true;
        }
        return;
    }
    if (outcome.claim == FolderOutcome::Claim::Failed) {
        _anything_failed = true;
        // Told again only when the reason changes: the scan tries every second.
        QString &told = _claim_failures[name];
        if (_commandLine.once || told != outcome.claim_problem)
            _console->print(batch_claim_failed_line(name, outcome.claim_problem, _english) + QLatin1Char('\n'));
        told = outcome.claim_problem;
        return;
    }
    _claim_failures.erase(name);
    if (!outcome.devices.isEmpty()) {
        _console->print(batch_folder_table(outcome, _english) + batch_spread_lines(outcome, _english));
        _console->print(batch_recap(outcome, double(clock.elapsed()) / 1000.0, reportJson, _english));
    }
    // The last word on the folder: its report and the digest to quote with it.
    if (!outcome.report_json.isEmpty())
        _console->print((_english ? QStringLiteral("%1: report %2: SHA-256 %3\n") : QStringLiteral("%1: 报告 %2: SHA-256 %3\n"))
                            .arg(visible_text(name), visible_text(QDir::toNativeSeparators(outcome.report_json)), outcome.report_sha256));
    if (!outcome.succeeded())
        _anything_failed = true;
    if (notRenamed)
        _not_renamed.insert(name);
}

bool BatchProgram::heldByClaim(const QString &folder, bool named)
{
    const QList<ClaimSeen> claims = claims_in(QDir(folder), QDateTime::currentDateTimeUtc());
    const Clock::time_point now = Clock::now();
    for (const ClaimSeen &claim : claims) {
        // A runner at work tells of its folder itself.
        if (claim.state == ClaimSeen::State::Live && !named)
            continue;
        _anything_failed = true;
        const QString key = QDir(folder).filePath(claim.file);
        const auto told = _claims_told.find(key);
        if (!_commandLine.once && told != _claims_told.end() && now - told->second < kClaimReportInterval)
            continue;
        _claims_told[key] = now;
        _console->print(batch_claim_line(folder, claim, _english) + QLatin1Char('\n'));
    }
    return !claims.isEmpty();
}
