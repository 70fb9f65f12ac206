#include "RunProgress.h"

#include "deployment/RegularFile.h"
#include "ssh/TransferProgress.h"

#include <QMutexLocker>
#include <QStatusBar>

namespace {
// Enough of a line to recognise it; a status bar is one line high.
const int kShownLineLength = 120;
}

RunProgress::RunProgress(QStatusBar *bar, std::function<bool()> english)
    : _bar(bar), _english(std::move(english))
{
    _tick.setInterval(1000);
    connect(&_tick, &QTimer::timeout, this, &RunProgress::refresh);
}

void RunProgress::start()
{
    _run.start();
    _tick.start();
}

void RunProgress::step(const QString &english, const QString &chinese)
{
    _stepEnglish = english;
    _stepChinese = chinese;
    _step.start();
    {
        QMutexLocker locker(&_outputLock);
        _pending.clear();
        _lastLine.clear();
        _transferred.clear();
    }
    refresh();
}

void RunProgress::output(const QByteArray &chunk)
{
    QMutexLocker locker(&_outputLock);
    _pending += chunk;
    const int end = _pending.lastIndexOf('\n');
    if (end < 0) {
        // Keep memory bounded for output that never breaks its line.
        if (_pending.size() > 4096)
            _pending = _pending.right(kShownLineLength * 4);
        return;
    }
    const int start = _pending.lastIndexOf('\n', end - 1) + 1;
    const QString line = QString::fromUtf8(_pending.mid(start, end - start)).trimmed();
    if (!line.isEmpty())
        _lastLine = line.left(kShownLineLength);
    _pending.remove(0, end + 1);
}

void RunProgress::reconnecting(int attempt)
{
    {
        QMutexLocker locker(&_outputLock);
        _reconnectAttempt = attempt;
    }
    QMetaObject::invokeMethod(this, &RunProgress::refresh, Qt::QueuedConnection);
}

void RunProgress::transferred(const TransferProgress &progress)
{
    const qint64 perSecond = progress.elapsed_ms > 0 ? progress.bytes * 1000 / progress.elapsed_ms : 0;
    {
        QMutexLocker locker(&_outputLock);
        _transferred = QStringLiteral("%1, %2/s").arg(describe_size(progress.bytes), describe_size(perSecond));
    }
    QMetaObject::invokeMethod(this, &RunProgress::refresh, Qt::QueuedConnection);
}

void RunProgress::finish(const QString &english, const QString &chinese)
{
    _tick.stop();
    const QString took = clock(_run.elapsed());
    _bar->showMessage(_english() ? QStringLiteral("Run finished in %1; %2").arg(took, english)
                                 : QStringLiteral("运行结束,用时 %1; %2").arg(took, chinese));
}

void RunProgress::done(const QString &english, const QString &chinese)
{
    _tick.stop();
    const QString took = clock(_run.elapsed());
    _bar->showMessage(_english() ? QStringLiteral("%1 (%2)").arg(english, took)
                                 : QStringLiteral("%1 (用时 %2)").arg(chinese, took));
}

void RunProgress::refresh()
{
    const bool english = _english();
    QString line;
    QString transferred;
    int attempt = 0;
    {
        QMutexLocker locker(&_outputLock);
        line = _lastLine;
        transferred = _transferred;
        attempt = _reconnectAttempt;
    }
    QString step = english ? _stepEnglish : _stepChinese;
    if (!transferred.isEmpty())
        step += QStringLiteral(": ") + transferred;
    QString message = english
        ? QStringLiteral("%1 - step %2, run %3").arg(step, clock(_step.elapsed()), clock(_run.elapsed()))
        : QStringLiteral("%1 - 本步 %2, 总计 %3").arg(step, clock(_step.elapsed()), clock(_run.elapsed()));
    if (attempt > 0) {
        message = english ? QStringLiteral("Connection lost; reconnecting (%1) … - step %2, run %3")
                                .arg(attempt).arg(clock(_step.elapsed()), clock(_run.elapsed()))
                          : QStringLiteral("连接已断开; 正在重新连接 (%1) … - 本步 %2, 总计 %3")
                                .arg(attempt).arg(clock(_step.elapsed()), clock(_run.elapsed()));
    }
    if (!line.isEmpty())
        message += (english ? QStringLiteral(" | last: ") : QStringLiteral(" | 最新: ")) + line;
    _bar->showMessage(message);
}

QString RunProgress::clock(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return seconds >= 3600 ? QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds)
                           : minutesAndSeconds;
}
