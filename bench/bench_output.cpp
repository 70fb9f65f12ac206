// What reading a script's output for its verdict costs: the same 64 MiB of
// text lines through OutputWatch, in the chunks a channel delivers, read for
// a fail pattern, and read for measurements (one line in 50 a "::measure"
// line, three of them limited). No device: this is the watch alone, the part
// a measurement adds to.

#include "Timing.h"

#include "deployment/Limits.h"
#include "report/Verdict.h"
#include "run/OutputWatch.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kChunk = 32 * 1024;

QByteArray output(int mib, bool withMeasurements)
{
    QByteArray text;
    text.reserve(mib * 1024 * 1024 + 200);
    const QByteArray plain = "step 000123: memory pattern 0x5a5a5a5a at bank 3 verified, 4096 pages, all good\n";
    const QByteArray measures[] = {"::measure fan1_rpm 4512 rpm\n", "::measure cpu_temp 61.5 °C\n",
                                   "::measure link 10000Mb/s\n", "::measure dimm3_errors 0\n"};
    int line = 0;
    while (text.size() < mib * 1024 * 1024) {
        ++line;
        if (withMeasurements && line % 50 == 0)
            text += measures[(line / 50) % 4];
        else
            text += plain;
    }
    return text;
}

double read_all(const QByteArray &text, const QString &failPattern, const QStringList &limited)
{
    return seconds([&] {
        OutputWatch watch(failPattern, QString(), limited);
        for (int at = 0; at < text.size(); at += kChunk)
            watch.take(text.constData() + at, std::min(kChunk, int(text.size()) - at));
        watch.finish();
        // Kept observable, so that nothing of the work is left out.
        if (watch.findings().fail_seen || watch.findings().measurements.size() > 100)
            std::puts("unexpected findings");
    });
}

} // namespace

int main(int argc, char **argv)
{
    int mib = 64;
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[++i]));
    }
    const QByteArray plain = output(mib, false);
    const QByteArray measured = output(mib, true);
    const QStringList limited{QStringLiteral("fan1_rpm"), QStringLiteral("cpu_temp"), QStringLiteral("link")};
    // A fail pattern as burn-in scripts have them: words anywhere in a line.
    const QString fail = QStringLiteral("(?i)\\b(fail(ed|ure)?|error|fault)\\b");

    double none = 1e9, pattern = 1e9, measures = 1e9, both = 1e9;
    for (int run = 0; run < runs; ++run) {
        none = std::min(none, read_all(plain, QString(), {}));
        pattern = std::min(pattern, read_all(plain, fail, {}));
        measures = std::min(measures, read_all(measured, QString(), limited));
        both = std::min(both, read_all(measured, fail, limited));
    }
    const auto rate = [mib](double s) { return mib / s; };
    std::printf("output read for its verdict, %d MiB, best of %d\n", mib, runs);
    std::printf("  nothing to look for          %7.3f s  %8.1f MiB/s\n", none, rate(none));
    std::printf("  a fail pattern               %7.3f s  %8.1f MiB/s\n", pattern, rate(pattern));
    std::printf("  measurements, 1 line in 50   %7.3f s  %8.1f MiB/s\n", measures, rate(measures));
    std::printf("  both                         %7.3f s  %8.1f MiB/s\n", both, rate(both));
    std::printf("  measurements / fail pattern  %7.2fx (target at most 1.00x)\n", measures / pattern);
    return 0;
}
