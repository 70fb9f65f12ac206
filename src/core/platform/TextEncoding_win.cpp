#include "platform/TextEncoding.h"

#include "platform/AnsiCodePage.h"
#include "platform/TextDecoding.h"

std::optional<QString> decode_unmarked_text(const QByteArray &bytes)
{
    // Qt's codec for the ANSI code page reports only a character cut off at the
    // end, never an undefined one in the middle.
    return from_ansi(bytes);
}

QByteArray native_line_utf8(QStringView text)
{
    QString lines = text.toString();
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return lines.toUtf8();
}

QByteArray native_line_endings(const QByteArray &utf8)
{
    QByteArray lines = utf8;
    return lines.replace("\n", "\r\n");
}
