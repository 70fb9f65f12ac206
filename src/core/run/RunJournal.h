#pragma once

#include "report/RunReport.h"
#include "ssh/RunPlace.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

// One device's run as it stands, kept on the client's disk so that a run
// outlives the program that follows it: written before each script starts,
// again once the device has said where it runs, and after it ends. A crash at
// any moment leaves the last of them whole (each is written under another
// name and renamed into place), and the next program that finds it takes the
// run up where it was. It holds no password: the login password, the suffix
// and the archive password are asked for again or come from the job.
struct RunJournal {
    static constexpr int kFormat = 1;
    // Far more than hundreds of scripts with their last lines take.
    static constexpr qint64 kMostBytes = 16LL * 1024 * 1024;

    enum class Phase { Scripts, Downloads, Done };

    QString host;
    int port = 0;
    QString user;
    QString product;       // the product, or the job folder's name
    QString local_folder;  // the scripts' folder
    QString upload_dir;    // on the device
    QString download_dir;  // on the device
    QString result_folder; // the result files' folder
    QDateTime started;     // UTC: when the scripts started
    int count = 0;         // scripts in the list
    // The window's form as it was, its password fields left out, to be
    // filled in again: field name, text.
    QMap<QString, QString> form;
    Phase phase = Phase::Scripts;
    // The scripts judged so far, in the list's order.
    QList<ScriptReport> judged;
    // Whether the last of them ended the list (its upload or run failed, it
    // was stopped or timed out): the rest are not run.
    bool list_ended = false;

    // The script under way, when one is: the next after those judged.
    int current = 0;        // 1-based place in the list; 0: none
    QString current_file;
    QDateTime current_started; // UTC
    RunPlace place;         // once its follower has said where it runs
    // Its upload's temporary name, which a cut upload leaves behind.
    QString upload_temporary;
    // Where the last script judged ran, until the device has been told that
    // its output is written down: its run folder may still be there.
    RunPlace collected;
    // Its result file's size before its record, -1 when there was none: a
    // record appended before the end was written down is taken off again.
    qint64 result_size_before = -1;

    // Set at Done.
    double seconds = 0;
    int downloads_failed = 0;

    // The script to follow again, when the journal knows where it runs.
    bool scriptUnderWay() const { return phase == Phase::Scripts && current > 0; }

    QByteArray toJson() const;
    // Nothing, with *problem saying what is wrong (not JSON, another format,
    // a member of the wrong kind or out of bounds).
    static std::optional<RunJournal> fromJson(const QByteArray &bytes, QString *problem);
};

// Writes `journal` at `path` whole or not at all. Empty on success, else why
// not, in the system's words, with the file's name.
QString write_run_journal(const RunJournal &journal, const QString &path);
// Nothing, with *error naming the file and its problem, when it is missing,
// not a regular file, too large, damaged or of another format.
std::optional<RunJournal> read_run_journal(const QString &path, QString *error);

// How the device's run went, from a journal whose run is Done.
DeviceReport device_report_of(const RunJournal &journal);

// Puts a result file back to `size` bytes (-1: no file), as it was before a
// record that is written again. Empty on success, else why not.
QString restore_result_file(const QString &path, qint64 size);

// The journal of one device's run, kept as its events come. Safe to call from
// the thread that drives the run and from the connection's, one at a time.
class RunJournalKeeper {
public:
    // `journal` is new, or one read back to take its run up.
    RunJournalKeeper(QString path, RunJournal journal);

    const QString &path() const { return _path; }
    RunJournal journal() const;
    // Why the journal could not be written last time; empty when it was.
    QString problem() const;

    // Before the script at `position` starts (its result file at `resultPath`).
    void starting(int position, const QString &file, const QString &resultPath);
    void uploading(const QString &temporary);
    void placed(const RunPlace &place);
    void judged(const ScriptReport &report, bool endsList);
    // The device has been told that the last script's output is written down.
    void collected();
    void downloading();
    void done(double seconds, int downloadsFailed);
    // Removes the journal, once the run's report is written.
    void remove();

private:
    void write();

    const QString _path;
    mutable std::mutex _lock;
    RunJournal _journal;
    QString _problem;
};
