#pragma once

#include "StopOffer.h"
#include "myUI.h"
#include "run/RunObserver.h"

#include <optional>

// The lines a run's scripts and downloads add to the output pane, and the
// status bar's steps. Each failure line is followed by a line with its reason,
// and a script's lines by its verdict when it did not pass.
class UI::PaneLines : public RunObserver {
public:
    PaneLines(UI &ui, const QString &host) : _ui(ui), _host(host) {}

    void uploading(const ScriptStep &step) override;
    void uploadFailed(const ScriptStep &step, const QString &reason) override;
    void uploaded(const ScriptStep &step) override;
    void running(const ScriptStep &step) override;
    void runEnded(const ScriptStep &step) override;
    void ran(const ScriptStep &step, const StreamedOutput &output, const QString &removalError,
             double seconds) override;
    void stopped(const ScriptStep &step) override;
    void lost(const ScriptStep &step, const QString &reason, const QString &spool, double seconds) override;
    void runFailed(const ScriptStep &step, const QString &reason, double seconds) override;
    void runCut(const ScriptStep &step, const StreamedOutput &output, const QString &removalError,
                const QString &reason, double seconds) override;
    void recordFailed(const ScriptStep &step, const QString &reason) override;
    // A script that did not pass gets a line with its verdict after its other lines.
    void judged(const ScriptStep &step, const ScriptReport &report) override;

    void downloading(const DownloadStep &step) override;
    void downloadFailed(const DownloadStep &step, const QString &reason) override;
    void downloaded(const DownloadStep &step) override;

private:
    const QString &host() const { return _host; }
    void reason(const QString &why);
    // The script's output as a block, and the line for a script that could not be removed.
    void output(const ScriptStep &step, const StreamedOutput &output, const QString &removalError);

    UI &_ui;
    QString _host;
    std::optional<StopOffer> _stop;
};
