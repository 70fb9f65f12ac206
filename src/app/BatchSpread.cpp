#include "BatchSpread.h"

#include "VisibleText.h"
#include "report/RackSpread.h"

#include <QStringList>

QString batch_spread_lines(const FolderOutcome &outcome, bool english)
{
    QString lines;
    for (const RackSpread &spread : rack_spread(outcome.devices)) {
        const QString unit = spread.unit.isEmpty() ? QString() : QLatin1Char(' ') + visible_text(spread.unit);
        QString line = (english ? QStringLiteral("  %1 %2: %3 devices, min %4, median %5, max %6%7")
                                : QStringLiteral("  %1 %2: %3 台设备, 最小 %4, 中位数 %5, 最大 %6%7"))
                           .arg(visible_text(spread.file), visible_text(spread.name), QString::number(spread.count),
                                spread_number(spread.min), spread_number(spread.median), spread_number(spread.max), unit);
        QStringList far;
        for (const RackSpread::Far &one : spread.far)
            far << QStringLiteral("%1 %2").arg(visible_text(one.host), spread_number(one.value));
        if (!far.isEmpty())
            line += (english ? QStringLiteral("; far from the median: %1") : QStringLiteral("; 远离中位数: %1"))
                        .arg(far.join(QStringLiteral(", ")));
        lines += line + QLatin1Char('\n');
    }
    for (const DeviceReport &device : outcome.devices) {
        QStringList named;
        for (const ScriptReport &script : device.scripts)
            for (const MeasurementReport &m : script.measurements)
                if (m.judgement == Judgement::Fail || m.judgement == Judgement::Marginal)
                    named << visible_text(measurement_reason(m, english ? Language::English : Language::Chinese));
        if (!named.isEmpty())
            lines += QStringLiteral("  %1: %2\n").arg(visible_text(device.host), named.join(QStringLiteral("; ")));
    }
    return lines;
}
