#include "report/RackSpread.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

struct Value {
    QString host;
    double number;
};

double median_of(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = int(values.size());
    return n % 2 == 1 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

RackSpread spread_of(const QString &file, const QString &name, const QString &unit, const QList<Value> &values)
{
    RackSpread spread{file, name, unit, int(values.size()), 0, 0, 0, 0, {}};
    QList<double> numbers;
    for (const Value &value : values)
        numbers << value.number;
    spread.min = *std::min_element(numbers.begin(), numbers.end());
    spread.max = *std::max_element(numbers.begin(), numbers.end());
    spread.median = median_of(numbers);
    QList<double> deviations;
    double sum = 0;
    for (const double number : numbers) {
        deviations << std::abs(number - spread.median);
        sum += deviations.last();
    }
    const double mad = median_of(deviations);
    spread.spread = mad > 0 ? 1.4826 * mad : 1.2533 * sum / numbers.size();
    if (spread.count < kFewestToCompare || spread.spread <= 0)
        return spread;
    for (const Value &value : values) {
        if (std::abs(value.number - spread.median) > kFarDeviations * spread.spread)
            spread.far << RackSpread::Far{value.host, value.number};
    }
    return spread;
}

} // namespace

QList<RackSpread> rack_spread(const QList<DeviceReport> &devices)
{
    QStringList order;
    QHash<QString, QList<Value>> values;
    QHash<QString, QStringList> parts;
    for (const DeviceReport &device : devices) {
        for (const ScriptReport &script : device.scripts) {
            for (const MeasurementReport &m : script.measurements) {
                const std::optional<double> number = measured_number(m.value);
                if (!number)
                    continue;
                const QString key = script.file + QLatin1Char('\n') + m.name + QLatin1Char('\n') + m.unit;
                if (!values.contains(key)) {
                    order << key;
                    parts.insert(key, {script.file, m.name, m.unit});
                }
                values[key] << Value{device.host, *number};
            }
        }
    }
    QList<RackSpread> all;
    for (const QString &key : order) {
        const QStringList &p = parts.value(key);
        all << spread_of(p.at(0), p.at(1), p.at(2), values.value(key));
    }
    return all;
}

QString spread_number(double number)
{
    return QString::number(number, 'g', 12);
}
