#include "report/ReportHtml.h"

#include "report/ReportHtmlMeasurements.h"
#include "report/ReportHtmlStyle.h"
#include "report/ReportText.h"
#include "report/VerdictWords.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdlib>

namespace {

// A line from the device is cut here on the page; the JSON file keeps it whole.
constexpr int kMostShownLine = 500;

class Page
{
public:
    explicit Page(Language language) : _english(language == Language::English) {}

    // The label in the page's language.
    QString say(const char *english, const char *chinese) const
    {
        return _english ? QString::fromUtf8(english) : QString::fromUtf8(chinese);
    }
    QString verdict_label(Verdict verdict) const
    {
        return ::verdict_label(verdict, _english ? Language::English : Language::Chinese);
    }
    QString badge(Verdict verdict, const QString &text) const
    {
        // "timed out" as "timed-out", "pass (marginal)" as "pass-marginal".
        QString kind = verdict_word(verdict).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        kind.replace(QLatin1Char(' '), QLatin1Char('-'));
        return QStringLiteral("<span class=\"v %1\">%2</span>").arg(kind, html_text(text));
    }
    QString duration(double seconds) const
    {
        seconds = written_seconds(seconds);
        if (seconds < 60)
            return QStringLiteral("%1 %2").arg(seconds, 0, 'f', 1).arg(say("s", "秒"));
        const qint64 whole = qint64(seconds);
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    }
    QString &out() { return _out; }

private:
    bool _english;
    QString _out;
};

// Local time, as the engineer's clock showed it, with its offset so that a
// reader elsewhere can place it.
QString local_time(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("–");
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1 UTC%2%3:%4")
        .arg(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString or_dash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("–") : html_text(text);
}

QString shown_line(const QString &line)
{
    return line.size() > kMostShownLine ? line.left(kMostShownLine) + QStringLiteral("…") : line;
}

void fact(Page &page, const QString &label, const QString &markup)
{
    page.out() += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(html_text(label), markup);
}

QString counts_markup(const Page &page, const VerdictCounts &counts)
{
    QStringList parts;
    int total = 0;
    for (const Verdict verdict : kVerdictsInOrder) {
        const int count = count_of(counts, verdict);
        total += count;
        if (count > 0)
            parts << page.badge(verdict, QStringLiteral("%1: %2").arg(page.verdict_label(verdict)).arg(count));
    }
    parts << QStringLiteral("<span class=\"total\">%1</span>")
                 .arg(html_text(page.say("%1 scripts", "共 %1 个脚本")).arg(total));
    return parts.join(QLatin1Char(' '));
}

void facts(Page &page, const RunReport &report)
{
    QStringList hosts;
    for (const DeviceReport &device : report.devices)
        hosts << device.host;
    page.out() += QStringLiteral("<table class=\"facts\">\n");
    fact(page, page.say("Devices", "设备"), or_dash(hosts.join(QStringLiteral(", "))));
    fact(page, page.say("Serial number", "序列号"), or_dash(report.serial_number));
    fact(page, page.say("Model", "型号"), or_dash(report.model));
    // The form's words, which its refusals use too ("项目名不能为空"): one word per idea.
    fact(page, page.say("Customer", "项目名称"), or_dash(report.customer));
    fact(page, page.say("Region", "办事处"), or_dash(report.region));
    fact(page, page.say("Testers", "测试人员"), or_dash(report.testers));
    fact(page, page.say("E-mail", "邮箱"), or_dash(report.email));
    fact(page, page.say("Started", "开始时间"), html_text(local_time(report.started)));
    fact(page, page.say("Duration", "用时"), html_text(page.duration(report.seconds)));
    fact(page, page.say("Verdicts", "结果"), counts_markup(page, verdict_counts(report)));
    page.out() += QStringLiteral("</table>\n");
}

void script_row(Page &page, int number, const ScriptReport &script, const QString &reportFolder)
{
    QString verdict = page.badge(script.verdict, page.verdict_label(script.verdict));
    if (!script.reason.isEmpty())
        verdict += QStringLiteral("<div class=\"reason\">%1</div>").arg(html_text(shown_line(script.reason)));
    const QString result = script.result_file.isEmpty()
                               ? QStringLiteral("–")
                               : QStringLiteral("<a href=\"%1\">%2</a>")
                                     .arg(html_text(file_link(script.result_file, reportFolder)),
                                          html_text(QFileInfo(script.result_file).fileName()));
    page.out() += QStringLiteral("<tr><td class=\"num\">%1</td><td>%2</td><td>%3</td><td class=\"num\">%4</td>"
                                 "<td class=\"num\">%5</td><td class=\"num\">%6</td><td class=\"line\">%7</td>"
                                 "<td class=\"file\">%8</td></tr>\n")
                      .arg(QString::number(number), or_dash(script.file), verdict,
                           script.exit_status ? QString::number(*script.exit_status) : QStringLiteral("–"),
                           script.started.isValid() ? html_text(page.duration(script.seconds)) : QStringLiteral("–"),
                           QString::number(script.resumes), or_dash(shown_line(script.fail_line)), result);
}

void device_section(Page &page, const DeviceReport &device, const QString &reportFolder, Language language)
{
    page.out() += QStringLiteral("<section class=\"device\">\n<h2>%1</h2>\n").arg(or_dash(device.host));
    if (device.reached)
        page.out() += QStringLiteral("<p class=\"device\">%1 %2 · %3 %4</p>\n")
                          .arg(html_text(page.say("Started", "开始时间")), html_text(local_time(device.started)),
                               html_text(page.say("duration", "用时")), html_text(page.duration(device.seconds)));
    else
        page.out() += QStringLiteral("<p class=\"unreached\">%1: %2</p>\n")
                          .arg(html_text(page.say("Not reached", "无法连接")), or_dash(shown_line(device.error)));
    if (device.scripts.isEmpty()) {
        page.out() += QStringLiteral("</section>\n");
        return;
    }
    page.out() += QStringLiteral(
        "<table class=\"scripts\">\n<colgroup><col style=\"width:4%\"><col style=\"width:17%\"><col style=\"width:13%\">"
        "<col style=\"width:8%\"><col style=\"width:9%\"><col style=\"width:9%\"><col style=\"width:21%\">"
        "<col style=\"width:19%\"></colgroup>\n<thead><tr>");
    const QStringList headings = {
        page.say("#", "#"),          page.say("Script", "脚本"),    page.say("Verdict", "结果"),
        page.say("Exit status", "退出码"), page.say("Duration", "用时"), page.say("Resumes", "重连次数"),
        page.say("Fail line", "失败行"), page.say("Result file", "结果文件"),
    };
    for (const QString &heading : headings)
        page.out() += QStringLiteral("<th>%1</th>").arg(html_text(heading));
    page.out() += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (int i = 0; i < device.scripts.size(); ++i)
        script_row(page, i + 1, device.scripts.at(i), reportFolder);
    page.out() += QStringLiteral("</tbody>\n</table>\n");
    for (const ScriptReport &script : device.scripts)
        page.out() += measurement_table(script, language);
    page.out() += QStringLiteral("</section>\n");
}

} // namespace

QString file_link(const QString &file, const QString &reportFolder)
{
    const QString folder = QFileInfo(reportFolder).absoluteFilePath();
    const QString relative = QDir(folder).relativeFilePath(QFileInfo(file).absoluteFilePath());
    if (QDir::isAbsolutePath(relative))
        return QUrl::fromLocalFile(relative).toString(QUrl::FullyEncoded);
    // Each part encoded on its own: a ":" in the first one cannot make it a
    // scheme, nor a "#" or "?" cut the path.
    QStringList parts = relative.split(QLatin1Char('/'));
    for (QString &part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(well_formed(part)));
    return parts.join(QLatin1Char('/'));
}

QByteArray run_report_html(const RunReport &report, const QString &reportFolder)
{
    Page page(report.language);
    const QString title = page.say("Diagnostic run report", "诊断运行报告");
    page.out() += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                                 "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                 "style-src 'unsafe-inline'\">\n<title>%2 – %3</title>\n<style>%4</style>\n"
                                 "</head>\n<body>\n<h1>%2</h1>\n<p class=\"name\">%3</p>\n")
                      .arg(report.language == Language::English ? QStringLiteral("en") : QStringLiteral("zh-CN"), html_text(title),
                           html_text(report.name), QString::fromUtf8(kReportStyle));
    facts(page, report);
    page.out() += rack_table(report);
    for (const DeviceReport &device : report.devices)
        device_section(page, device, reportFolder, report.language);
    page.out() += QStringLiteral("</body>\n</html>\n");
    return page.out().toUtf8();
}
