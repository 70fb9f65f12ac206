#pragma once

#include "batch/BatchEvent.h"
#include "BatchReport.h"

#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// The batch program's standard output: one line per event and, on a terminal,
// a live status line below them, redrawn in place every second while a
// folder runs. A file or a pipe gets the lines only.
class BatchConsole {
public:
    BatchConsole(bool english, bool live);
    ~BatchConsole();
    BatchConsole(const BatchConsole &) = delete;
    BatchConsole &operator=(const BatchConsole &) = delete;

    // Safe from any thread.
    void event(const BatchEvent &event);
    // Lines of text; each ends with "\n".
    void print(const QString &text);

private:
    void clearStatus();
    void drawStatus();
    void tick();

    const bool _english;
    const bool _live;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _ending = false;
    bool _folder_under_way = false;
    QString _folder;
    BatchTally _tally;
    QElapsedTimer _clock;
    int _drawn_width = 0;
    std::thread _ticker;
};
