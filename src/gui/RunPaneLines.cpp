#include "RunPaneLines.h"

#include "RunProgress.h"
#include "deployment/RegularFile.h"
#include "report/Verdict.h"
#include "report/VerdictWords.h"
#include "platform/TextEncoding.h"
#include "run/StreamedOutput.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace {

// A downloaded copy larger than this is not read in to be shown: a device log
// of some GiB would not fit in memory as text.
constexpr qint64 kMaxShownDownloadSize = 64 * 1024 * 1024;

QString counter(const ScriptStep &step)
{
    return QStringLiteral("(%1/%2)").arg(step.position).arg(step.count);
}

} // namespace

void UI::PaneLines::happened(const RunEvent &event)
{
    std::visit([this](const auto &e) { show(e); }, event);
}

void UI::PaneLines::show(const RunEvents::LoggedIn &)
{
    _ui.appendPlainLine(_ui.bilingual(QStringLiteral("Connection %1:%2 success\n"), QStringLiteral("连接%1:%2 成功\n"))
                            .arg(host())
                            .arg(_ui._port_number));
}

void UI::PaneLines::show(const RunEvents::LoginFailed &)
{
    // The window tells it in a box of its own once the run has ended.
}

void UI::PaneLines::show(const RunEvents::LocalProgram &e)
{
    _ui.appendPlainLine(_ui.bilingual(QStringLiteral("Run local shell%1\n"), QStringLiteral("执行本地脚本%1\n")).arg(e.name));
}

void UI::PaneLines::show(const RunEvents::Reconnecting &)
{
    // The status bar follows the connection itself (UI::follow_connection).
}

void UI::PaneLines::reason(const QString &why)
{
    _ui.appendPlainLine(_ui.bilingual(QStringLiteral("Reason: %1\n"), QStringLiteral("原因: %1\n")).arg(why));
}

void UI::PaneLines::show(const RunEvents::Uploading &e)
{
    const ScriptStep &step = e.step;
    _ui._progress->step(QStringLiteral("%1: uploading %2 %3").arg(host(), step.target, counter(step)),
                        QStringLiteral("%1: 正在上传 %2 %3").arg(host(), step.target, counter(step)));
}

void UI::PaneLines::show(const RunEvents::UploadFailed &e)
{
    const ScriptStep &step = e.step;
    _ui.appendPlainLine(QStringLiteral("%1 Upload %2 failed\n").arg(host(), step.local_path));
    reason(e.reason);
}

void UI::PaneLines::show(const RunEvents::Uploaded &e)
{
    const ScriptStep &step = e.step;
    _ui.appendPlainLine(QStringLiteral("%1 Upload %2 success\n").arg(host(), step.local_path));
    _ui.appendPlainLine(QStringLiteral("%1 Start Run %2\n").arg(host(), step.target));
}

void UI::PaneLines::show(const RunEvents::Running &e)
{
    const ScriptStep &step = e.step;
    _ui._progress->step(QStringLiteral("%1: running %2 %3").arg(host(), step.target, counter(step)),
                        QStringLiteral("%1: 正在运行 %2 %3").arg(host(), step.target, counter(step)));
    _stop.emplace(_ui, step.file, host());
    title(QStringLiteral("%1/%2 running").arg(step.position).arg(step.count),
          QStringLiteral("%1/%2 运行中").arg(step.position).arg(step.count));
    const StreamedOutput *streamed = e.output;
    if (!streamed)
        return;
    // Shown as it comes; the block is made only when more has come.
    auto seen = std::make_shared<qint64>(0);
    _live = std::make_unique<LiveOutput>(_ui.text, [this, step, streamed, seen]() -> std::optional<QString> {
        const qint64 now = streamed->received();
        if (now == *seen)
            return std::nullopt;
        *seen = now;
        const QString shown =
            streamed->shownSoFar([&](qint64 leftOut) { return _ui.cut_marker(leftOut, step.result_path); });
        return format_result(host(), CommandResult{shown, QString()});
    });
}

void UI::PaneLines::show(const RunEvents::RunEnded &)
{
    // The pane goes back to what it held before, for the final block.
    _live.reset();
    _stop.reset();
}

void UI::PaneLines::title(const QString &english, const QString &chinese)
{
    const QString program = QCoreApplication::translate("MainWindow", "Diag Client");
    _ui.setWindowTitle(QStringLiteral("%1 \u2014 %2 \u2014 %3").arg(program, host(), _ui.bilingual(english, chinese)));
}

void UI::PaneLines::received(const ScriptStep &step, const StreamedOutput *output)
{
    if (output && output->size() > 0)
        this->output(step, *output, QString());
}

void UI::PaneLines::output(const ScriptStep &step, const StreamedOutput &output, const QString &removalError)
{
    const QString shown = output.shown([&](qint64 leftOut) { return _ui.cut_marker(leftOut, step.result_path); });
    _ui.appendText(format_result(host(), CommandResult{shown, QString()}));
    if (!removalError.isEmpty())
        _ui.appendPlainLine(QStringLiteral("%1 Remove %2 failed: %3\n").arg(host(), step.target, removalError));
}

void UI::PaneLines::show(const RunEvents::Ran &e)
{
    const ScriptStep &step = e.step;
    output(step, *e.output, e.removal_error);
    // Only a script that passed is called a success; another says how it ended.
    if (counts_as_pass(e.verdict)) {
        _ui.appendPlainLine(QStringLiteral("%1 run %2 success\n").arg(host(), step.file));
        return;
    }
    const QString english = run_end_text(e.exit_status, Language::English);
    const QString chinese = run_end_text(e.exit_status, Language::Chinese);
    _ui.appendPlainLine(_ui.bilingual(QStringLiteral("%1 run %2 ended: %3\n").arg(host(), step.file, english),
                                      QStringLiteral("%1 运行 %2 结束: %3\n").arg(host(), step.file, chinese)));
}

void UI::PaneLines::show(const RunEvents::Stopped &e)
{
    const ScriptStep &step = e.step;
    received(step, e.output);
    _ui.appendPlainLine(_ui.bilingual(QStringLiteral("%1 run %2 stopped\n"), QStringLiteral("%1 运行 %2 已停止\n"))
                            .arg(host(), step.file));
}

void UI::PaneLines::show(const RunEvents::Lost &e)
{
    const ScriptStep &step = e.step;
    received(step, e.output);
    // The line after the failure says what became of the script.
    _ui.appendPlainLine(QStringLiteral("%1 run %2 failed\n").arg(host(), step.target));
    _ui.appendPlainLine(_ui.bilingual(QStringLiteral("%1: the script may still be running on the device; its output "
                                                     "goes on into %2 there\n"),
                                      QStringLiteral("%1: 该脚本可能仍在设备上运行; 其输出继续写入设备上的 %2\n"))
                            .arg(host(), e.spool));
}

void UI::PaneLines::show(const RunEvents::RunFailed &e)
{
    received(e.step, e.output);
    runFailed(e.step, e.reason);
}

void UI::PaneLines::runFailed(const ScriptStep &step, const QString &why)
{
    _ui.appendPlainLine(QStringLiteral("%1 run %2 failed\n").arg(host(), step.target));
    reason(why);
}

void UI::PaneLines::show(const RunEvents::RunCut &e)
{
    // What came is shown, as the output of a failed run: no record is written.
    output(e.step, *e.output, e.removal_error);
    runFailed(e.step, e.reason);
}

void UI::PaneLines::show(const RunEvents::RecordFailed &e)
{
    const QString &why = e.reason;
    _ui.appendPlainLine(_ui.bilingual(QStringLiteral("The result could not be written: %1\n"),
                                      QStringLiteral("结果无法写入: %1\n"))
                            .arg(why));
}

void UI::PaneLines::show(const RunEvents::Judged &e)
{
    const ScriptReport &report = e.report;
    // Why it failed; the lines before say why it did not run to its end.
    const Verdict verdict = report.verdict;
    const QString sign = verdict_sign(verdict);
    _ui.appendStyledLine(_ui.bilingual(QStringLiteral("%1 verdict: %2%3\n")
                                           .arg(sign, verdict_label(verdict, Language::English),
                                                fail_grounds(report, Language::English)),
                                       QStringLiteral("%1 判定: %2%3\n")
                                           .arg(sign, verdict_label(verdict, Language::Chinese),
                                                fail_grounds(report, Language::Chinese))),
                         verdict_colour(verdict));
}

QColor UI::PaneLines::verdict_colour(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass: return QColor(0x1a, 0x7f, 0x37);
    case Verdict::Marginal: return QColor(0xa1, 0x5c, 0x00);
    case Verdict::Fail: return QColor(0xc6, 0x28, 0x28);
    default: return QColor(0x6e, 0x6e, 0x6e);
    }
}

void UI::PaneLines::recap(const DeviceReport &device, const QString &reportPage)
{
    const Language language = _ui.windowLanguage();
    const QList<ScriptReport> &scripts = device.scripts;
    // The report's own word for the run: a download that did not come fails it too.
    const bool passed = device.passed();
    const Verdict overall = passed ? Verdict::Pass : Verdict::Fail;
    const QString word = passed ? _ui.bilingual(QStringLiteral("PASS"), QStringLiteral("通过"))
                                : _ui.bilingual(QStringLiteral("FAIL"), QStringLiteral("失败"));
    _ui.appendStyledLine(QStringLiteral("%1 %2\n").arg(verdict_sign(overall), word), verdict_colour(overall), 2.0);
    for (const ScriptReport &script : scripts) {
        if (counts_as_pass(script.verdict))
            continue;
        _ui.appendStyledLine(QStringLiteral("%1 %2: %3%4\n")
                                 .arg(verdict_sign(script.verdict), script.file, verdict_label(script.verdict, language),
                                      not_passed_reason(script, language)),
                             verdict_colour(script.verdict));
    }
    if (device.downloads_failed > 0)
        _ui.appendStyledLine(_ui.bilingual(QStringLiteral("%1 downloads: %2 failed\n"), QStringLiteral("%1 下载: %2个失败\n"))
                                 .arg(verdict_sign(Verdict::Fail))
                                 .arg(device.downloads_failed),
                             verdict_colour(Verdict::Fail));
    _ui.appendPlainLine(verdict_summary(scripts, language) + QLatin1Char('\n'));
    if (!reportPage.isEmpty())
        _ui.appendPlainLine(_ui.bilingual(QStringLiteral("Report: %1\n"), QStringLiteral("报告: %1\n"))
                                .arg(QDir::toNativeSeparators(reportPage)));
    title(word, word);
}

void UI::PaneLines::show(const RunEvents::Downloading &e)
{
    const DownloadStep &step = e.step;
    _ui._progress->step(QStringLiteral("%1: downloading %2").arg(host(), step.remote),
                        QStringLiteral("%1: 正在下载 %2").arg(host(), step.remote));
}

void UI::PaneLines::show(const RunEvents::DownloadFailed &e)
{
    const DownloadStep &step = e.step;
    const QString &why = e.reason;
    _ui.appendPlainLine(QStringLiteral("%1:下载%2失败,文件不存在\n").arg(host(), step.remote));
    reason(why);
}

void UI::PaneLines::show(const RunEvents::Downloaded &e)
{
    const DownloadStep &step = e.step;
    // The copy is the device's file, whatever it holds: it is kept, and shown
    // when it is text of a size the pane can take.
    const QString local = QDir::toNativeSeparators(step.local);
    const FileContent copy = read_regular_file(step.local, kMaxShownDownloadSize);
    switch (copy.problem) {
    case FileContent::Problem::None:
        break;
    case FileContent::Problem::TooLarge:
        _ui.appendPlainLine(_ui.bilingual(QStringLiteral("[%1 is %2, too large to show here; the copy is in %3]\n"),
                                          QStringLiteral("[%1 大小为 %2, 过大无法在此显示; 副本见 %3]\n"))
                                .arg(step.remote, describe_size(copy.size), local));
        return;
    default:
        _ui.appendPlainLine(_ui.bilingual(QStringLiteral("%1: the copy in %2 cannot be read back\n"),
                                          QStringLiteral("%1: 副本 %2 无法读回\n"))
                                .arg(step.name, local));
        return;
    }
    const std::optional<QString> content = decode_default_text(copy.bytes);
    // A NUL is no character of a text: such a copy is data even where it decodes.
    if (!content || content->contains(QChar(0))) {
        _ui.appendPlainLine(_ui.bilingual(QStringLiteral("%1: %2, not text; the copy is in %3\n"),
                                          QStringLiteral("%1: %2, 不是文本; 副本见 %3\n"))
                                .arg(step.name, describe_size(copy.size), local));
        return;
    }
    _ui.appendPlainLine(_ui.pane_excerpt(*content, local));
}
