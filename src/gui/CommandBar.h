#pragma once

#include "ui_CommandBar.h"

#include <QStringList>
#include <QWidget>

// The bar below the output pane: a one-line command for the device, sent with
// Return (or the keypad's Enter), with the commands sent before one Up or Down
// away, a button that runs a script file of the user's choice, one that opens
// the last run's report (enabled once there is one), one that opens the folder
// of the downloaded copies (enabled once a run has begun), and one that stops the
// script running now (enabled only while one runs).
class CommandBar : public QWidget, public Ui_CommandBar
{
    Q_OBJECT
public:
    explicit CommandBar(QWidget *parent = nullptr);

    // Remembers a command that was sent, for Up and Down.
    void remember(const QString &command);

signals:
    void commandEntered();
    void runFileRequested();
    void reportRequested();
    void folderRequested();
    void stopRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void walkHistory(int step);

    QStringList _history;
    int _position = 0; // _history.size(): past the newest, at what is being typed
    QString _typed;
};
