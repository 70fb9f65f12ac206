#include "deployment/Limits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

const char *const kNumberKeys[] = {"min", "max", "min_exclusive", "max_exclusive", "marginal_min", "marginal_max"};
const char *const kTextKeys[] = {"equals", "one_of", "matches"};

QString number_text(double number)
{
    return QString::number(number, 'g', 15);
}

bool is_blank_free(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.unicode() < 0x20)
            return false;
    }
    return true;
}

// A value printed is one word: an expected value that is not one could never be met.
bool is_expected(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    return value.isString() && !value.toString().isEmpty() && is_blank_free(value.toString());
}

Limit::Expected expected_of(const QJsonValue &value)
{
    if (value.isDouble())
        return {number_text(value.toDouble()), value.toDouble()};
    return {value.toString(), std::nullopt};
}

std::optional<double> number_at(const QJsonObject &entry, const char *key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

LimitFault fault(const QString &name, const QString &english, const QString &chinese)
{
    return {name, english, chinese};
}

std::optional<LimitFault> entry_fault(const QString &name, const QJsonValue &value)
{
    if (!is_measurement_name(name))
        return fault(name, QStringLiteral("a measurement's name is letters, digits, _ . and - (at most %1)")
                               .arg(kLongestMeasurementName),
                     QStringLiteral("测量名称只能由字母、数字、_ . 和 - 组成 (最多 %1 个)").arg(kLongestMeasurementName));
    if (!value.isObject())
        return fault(name, QStringLiteral("it must be an object"), QStringLiteral("它必须是对象"));
    const QJsonObject entry = value.toObject();
    QStringList known{QStringLiteral("unit")};
    for (const char *key : kNumberKeys)
        known << QLatin1String(key);
    for (const char *key : kTextKeys)
        known << QLatin1String(key);
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!known.contains(it.key()))
            return fault(name, QStringLiteral("\"%1\" is no limit").arg(it.key()),
                         QStringLiteral("\"%1\" 不是限值").arg(it.key()));
    }
    bool bounded = false;
    for (const char *key : kNumberKeys) {
        const QJsonValue bound = entry.value(QLatin1String(key));
        if (bound.isUndefined())
            continue;
        if (!bound.isDouble() || !std::isfinite(bound.toDouble()))
            return fault(name, QStringLiteral("%1 must be a number").arg(QLatin1String(key)),
                         QStringLiteral("%1 必须是数字").arg(QLatin1String(key)));
        bounded = true;
    }
    if (entry.contains(QStringLiteral("unit"))) {
        const QJsonValue unit = entry.value(QStringLiteral("unit"));
        if (!unit.isString() || unit.toString().isEmpty() || !is_blank_free(unit.toString()))
            return fault(name, QStringLiteral("unit must be one word, as the measurement prints it"),
                         QStringLiteral("unit 必须是一个词, 与测量输出的一致"));
    }
    if (entry.contains(QStringLiteral("equals")) && !is_expected(entry.value(QStringLiteral("equals"))))
        return fault(name, QStringLiteral("equals must be a number or a word"),
                     QStringLiteral("equals 必须是数字或一个词"));
    if (entry.contains(QStringLiteral("one_of"))) {
        const QJsonValue list = entry.value(QStringLiteral("one_of"));
        bool good = list.isArray() && !list.toArray().isEmpty();
        for (const QJsonValue &item : list.toArray())
            good = good && is_expected(item);
        if (!good)
            return fault(name, QStringLiteral("one_of must be a list of numbers or words, not empty"),
                         QStringLiteral("one_of 必须是非空的数字或词的列表"));
    }
    if (entry.contains(QStringLiteral("matches"))) {
        const QJsonValue pattern = entry.value(QStringLiteral("matches"));
        if (!pattern.isString() || pattern.toString().isEmpty())
            return fault(name, QStringLiteral("matches must be a regular expression"),
                         QStringLiteral("matches 必须是正则表达式"));
        const QRegularExpression expression(pattern.toString());
        if (!expression.isValid())
            return fault(name,
                         QStringLiteral("matches is not a valid regular expression: %1, after %2 characters")
                             .arg(expression.errorString())
                             .arg(expression.patternErrorOffset()),
                         QStringLiteral("matches 不是有效的正则表达式: %1, 位于第 %2 个字符之后")
                             .arg(expression.errorString())
                             .arg(expression.patternErrorOffset()));
    }
    bool texts = false;
    for (const char *key : kTextKeys)
        texts = texts || entry.contains(QLatin1String(key));
    if (bounded && texts)
        return fault(name, QStringLiteral("number bounds and equals, one_of or matches cannot be mixed"),
                     QStringLiteral("数值界限不能与 equals、one_of 或 matches 混用"));
    if (!bounded && !texts && !entry.contains(QStringLiteral("unit")))
        return fault(name, QStringLiteral("it sets no limit"), QStringLiteral("它没有设定任何限值"));

    const auto both = [&](const char *a, const char *b) -> std::optional<LimitFault> {
        if (entry.contains(QLatin1String(a)) && entry.contains(QLatin1String(b)))
            return fault(name, QStringLiteral("%1 and %2 cannot both be given").arg(QLatin1String(a), QLatin1String(b)),
                         QStringLiteral("%1 与 %2 不能同时给出").arg(QLatin1String(a), QLatin1String(b)));
        return std::nullopt;
    };
    if (auto twice = both("min", "min_exclusive"))
        return twice;
    if (auto twice = both("max", "max_exclusive"))
        return twice;

    // The bounds must leave room for a value, and a marginal band must lie inside them.
    const auto lowKey = entry.contains(QStringLiteral("min")) ? "min" : "min_exclusive";
    const auto highKey = entry.contains(QStringLiteral("max")) ? "max" : "max_exclusive";
    const std::optional<double> low = number_at(entry, lowKey);
    const std::optional<double> high = number_at(entry, highKey);
    const bool open = entry.contains(QStringLiteral("min_exclusive")) || entry.contains(QStringLiteral("max_exclusive"));
    const auto above = [&](const char *a, double x, const char *b, double y) {
        return fault(name,
                     QStringLiteral("%1 %2 is above %3 %4").arg(QLatin1String(a), number_text(x), QLatin1String(b),
                                                                number_text(y)),
                     QStringLiteral("%1 %2 大于 %3 %4").arg(QLatin1String(a), number_text(x), QLatin1String(b),
                                                           number_text(y)));
    };
    if (low && high && (*low > *high || (open && *low == *high)))
        return above(lowKey, *low, highKey, *high);
    const std::optional<double> marginalLow = number_at(entry, "marginal_min");
    const std::optional<double> marginalHigh = number_at(entry, "marginal_max");
    if (marginalLow && low && *low > *marginalLow)
        return above(lowKey, *low, "marginal_min", *marginalLow);
    if (marginalLow && high && *marginalLow > *high)
        return above("marginal_min", *marginalLow, highKey, *high);
    if (marginalHigh && high && *marginalHigh > *high)
        return above("marginal_max", *marginalHigh, highKey, *high);
    if (marginalHigh && low && *low > *marginalHigh)
        return above(lowKey, *low, "marginal_max", *marginalHigh);
    if (marginalLow && marginalHigh && *marginalLow > *marginalHigh)
        return above("marginal_min", *marginalLow, "marginal_max", *marginalHigh);
    return std::nullopt;
}

} // namespace

bool is_measurement_name(QStringView name)
{
    if (name.isEmpty() || name.size() > kLongestMeasurementName)
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool Limit::numeric() const
{
    return min || max || min_exclusive || max_exclusive || marginal_min || marginal_max;
}

QString Limit::text() const
{
    QStringList parts;
    const std::optional<double> bounds[] = {min, min_exclusive, marginal_min, marginal_max, max_exclusive, max};
    const char *const keys[] = {"min", "min_exclusive", "marginal_min", "marginal_max", "max_exclusive", "max"};
    for (int i = 0; i < 6; ++i) {
        if (bounds[i])
            parts << QStringLiteral("%1 %2").arg(QLatin1String(keys[i]), number_text(*bounds[i]));
    }
    if (equals)
        parts << QStringLiteral("equals %1").arg(equals->text);
    if (!one_of.isEmpty()) {
        QStringList words;
        for (const Expected &item : one_of)
            words << item.text;
        parts << QStringLiteral("one_of %1").arg(words.join(QStringLiteral(" | ")));
    }
    if (!matches.isEmpty())
        parts << QStringLiteral("matches %1").arg(matches);
    if (!unit.isEmpty())
        parts << QStringLiteral("unit %1").arg(unit);
    return parts.join(QStringLiteral(", "));
}

std::optional<LimitFault> limits_fault(const QJsonValue &limits)
{
    if (limits.isUndefined())
        return std::nullopt;
    if (!limits.isObject())
        return fault(QString(), QStringLiteral("it must be an object"), QStringLiteral("它必须是对象"));
    const QJsonObject all = limits.toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (auto found = entry_fault(it.key(), it.value()))
            return found;
    }
    return std::nullopt;
}

Limits limits_of(const QJsonValue &limits)
{
    Limits all;
    const QJsonObject entries = limits.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        Limit limit;
        limit.name = it.key();
        limit.min = number_at(entry, "min");
        limit.max = number_at(entry, "max");
        limit.min_exclusive = number_at(entry, "min_exclusive");
        limit.max_exclusive = number_at(entry, "max_exclusive");
        limit.marginal_min = number_at(entry, "marginal_min");
        limit.marginal_max = number_at(entry, "marginal_max");
        limit.unit = entry.value(QStringLiteral("unit")).toString();
        if (entry.contains(QStringLiteral("equals")))
            limit.equals = expected_of(entry.value(QStringLiteral("equals")));
        for (const QJsonValue &item : entry.value(QStringLiteral("one_of")).toArray())
            limit.one_of << expected_of(item);
        limit.matches = entry.value(QStringLiteral("matches")).toString();
        all << limit;
    }
    return all;
}
