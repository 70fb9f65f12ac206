#include "report/Verdict.h"

#include "report/ReportText.h"

#include <QStringList>

#include <algorithm>

namespace {

struct Word
{
    Verdict verdict;
    const char *word;
};

constexpr Word kWords[] = {
    {Verdict::Pass, "pass"},       {Verdict::Marginal, "pass (marginal)"}, {Verdict::Fail, "fail"},         {Verdict::Error, "error"},
    {Verdict::Stopped, "stopped"}, {Verdict::TimedOut, "timed out"}, {Verdict::NotRun, "not run"},
};

QString english_count(Verdict verdict, int count)
{
    switch (verdict) {
    case Verdict::Pass:
        return QStringLiteral("%1 passed").arg(count);
    case Verdict::Marginal:
        return QStringLiteral("%1 marginal").arg(count);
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

QString chinese_count(Verdict verdict, int count)
{
    switch (verdict) {
    case Verdict::Pass:
        return QStringLiteral("%1个通过").arg(count);
    case Verdict::Marginal:
        return QStringLiteral("%1个临界通过").arg(count);
    case Verdict::Fail:
        return QStringLiteral("%1个失败").arg(count);
    case Verdict::Error:
        return QStringLiteral("%1个错误").arg(count);
    case Verdict::Stopped:
        return QStringLiteral("%1个已停止").arg(count);
    case Verdict::TimedOut:
        return QStringLiteral("%1个超时").arg(count);
    case Verdict::NotRun:
        return QStringLiteral("%1个未运行").arg(count);
    }
    return QString();
}

} // namespace

QString verdict_word(Verdict verdict)
{
    for (const Word &word : kWords)
        if (word.verdict == verdict)
            return QString::fromLatin1(word.word);
    return QString();
}

std::optional<Verdict> verdict_from_word(const QString &word)
{
    for (const Word &known : kWords)
        if (word == QLatin1String(known.word))
            return known.verdict;
    return std::nullopt;
}

namespace {

bool any_judged(const QList<MeasurementReport> &measurements, Judgement judgement)
{
    return std::any_of(measurements.begin(), measurements.end(),
                       [&](const MeasurementReport &m) { return m.judgement == judgement; });
}

QStringList reasons_of(const QList<MeasurementReport> &measurements, Judgement judgement, Language language)
{
    QStringList reasons;
    for (const MeasurementReport &m : measurements) {
        if (m.judgement == judgement)
            reasons << measurement_reason(m, language);
    }
    return reasons;
}

QString own_reason(const std::optional<int> &exitStatus, const OutputFindings &found)
{
    if (exitStatus && *exitStatus != 0)
        return QStringLiteral("exit status %1").arg(*exitStatus);
    if (found.fail_seen)
        return QStringLiteral("a line matched the fail pattern: %1").arg(found.fail_line);
    if (found.pass_wanted && !found.pass_seen)
        return QStringLiteral("no line matched the pass pattern");
    return QString();
}

} // namespace

Verdict verdict_of(RunEnd end, const std::optional<int> &exitStatus, const OutputFindings &found,
                   const QList<MeasurementReport> &measurements)
{
    switch (end) {
    case RunEnd::Ended:
        if (!own_reason(exitStatus, found).isEmpty() || any_judged(measurements, Judgement::Fail))
            return Verdict::Fail;
        return any_judged(measurements, Judgement::Marginal) ? Verdict::Marginal : Verdict::Pass;
    case RunEnd::Failed:
        return Verdict::Error;
    case RunEnd::Stopped:
        return Verdict::Stopped;
    case RunEnd::TimedOut:
        return Verdict::TimedOut;
    }
    return Verdict::Error;
}

QString fail_reason(const std::optional<int> &exitStatus, const OutputFindings &found,
                    const QList<MeasurementReport> &measurements)
{
    QStringList reasons;
    const QString own = own_reason(exitStatus, found);
    if (!own.isEmpty())
        reasons << own;
    reasons << reasons_of(measurements, Judgement::Fail, Language::English);
    if (reasons.isEmpty())
        reasons << reasons_of(measurements, Judgement::Marginal, Language::English);
    return reasons.join(QStringLiteral("; "));
}

QString fail_grounds(const ScriptReport &script, Language language)
{
    const bool english = language == Language::English;
    if (script.verdict == Verdict::Marginal)
        return QStringLiteral(" (%1)").arg(reasons_of(script.measurements, Judgement::Marginal, language).join(QStringLiteral("; ")));
    if (script.verdict != Verdict::Fail)
        return QString();
    QStringList grounds;
    if (script.exit_status && *script.exit_status != 0)
        grounds << (english ? QStringLiteral("exit %1") : QStringLiteral("退出码 %1")).arg(*script.exit_status);
    else if (!script.fail_line.isEmpty())
        grounds << (english ? QStringLiteral("fail pattern: %1") : QStringLiteral("失败模式: %1")).arg(script.fail_line);
    const QStringList measured = reasons_of(script.measurements, Judgement::Fail, language);
    // A fail on neither its exit nor its fail pattern nor a measurement is its pass pattern's.
    if (grounds.isEmpty() && measured.isEmpty())
        grounds << (english ? QStringLiteral("pass pattern not seen") : QStringLiteral("未出现通过模式"));
    // The marginal ones too: a failed script's next weak point.
    grounds << measured << reasons_of(script.measurements, Judgement::Marginal, language);
    return QStringLiteral(" (%1)").arg(grounds.join(QStringLiteral("; ")));
}

QString verdict_summary(const QList<ScriptReport> &scripts, Language language)
{
    const bool english = language == Language::English;
    // In the order the report files list them.
    QStringList parts;
    for (const Verdict verdict : kVerdictsInOrder) {
        const int count = int(std::count_if(scripts.begin(), scripts.end(),
                                            [&](const ScriptReport &script) { return script.verdict == verdict; }));
        if (count == 0 && verdict != Verdict::Pass)
            continue;
        parts << (english ? english_count(verdict, count) : chinese_count(verdict, count));
    }
    return parts.join(QStringLiteral(", "));
}
