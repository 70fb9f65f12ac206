#include "BatchRecap.h"

#include "VisibleText.h"
#include "report/VerdictWords.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

QString pick(bool english, const QString &en, const QString &zh)
{
    return english ? en : zh;
}

bool passed(const DeviceReport &device)
{
    return device.passed();
}

QString duration_text(double seconds, bool english)
{
    const qint64 whole = qint64(std::max(0.0, seconds) + 0.5);
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(whole / 3600)
                              .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return pick(english, QStringLiteral("total time %1"), QStringLiteral("总用时 %1")).arg(clock);
}

// A path as one word of the line to type: quoted when a shell or cmd.exe
// would split it or read something in it.
QString typed_word(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:\\\\+-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QList<DeviceReport> devices_for_table(const QList<DeviceReport> &devices)
{
    QList<DeviceReport> ordered = devices;
    std::stable_partition(ordered.begin(), ordered.end(), [](const DeviceReport &device) { return !passed(device); });
    return ordered;
}

QString batch_recap(const FolderOutcome &outcome, double seconds, const QString &reportJson, bool english)
{
    const Language language = english ? Language::English : Language::Chinese;
    QStringList rows;
    for (const DeviceReport &device : outcome.devices) {
        const QString host = visible_text(device.host);
        if (!device.reached) {
            rows << QStringLiteral("  %1  %2").arg(host, pick(english, QStringLiteral("login failed: %1"),
                                                               QStringLiteral("登录失败: %1"))
                                                              .arg(visible_text(device.error)));
            continue;
        }
        for (const ScriptReport &script : device.scripts) {
            if (counts_as_pass(script.verdict))
                continue;
            rows << QStringLiteral("  %1  %2 %3: %4%5")
                        .arg(host, verdict_sign(script.verdict), visible_text(script.file),
                             verdict_label(script.verdict, language),
                             visible_text(not_passed_reason(script, language)));
        }
        if (device.downloads_failed > 0)
            rows << QStringLiteral("  %1  %2").arg(host, pick(english, QStringLiteral("%1 downloads failed"),
                                                               QStringLiteral("%1 个下载失败"))
                                                              .arg(device.downloads_failed));
    }
    // Each line the folder's own, as its other lines are, or a row below one.
    const QString folder = visible_text(outcome.folder) + QStringLiteral(": ");
    QString recap;
    if (!rows.isEmpty()) {
        recap += folder + pick(english, QStringLiteral("did not pass:\n"), QStringLiteral("未通过:\n"));
        recap += rows.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    recap += QStringLiteral("  ") + duration_text(seconds, english) + QLatin1Char('\n');
    if (!rows.isEmpty() && !reportJson.isEmpty())
        recap += folder + pick(english, QStringLiteral("to run again what did not pass:\n"),
                      QStringLiteral("重新运行未通过的部分:\n"))
            + QStringLiteral("  diag-batch --retry-failed %1\n").arg(typed_word(visible_text(reportJson)));
    return recap;
}
