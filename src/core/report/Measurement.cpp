#include "report/Measurement.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace {

bool is_blank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QList<QStringView> words_of(QStringView line)
{
    QList<QStringView> words;
    int i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line.at(i)))
            ++i;
        const int start = i;
        while (i < line.size() && !is_blank(line.at(i)))
            ++i;
        if (i > start)
            words << line.mid(start, i - start);
    }
    return words;
}

bool is_word(QStringView word)
{
    for (const QChar c : word) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

const Limit *limit_named(const Limits &limits, const QString &name)
{
    for (const Limit &limit : limits) {
        if (limit.name == name)
            return &limit;
    }
    return nullptr;
}

bool meets(const Limit::Expected &expected, const QString &value)
{
    if (expected.number) {
        const std::optional<double> number = measured_number(value);
        if (number)
            return *number == *expected.number;
    }
    return value == expected.text;
}

QString bound_text(double number)
{
    return QString::number(number, 'g', 15);
}

// The first limit the value breaks, or the marginal bound it passes.
void judge(MeasurementReport &m, const PrintedMeasurement &printed, const Limit &limit)
{
    const auto set = [&m](Judgement judgement, const QString &key, const QString &bound) {
        m.judgement = judgement;
        m.broken = key;
        m.bound = bound;
    };
    m.judgement = Judgement::Pass;
    if (printed.unreadable)
        return set(Judgement::Fail, QStringLiteral("readable"), QString());
    if (printed.printed == 0)
        return set(Judgement::Fail, QStringLiteral("measured"), QString());
    // A unit is the script's word for what it measured: another one is
    // another quantity, never converted.
    if (!limit.unit.isEmpty() && printed.unit != limit.unit)
        return set(Judgement::Fail, QStringLiteral("unit"), limit.unit);
    if (limit.numeric()) {
        const std::optional<double> value = measured_number(printed.value);
        if (!value)
            return set(Judgement::Fail, QStringLiteral("readable"), QString());
        if (limit.min && *value < *limit.min)
            return set(Judgement::Fail, QStringLiteral("min"), bound_text(*limit.min));
        if (limit.min_exclusive && *value <= *limit.min_exclusive)
            return set(Judgement::Fail, QStringLiteral("min_exclusive"), bound_text(*limit.min_exclusive));
        if (limit.max && *value > *limit.max)
            return set(Judgement::Fail, QStringLiteral("max"), bound_text(*limit.max));
        if (limit.max_exclusive && *value >= *limit.max_exclusive)
            return set(Judgement::Fail, QStringLiteral("max_exclusive"), bound_text(*limit.max_exclusive));
        // Inclusive like the hard bounds: a value on the marginal bound is not yet marginal.
        if (limit.marginal_min && *value < *limit.marginal_min)
            return set(Judgement::Marginal, QStringLiteral("marginal_min"), bound_text(*limit.marginal_min));
        if (limit.marginal_max && *value > *limit.marginal_max)
            return set(Judgement::Marginal, QStringLiteral("marginal_max"), bound_text(*limit.marginal_max));
    }
    if (limit.equals && !meets(*limit.equals, printed.value))
        return set(Judgement::Fail, QStringLiteral("equals"), limit.equals->text);
    if (!limit.one_of.isEmpty()) {
        QStringList words;
        bool any = false;
        for (const Limit::Expected &expected : limit.one_of) {
            words << expected.text;
            any = any || meets(expected, printed.value);
        }
        if (!any)
            return set(Judgement::Fail, QStringLiteral("one_of"), words.join(QStringLiteral(", ")));
    }
    if (!limit.matches.isEmpty() && !QRegularExpression(limit.matches).match(printed.value).hasMatch())
        return set(Judgement::Fail, QStringLiteral("matches"), limit.matches);
}

} // namespace

MeasureLine read_measure_line(QStringView line)
{
    MeasureLine read;
    const QList<QStringView> words = words_of(line);
    if (words.size() < 2 || words.at(0) != QLatin1String("::measure") || !is_measurement_name(words.at(1)))
        return read;
    read.name = words.at(1).toString();
    read.kind = MeasureLine::Kind::LookAlike;
    if (words.size() < 3 || words.size() > 4)
        return read;
    for (const QStringView word : words) {
        if (!is_word(word))
            return read;
    }
    read.kind = MeasureLine::Kind::Measure;
    read.value = words.at(2).toString();
    if (words.size() == 4)
        read.unit = words.at(3).toString();
    return read;
}

std::optional<double> measured_number(const QString &value)
{
    // Decimal only: no "0x1F", "inf" or "nan", which a limit cannot be compared with.
    static const QRegularExpression decimal(QStringLiteral("\\A[-+]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?\\z"));
    if (value.size() > 64 || !decimal.match(value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

QString judgement_word(Judgement judgement)
{
    switch (judgement) {
    case Judgement::Pass: return QStringLiteral("pass");
    case Judgement::Marginal: return QStringLiteral("marginal");
    case Judgement::Fail: return QStringLiteral("fail");
    case Judgement::Unjudged: break;
    }
    return QStringLiteral("none");
}

Judgement judgement_from_word(const QString &word)
{
    for (const Judgement judgement : {Judgement::Pass, Judgement::Marginal, Judgement::Fail}) {
        if (word == judgement_word(judgement))
            return judgement;
    }
    return Judgement::Unjudged;
}

QList<MeasurementReport> judged_measurements(const QList<PrintedMeasurement> &printed, const Limits &limits)
{
    QList<MeasurementReport> all;
    QHash<QString, bool> seen;
    const auto add = [&](const PrintedMeasurement &one) {
        MeasurementReport m;
        m.name = one.name;
        m.value = one.value;
        m.unit = one.unit;
        m.printed = one.printed;
        if (const Limit *limit = limit_named(limits, one.name)) {
            m.limits = limit->text();
            judge(m, one, *limit);
        }
        all << m;
    };
    for (const PrintedMeasurement &one : printed) {
        seen.insert(one.name, true);
        // A line that only looked like one of a measurement without a limit is output, nothing more.
        if (one.printed > 0 || limit_named(limits, one.name))
            add(one);
    }
    for (const Limit &limit : limits) {
        if (!seen.contains(limit.name))
            add(PrintedMeasurement{limit.name, QString(), QString(), 0, false});
    }
    return all;
}

QString measurement_reason(const MeasurementReport &m, Language language)
{
    const bool english = language == Language::English;
    if (m.judgement != Judgement::Fail && m.judgement != Judgement::Marginal)
        return QString();
    if (m.broken == QLatin1String("measured"))
        return english ? QStringLiteral("%1 was not measured").arg(m.name) : QStringLiteral("%1 未测量").arg(m.name);
    if (m.broken == QLatin1String("readable"))
        return english ? QStringLiteral("%1 could not be read").arg(m.name) : QStringLiteral("%1 无法读取").arg(m.name);
    const QString value = m.unit.isEmpty() ? m.value : QStringLiteral("%1 %2").arg(m.value, m.unit);
    const QString what = QStringLiteral("%1 %2").arg(m.name, value);
    struct Wording {
        const char *key;
        const char *english;
        const char *chinese;
    };
    static const Wording kWordings[] = {
        {"unit", "%1 is not in %2", "%1 的单位不是 %2"},
        {"min", "%1 is below min %2", "%1 低于 min %2"},
        {"min_exclusive", "%1 is not above min_exclusive %2", "%1 不高于 min_exclusive %2"},
        {"max", "%1 is above max %2", "%1 高于 max %2"},
        {"max_exclusive", "%1 is not below max_exclusive %2", "%1 不低于 max_exclusive %2"},
        {"marginal_min", "%1 is below marginal_min %2", "%1 低于 marginal_min %2"},
        {"marginal_max", "%1 is above marginal_max %2", "%1 高于 marginal_max %2"},
        {"equals", "%1 does not equal %2", "%1 不等于 %2"},
        {"one_of", "%1 is not one of %2", "%1 不是 %2 之一"},
        {"matches", "%1 does not match %2", "%1 不匹配 %2"},
    };
    for (const Wording &wording : kWordings) {
        if (m.broken == QLatin1String(wording.key))
            return QString::fromUtf8(english ? wording.english : wording.chinese).arg(what, m.bound);
    }
    return what;
}

QString measurement_note(const MeasurementReport &m, Language language)
{
    if (m.printed < 2)
        return QString();
    return language == Language::English ? QStringLiteral("printed %1 times, the last value kept").arg(m.printed)
                                         : QStringLiteral("输出了 %1 次, 保留最后一个值").arg(m.printed);
}
