#include "report/RunReport.h"

namespace {

struct Word
{
    Verdict verdict;
    const char *word;
};

constexpr Word kWords[] = {
    {Verdict::Pass, "pass"},       {Verdict::Fail, "fail"},         {Verdict::Error, "error"},
    {Verdict::Stopped, "stopped"}, {Verdict::TimedOut, "timed out"}, {Verdict::NotRun, "not run"},
};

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
