#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Answers every modal message box that opens while it lives, so that code which
// waits for a box can run inside a test, and records what each box said.
class MessageBoxCatcher : public QObject {
    Q_OBJECT
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QWidget *parent;
        Qt::TextFormat format; // how the box reads its text
        QStringList buttons;   // the texts of its buttons, as the user reads them
    };

    MessageBoxCatcher();

    QList<Box> boxes;
    // The button pressed in a box that has it, as a user would; Ok otherwise.
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private:
    void answerOpenBoxes();
    QTimer _poll;
};
