#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QStatusBar;
struct TransferProgress;

// Live progress of a run in the window's status bar: the current step with the
// step's and the whole run's elapsed time, refreshed every second, and the latest
// line the running script has written. Texts follow the language of the moment.
class RunProgress : public QObject {
    Q_OBJECT
public:
    RunProgress(QStatusBar *bar, std::function<bool()> english);

    void start();
    // A step given in both languages; it is shown until the next one.
    void step(const QString &english, const QString &chinese);
    // Safe from any thread: remembers the last complete line of script output.
    void output(const QByteArray &chunk);
    // Safe from any thread: the link is lost and this is the attempt'th new
    // login; 0 once it is back.
    void reconnecting(int attempt);
    // Safe from any thread: how far the step's download has got, shown after
    // the step until the next one.
    void transferred(const TransferProgress &progress);
    // The end of a run: how long it took, and what its scripts came to in
    // each language ("3 passed, 1 failed").
    void finish(const QString &english, const QString &chinese);
    // The end of a single command: what became of it, and how long it took.
    void done(const QString &english, const QString &chinese);

private:
    void refresh();
    static QString clock(qint64 milliseconds);

    QStatusBar *_bar;
    std::function<bool()> _english;
    QTimer _tick;
    QElapsedTimer _run;
    QElapsedTimer _step;
    QString _stepEnglish;
    QString _stepChinese;
    QMutex _outputLock;
    QByteArray _pending;
    QString _lastLine;
    int _reconnectAttempt = 0;
    QString _transferred;
};
