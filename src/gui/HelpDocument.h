#pragma once

#include <QString>
#include <QTextDocument>

// The help text's document. A help text is a file of the deployment, which
// anyone may have edited: the pictures and style sheets it names are loaded
// only when they are regular files inside the language folder and of a sane
// size, never from a device, a FIFO, elsewhere on disk or the network.
class HelpDocument : public QTextDocument
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxResourceSize = 8 * 1024 * 1024;

    HelpDocument(const QString &languageFolder, QObject *parent);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QString _folder;
};
