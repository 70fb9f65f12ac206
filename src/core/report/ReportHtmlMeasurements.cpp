#include "report/ReportHtmlMeasurements.h"

#include "report/RackSpread.h"
#include "report/ReportText.h"

namespace {

struct Shown {
    const char *kind;
    const char *sign;
    const char *english;
    const char *chinese;
};

Shown shown(Judgement judgement)
{
    switch (judgement) {
    case Judgement::Pass: return {"pass", "\u2713", "pass", "通过"};
    case Judgement::Marginal: return {"marginal", "\u25B2", "marginal", "临界"};
    case Judgement::Fail: return {"fail", "\u2717", "fail", "失败"};
    case Judgement::Unjudged: break;
    }
    return {"none", "\u2013", "recorded", "仅记录"};
}

QString cell(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("<td>\u2013</td>") : QStringLiteral("<td>%1</td>").arg(html_text(text));
}

} // namespace

QString measurement_table(const ScriptReport &script, Language language)
{
    if (script.measurements.isEmpty() && script.measurements_dropped == 0)
        return QString();
    const bool english = language == Language::English;
    const auto say = [english](const char *e, const char *c) {
        return english ? QString::fromUtf8(e) : QString::fromUtf8(c);
    };
    bool earlier = false;
    for (const MeasurementReport &m : script.measurements)
        earlier = earlier || !m.earlier.isEmpty();

    QString out = QStringLiteral("<table class=\"measurements\">\n<caption>%1</caption>\n<thead><tr>")
                      .arg(html_text(say("Measurements of %1", "%1 的测量值").arg(script.file)));
    QStringList headings{say("Measurement", "测量项"), say("Value", "值"), say("Unit", "单位"),
                         say("Limits", "限值"), say("Result", "结果")};
    if (earlier)
        headings << say("Last run", "上次运行");
    for (const QString &heading : headings)
        out += QStringLiteral("<th>%1</th>").arg(html_text(heading));
    out += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const MeasurementReport &m : script.measurements) {
        const Shown how = shown(m.judgement);
        QString result = QStringLiteral("<span class=\"m %1\">%2 %3</span>")
                             .arg(QLatin1String(how.kind), QString::fromUtf8(how.sign),
                                  html_text(say(how.english, how.chinese)));
        const QString reason = measurement_reason(m, language);
        if (!reason.isEmpty())
            result += QStringLiteral("<div class=\"reason\">%1</div>").arg(html_text(reason));
        const QString note = measurement_note(m, language);
        if (!note.isEmpty())
            result += QStringLiteral("<div class=\"reason\">%1</div>").arg(html_text(note));
        out += QStringLiteral("<tr class=\"%1\">").arg(QLatin1String(how.kind)) + cell(m.name)
            // Numbers line up on the right; words read from the left.
            + QStringLiteral("<td%1>%2</td>")
                  .arg(measured_number(m.value) ? QStringLiteral(" class=\"num\"") : QString(),
                       m.value.isEmpty() ? QStringLiteral("\u2013") : html_text(m.value))
            + cell(m.unit) + cell(m.limits) + QStringLiteral("<td>%1</td>").arg(result);
        if (earlier)
            out += QStringLiteral("<td class=\"num\">%1</td>")
                       .arg(m.earlier.isEmpty() ? QStringLiteral("\u2013") : html_text(m.earlier));
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</tbody>\n</table>\n");
    if (script.measurements_dropped > 0)
        out += QStringLiteral("<p class=\"dropped\">%1</p>\n")
                   .arg(html_text(say("%1 more measurements without a limit were not kept",
                                      "另有 %1 个无限值的测量项未保留")
                                      .arg(script.measurements_dropped)));
    return out;
}

QString rack_table(const RunReport &report)
{
    if (report.devices.size() < 2)
        return QString();
    const QList<RackSpread> spreads = rack_spread(report.devices);
    if (spreads.isEmpty())
        return QString();
    const bool english = report.language == Language::English;
    const auto say = [english](const char *e, const char *c) {
        return english ? QString::fromUtf8(e) : QString::fromUtf8(c);
    };
    QString out = QStringLiteral("<table class=\"measurements rack\">\n<caption>%1</caption>\n<thead><tr>")
                      .arg(html_text(say("Measurements side by side", "测量值并排比较")));
    const QStringList headings{say("Script", "脚本"),   say("Measurement", "测量项"), say("Unit", "单位"),
                               say("Devices", "设备数"), say("Min", "最小"),         say("Median", "中位数"),
                               say("Max", "最大"),      say("Far from the median", "远离中位数")};
    for (const QString &heading : headings)
        out += QStringLiteral("<th>%1</th>").arg(html_text(heading));
    out += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const RackSpread &spread : spreads) {
        QStringList far;
        for (const RackSpread::Far &one : spread.far)
            far << QStringLiteral("\u25B2 %1: %2").arg(html_text(one.host), spread_number(one.value));
        out += QStringLiteral("<tr%1>").arg(far.isEmpty() ? QString() : QStringLiteral(" class=\"marginal\""))
            + cell(spread.file) + cell(spread.name) + cell(spread.unit)
            + QStringLiteral("<td class=\"num\">%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td>"
                             "<td class=\"num\">%4</td><td>%5</td></tr>\n")
                  .arg(QString::number(spread.count), spread_number(spread.min), spread_number(spread.median),
                       spread_number(spread.max), far.isEmpty() ? QStringLiteral("\u2013") : far.join(QStringLiteral("<br>")));
    }
    out += QStringLiteral("</tbody>\n</table>\n");
    return out;
}
