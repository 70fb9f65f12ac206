#pragma once

#include "batch/BatchEvent.h"
#include "batch/BatchRunner.h"
#include "batch/JobClaim.h"

#include <QString>
#include <QStringList>

// What the batch program tells a person, in English or Chinese. Texts from
// outside are shown as visible_text has them, so each line stays one line.

// The progress lines of an event, each without its line break; none for
// events that only the status line counts.
QStringList batch_event_lines(const BatchEvent &event, bool english);

// What a scan tells of a claim in `folder` (batch/JobClaim.h), without the
// line break: one whose runner has ended, or one at work in a folder the user
// named.
QString batch_claim_line(const QString &folder, const ClaimSeen &claim, bool english);
// A folder whose config.json could not be renamed to this runner's claim.
QString batch_claim_failed_line(const QString &folder, const QString &reason, bool english);
// A folder the user named that another runner claimed first.
QString batch_taken_line(const QString &folder, bool english);

// The table shown at the end of a job folder: one row per device with the
// counts of its scripts' verdicts ("2 passed, 1 failed") and its time. Every
// line ends with "\n".
QString batch_folder_table(const FolderOutcome &outcome, bool english);

// Devices of the folder under way, as the live status line counts them.
struct BatchTally {
    int busy = 0;
    int done = 0;
    int failed = 0;
    int waiting = 0;

    // Counts the event in; false when it changes nothing.
    bool count(const BatchEvent &event);
};

// The live status line: "<folder>: 3 busy, 2 done, 1 failed, 6 waiting, 00:12:34".
QString batch_status_line(const QString &folder, const BatchTally &tally, qint64 elapsedMs, bool english);

// The number of terminal columns `text` takes: CJK and full-width characters take two.
int terminal_width(const QString &text);
