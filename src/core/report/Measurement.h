#pragma once

#include "deployment/Language.h"
#include "deployment/Limits.h"

#include <QList>
#include <QString>

// A value a script tells by printing "::measure <name> <value> [<unit>]"
// alone on a line, on either stream: nothing more is needed on the device.

// What a line of output is, as a measurement.
struct MeasureLine {
    enum class Kind {
        Output,    // any other line
        Measure,   // a measurement, well formed
        LookAlike, // "::measure <name>" followed by no value, or by more than a unit
    };
    Kind kind = Kind::Output;
    QString name;
    QString value;
    QString unit;
};
// `line` is whole and has no line end.
MeasureLine read_measure_line(QStringView line);

// A value is a decimal number ("-12", "3.5", "1e3") or, failing that, a word.
std::optional<double> measured_number(const QString &value);

// What the output told of one measurement.
struct PrintedMeasurement {
    QString name;
    QString value;          // the last one printed; empty when none was well formed
    QString unit;
    int printed = 0;        // well-formed lines
    bool unreadable = false; // a line looked like one of it, but was not
};

// How a measurement stands against its limit.
enum class Judgement {
    Unjudged, // it has no limit: recorded, never judged
    Pass,
    Marginal, // inside its limits, in the marginal band
    Fail,
};
// "pass", "marginal", "fail", "none": the reports' words.
QString judgement_word(Judgement judgement);
Judgement judgement_from_word(const QString &word);

struct MeasurementReport {
    QString name;
    QString value;        // as printed; empty when never printed
    QString unit;
    QString limits;       // the limit as config.json words it; empty: none
    Judgement judgement = Judgement::Unjudged;
    // For Fail and Marginal, the limit's key the value broke or came near
    // ("max", "marginal_max", "unit", ...), or "measured" (never printed) or
    // "readable" (printed, but not readable); and that key's value.
    QString broken;
    QString bound;
    int printed = 0;
    QString earlier;      // the value the last earlier run of the device printed
};

// Each measurement printed, in the order it was first printed, then each
// limited one never printed, judged against its limit.
QList<MeasurementReport> judged_measurements(const QList<PrintedMeasurement> &printed, const Limits &limits);

// Why a measurement failed or is marginal: "cpu_temp 91 °C is above max 85",
// "cpu_temp was not measured", "fan1_rpm could not be read"; empty for others.
QString measurement_reason(const MeasurementReport &measurement, Language language);
// "printed 2 times, the last value kept" when it was printed more than once.
QString measurement_note(const MeasurementReport &measurement, Language language);
