#pragma once

// What the report files share: device and configuration text made safe for
// the file it goes into, and the verdicts counted.

#include "report/RunReport.h"

#include <array>

// `text` with every lone surrogate replaced by U+FFFD, so that readers other
// than Qt's, which refuse or mangle them, take the string as it is.
QString well_formed(const QString &text);
// well_formed(), and besides U+FFFD in place of what XML 1.0 forbids (C0
// controls but tab, line feed and carriage return; U+FFFE and U+FFFF) and of
// DEL and the C1 controls, which a page shows as nothing or as garbage: text
// any XML or HTML reader takes as text.
QString markup_safe(const QString &text);
// markup_safe() with & < > " ' written as character references: the text of
// an HTML element or of a quoted attribute, never mark-up.
QString html_text(const QString &text);

constexpr int kVerdictKinds = 7;
// How many scripts ended with each verdict, indexed by the verdict.
using VerdictCounts = std::array<int, kVerdictKinds>;
VerdictCounts verdict_counts(const DeviceReport &device);
VerdictCounts verdict_counts(const RunReport &report);
constexpr int count_of(const VerdictCounts &counts, Verdict verdict)
{
    return counts[static_cast<size_t>(verdict)];
}
// Every verdict, in the order the reports list them.
constexpr std::array<Verdict, kVerdictKinds> kVerdictsInOrder = {
    Verdict::Pass, Verdict::Marginal, Verdict::Fail, Verdict::Error, Verdict::TimedOut, Verdict::Stopped, Verdict::NotRun,
};

// A duration of the report as it is written: 0 when it is not a number or
// below 0, at most a billion seconds.
double written_seconds(double seconds);

// A time of the report in UTC, ISO 8601 to the millisecond ("…T06:03:22.120Z");
// empty when invalid.
QString utc_text(const QDateTime &time);
