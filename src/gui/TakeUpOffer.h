#pragma once

#include "run/RunJournal.h"

#include <QString>

#include <optional>

// The window writes each run down in the user's own data folder as it goes
// (run/RunJournal.h), one journal per window process, and removes it once
// the run's report is written. A window started after one ended mid-run
// finds its journal there and offers to follow the run again or let it go.

QString window_journal_folder();
// The journal of this window's run.
QString window_journal_path();

struct LeftRun {
    QString path;
    RunJournal journal;
};

// A journal of a window whose process is gone and whose run was not over;
// the first by name. One that cannot be read is not offered.
std::optional<LeftRun> find_left_window_run();

// "A run was under way when Diag Client ended: …": what the offer says.
QString take_up_offer_text(const RunJournal &journal, bool english);
