#pragma once

#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QTextEdit;

// The output block of the script that runs now, at the end of the pane, made
// again from what has come so far a few times a second, so that an hour-long
// burn-in shows it is alive. Updates are coalesced on the timer: at 10 MB/s
// of output the pane is laid out at most once per tick, and only ever with
// the head-and-tail the pane is given. Its lifetime is the script's run: when
// it goes the pane is as it was before the block came, for the final block
// to be appended as it always was.
class LiveOutput {
public:
    // `fresh` gives the block's mark-up when there is something new to show,
    // nothing while the output stands still.
    LiveOutput(QTextEdit *pane, std::function<std::optional<QString>()> fresh);
    ~LiveOutput();
    LiveOutput(const LiveOutput &) = delete;
    LiveOutput &operator=(const LiveOutput &) = delete;

    // Looks at once rather than at the next tick.
    void refresh();

private:
    void takeBack();

    QTextEdit *_pane;
    std::function<std::optional<QString>()> _fresh;
    QTimer _tick;
    int _start = -1; // where the block begins in the document; -1 while none is shown
};
