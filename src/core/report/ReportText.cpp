#include "report/ReportText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool forbidden_in_markup(char16_t c)
{
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && c != u'\r';
    return (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF;
}

} // namespace

QString well_formed(const QString &text)
{
    QString out = text;
    for (int i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar(kReplacement);
    }
    return out;
}

QString markup_safe(const QString &text)
{
    QString out = well_formed(text);
    for (QChar &c : out)
        if (forbidden_in_markup(c.unicode()))
            c = QChar(kReplacement);
    return out;
}

QString html_text(const QString &text)
{
    const QString safe = markup_safe(text);
    QString out;
    out.reserve(safe.size() + safe.size() / 8);
    for (const QChar c : safe) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

VerdictCounts verdict_counts(const DeviceReport &device)
{
    VerdictCounts counts{};
    for (const ScriptReport &script : device.scripts)
        ++counts[static_cast<size_t>(script.verdict)];
    return counts;
}

VerdictCounts verdict_counts(const RunReport &report)
{
    VerdictCounts counts{};
    for (const DeviceReport &device : report.devices) {
        const VerdictCounts own = verdict_counts(device);
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] += own[i];
    }
    return counts;
}

double written_seconds(double seconds)
{
    return std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : 0.0;
}

QString utc_text(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}
