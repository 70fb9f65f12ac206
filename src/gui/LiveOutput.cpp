#include "LiveOutput.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Well within the half second a reader notices, and slow enough that laying
// out the block costs the window a small share of its time.
constexpr int kRefreshMs = 250;

} // namespace

LiveOutput::LiveOutput(QTextEdit *pane, std::function<std::optional<QString>()> fresh)
    : _pane(pane), _fresh(std::move(fresh))
{
    _tick.setInterval(kRefreshMs);
    QObject::connect(&_tick, &QTimer::timeout, [this] { refresh(); });
    _tick.start();
}

LiveOutput::~LiveOutput()
{
    _tick.stop();
    takeBack();
}

void LiveOutput::refresh()
{
    const std::optional<QString> block = _fresh();
    if (!block)
        return;
    QScrollBar *bar = _pane->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    takeBack();
    QTextCursor end(_pane->document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    _start = end.position();
    end.insertBlock();
    end.insertHtml(*block);
    end.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
}

void LiveOutput::takeBack()
{
    if (_start < 0)
        return;
    QTextCursor block(_pane->document());
    block.setPosition(_start);
    block.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    block.removeSelectedText();
    _start = -1;
}
