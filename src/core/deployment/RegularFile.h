#pragma once

#include "deployment/Language.h"
#include "platform/LocalFiles.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A whole file read into memory, refused when it is not a regular file or is
// larger than the caller can sensibly hold.
struct FileContent
{
    enum class Problem { None, Missing, NotRegular, Link, TooLarge, Unreadable };
    Problem problem = Problem::None;
    QByteArray bytes;
    qint64 size = 0; // the file's size, also when it was too large
    QString why;     // for Missing and Unreadable: the system's own words
};

// With Links::Refused a link at `path` is the problem Link, and is not read.
FileContent read_regular_file(const QString &path, qint64 limit, Links links = Links::Followed);

// What a refused link is told as, after the file's name: "the file is a link,
// not a regular file; links are not followed".
QString link_not_followed(Language language);

// "1.1 GiB", "12 KiB", "300 bytes": a size as a person reads it.
QString describe_size(qint64 bytes);
