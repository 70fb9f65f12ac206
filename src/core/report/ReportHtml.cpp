#include "report/ReportHtml.h"

#include "deployment/RegularFile.h"
#include "report/ReasonText.h"
#include "report/ReportHtmlMeasurements.h"
#include "report/ReportHtmlStyle.h"
#include "report/ReportText.h"
#include "report/RunOutcome.h"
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
    // One way of writing every duration of the page, from a failed login's
    // fraction of a second to a burn-in's hours: h:mm:ss.s.
    QString duration(double seconds) const
    {
        seconds = written_seconds(seconds);
        if (seconds < 0.05)
            return QStringLiteral("< 0:00:00.1");
        const qint64 tenths = qint64(seconds * 10 + 0.5);
        return QStringLiteral("%1:%2:%3.%4")
            .arg(tenths / 36000)
            .arg(tenths / 600 % 60, 2, 10, QLatin1Char('0'))
            .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
            .arg(tenths % 10);
    }
    bool english() const { return _english; }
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

// The id of a device's section, which the rack's tables link to.
QString device_anchor(const QString &host);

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

QString link_to(const QString &file, const QString &reportFolder, const QString &label)
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(html_text(file_link(file, reportFolder)), html_text(label));
}

QString digest_markup(const QString &sha256)
{
    return sha256.isEmpty() ? QStringLiteral("–") : QStringLiteral("<span class=\"digest\">%1</span>").arg(html_text(sha256));
}

void facts(Page &page, const RunReport &report, const QString &reportFolder)
{
    QStringList hosts;
    for (const DeviceReport &device : report.devices)
        hosts << device.host;
    const bool passed = run_passed(report);
    page.out() += QStringLiteral("<p class=\"overall %1\">%2 <strong>%3</strong></p>\n")
                      .arg(passed ? QStringLiteral("pass") : QStringLiteral("fail"),
                           html_text(page.say("Run verdict:", "运行结论:")), run_verdict_word(report));
    page.out() += QStringLiteral("<table class=\"facts\">\n");
    // A batch job has no form: its rows would all be "–".
    if (report.has_form)
        fact(page, page.say("Product", "产品"), or_dash(report.product));
    fact(page, page.say("Devices", "设备"), or_dash(hosts.join(QStringLiteral(", "))));
    if (report.has_form) {
        // The form's words, which its refusals use too ("项目名不能为空"): one word per idea.
        fact(page, page.say("SSH port", "SSH 端口"), or_dash(report.port));
        fact(page, page.say("User", "用户名"), or_dash(report.user));
        fact(page, page.say("Serial number", "序列号"), or_dash(report.serial_number));
        fact(page, page.say("Model", "型号"), or_dash(report.model));
        fact(page, page.say("Remarks", "备注"), or_dash(report.remarks));
        fact(page, page.say("Customer", "项目名称"), or_dash(report.customer));
        fact(page, page.say("Region", "办事处"), or_dash(report.region));
        fact(page, page.say("Testers", "测试人员"), or_dash(report.testers));
        fact(page, page.say("E-mail", "邮箱"), or_dash(report.email));
    }
    fact(page, page.say("Started", "开始时间"), html_text(local_time(report.started)));
    fact(page, page.say("Ended", "结束时间"), html_text(local_time(report.ended)));
    fact(page, page.say("Duration", "用时"), html_text(page.duration(report.seconds)));
    fact(page, page.say("Program version", "程序版本"), or_dash(report.version));
    fact(page, page.say("Run on", "运行于"), or_dash(report.machine));
    fact(page, page.say("deployment.ini (SHA-256)", "deployment.ini (SHA-256)"), digest_markup(report.seal));
    if (!report.run_folder.isEmpty())
        fact(page, page.say("The run's files", "本次运行的文件"),
             link_to(report.run_folder, reportFolder, QFileInfo(report.run_folder).fileName() + QLatin1Char('/')));
    fact(page, page.say("Verdicts", "结果"), counts_markup(page, verdict_counts(report)));
    page.out() += QStringLiteral("</table>\n");
}

void script_row(Page &page, int number, const ScriptReport &script, const QString &reportFolder)
{
    QString verdict = page.badge(script.verdict, page.verdict_label(script.verdict));
    if (!script.reason.isEmpty())
        verdict += QStringLiteral("<div class=\"reason\">%1</div>")
                       .arg(html_text(shown_line(reason_text(script.reason, page.english() ? Language::English : Language::Chinese))));
    QString result = script.result_file.isEmpty() ? QStringLiteral("–")
                                                  : link_to(script.result_file, reportFolder, QFileInfo(script.result_file).fileName());
    if (!script.output.isEmpty())
        result += QStringLiteral("<div>%1</div>").arg(link_to(script.output.path, reportFolder, page.say("whole output", "完整输出")));
    QString name = or_dash(script.file);
    if (!script.sha256.isEmpty())
        name += QStringLiteral("<div class=\"digest\">SHA-256 %1</div>").arg(html_text(script.sha256));
    page.out() += QStringLiteral("<tr><td class=\"num\">%1</td><td>%2</td><td>%3</td><td class=\"num\">%4</td>"
                                 "<td class=\"num\">%5</td><td class=\"num\">%6</td><td class=\"line\">%7</td>"
                                 "<td class=\"file\">%8</td></tr>\n")
                      .arg(QString::number(number), name, verdict,
                           script.exit_status ? QString::number(*script.exit_status) : QStringLiteral("–"),
                           script.started.isValid() ? html_text(page.duration(script.seconds)) : QStringLiteral("–"),
                           QString::number(script.resumes), or_dash(shown_line(script.fail_line)), result);
}

void device_facts(Page &page, const RunReport &report, const DeviceReport &device)
{
    page.out() += QStringLiteral("<table class=\"facts device\">\n");
    fact(page, page.say("Address", "地址"), or_dash(device.host));
    fact(page, page.say("Host key", "主机密钥"), device.host_key.isEmpty() ? QStringLiteral("–") : digest_markup(device.host_key));
    const DeviceIdentity &id = device.identity;
    fact(page, page.say("Host name", "主机名"), or_dash(id.hostname));
    fact(page, page.say("Kernel", "内核"), or_dash(id.kernel));
    fact(page, page.say("Product name (device)", "产品名称 (设备)"), or_dash(id.product_name));
    fact(page, page.say("Serial number (device)", "序列号 (设备)"), or_dash(id.serial_number));
    fact(page, page.say("Firmware", "固件版本"), or_dash(id.firmware));
    fact(page, page.say("Machine ID", "机器 ID"), or_dash(id.machine_id));
    if (!id.error.isEmpty())
        fact(page, page.say("Not read", "未能读取"), html_text(shown_line(id.error)));
    page.out() += QStringLiteral("</table>\n");
    const QString typed = serial_mismatch(report, device);
    if (!typed.isEmpty())
        page.out() += QStringLiteral("<p class=\"mismatch\">%1</p>\n")
                          .arg(html_text(page.say("The serial number typed in the form, %1, differs from the one the device "
                                                  "reports, %2.",
                                                  "表单中输入的序列号 %1 与设备报告的序列号 %2 不一致。")
                                             .arg(typed, id.serial_number)));
}

void downloads_table(Page &page, const DeviceReport &device, const QString &reportFolder)
{
    if (device.downloads.isEmpty())
        return;
    page.out() += QStringLiteral("<h3>%1</h3>\n<table class=\"scripts downloads\">\n<colgroup><col style=\"width:26%\">"
                                 "<col style=\"width:16%\"><col style=\"width:40%\"><col style=\"width:18%\"></colgroup>\n<thead><tr>")
                      .arg(html_text(page.say("Downloads", "下载的文件")));
    for (const QString &heading : {page.say("File", "文件"), page.say("Size", "大小"), page.say("SHA-256", "SHA-256"),
                                   page.say("This run's copy", "本次运行的副本")})
        page.out() += QStringLiteral("<th>%1</th>").arg(html_text(heading));
    page.out() += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const DownloadReport &download : device.downloads) {
        QString name = or_dash(download.name);
        if (!download.reason.isEmpty())
            name += QStringLiteral("<div class=\"reason\">%1</div>")
                        .arg(html_text(shown_line(reason_text(download.reason, page.english() ? Language::English : Language::Chinese))));
        const bool kept = !download.run_copy.isEmpty();
        page.out() += QStringLiteral("<tr><td>%1</td><td class=\"num\">%2</td><td>%3</td><td class=\"file\">%4</td></tr>\n")
                          .arg(name,
                               kept ? html_text(QStringLiteral("%1 (%2)").arg(describe_size(download.run_copy.size),
                                                                              page.say("%1 bytes", "%1 字节").arg(download.run_copy.size)))
                                    : QStringLiteral("–"),
                               digest_markup(download.run_copy.sha256),
                               kept ? link_to(download.run_copy.path, reportFolder, QFileInfo(download.run_copy.path).fileName())
                                    : QStringLiteral("–"));
    }
    page.out() += QStringLiteral("</tbody>\n</table>\n");
}

// Each script's last lines, as the device wrote them: what a reader looks at
// first when a script did not pass.
void last_lines(Page &page, const DeviceReport &device)
{
    bool any = false;
    for (const ScriptReport &script : device.scripts)
        any = any || !script.last_lines.isEmpty();
    if (!any)
        return;
    page.out() += QStringLiteral("<h3>%1</h3>\n").arg(html_text(page.say("Last lines of each script", "各脚本的最后几行")));
    for (int i = 0; i < device.scripts.size(); ++i) {
        const ScriptReport &script = device.scripts.at(i);
        if (script.last_lines.isEmpty())
            continue;
        QStringList shown;
        for (const QString &line : script.last_lines)
            shown << html_text(shown_line(line));
        page.out() += QStringLiteral("<div class=\"tail\"><div class=\"tailname\">%1. %2 %3</div><pre>%4</pre></div>\n")
                          .arg(QString::number(i + 1), html_text(script.file),
                               page.badge(script.verdict, page.verdict_label(script.verdict)), shown.join(QLatin1Char('\n')));
    }
}

void device_section(Page &page, const RunReport &report, const DeviceReport &device, const QString &reportFolder)
{
    page.out() += QStringLiteral("<section class=\"device\" id=\"%1\">\n<h2>%2</h2>\n")
                      .arg(html_text(device_anchor(device.host)), or_dash(device.host));
    if (device.reached)
        page.out() += QStringLiteral("<p class=\"device\">%1 %2 · %3 %4</p>\n")
                          .arg(html_text(page.say("Started", "开始时间")), html_text(local_time(device.started)),
                               html_text(page.say("duration", "用时")), html_text(page.duration(device.seconds)));
    else
        page.out() += QStringLiteral("<p class=\"unreached\">%1: %2 · %3 %4</p>\n")
                          .arg(html_text(page.say("Not reached", "无法连接")),
                               or_dash(shown_line(reason_text(device.error, page.english() ? Language::English : Language::Chinese))),
                               html_text(page.say("after", "用时")), html_text(page.duration(device.seconds)));
    if (device.reached)
        device_facts(page, report, device);
    if (device.scripts.isEmpty()) {
        page.out() += QStringLiteral("</section>\n");
        return;
    }
    page.out() += QStringLiteral(
        "<table class=\"scripts\">\n<colgroup><col style=\"width:4%\"><col style=\"width:19%\"><col style=\"width:17%\">"
        "<col style=\"width:7%\"><col style=\"width:10%\"><col style=\"width:7%\"><col style=\"width:18%\">"
        "<col style=\"width:18%\"></colgroup>\n<thead><tr>");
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
        page.out() += measurement_table(script, page.english() ? Language::English : Language::Chinese);
    downloads_table(page, device, reportFolder);
    last_lines(page, device);
    page.out() += QStringLiteral("</section>\n");
}

QString device_anchor(const QString &host)
{
    return QStringLiteral("device-") + QString::fromLatin1(QUrl::toPercentEncoding(well_formed(host)));
}

// A rack's page opens with what needs a look: the devices that did not
// pass, each script of theirs that did not, and why; then every device's
// verdicts at a glance; the details follow.
void rack_overview(Page &page, const RunReport &report)
{
    const Language language = page.english() ? Language::English : Language::Chinese;
    QString rows;
    for (const DeviceReport &device : report.devices) {
        const QString host = QStringLiteral("<a href=\"#%1\">%2</a>").arg(html_text(device_anchor(device.host)), or_dash(device.host));
        if (!device.reached) {
            rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\n")
                        .arg(host, html_text(page.say("(login)", "(登录)")),
                             html_text(shown_line(reason_text(device.error, language))));
            continue;
        }
        for (const ScriptReport &script : device.scripts) {
            if (counts_as_pass(script.verdict) && !script.result_file.isEmpty())
                continue;
            QString why = reason_text(script.reason, language);
            if (why.isEmpty() && !script.fail_line.isEmpty())
                why = script.fail_line;
            if (why.isEmpty() && script.result_file.isEmpty() && counts_as_pass(script.verdict))
                why = page.say("its result could not be recorded", "其结果无法记录");
            rows += QStringLiteral("<tr><td>%1</td><td>%2 %3</td><td>%4</td></tr>\n")
                        .arg(host, or_dash(script.file), page.badge(script.verdict, page.verdict_label(script.verdict)),
                             or_dash(shown_line(why)));
        }
        for (const DownloadReport &download : device.downloads)
            if (!download.reason.isEmpty())
                rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\n")
                            .arg(host, or_dash(download.name), html_text(shown_line(reason_text(download.reason, language))));
    }
    page.out() += QStringLiteral("<section class=\"failures\">\n<h2>%1</h2>\n")
                      .arg(html_text(page.say("Devices that did not pass", "未通过的设备")));
    if (rows.isEmpty())
        page.out() += QStringLiteral("<p class=\"none\">%1</p>\n").arg(html_text(page.say("None: every device passed.", "无: 所有设备都已通过。")));
    else
        page.out() += QStringLiteral("<table class=\"scripts failures\">\n<colgroup><col style=\"width:18%\"><col style=\"width:32%\">"
                                     "<col style=\"width:50%\"></colgroup>\n<thead><tr><th>%1</th><th>%2</th><th>%3</th></tr></thead>\n"
                                     "<tbody>\n%4</tbody>\n</table>\n")
                          .arg(html_text(page.say("Device", "设备")), html_text(page.say("Script", "脚本")),
                               html_text(page.say("Reason", "原因")), rows);
    page.out() += QStringLiteral("</section>\n");

    // Every script of the job once, in the order the devices ran them.
    QStringList files;
    for (const DeviceReport &device : report.devices)
        for (const ScriptReport &script : device.scripts)
            if (!files.contains(script.file))
                files << script.file;
    page.out() += QStringLiteral("<section class=\"matrix\">\n<h2>%1</h2>\n<table class=\"scripts matrix\">\n<thead><tr><th>%2</th>")
                      .arg(html_text(page.say("Every device, every script", "各设备的各脚本")), html_text(page.say("Device", "设备")));
    for (const QString &file : files)
        page.out() += QStringLiteral("<th>%1</th>").arg(or_dash(file));
    page.out() += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const DeviceReport &device : report.devices) {
        page.out() += QStringLiteral("<tr><td><a href=\"#%1\">%2</a></td>").arg(html_text(device_anchor(device.host)), or_dash(device.host));
        for (const QString &file : files) {
            QString cell = QStringLiteral("–");
            for (const ScriptReport &script : device.scripts)
                if (script.file == file) {
                    cell = page.badge(script.verdict, page.verdict_label(script.verdict));
                    break;
                }
            page.out() += QStringLiteral("<td>%1</td>").arg(cell);
        }
        page.out() += QStringLiteral("</tr>\n");
    }
    page.out() += QStringLiteral("</tbody>\n</table>\n</section>\n");
}

// `text` as a CSS string's contents: every character but plain letters,
// digits and a few marks by its code, so that nothing of it can end the
// string or the style sheet.
QString css_string(const QString &text)
{
    QString out;
    for (const uint c : well_formed(text).toUcs4()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.'
                           || c == '_' || c == '-' || c == ':' || c == '+' || c == ',';
        out += plain ? QString(QChar(char16_t(c))) : QStringLiteral("\\%1 ").arg(c, 0, 16);
    }
    return out;
}

// Printed, each sheet's foot names the report, its device and the program's
// version, and counts the sheets: a loose sheet still says where it belongs.
QString footer_style(const Page &page, const RunReport &report)
{
    const QString id = report.run_folder.isEmpty()
                           ? QStringLiteral("%1 %2").arg(utc_text(report.started), report.name)
                           : QFileInfo(report.run_folder).fileName();
    QStringList hosts;
    for (const DeviceReport &device : report.devices)
        hosts << device.host;
    QString devices = hosts.size() > 3 ? page.say("%1 devices", "%1 台设备").arg(hosts.size()) : hosts.join(QStringLiteral(", "));
    return QStringLiteral("@page { @bottom-left { content: \"%1\"; font-size: 7.5pt; color: #555; }"
                          " @bottom-right { content: \"%2 \" counter(page) \" / \" counter(pages); font-size: 7.5pt; color: #555; } }\n")
        .arg(css_string(QStringLiteral("%1 · %2 · %3 %4").arg(id, devices, page.say("version", "版本"), report.version)),
             css_string(page.say("Page", "页")));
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
                           html_text(report.name), QString::fromUtf8(kReportStyle) + footer_style(page, report));
    facts(page, report, reportFolder);
    // A job's rack, or any run of more than one device.
    if (!report.has_form || report.devices.size() > 1)
        rack_overview(page, report);
    page.out() += rack_table(report);
    for (const DeviceReport &device : report.devices)
        device_section(page, report, device, reportFolder);
    page.out() += QStringLiteral("</body>\n</html>\n");
    return page.out().toUtf8();
}
