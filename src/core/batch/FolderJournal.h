#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>

#include <optional>

// Where a job folder's run is written down as it goes, beside its claim, so
// that the next runner of this machine takes it up when this one ends before
// it finished: a run journal per device (run/RunJournal.h), and the folder's
// own: when its run started, and whether its report is written.
//
//   <job>/.run-journal/<host>.json
//   <job>/.run-journal/folder.json

QString folder_journal_dir(const QDir &folder);
QString device_journal_path(const QDir &folder, const QString &host);

struct FolderJournal {
    QDateTime started;           // UTC
    bool programs_started = false; // the start programs
    bool report_written = false;   // the report is there and the finish programs started
    // The run's own folder beside its report (its name only): a run taken up
    // goes on in it, and its report keeps the name it had.
    QString run_folder;
};

// Whether a run of `folder` wrote down how it went: only such a run is taken
// up, since of any other it is not known what ran.
bool has_folder_journal(const QDir &folder);

// Empty on success, else why not.
QString write_folder_journal(const QDir &folder, const FolderJournal &journal);
// Nothing when there is none or it cannot be read.
std::optional<FolderJournal> read_folder_journal(const QDir &folder);
// The folder's journals, once its run is over.
void remove_folder_journals(const QDir &folder);
