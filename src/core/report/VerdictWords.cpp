#include "report/VerdictWords.h"

#include "report/ReasonText.h"
#include "report/Verdict.h"

QString verdict_label(Verdict verdict, Language language)
{
    const bool english = language == Language::English;
    const auto say = [english](const char *inEnglish, const char *inChinese) {
        return english ? QString::fromUtf8(inEnglish) : QString::fromUtf8(inChinese);
    };
    switch (verdict) {
    case Verdict::Pass: return say("pass", "通过");
    case Verdict::Marginal: return say("pass (marginal)", "临界通过");
    case Verdict::Fail: return say("fail", "失败");
    case Verdict::Error: return say("error", "错误");
    case Verdict::Stopped: return say("stopped", "已停止");
    case Verdict::TimedOut: return say("timed out", "超时");
    case Verdict::NotRun: return say("not run", "未运行");
    }
    return QString();
}

QString verdict_sign(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass: return QStringLiteral("\u2714");
    // A pass near a limit: a mark of its own, as its colour is.
    case Verdict::Marginal: return QStringLiteral("\u25B2");
    case Verdict::Fail: return QStringLiteral("\u2718");
    default: return QStringLiteral("\u2013");
    }
}

QString run_end_text(const std::optional<int> &exitStatus, Language language)
{
    const bool english = language == Language::English;
    if (!exitStatus)
        return english ? QStringLiteral("exit status unknown") : QStringLiteral("退出码未知");
    return english ? QStringLiteral("exit %1").arg(*exitStatus) : QStringLiteral("退出码 %1").arg(*exitStatus);
}

QString not_passed_reason(const ScriptReport &script, Language language)
{
    if (script.verdict == Verdict::Pass || script.verdict == Verdict::Marginal)
        return QString();
    if (script.verdict == Verdict::Fail)
        return fail_grounds(script, language);
    return script.reason.isEmpty() ? QString() : QStringLiteral(": ") + reason_text(script.reason, language);
}
