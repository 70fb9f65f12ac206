#pragma once

#include <QTextDocument>

// The output pane's document. What the pane shows comes from devices and
// from files the user did not write: nothing it names is ever fetched, not a
// picture, a style sheet or a page, from disk, a device, a FIFO or the network.
class PaneDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit PaneDocument(QObject *parent) : QTextDocument(parent)
    {
        // The pane only grows, and a running script's block is made again
        // several times a second: an undo history would keep every version.
        setUndoRedoEnabled(false);
    }

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
