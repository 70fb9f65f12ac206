#pragma once

#include "LiveOutput.h"
#include "StopOffer.h"
#include "myUI.h"
#include "run/RunEvent.h"

#include <QColor>

#include <memory>
#include <optional>

// The lines a run's scripts and downloads add to the output pane, and the
// status bar's steps. Each failure line is followed by a line with its reason,
// and a script's lines by its verdict when it did not pass.
class UI::PaneLines : public RunObserver {
public:
    PaneLines(UI &ui, const QString &host) : _ui(ui), _host(host) {}

    void happened(const RunEvent &event) override;

    // The end of a run at a glance: a large PASS or FAIL, a row for each
    // script that did not pass with its reason, the counts, and where the
    // report is (empty: it could not be written).
    void recap(const DeviceReport &device, const QString &reportPage);
    // The colour of a verdict's line: green, red, or grey for a script that
    // did not come to its end.
    static QColor verdict_colour(Verdict verdict);

private:
    const QString &host() const { return _host; }
    // One for each event: a new one does not build until the pane knows how to show it.
    void show(const RunEvents::LoggedIn &);
    void show(const RunEvents::LoginFailed &);
    void show(const RunEvents::LocalProgram &);
    void show(const RunEvents::Reconnecting &);
    void show(const RunEvents::Uploading &);
    void show(const RunEvents::UploadFailed &);
    void show(const RunEvents::Uploaded &);
    void show(const RunEvents::Running &);
    void show(const RunEvents::RunEnded &);
    void show(const RunEvents::Ran &);
    void show(const RunEvents::Stopped &);
    void show(const RunEvents::Lost &);
    void show(const RunEvents::RunFailed &);
    void show(const RunEvents::RunCut &);
    void show(const RunEvents::RecordFailed &);
    // A script that did not pass gets a line with its verdict after its other lines.
    void show(const RunEvents::Judged &);
    void show(const RunEvents::Downloading &);
    void show(const RunEvents::DownloadFailed &);
    void show(const RunEvents::Downloaded &);

    void reason(const QString &why);
    void runFailed(const ScriptStep &step, const QString &why);
    // The script's output as a block, and the line for a script that could not be removed.
    void output(const ScriptStep &step, const StreamedOutput &output, const QString &removalError);
    // What a script that did not run to its end had written, when it wrote anything.
    void received(const ScriptStep &step, const StreamedOutput *output);
    // "Diag Client — host — state" in the window's language.
    void title(const QString &english, const QString &chinese);

    UI &_ui;
    QString _host;
    std::optional<StopOffer> _stop;
    std::unique_ptr<LiveOutput> _live; // while a script runs

};
