#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a script's measurement may be, as its record's "limits" in config.json
// gives it: the deployment's word, never the device's. Number bounds are
// inclusive; the _exclusive ones stand in place of min or max for a bound the
// value must not reach. The marginal band lies between a marginal bound and
// its hard bound: a value there passes, as marginal.
struct Limit {
    // A value the limit names: as written, and as a number when written as one.
    struct Expected {
        QString text;
        std::optional<double> number;
    };

    QString name;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> min_exclusive;
    std::optional<double> max_exclusive;
    std::optional<double> marginal_min;
    std::optional<double> marginal_max;
    QString unit;                  // empty: any unit, or none
    std::optional<Expected> equals;
    QList<Expected> one_of;        // empty: none
    QString matches;               // a regular expression, anchored as written; empty: none

    // Some bound needs the value to be a number.
    bool numeric() const;
    // The limit as config.json words it, e.g. "min 3000, max 9000, unit rpm".
    QString text() const;
};

using Limits = QList<Limit>;

// A measurement's name: letters, digits, "_", "." and "-", at most this long.
constexpr int kLongestMeasurementName = 64;
bool is_measurement_name(QStringView name);

// Why a "limits" value cannot be used, in both languages; `name` is the
// measurement it is about, empty when it is the "limits" value itself.
struct LimitFault {
    QString name;
    QString english;
    QString chinese;
};
std::optional<LimitFault> limits_fault(const QJsonValue &limits);

// The limits of a checked record, by name.
Limits limits_of(const QJsonValue &limits);
