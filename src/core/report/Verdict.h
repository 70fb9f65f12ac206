#pragma once

#include "deployment/Language.h"
#include "report/RunReport.h"

#include <QList>
#include <QString>

#include <optional>

// What a script's output showed, as far as its verdict goes.
struct OutputFindings {
    bool fail_seen = false;
    QString fail_line;        // the first line that matched the fail pattern
    bool pass_wanted = false; // a pass pattern was given
    bool pass_seen = false;
    QList<PrintedMeasurement> measurements; // in the order first printed
    int measurements_dropped = 0;           // names without a limit past those kept
};

// How a script's run came to its end.
enum class RunEnd {
    Ended,    // it ran to its end, and its output came whole
    Failed,   // its upload or its run failed, or the link was lost past its bound
    Stopped,  // at the user's request
    TimedOut, // it ran longer, or went without output longer, than it may
};

// An ended script passes when its exit status is 0, no line matched its fail
// pattern and a line matched its pass pattern, if it has one. A device that
// did not tell the exit status leaves the patterns to decide, as a script
// that ran to its end always counted as run.
// A measurement outside its limits fails it too; one in its marginal band
// makes a pass marginal.
Verdict verdict_of(RunEnd end, const std::optional<int> &exitStatus, const OutputFindings &found,
                   const QList<MeasurementReport> &measurements = {});
// Why an ended script failed, or passed as marginal, in English; empty when it
// simply passed.
QString fail_reason(const std::optional<int> &exitStatus, const OutputFindings &found,
                    const QList<MeasurementReport> &measurements = {});

// What the "fail" of a script rests on, as a line after its verdict tells it:
// " (exit 3)", " (fail pattern: fan 2 FAIL)" or " (pass pattern not seen)", in
// English or Chinese, with the measurements that failed and then the
// marginal ones; for "pass
// (marginal)" the marginal ones (" (cpu_temp 82 °C is above marginal_max
// 80)"); empty for every other verdict, whose reason the lines before it give.
QString fail_grounds(const ScriptReport &script, Language language);

// "3 passed, 1 failed" or "3个通过, 1个失败": the passed always, each other
// verdict only when some scripts got it, in the order the report files list
// them.
QString verdict_summary(const QList<ScriptReport> &scripts, Language language);
