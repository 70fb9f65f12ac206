#pragma once

// A rack's measurements side by side: for each measurement, how its values
// spread over the devices, and the devices whose value stands far from the
// others' even while inside its limits: the board that will fail next.

#include "report/RunReport.h"

// A value is far when it lies more than this many scaled median absolute
// deviations from the median.
constexpr double kFarDeviations = 3.0;
// Fewer devices than this make no median to stand apart from.
constexpr int kFewestToCompare = 3;

struct RackSpread {
    QString file;  // the script that printed it
    QString name;
    QString unit;
    int count = 0; // devices that printed it as a number, in this unit
    double min = 0;
    double median = 0;
    double max = 0;
    // The spread the far ones are told by: the median absolute deviation
    // times 1.4826 (a normal distribution's standard deviation), or, when more
    // than half the values are the median itself and that is 0, the mean
    // absolute deviation times 1.2533 (likewise), so that one board apart
    // from a rack of equal ones is still seen.
    double spread = 0;
    struct Far {
        QString host;
        double value = 0;
    };
    QList<Far> far;
};

// Each numeric measurement of the devices, script by script, in the order first printed.
QList<RackSpread> rack_spread(const QList<DeviceReport> &devices);

// "4500" or "12.25": a number as the reports write it.
QString spread_number(double number);
