#pragma once

#include "deployment/Limits.h"

#include <QList>
#include <QString>

class QJsonArray;

// One entry of a configuration's "execute" list: the script, relative to the
// product or job folder and the name it is uploaded under; its own arguments,
// shell words that follow the ones the run gives it; and the name part of its
// result file. Missing keys are empty.
struct ScriptRecord {
    QString file;
    QString args;
    QString result_file;
    // Regular expressions matched against each line of the output; empty: none.
    QString fail_pattern {};
    QString pass_pattern {};
    // Seconds it may run, and may go without output; 0: no bound.
    int timeout_s = 0;
    int silence_timeout_s = 0;
    // What its measurements may be; none: each is recorded, never judged.
    Limits limits {};
};

// The records of an "execute" list, in order; an entry that is not an object
// gives a record with every key empty, as it always did.
QList<ScriptRecord> script_records(const QJsonArray &execute);
