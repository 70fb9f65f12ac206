#include "platform/TextEncoding.h"

#include "platform/TextDecoding.h"

#include <QTextCodec>

std::optional<QString> decode_unmarked_text(const QByteArray &bytes)
{
    return decode_strictly(QTextCodec::codecForLocale(), bytes);
}

QByteArray native_line_utf8(QStringView text)
{
    return text.toUtf8();
}

QByteArray native_line_endings(const QByteArray &utf8)
{
    return utf8;
}
