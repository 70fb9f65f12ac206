#include "report/Verdict.h"

#include <array>

namespace {

struct VerdictName {
    Verdict verdict;
    const char *word;
    const char *chinese; // as the summary counts it
};

// In the order a summary counts them.
const std::array<VerdictName, 6> kVerdicts{{
    {Verdict::Pass, "pass", "通过"},
    {Verdict::Fail, "fail", "失败"},
    {Verdict::Error, "error", "错误"},
    {Verdict::Stopped, "stopped", "已停止"},
    {Verdict::TimedOut, "timed out", "超时"},
    {Verdict::NotRun, "not run", "未运行"},
}};

QString english_count(Verdict verdict, int count)
{
    switch (verdict) {
    case Verdict::Pass:
        return QStringLiteral("%1 passed").arg(count);
    case Verdict::Fail:
        return QStringLiteral("%1 failed").arg(count);
    case Verdict::Error:
        return count == 1 ? QStringLiteral("1 error") : QStringLiteral("%1 errors").arg(count);
    case Verdict::Stopped:
        return QStringLiteral("%1 stopped").arg(count);
    case Verdict::TimedOut:
        return QStringLiteral("%1 timed out").arg(count);
    case Verdict::NotRun:
        return QStringLiteral("%1 not run").arg(count);
    }
    return QString();
}

} // namespace

QString verdict_word(Verdict verdict)
{
    for (const VerdictName &name : kVerdicts) {
        if (name.verdict == verdict)
            return QString::fromLatin1(name.word);
    }
    return QString();
}

std::optional<Verdict> verdict_from_word(const QString &word)
{
    for (const VerdictName &name : kVerdicts) {
        if (word == QLatin1String(name.word))
            return name.verdict;
    }
    return std::nullopt;
}

Verdict verdict_of(RunEnd end, const std::optional<int> &exitStatus, const OutputFindings &found)
{
    switch (end) {
    case RunEnd::Ended:
        return fail_reason(exitStatus, found).isEmpty() ? Verdict::Pass : Verdict::Fail;
    case RunEnd::Failed:
        return Verdict::Error;
    case RunEnd::Stopped:
        return Verdict::Stopped;
    case RunEnd::TimedOut:
        return Verdict::TimedOut;
    }
    return Verdict::Error;
}

QString fail_reason(const std::optional<int> &exitStatus, const OutputFindings &found)
{
    if (exitStatus && *exitStatus != 0)
        return QStringLiteral("exit status %1").arg(*exitStatus);
    if (found.fail_seen)
        return QStringLiteral("a line matched the fail pattern: %1").arg(found.fail_line);
    if (found.pass_wanted && !found.pass_seen)
        return QStringLiteral("no line matched the pass pattern");
    return QString();
}

QString verdict_summary(const QList<ScriptReport> &scripts, bool english)
{
    QStringList parts;
    for (const VerdictName &name : kVerdicts) {
        const int count = int(std::count_if(scripts.begin(), scripts.end(),
                                            [&](const ScriptReport &script) { return script.verdict == name.verdict; }));
        if (count == 0 && name.verdict != Verdict::Pass)
            continue;
        parts << (english ? english_count(name.verdict, count)
                          : QStringLiteral("%1个%2").arg(count).arg(QString::fromUtf8(name.chinese)));
    }
    return parts.join(QStringLiteral(", "));
}
