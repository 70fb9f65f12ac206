#include "VisibleText.h"

namespace {

// Whether the character may not reach the output as it is.
bool is_hidden(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 // controls, line separators
        || c == 0x061C || c == 0x200E || c == 0x200F                           // bidirectional marks
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);       // embeddings, overrides, isolates
}

// What a reader takes for the start of a code when it follows a backslash.
bool reads_as_code(char16_t c)
{
    return c == u'\\' || c == u'x' || c == u'u' || is_hidden(c);
}

} // namespace

QString visible_text(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (is_hidden(c)) {
            shown += c <= 0xFF ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                               : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else if (c == u'\\' && i + 1 < text.size() && reads_as_code(text.at(i + 1).unicode())) {
            shown += QLatin1String("\\\\");
        } else {
            shown += QChar(c);
        }
    }
    return shown;
}
