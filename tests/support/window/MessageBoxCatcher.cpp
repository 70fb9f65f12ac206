#include "MessageBoxCatcher.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxCatcher::MessageBoxCatcher()
{
    connect(&_poll, &QTimer::timeout, this, &MessageBoxCatcher::answerOpenBoxes);
    _poll.start(10);
}

void MessageBoxCatcher::answerOpenBoxes()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    QStringList buttons;
    for (const QAbstractButton *button : box->buttons())
        buttons << button->text();
    boxes.append({box->windowTitle(), box->text(), box->icon(), box->parentWidget(), box->textFormat(), buttons});
    // A question reports the button clicked, not the dialog's result.
    if (QAbstractButton *button = box->button(answer))
        button->click();
    else
        box->done(QMessageBox::Ok);
}
