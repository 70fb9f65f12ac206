#pragma once

#include <QString>

class StreamedOutput;
struct ScriptReport;

// One script of a run, as every event about it names it.
struct ScriptStep {
    int position = 0;    // 1-based, in the "execute" list
    int count = 0;       // scripts in the list
    QString file;        // as configured
    QString local_path;  // the local script, in the platform's separators
    QString target;      // where it is uploaded and run on the device
    QString result_path; // its result file, in the platform's separators; empty when the name gives none
};

// One name of a run's download list.
struct DownloadStep {
    QString name;   // as split from the list, blanks and all
    QString remote; // the path on the device
    QString local;  // where the copy goes; empty when the name gives no file
};

// What a run tells as it goes, on the thread that drives it. Every failure
// comes with its reason in the words of the library or the system; none of
// them holds a password. The default of each event is to ignore it.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    virtual void uploading(const ScriptStep &) {}
    virtual void uploadFailed(const ScriptStep &, const QString & /*reason*/) {}
    virtual void uploaded(const ScriptStep &) {}
    // The script runs from running() until runEnded(), which comes before
    // whichever of the five outcomes below follows it.
    virtual void running(const ScriptStep &) {}
    virtual void runEnded(const ScriptStep &) {}
    // `output` is the script's whole output, kept on disk; what a pane shows
    // of it is in memory.
    virtual void ran(const ScriptStep &, const StreamedOutput & /*output*/, const QString & /*removalError*/,
                     double /*seconds*/) {}
    virtual void stopped(const ScriptStep &) {}
    // The link went during the script and did not come back in time; the
    // script may go on writing into `spool` on the device.
    virtual void lost(const ScriptStep &, const QString & /*reason*/, const QString & /*spool*/,
                      double /*seconds*/) {}
    virtual void runFailed(const ScriptStep &, const QString & /*reason*/, double /*seconds*/) {}
    // The script ran to its end but the device could not keep all of its
    // output: `output` is what it kept, and the run has failed like any other.
    virtual void runCut(const ScriptStep &step, const StreamedOutput & /*output*/, const QString & /*removalError*/,
                        const QString &reason, double seconds)
    {
        runFailed(step, reason, seconds);
    }
    // After ran(): the result record could not be written whole.
    virtual void recordFailed(const ScriptStep &, const QString & /*reason*/) {}
    // The last word on a script whose upload was tried, after every other
    // event about it: how it went, and why. A script that passed its time or
    // silence bound is told as runFailed() before, with the bound in its reason.
    virtual void judged(const ScriptStep &, const ScriptReport &) {}

    virtual void downloading(const DownloadStep &) {}
    virtual void downloadFailed(const DownloadStep &, const QString & /*reason*/) {}
    virtual void downloaded(const DownloadStep &) {}
};
