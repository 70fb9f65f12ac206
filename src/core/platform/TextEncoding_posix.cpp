#include "platform/TextEncoding.h"

#include <QTextCodec>

std::optional<QString> decode_default_text(const QByteArray &bytes)
{
    // A byte-order mark says how the file was written whatever the platform; files
    // without one are read in the platform's encoding.
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, nullptr);
    if (!codec)
        codec = QTextCodec::codecForLocale();
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

QByteArray native_line_utf8(QStringView text)
{
    return text.toUtf8();
}
