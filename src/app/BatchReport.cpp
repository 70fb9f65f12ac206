#include "BatchReport.h"

#include "BatchRecap.h"
#include "VisibleText.h"
#include "report/Verdict.h"
#include "report/VerdictWords.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

#include <algorithm>

namespace {

QString pick(bool english, const QString &en, const QString &zh)
{
    return english ? en : zh;
}

// The lines know their language as English or not; the core's texts take it as a Language.
Language languageOf(bool english)
{
    return english ? Language::English : Language::Chinese;
}

QString seconds_text(double seconds, bool english)
{
    const QString number = QString::number(seconds, 'f', 1);
    return english ? QStringLiteral("%1 s").arg(number) : QStringLiteral("%1 秒").arg(number);
}

bool is_wide(uint code)
{
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF && code != 0x303F)
        || (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF)
        || (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60)
        || (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
}

QString padded(const QString &text, int width, bool right)
{
    const QString fill(std::max(0, width - terminal_width(text)), QLatin1Char(' '));
    return right ? fill + text : text + fill;
}

} // namespace

int terminal_width(const QString &text)
{
    int width = 0;
    for (const uint code : text.toUcs4())
        width += is_wide(code) ? 2 : 1;
    return width;
}

namespace {

// The lines of one event; each text in it comes from a device, a file or a
// folder's name, and is shown as visible_text has it.
class EventLines {
public:
    EventLines(const BatchEvent &event, bool english)
        : _english(english),
          _at(event.host.isEmpty() ? QStringLiteral("%1: ").arg(visible_text(event.folder))
                                   : QStringLiteral("%1 %2: ").arg(visible_text(event.folder), visible_text(event.host))),
          _host(visible_text(event.host))
    {
    }

    QStringList operator()(const BatchEvents::FolderStarted &e) const
    {
        if (!e.retrying.isEmpty())
            return line(QStringLiteral("devices to run again from %1: %2"), QStringLiteral("从 %1 重新运行的设备: %2 台"),
                        {visible_text(QDir::toNativeSeparators(e.retrying)), QString::number(e.devices)});
        return line(QStringLiteral("devices in ip_table: %1"), QStringLiteral("ip_table 中的设备: %1 台"),
                    {QString::number(e.devices)});
    }
    QStringList operator()(const BatchEvents::ListedAgain &e) const
    {
        return line(QStringLiteral("listed %1 times in ip_table; run once"),
                    QStringLiteral("在 ip_table 中列出 %1 次; 只运行一次"), {QString::number(e.times)});
    }
    QStringList operator()(const BatchEvents::ConfigRefused &e) const
    {
        // The message's first line break parts its heading from the file and the fault.
        const QString message = e.config.message(languageOf(_english));
        return {_at + message.section(QLatin1Char('\n'), 0, 0) + QStringLiteral("; ")
                + visible_text(message.section(QLatin1Char('\n'), 1))
                + pick(_english, QStringLiteral("; skipped"), QStringLiteral("; 已跳过"))};
    }
    QStringList operator()(const BatchEvents::NoDevices &) const
    {
        return line(QStringLiteral("ip_table lists no devices; skipped"), QStringLiteral("ip_table 中没有设备; 已跳过"));
    }
    QStringList operator()(const BatchEvents::BadPort &e) const
    {
        return line(QStringLiteral("login/port \"%1\" is not a port from 1 to 65535; skipped"),
                    QStringLiteral("login/port \"%1\" 不是1到65535之间的端口; 已跳过"), {visible_text(e.port)});
    }
    // Only the status line counts these.
    QStringList operator()(const BatchEvents::DeviceStarted &) const { return {}; }
    QStringList operator()(const BatchEvents::DeviceFinished &) const { return {}; }
    QStringList operator()(const BatchEvents::NotRenamed &e) const
    {
        return line(QStringLiteral("config.json could not be renamed, so the folder is not run again "
                                   "until this program restarts: %1"),
                    QStringLiteral("config.json 无法重命名, 本程序重新启动前不再运行此文件夹: %1"),
                    {visible_text(e.reason)});
    }
    QStringList operator()(const BatchEvents::ReportWritten &e) const
    {
        return line(QStringLiteral("report written: %1.html, .json, .xml"), QStringLiteral("报告已写入: %1.html, .json, .xml"),
                    {visible_text(e.path)});
    }
    QStringList operator()(const BatchEvents::ReportNotWritten &e) const
    {
        return line(QStringLiteral("the report could not be written: %1"), QStringLiteral("报告无法写入: %1"),
                    {visible_text(e.reason)});
    }
    QStringList operator()(const BatchEvents::FolderDone &e) const
    {
        const QString ran = pick(_english, QStringLiteral("done, %1 of %2 devices ran every script"),
                                 QStringLiteral("完成, %2 台设备中 %1 台运行了全部脚本"))
                                .arg(e.devices_ok)
                                .arg(e.devices);
        // Told apart only when a script that ran did not pass.
        if (e.devices_passed == e.devices_ok)
            return {_at + ran};
        return {_at + ran
                + pick(_english, QStringLiteral(", %1 passed every script"), QStringLiteral(", %1 台全部通过"))
                      .arg(e.devices_passed)};
    }
    QStringList operator()(const RunEvent &e) const
    {
        return std::visit([this](const auto &run) { return device(run); }, e);
    }

private:
    QStringList device(const RunEvents::LoggedIn &) const
    {
        return line(QStringLiteral("login ok"), QStringLiteral("登录成功"));
    }
    QStringList device(const RunEvents::LoginFailed &e) const
    {
        return line(QStringLiteral("login failed: %1"), QStringLiteral("登录失败: %1"), {visible_text(e.reason)});
    }
    QStringList device(const RunEvents::LocalProgram &e) const
    {
        if (e.started)
            return line(QStringLiteral("local program %1 started"), QStringLiteral("已启动本地程序 %1"),
                        {visible_text(e.name)});
        return line(QStringLiteral("local program %1 could not be started"), QStringLiteral("本地程序 %1 无法启动"),
                    {visible_text(e.name)});
    }
    QStringList device(const RunEvents::Reconnecting &e) const
    {
        if (e.attempt == 0)
            return line(QStringLiteral("connection back"), QStringLiteral("连接已恢复"));
        return line(QStringLiteral("connection lost; reconnecting (%1)"), QStringLiteral("连接已断开; 正在重新连接 (%1)"),
                    {QString::number(e.attempt)});
    }
    // The status bar of the window shows these; the console says what came of them.
    QStringList device(const RunEvents::Uploading &) const { return {}; }
    QStringList device(const RunEvents::Running &) const { return {}; }
    QStringList device(const RunEvents::RunEnded &) const { return {}; }
    QStringList device(const RunEvents::Downloading &) const { return {}; }
    QStringList device(const RunEvents::UploadFailed &e) const
    {
        return line(QStringLiteral("upload %1 failed: %2"), QStringLiteral("上传 %1 失败: %2"),
                    {visible_text(e.step.file), visible_text(e.reason)});
    }
    QStringList device(const RunEvents::Uploaded &e) const
    {
        return line(QStringLiteral("upload %1 ok"), QStringLiteral("上传 %1 成功"), {visible_text(e.step.file)});
    }
    QStringList device(const RunEvents::Ran &e) const
    {
        // Only a script that passed is called ok; another says how it ended.
        QStringList lines = counts_as_pass(e.verdict)
            ? line(QStringLiteral("run %1 ok (%2)"), QStringLiteral("运行 %1 成功 (%2)"),
                   {visible_text(e.step.file), seconds_text(e.seconds, _english)})
            : line(QStringLiteral("run %1 ended: %2 (%3)"), QStringLiteral("运行 %1 结束: %2 (%3)"),
                   {visible_text(e.step.file), run_end_text(e.exit_status, languageOf(_english)),
                    seconds_text(e.seconds, _english)});
        if (!e.removal_error.isEmpty())
            lines += line(QStringLiteral("remove %1 failed: %2"), QStringLiteral("删除 %1 失败: %2"),
                          {visible_text(e.step.target), visible_text(e.removal_error)});
        return lines;
    }
    QStringList device(const RunEvents::Stopped &e) const
    {
        return runFailed(e.step, QStringLiteral("%1 was stopped on %2").arg(e.step.target, _host));
    }
    QStringList device(const RunEvents::Lost &e) const
    {
        return runFailed(e.step, e.reason
                                     + QStringLiteral("; the script may still be running there, its output goes on "
                                                      "into %1")
                                           .arg(e.spool));
    }
    QStringList device(const RunEvents::RunFailed &e) const { return runFailed(e.step, e.reason); }
    QStringList device(const RunEvents::RunCut &e) const { return runFailed(e.step, e.reason); }
    QStringList device(const RunEvents::RecordFailed &e) const
    {
        return line(QStringLiteral("the result could not be written: %1"), QStringLiteral("结果无法写入: %1"),
                    {visible_text(e.reason)});
    }
    QStringList device(const RunEvents::Judged &e) const
    {
        if (e.report.verdict == Verdict::Pass)
            return {};
        return line(QStringLiteral("verdict %1: %2%3"), QStringLiteral("判定 %1: %2%3"),
                    {visible_text(e.step.file), verdict_label(e.report.verdict, languageOf(_english)),
                     visible_text(fail_grounds(e.report, languageOf(_english)))});
    }
    QStringList device(const RunEvents::DownloadFailed &e) const
    {
        return line(QStringLiteral("download %1 failed: %2"), QStringLiteral("下载 %1 失败: %2"),
                    {visible_text(e.step.name), visible_text(e.reason)});
    }
    QStringList device(const RunEvents::Downloaded &e) const
    {
        return line(QStringLiteral("download %1 ok"), QStringLiteral("下载 %1 成功"), {visible_text(e.step.name)});
    }

    QStringList runFailed(const ScriptStep &step, const QString &reason) const
    {
        return line(QStringLiteral("run %1 failed: %2"), QStringLiteral("运行 %1 失败: %2"),
                    {visible_text(step.file), visible_text(reason)});
    }
    // All at once: a text that holds "%2" is not a place for the next one.
    QStringList line(const QString &english, const QString &chinese, const QStringList &texts = {}) const
    {
        const QString text = pick(_english, english, chinese);
        switch (texts.size()) {
        case 0:
            return {_at + text};
        case 1:
            return {_at + text.arg(texts.at(0))};
        case 2:
            return {_at + text.arg(texts.at(0), texts.at(1))};
        default:
            return {_at + text.arg(texts.at(0), texts.at(1), texts.at(2))};
        }
    }

    bool _english;
    QString _at;
    QString _host;
};

} // namespace

QStringList batch_event_lines(const BatchEvent &event, bool english)
{
    return std::visit(EventLines(event, english), event.what);
}

QString batch_claim_line(const QString &folder, const ClaimSeen &claim, bool english)
{
    const QString at = QStringLiteral("%1: ").arg(visible_text(folder));
    const QString when = claim.name.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
    const QString file = visible_text(claim.file);
    const QString machine = visible_text(claim.name.machine);
    const QString pid = QString::number(claim.name.pid);
    const QString leftAlone =
        pick(english, QStringLiteral("; left as it is: rename %1 back to config.json to run the folder again, or remove it"),
             QStringLiteral("; 保持原样: 将 %1 改回 config.json 可再次运行此文件夹, 或将其删除"))
            .arg(file);
    switch (claim.state) {
    case ClaimSeen::State::ProcessEnded:
        return at
            + pick(english, QStringLiteral("claimed at %1 by process %2 of this machine, which has ended without finishing"),
                   QStringLiteral("本机进程 %2 于 %1 认领, 未完成即已结束"))
                  .arg(when, pid)
            + leftAlone;
    case ClaimSeen::State::Silent:
        return at
            + pick(english, QStringLiteral("claimed at %1 by %2 (process %3), not refreshed for %4 minutes: its runner "
                                           "has likely ended"),
                   QStringLiteral("由 %2 (进程 %3) 于 %1 认领, 已 %4 分钟未更新: 其运行程序可能已结束"))
                  .arg(when, machine, pid, QString::number(claim.silent_s / 60))
            + leftAlone;
    case ClaimSeen::State::Live:
        break;
    }
    return at + pick(english, QStringLiteral("being run by %2 (process %3) since %1; skipped"),
                     QStringLiteral("正由 %2 (进程 %3) 自 %1 起运行; 已跳过"))
                    .arg(when, machine, pid);
}

QString batch_claim_failed_line(const QString &folder, const QString &reason, bool english)
{
    return QStringLiteral("%1: ").arg(visible_text(folder))
        + pick(english, QStringLiteral("config.json could not be claimed, so the folder is not run: %1"),
               QStringLiteral("无法认领 config.json, 因此不运行此文件夹: %1"))
              .arg(visible_text(reason));
}

QString batch_taken_line(const QString &folder, bool english)
{
    return QStringLiteral("%1: ").arg(visible_text(folder))
        + pick(english, QStringLiteral("another runner claimed it first; skipped"),
               QStringLiteral("另一个运行程序已先认领; 已跳过"));
}

QString batch_folder_table(const FolderOutcome &outcome, bool english)
{
    QList<QStringList> rows;
    rows << QStringList{pick(english, QStringLiteral("device"), QStringLiteral("设备")),
                        pick(english, QStringLiteral("verdicts"), QStringLiteral("判定")),
                        pick(english, QStringLiteral("time"), QStringLiteral("用时")),
                        QString()};
    // What did not pass first: among 50 passes it would not stand out.
    for (const DeviceReport &device : devices_for_table(outcome.devices)) {
        const int recordsFailed = device.counts().records_failed;
        QStringList notes;
        if (!device.reached)
            notes << pick(english, QStringLiteral("login failed"), QStringLiteral("登录失败"));
        if (device.downloads_failed > 0)
            notes << pick(english, QStringLiteral("download failed"), QStringLiteral("下载失败"));
        if (recordsFailed > 0)
            notes << pick(english, QStringLiteral("%1 results not written"), QStringLiteral("%1 个结果未写入"))
                         .arg(recordsFailed);
        rows << QStringList{visible_text(device.host), verdict_summary(device.scripts, languageOf(english)),
                            device.reached ? seconds_text(device.seconds, english) : QStringLiteral("-"),
                            notes.join(QStringLiteral(", "))};
    }
    QList<int> widths;
    for (int column = 0; column < rows.first().size(); ++column) {
        int width = 0;
        for (const QStringList &row : rows)
            width = std::max(width, terminal_width(row.at(column)));
        widths << width;
    }
    QString table;
    for (const QStringList &row : rows) {
        QString line = QStringLiteral("  ") + padded(row.at(0), widths.at(0), false) + QStringLiteral("  ")
            + padded(row.at(1), widths.at(1), false) + QStringLiteral("  ") + padded(row.at(2), widths.at(2), true);
        if (!row.at(3).isEmpty())
            line += QStringLiteral("  ") + row.at(3);
        table += line + QLatin1Char('\n');
    }
    return table;
}

bool BatchTally::count(const BatchEvent &event)
{
    if (const auto *started = event.as<BatchEvents::FolderStarted>()) {
        *this = BatchTally{};
        waiting = started->devices;
        return true;
    }
    if (event.asRun<RunEvents::LoginFailed>()) {
        --waiting;
        ++failed;
        return true;
    }
    if (event.as<BatchEvents::DeviceStarted>()) {
        --waiting;
        ++busy;
        return true;
    }
    if (const auto *finished = event.as<BatchEvents::DeviceFinished>()) {
        --busy;
        ++(finished->passed ? done : failed);
        return true;
    }
    return false;
}

QString batch_status_line(const QString &folder, const BatchTally &tally, qint64 elapsedMs, bool english)
{
    const qint64 s = elapsedMs / 1000;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(s / 3600, 2, 10, QLatin1Char('0'))
                              .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(s % 60, 2, 10, QLatin1Char('0'));
    // All at once: a folder named "%2" is not a place for the next number.
    const QString shown = visible_text(folder);
    const auto number = [](int n) { return QString::number(n); };
    return (english ? QStringLiteral("%1: %2 busy, %3 done, %4 failed, %5 waiting, %6")
                    : QStringLiteral("%1: 进行中 %2, 完成 %3, 失败 %4, 等待 %5, %6"))
        .arg(shown, number(tally.busy), number(tally.done), number(tally.failed), number(tally.waiting), clock);
}
