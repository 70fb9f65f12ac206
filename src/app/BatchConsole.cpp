#include "BatchConsole.h"

#include "platform/Console.h"

#include <chrono>

namespace {

// Narrower than the narrowest console people use, so the line never wraps.
constexpr int kStatusWidth = 79;

QString fitted(const QString &text)
{
    QString line = text;
    while (terminal_width(line) > kStatusWidth)
        line.chop(1);
    return line;
}

} // namespace

BatchConsole::BatchConsole(bool english, bool live) : _english(english), _live(live)
{
    if (_live)
        _ticker = std::thread([this] { tick(); });
}

BatchConsole::~BatchConsole()
{
    {
        std::lock_guard<std::mutex> hold(_mutex);
        _ending = true;
        clearStatus();
    }
    _wake.notify_all();
    if (_ticker.joinable())
        _ticker.join();
}

void BatchConsole::event(const BatchEvent &event)
{
    std::lock_guard<std::mutex> hold(_mutex);
    if (event.as<BatchEvents::FolderStarted>()) {
        _folder_under_way = true;
        _folder = event.folder;
        _clock.start();
    }
    const bool counted = _tally.count(event);
    const QStringList lines = batch_event_lines(event, _english);
    if (event.as<BatchEvents::FolderDone>())
        _folder_under_way = false;
    if (!_live) {
        for (const QString &line : lines)
            write_stdout(line + QLatin1Char('\n'));
        return;
    }
    if (lines.isEmpty() && !counted)
        return;
    clearStatus();
    for (const QString &line : lines)
        write_stdout(line + QLatin1Char('\n'));
    drawStatus();
}

void BatchConsole::print(const QString &text)
{
    std::lock_guard<std::mutex> hold(_mutex);
    clearStatus();
    write_stdout(text);
    drawStatus();
}

void BatchConsole::clearStatus()
{
    if (_drawn_width == 0)
        return;
    write_stdout(QLatin1Char('\r') + QString(_drawn_width, QLatin1Char(' ')) + QLatin1Char('\r'));
    _drawn_width = 0;
}

void BatchConsole::drawStatus()
{
    if (!_live || !_folder_under_way)
        return;
    const QString line = fitted(batch_status_line(_folder, _tally, _clock.elapsed(), _english));
    // Wider than before: what is left of the old line is overwritten with blanks.
    const int width = terminal_width(line);
    write_stdout(QLatin1Char('\r') + line + QString(std::max(0, _drawn_width - width), QLatin1Char(' ')));
    _drawn_width = std::max(width, _drawn_width);
}

void BatchConsole::tick()
{
    std::unique_lock<std::mutex> hold(_mutex);
    while (!_ending) {
        _wake.wait_for(hold, std::chrono::seconds(1));
        if (!_ending && _folder_under_way)
            drawStatus();
    }
}
