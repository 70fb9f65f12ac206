#include "CommandBar.h"

#include <QKeyEvent>

CommandBar::CommandBar(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    command_qle->installEventFilter(this);
    connect(runFileButton, &QPushButton::clicked, this, &CommandBar::runFileRequested);
    connect(reportButton, &QPushButton::clicked, this, &CommandBar::reportRequested);
    connect(folderButton, &QPushButton::clicked, this, &CommandBar::folderRequested);
    connect(stopButton, &QPushButton::clicked, this, &CommandBar::stopRequested);
}

void CommandBar::remember(const QString &command)
{
    if (_history.isEmpty() || _history.last() != command)
        _history.append(command);
    _position = _history.size();
    _typed.clear();
}

bool CommandBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == command_qle && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit commandEntered();
            return true;
        case Qt::Key_Up:
            walkHistory(-1);
            return true;
        case Qt::Key_Down:
            walkHistory(+1);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandBar::walkHistory(int step)
{
    const int next = _position + step;
    if (next < 0 || next > _history.size())
        return;
    // What was being typed is kept for the way back down.
    if (_position == _history.size())
        _typed = command_qle->text();
    _position = next;
    command_qle->setText(_position == _history.size() ? _typed : _history.at(_position));
}
