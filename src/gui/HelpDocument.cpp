#include "HelpDocument.h"

#include "deployment/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

HelpDocument::HelpDocument(const QString &languageFolder, QObject *parent)
    : QTextDocument(parent), _folder(languageFolder)
{
}

QVariant HelpDocument::loadResource(int, const QUrl &name)
{
    QString path;
    if (name.isLocalFile())
        path = name.toLocalFile();
    else if (name.scheme().isEmpty())
        path = name.path();
    else
        return {};
    const QString folder = QFileInfo(_folder).canonicalFilePath();
    const QString target = QFileInfo(QDir(_folder).filePath(path)).canonicalFilePath();
    // canonicalFilePath() follows links and is empty for what does not exist.
    if (folder.isEmpty() || target.isEmpty() || !target.startsWith(folder + QLatin1Char('/')))
        return {};
    const FileContent content = read_regular_file(target, kMaxResourceSize);
    if (content.problem != FileContent::Problem::None)
        return {};
    return content.bytes;
}
