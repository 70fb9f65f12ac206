#include "platform/TextEncoding.h"

#include "platform/AnsiCodePage.h"

#include <QTextCodec>

std::optional<QString> decode_default_text(const QByteArray &bytes)
{
    // A byte-order mark says how the file was written whatever the platform; files
    // without one are read in the platform's encoding.
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, nullptr);
    // Qt's codec for the ANSI code page reports only a character cut off at the
    // end, never an undefined one in the middle.
    if (!codec)
        return from_ansi(bytes);
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

QByteArray native_line_utf8(QStringView text)
{
    QString lines = text.toString();
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return lines.toUtf8();
}
