#pragma once

#include "report/RunReport.h"

#include <QString>

#include <optional>
#include <variant>

class StreamedOutput;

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

// What a device's run tells as it goes, one type per thing that happened, so
// that a screen (the window's pane, diag-batch's console) decides for each
// how to show it: a new event is added here and then shown wherever the
// compiler asks for it. Every reason is in the words of the library or the
// system; none of them holds a password.
namespace RunEvents {

struct LoggedIn {};
struct LoginFailed {
    QString reason;
};
// A local start or finish program, started or not.
struct LocalProgram {
    QString name;
    bool started = true;
};
// The link went during a script and a new login is tried (1, 2, ...), or, with
// 0, the link is back.
struct Reconnecting {
    int attempt = 0;
};

struct Uploading {
    ScriptStep step;
};
struct UploadFailed {
    ScriptStep step;
    QString reason;
};
struct Uploaded {
    ScriptStep step;
};
// The script runs from Running until RunEnded, which comes before whichever
// of Ran, Stopped, Lost, RunFailed or RunCut follows it.
struct Running {
    ScriptStep step;
    // What has come of its output so far, to be looked at from the thread
    // that drives the run while the output comes (shownSoFar()).
    const StreamedOutput *output = nullptr;
};
struct RunEnded {
    ScriptStep step;
};
// It ran to its end. `output` is its whole output, kept on disk, valid while
// the event is told; what a pane shows of it is in memory.
struct Ran {
    ScriptStep step;
    const StreamedOutput *output = nullptr;
    QString removal_error; // why the script could not be removed; empty when it was
    double seconds = 0;
    // How its run is judged, so that a script that did not pass is not first
    // called a success.
    Verdict verdict = Verdict::Pass;
    std::optional<int> exit_status = std::nullopt;
};
// The output the stopped, lost or failed run had sent so far, settled as at
// an end, is in `output` (nullptr when none was taken), valid while the event
// is told: nothing a script wrote is thrown away.
struct Stopped {
    ScriptStep step;
    const StreamedOutput *output = nullptr;
};
// The link went during the script and did not come back in time; the script
// may go on writing into `spool` on the device.
struct Lost {
    ScriptStep step;
    QString reason;
    QString spool;
    double seconds = 0;
    const StreamedOutput *output = nullptr;
};
// Its run failed; a script that passed its time or silence bound is told so
// here, with the bound in its reason.
struct RunFailed {
    ScriptStep step;
    QString reason;
    double seconds = 0;
    const StreamedOutput *output = nullptr;
};
// It ran to its end but the device could not keep all of its output: `output`
// is what it kept, and the run has failed like any other.
struct RunCut {
    ScriptStep step;
    const StreamedOutput *output = nullptr;
    QString removal_error;
    QString reason;
    double seconds = 0;
};
// After Ran: the result record could not be written whole.
struct RecordFailed {
    ScriptStep step;
    QString reason;
};
// The last word on a script whose upload was tried, after every other event
// about it: how it went, and why.
struct Judged {
    ScriptStep step;
    ScriptReport report;
};

struct Downloading {
    DownloadStep step;
};
struct DownloadFailed {
    DownloadStep step;
    QString reason;
};
struct Downloaded {
    DownloadStep step;
};

} // namespace RunEvents

using RunEvent = std::variant<RunEvents::LoggedIn, RunEvents::LoginFailed, RunEvents::LocalProgram,
                              RunEvents::Reconnecting, RunEvents::Uploading, RunEvents::UploadFailed,
                              RunEvents::Uploaded, RunEvents::Running, RunEvents::RunEnded, RunEvents::Ran,
                              RunEvents::Stopped, RunEvents::Lost, RunEvents::RunFailed, RunEvents::RunCut,
                              RunEvents::RecordFailed, RunEvents::Judged, RunEvents::Downloading,
                              RunEvents::DownloadFailed, RunEvents::Downloaded>;

// Told each event of a run, on the thread that drives it.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void happened(const RunEvent &event) = 0;
};

// Visits an event with a set of handlers, one per type:
//   std::visit(Overloaded{[](const RunEvents::Ran &) {...}, ...}, event);
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;
