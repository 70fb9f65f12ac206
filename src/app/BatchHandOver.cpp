#include "BatchHandOver.h"

#include "VisibleText.h"
#include "batch/FolderJournal.h"
#include "platform/Console.h"
#include "report/ReportFiles.h"
#include "run/RunJournal.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace {

constexpr auto kLook = std::chrono::milliseconds(50);
constexpr auto kSecondInterrupt = std::chrono::seconds(1);

QString pick(bool english, const QString &en, const QString &zh)
{
    return english ? en : zh;
}

} // namespace

QStringList hand_over_folder(const QString &folderPath, bool english, Language language)
{
    const QDir folder(QDir(folderPath).absolutePath());
    const QString name = visible_text(folderPath);
    QStringList lines;
    const std::optional<FolderJournal> started = read_folder_journal(folder);
    if (!started) {
        lines << pick(english, QStringLiteral("%1: stopped before any script started"),
                      QStringLiteral("%1: 在任何脚本启动前已停止"))
                     .arg(name);
        return lines;
    }
    RunReport report;
    report.name = QFileInfo(QDir::cleanPath(folder.absolutePath())).fileName();
    report.language = language;
    report.started = started->started;
    report.seconds = double(started->started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    QStringList underWay;
    const QStringList journals =
        QDir(folder_journal_dir(folder)).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &file : journals) {
        QString unread;
        const std::optional<RunJournal> journal =
            read_run_journal(QDir(folder_journal_dir(folder)).filePath(file), &unread);
        if (!journal || journal->host.isEmpty())
            continue; // the folder's own, or one the next runner tells of
        DeviceReport device = device_report_of(*journal);
        if (journal->phase == RunJournal::Phase::Done)
            ; // its run is over
        else if (journal->scriptUnderWay()) {
            ScriptReport running;
            running.file = journal->current_file;
            running.started = journal->current_started;
            running.reason = QStringLiteral("still running on the device when diag-batch was stopped; "
                                            "the next runner takes it up");
            device.scripts << running;
            underWay << QStringLiteral("%1 %2 (%3/%4)")
                            .arg(visible_text(journal->host), visible_text(journal->current_file))
                            .arg(journal->current)
                            .arg(journal->count);
        }
        device.seconds = double(device.started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
        report.devices << device;
    }
    lines << (underWay.isEmpty()
                  ? pick(english, QStringLiteral("%1: stopped; no script is under way; the next runner goes on with the run"),
                         QStringLiteral("%1: 已停止; 没有正在运行的脚本; 下一个运行程序将继续此运行"))
                        .arg(name)
                  : pick(english,
                         QStringLiteral("%1: stopped; still running on the devices, for the next runner to take up: %2"),
                         QStringLiteral("%1: 已停止; 仍在设备上运行, 由下一个运行程序接续: %2"))
                        .arg(name, underWay.join(QStringLiteral(", "))));
    const QString reportFolder = folder.filePath(QStringLiteral("report"));
    const QString stem = QDir(reportFolder).filePath(run_report_stem(report));
    for (const char *ending : {".html", ".json", ".xml"})
        QFile::remove(stem + QLatin1String(ending));
    QString notWritten;
    if (const std::optional<ReportPaths> written = write_run_report(report, reportFolder, &notWritten))
        lines << pick(english, QStringLiteral("%1: report written: %2.html, .json, .xml"),
                      QStringLiteral("%1: 报告已写入: %2.html, .json, .xml"))
                     .arg(name, visible_text(QDir::toNativeSeparators(written->json.chopped(int(qstrlen(".json"))))));
    else
        lines << pick(english, QStringLiteral("%1: report not written: %2"), QStringLiteral("%1: 报告未写入: %2"))
                     .arg(name, visible_text(notWritten));
    return lines;
}

StopWatcher::StopWatcher(bool stopScripts, std::function<void()> stopTheScripts, std::function<void()> handOver)
    : _stop_scripts(stopScripts), _stop_the_scripts(std::move(stopTheScripts)), _hand_over(std::move(handOver))
{
    _thread = std::thread([this] { watch(); });
}

StopWatcher::~StopWatcher()
{
    {
        std::lock_guard<std::mutex> hold(_lock);
        _ending = true;
    }
    _thread.join();
}

void StopWatcher::watch()
{
    const auto ending = [this] {
        std::lock_guard<std::mutex> hold(_lock);
        return _ending;
    };
    while (!stop_requested()) {
        if (ending())
            return;
        std::this_thread::sleep_for(kLook);
    }
    bool scriptsStopped = false;
    if (_stop_scripts) {
        _stop_the_scripts();
        scriptsStopped = true;
    } else if (stop_was_interrupt()) {
        // A person at the console may press Ctrl+C again to have the
        // scripts ended too.
        const auto until = std::chrono::steady_clock::now() + kSecondInterrupt;
        while (std::chrono::steady_clock::now() < until && stop_requests() < 2)
            std::this_thread::sleep_for(kLook);
        if (stop_requests() >= 2) {
            _stop_the_scripts();
            scriptsStopped = true;
        }
    }
    if (!scriptsStopped) {
        _hand_over();
        return;
    }
    // The run ends as after Stop; one more request hands over what is left.
    const int seen = stop_requests();
    while (stop_requests() == seen) {
        if (ending())
            return;
        std::this_thread::sleep_for(kLook);
    }
    _hand_over();
}
