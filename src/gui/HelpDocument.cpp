#include "HelpDocument.h"

#include "deployment/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

HelpDocument::HelpDocument(const QString &languageFolder, QObject *parent)
    : QTextDocument(parent), _folder(languageFolder)
{
}

QVariant HelpDocument::loadResource(int type, const QUrl &name)
{
    // For a picture the document gives no answer for, Qt's image handler opens
    // the named file itself: one refused gets a blank pixel instead.
    const auto refused = [type]() -> QVariant {
        if (type != ImageResource)
            return {};
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    };
    QString path;
    if (name.isLocalFile())
        path = name.toLocalFile();
    else if (name.scheme().isEmpty())
        path = name.path();
    else
        return refused();
    const QString folder = QFileInfo(_folder).canonicalFilePath();
    const QString target = QFileInfo(QDir(_folder).filePath(path)).canonicalFilePath();
    // canonicalFilePath() follows links and is empty for what does not exist.
    if (folder.isEmpty() || target.isEmpty() || !target.startsWith(folder + QLatin1Char('/')))
        return refused();
    const FileContent content = read_regular_file(target, kMaxResourceSize);
    if (content.problem != FileContent::Problem::None)
        return refused();
    return content.bytes;
}
