#include "deployment/LanguageChoice.h"

#include "platform/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

QString saved_language_choice(const QString &languageFolder)
{
    const QString path = QDir(languageFolder).filePath(QStringLiteral("config"));
    if (!QFileInfo::exists(path))
        return QLocale().name();
    // The choice is one short word; a FIFO or a huge file must not stall the start.
    QFile config;
    if (open_regular_file(config, path) != OpenProblem::None)
        return QString();
    return QString::fromUtf8(config.readLine(64));
}

bool language_choice_is_english(const QString &choice)
{
    return choice != QLatin1String("zh_CN");
}
