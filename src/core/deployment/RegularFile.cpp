#include "deployment/RegularFile.h"

#include "platform/LocalFiles.h"

#include <QFile>

#include <algorithm>

FileContent read_regular_file(const QString &path, qint64 limit, Links links)
{
    FileContent content;
    QFile file;
    switch (open_regular_file(file, path, links, &content.why)) {
    case OpenProblem::None:
        break;
    case OpenProblem::Missing:
        content.problem = FileContent::Problem::Missing;
        return content;
    case OpenProblem::NotRegular:
        content.problem = FileContent::Problem::NotRegular;
        return content;
    case OpenProblem::Link:
        content.problem = FileContent::Problem::Link;
        return content;
    case OpenProblem::Unreadable:
        content.problem = FileContent::Problem::Unreadable;
        return content;
    }
    content.size = file.size();
    if (content.size > limit) {
        content.problem = FileContent::Problem::TooLarge;
        return content;
    }
    // Read piece by piece: a file that grows while it is read still stops at
    // the limit, and a small one costs no buffer of the limit's size.
    content.bytes.reserve(int(content.size));
    char piece[64 * 1024];
    for (;;) {
        const qint64 n = file.read(piece, sizeof piece);
        if (n < 0) {
            content.problem = FileContent::Problem::Unreadable;
            content.why = file.errorString();
            content.bytes.clear();
            return content;
        }
        if (n == 0)
            break;
        if (content.bytes.size() + n > limit) {
            content.problem = FileContent::Problem::TooLarge;
            content.size = std::max<qint64>(content.size, content.bytes.size() + n);
            content.bytes.clear();
            return content;
        }
        content.bytes.append(piece, int(n));
    }
    return content;
}

QString link_not_followed(Language language)
{
    if (language == Language::English)
        return QStringLiteral("the file is a link, not a regular file; links are not followed");
    return QStringLiteral("文件是链接, 不是普通文件; 不跟随链接");
}

QString describe_size(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    if (bytes < 1024LL * 1024 * 1024)
        return QStringLiteral("%1 MiB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    return QStringLiteral("%1 GiB").arg(double(bytes) / (1024.0 * 1024 * 1024), 0, 'f', 1);
}
