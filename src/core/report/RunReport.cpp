#include "report/RunReport.h"

#include <algorithm>

ScriptCounts ScriptCounts::of(const QList<ScriptReport> &scripts)
{
    ScriptCounts counts;
    for (const ScriptReport &script : scripts) {
        switch (script.verdict) {
        case Verdict::Pass:
        case Verdict::Marginal:
        case Verdict::Fail:
            ++counts.ran;
            // A script that ran to its end has its record, or could not have it written.
            if (script.result_file.isEmpty())
                ++counts.records_failed;
            break;
        case Verdict::Error:
            // Ran to its end (it has its exit status) but its record could not be written.
            if (script.exit_status && script.result_file.isEmpty()) {
                ++counts.ran;
                ++counts.records_failed;
                break;
            }
            ++counts.ended_early;
            break;
        case Verdict::Stopped:
        case Verdict::TimedOut:
            ++counts.ended_early;
            break;
        case Verdict::NotRun:
            ++counts.not_run;
            break;
        }
        if (script.verdict == Verdict::Pass)
            ++counts.passed;
        if (script.verdict == Verdict::Marginal)
            ++counts.marginal;
    }
    return counts;
}

bool counts_as_pass(Verdict verdict)
{
    return verdict == Verdict::Pass || verdict == Verdict::Marginal;
}

bool DeviceReport::ranEveryScript() const
{
    const ScriptCounts all = counts();
    return reached && all.ended_early == 0 && all.not_run == 0;
}

bool DeviceReport::passedEveryScript() const
{
    return ranEveryScript() && counts().passed + counts().marginal == scripts.size();
}
