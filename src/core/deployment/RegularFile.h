#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A whole file read into memory, refused when it is not a regular file or is
// larger than the caller can sensibly hold.
struct FileContent
{
    enum class Problem { None, Missing, NotRegular, TooLarge, Unreadable };
    Problem problem = Problem::None;
    QByteArray bytes;
    qint64 size = 0; // the file's size, also when it was too large
};

FileContent read_regular_file(const QString &path, qint64 limit);

// "1.1 GiB", "12 KiB", "300 bytes": a size as a person reads it.
QString describe_size(qint64 bytes);
