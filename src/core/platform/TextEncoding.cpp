#include "platform/TextEncoding.h"

#include "platform/TextDecoding.h"

#include <QTextCodec>

std::optional<QString> decode_strictly(QTextCodec *codec, const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

std::optional<QString> decode_default_text(const QByteArray &bytes)
{
    // A byte-order mark says how the file was written whatever the platform; files
    // without one are read in the platform's encoding.
    if (QTextCodec *codec = QTextCodec::codecForUtfText(bytes, nullptr))
        return decode_strictly(codec, bytes);
    return decode_unmarked_text(bytes);
}
