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

#include <QCommandLineParser>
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

constexpr int kMostParallel = 64;
constexpr int kMostLogins = 256;
constexpr int kMostConnectSeconds = 3600;
constexpr int kMostScriptSeconds = 7 * 24 * 3600;
// A claim whose runner is gone is told again this often while the scan goes
// on: a line every second would bury the lines of the folders that run.
constexpr auto kClaimReportInterval = std::chrono::seconds(60);

QString usage_error(const QString &english, const QString &chinese)
{
    return english + QLatin1Char('\n') + chinese;
}

// A whole number from 1 to `most`, or nothing.
std::optional<int> positive_number(const QString &text, int most)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 1 || value > most)
        return std::nullopt;
    return value;
}

// Reads `arguments` into `line`; false, with the usage error in line.error,
// when they are wrong. An unknown option is named as the last argument, which
// it is when the arguments before it are right. `complete`: no argument
// follows, so an option still waiting for its value has none.
bool read_arguments(const QStringList &arguments, bool complete, BatchCommandLine &line)
{
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption verify(QStringLiteral("verify"), QString(), QStringLiteral("REPORT"));
    const QCommandLineOption once(QStringLiteral("once"));
    const QCommandLineOption parallel(QStringLiteral("parallel"), QString(), QStringLiteral("N"));
    const QCommandLineOption logins(QStringLiteral("logins"), QString(), QStringLiteral("N"));
    const QCommandLineOption connectTimeout(QStringLiteral("connect-timeout"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption scriptTimeout(QStringLiteral("script-timeout"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption knownHosts(QStringLiteral("known-hosts"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption retryFailed(QStringLiteral("retry-failed"), QString(), QStringLiteral("REPORT"));
    const QCommandLineOption stopScripts(QStringLiteral("stop-scripts"));
    QCommandLineParser parser;
    parser.addOptions({help, version, verify, once, parallel, logins, connectTimeout, scriptTimeout, knownHosts, retryFailed,
                       stopScripts});
    // Its verdict is not used: it refuses a value given to a switch, and
    // --once=yes has always been --once.
    parser.parse(QStringList{QStringLiteral("diag-batch")} + arguments);

    // The parser takes --h, -hh and -h=... for -h too; the program never did.
    // Every "h" it found must be an argument -h that is neither a folder nor
    // an option's value.
    int dashH = arguments.count(QStringLiteral("-h")) - parser.positionalArguments().count(QStringLiteral("-h"));
    for (const QCommandLineOption *option : {&parallel, &logins, &connectTimeout, &scriptTimeout, &knownHosts, &retryFailed, &verify})
        dashH -= parser.values(*option).count(QStringLiteral("-h"));
    if (!parser.unknownOptionNames().isEmpty() || parser.optionNames().count(QStringLiteral("h")) != dashH) {
        QString option = arguments.last();
        if (option.startsWith(QLatin1String("--")))
            option = option.section(QLatin1Char('='), 0, 0);
        option = visible_text(option);
        line.error = usage_error(QStringLiteral("Unknown option %1").arg(option),
                                 QStringLiteral("未知选项 %1").arg(option));
        return false;
    }
    // Every value is checked, also one that a later one replaces, which is
    // the one taken.
    const auto fits = [&parser, complete](const QCommandLineOption &option, const auto &good) {
        const QStringList given = parser.values(option);
        const bool lacksOne = complete && given.size() < parser.optionNames().count(option.names().constFirst());
        return !lacksOne && std::all_of(given.cbegin(), given.cend(), good);
    };
    if (!fits(parallel, [](const QString &value) { return positive_number(value, kMostParallel).has_value(); })) {
        line.error = usage_error(QStringLiteral("--parallel needs a whole number of devices from 1 to 64"),
                                 QStringLiteral("--parallel 需要1到64之间的设备数"));
        return false;
    }
    if (!fits(logins, [](const QString &value) { return positive_number(value, kMostLogins).has_value(); })) {
        line.error = usage_error(QStringLiteral("--logins needs a whole number of logins from 1 to 256"),
                                 QStringLiteral("--logins 需要1到256之间的登录数"));
        return false;
    }
    if (!fits(connectTimeout,
              [](const QString &value) { return positive_number(value, kMostConnectSeconds).has_value(); })) {
        line.error = usage_error(QStringLiteral("--connect-timeout needs a whole number of seconds from 1 to 3600"),
                                 QStringLiteral("--connect-timeout 需要1到3600之间的整数秒数"));
        return false;
    }
    if (!fits(scriptTimeout,
              [](const QString &value) { return positive_number(value, kMostScriptSeconds).has_value(); })) {
        line.error = usage_error(QStringLiteral("--script-timeout needs a whole number of seconds, at least 1"),
                                 QStringLiteral("--script-timeout 需要至少为1的整数秒数"));
        return false;
    }
    if (!fits(knownHosts, [](const QString &value) { return !value.isEmpty(); })) {
        line.error = usage_error(QStringLiteral("--known-hosts needs a file"),
                                 QStringLiteral("--known-hosts 需要一个文件"));
        return false;
    }
    if (!fits(retryFailed, [](const QString &value) { return !value.isEmpty(); })) {
        line.error = usage_error(QStringLiteral("--retry-failed needs a report file (report/<name>.json)"),
                                 QStringLiteral("--retry-failed 需要一个报告文件 (report/<名称>.json)"));
        return false;
    }
    if (!fits(verify, [](const QString &value) { return !value.isEmpty(); })
        || parser.values(verify).size() > 1) {
        line.error = usage_error(QStringLiteral("--verify needs one report file (report/<name>.json)"),
                                 QStringLiteral("--verify 需要一个报告文件 (report/<名称>.json)"));
        return false;
    }
    // A second report would be a second job folder, or the same one twice.
    if (parser.values(retryFailed).size() > 1) {
        line.error = usage_error(QStringLiteral("--retry-failed takes one report"),
                                 QStringLiteral("--retry-failed 只能指定一个报告"));
        return false;
    }

    line.help = parser.isSet(help);
    line.version = parser.isSet(version);
    line.verify_report = parser.value(verify);
    line.once = parser.isSet(once);
    line.stop_scripts = parser.isSet(stopScripts);
    line.folders = parser.positionalArguments();
    line.options.parallel = positive_number(parser.value(parallel), kMostParallel).value_or(line.options.parallel);
    line.options.logins = positive_number(parser.value(logins), kMostLogins).value_or(line.options.logins);
    line.options.connect_timeout_s =
        positive_number(parser.value(connectTimeout), kMostConnectSeconds).value_or(line.options.connect_timeout_s);
    line.options.script_timeout_s =
        positive_number(parser.value(scriptTimeout), kMostScriptSeconds).value_or(line.options.script_timeout_s);
    if (parser.isSet(knownHosts))
        line.options.known_hosts_file = parser.value(knownHosts);
    line.retry_report = parser.value(retryFailed);
    return true;
}

} // namespace

BatchCommandLine parse_batch_command_line(const QStringList &arguments)
{
    BatchCommandLine line;
    if (read_arguments(arguments, true, line)) {
        if (line.help || line.version || !line.verify_report.isEmpty())
            return line;
        if (!line.retry_report.isEmpty()) {
            // A retry is one run of the job folder its report belongs to.
            line.once = true;
            if (line.folders.size() > 1)
                line.error = usage_error(
                    QStringLiteral("--retry-failed runs again one job folder: name at most one"),
                    QStringLiteral("--retry-failed 只重新运行一个任务文件夹: 最多指定一个"));
        } else if (!line.folders.isEmpty() && !line.once) {
            line.error = usage_error(QStringLiteral("Folders can be named only with --once"),
                                     QStringLiteral("只有使用 --once 时才能指定文件夹"));
        }
        return line;
    }
    // The parser tells what is wrong, not where, and the message has always
    // named the first wrong argument: the last one of the shortest start of
    // the command line that is wrong already.
    for (int count = 1; count <= arguments.size(); ++count) {
        BatchCommandLine start;
        if (!read_arguments(arguments.mid(0, count), count == arguments.size(), start)) {
            line.error = start.error;
            break;
        }
    }
    return line;
}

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
