#include "deployment/ConfigWithoutPassword.h"

#include "platform/TextEncoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <vector>

namespace {

const QString kEmptied = QStringLiteral("\"\"");

bool is_json_space(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// A walk over JSON text that knows where it is (which object, which member)
// without checking the grammar, so that it also finds its way through a file
// that is cut off or broken.
class PasswordFinder {
public:
    // `anywhere`: every member named "password", not just login's.
    PasswordFinder(const QString &text, bool anywhere) : _text(text), _anywhere(anywhere) {}

    // The values to empty, as [start, end) in the text, in order.
    QList<QPair<int, int>> values()
    {
        QList<QPair<int, int>> found;
        int i = 0;
        while (i < _text.size()) {
            const QChar c = _text.at(i);
            if (c == QLatin1Char('"')) {
                const int end = stringEnd(i);
                if (!_frames.empty() && _frames.back().object && _frames.back().wantsKey) {
                    _frames.back().key = keyOf(i, end);
                    _frames.back().wantsKey = false;
                }
                i = end;
            } else if (c == QLatin1Char(':')) {
                int start = i + 1;
                while (start < _text.size() && is_json_space(_text.at(start)))
                    ++start;
                if (isPassword() && start < _text.size()) {
                    const int end = valueEnd(start);
                    found.append(qMakePair(start, end));
                    i = end;
                } else {
                    i = start;
                }
            } else if (c == QLatin1Char(',')) {
                if (!_frames.empty())
                    _frames.back().wantsKey = _frames.back().object;
                ++i;
            } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
                Frame frame;
                frame.object = c == QLatin1Char('{');
                frame.wantsKey = frame.object;
                frame.isLogin = frame.object && _frames.size() == 1 && _frames.front().object
                    && _frames.front().key == QLatin1String("login");
                _frames.push_back(frame);
                ++i;
            } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
                if (!_frames.empty())
                    _frames.pop_back();
                ++i;
            } else {
                ++i;
            }
        }
        return found;
    }

private:
    struct Frame {
        bool object = false;
        bool wantsKey = false;
        bool isLogin = false; // the top object's member "login"
        QString key;          // the member being read
    };

    bool isPassword() const
    {
        if (_frames.empty() || !_frames.back().object || _frames.back().key != QLatin1String("password"))
            return false;
        return _anywhere || _frames.back().isLogin;
    }

    // Just past the closing quote of the text starting at `start`, or the end.
    int stringEnd(int start) const
    {
        int i = start + 1;
        while (i < _text.size()) {
            if (_text.at(i) == QLatin1Char('\\'))
                i += 2;
            else if (_text.at(i++) == QLatin1Char('"'))
                return i;
        }
        return _text.size();
    }

    // Just past the value starting at `start`: a text, an object or an array
    // with what is inside, else everything up to the next comma, closing
    // bracket or line break.
    int valueEnd(int start) const
    {
        const QChar first = _text.at(start);
        if (first == QLatin1Char('"'))
            return stringEnd(start);
        if (first == QLatin1Char('{') || first == QLatin1Char('[')) {
            int depth = 0;
            int i = start;
            while (i < _text.size()) {
                const QChar c = _text.at(i);
                if (c == QLatin1Char('"')) {
                    i = stringEnd(i);
                    continue;
                }
                if (c == QLatin1Char('{') || c == QLatin1Char('['))
                    ++depth;
                else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --depth == 0)
                    return i + 1;
                ++i;
            }
            return _text.size();
        }
        const auto endsLiteral = [](QChar c) {
            return c == QLatin1Char(',') || c == QLatin1Char('}') || c == QLatin1Char(']') || c == QLatin1Char('\n')
                || c == QLatin1Char('\r');
        };
        int end = start;
        while (end < _text.size() && !endsLiteral(_text.at(end)))
            ++end;
        while (end > start && is_json_space(_text.at(end - 1)))
            --end;
        return end;
    }

    // A member's name as JSON reads it ("pass\u0077ord" is "password"); a
    // broken one as it is written.
    QString keyOf(int start, int end) const
    {
        const QString token = _text.mid(start, end - start);
        const bool closed = token.size() > 1 && token.endsWith(QLatin1Char('"'));
        if (closed && !token.contains(QLatin1Char('\\')))
            return token.mid(1, token.size() - 2);
        const QJsonDocument parsed =
            QJsonDocument::fromJson(QStringLiteral("[%1]").arg(token).toUtf8());
        if (parsed.isArray() && parsed.array().size() == 1 && parsed.array().at(0).isString())
            return parsed.array().at(0).toString();
        return token.mid(1, closed ? token.size() - 2 : -1);
    }

    const QString &_text;
    const bool _anywhere;
    std::vector<Frame> _frames;
};

// `text` with the values emptied; nothing when none held anything.
std::optional<QString> emptied(const QString &text, bool anywhere)
{
    const QList<QPair<int, int>> values = PasswordFinder(text, anywhere).values();
    QString result = text;
    bool changed = false;
    for (auto value = values.crbegin(); value != values.crend(); ++value) {
        const int length = value->second - value->first;
        if (text.midRef(value->first, length) == kEmptied)
            continue;
        result.replace(value->first, length, kEmptied);
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    return result;
}

} // namespace

std::optional<QByteArray> config_without_password(const QByteArray &bytes)
{
    const std::optional<QString> text = decode_default_text(bytes);
    if (!text) {
        // Not text here: the bytes themselves, each one kept as it is.
        const std::optional<QString> result = emptied(QString::fromLatin1(bytes), true);
        return result ? std::optional<QByteArray>(result->toLatin1()) : std::nullopt;
    }
    const bool isJson = !QJsonDocument::fromJson(text->toUtf8()).isNull();
    const std::optional<QString> result = emptied(*text, !isJson);
    if (!result)
        return std::nullopt;
    const QByteArray utf8 = result->toUtf8();
    // UTF-8 as it was, with or without its byte-order mark; any other encoding
    // becomes UTF-8 with one.
    if (bytes == text->toUtf8())
        return utf8;
    return QByteArrayLiteral("\xEF\xBB\xBF") + utf8;
}
