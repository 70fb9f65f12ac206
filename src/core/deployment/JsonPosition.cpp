#include "deployment/JsonPosition.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

namespace {

// A walk over valid JSON that keeps no value, only where each begins.
class Walk {
public:
    Walk(const QByteArray &json, const QVariantList &path) : _json(json), _path(path) {}

    int find()
    {
        skipBlanks();
        return valueAt(0);
    }

private:
    // The value at _pos, which is the depth'th step's parent; returns the
    // found offset, or -1, and leaves _pos after the value.
    int valueAt(int depth)
    {
        skipBlanks();
        if (_pos >= _json.size())
            return -1;
        const char c = _json.at(_pos);
        if (c == '{')
            return object(depth);
        if (c == '[')
            return array(depth);
        if (c == '"')
            skipString();
        else
            while (_pos < _json.size() && !strchr(",]} \t\r\n", _json.at(_pos)))
                ++_pos;
        return -1;
    }

    int object(int depth)
    {
        ++_pos;
        int found = -1;
        const bool wanted = depth < _path.size() && _path.at(depth).type() == QVariant::String;
        for (int guard = 0; guard < _json.size() && _pos < _json.size(); ++guard) {
            skipBlanks();
            if (_pos < _json.size() && _json.at(_pos) == '}') {
                ++_pos;
                break;
            }
            const int keyStart = _pos;
            skipString();
            const bool match = wanted && key(keyStart, _pos) == _path.at(depth).toString();
            skipBlanks();
            ++_pos; // the colon
            skipBlanks();
            const int inner = valueAt(match ? depth + 1 : int(_path.size()) + 1);
            if (match)
                found = depth + 1 == _path.size() ? keyStart : inner;
            skipBlanks();
            if (_pos < _json.size() && _json.at(_pos) == ',')
                ++_pos;
        }
        return found;
    }

    int array(int depth)
    {
        ++_pos;
        int found = -1;
        const bool wanted = depth < _path.size() && _path.at(depth).type() == QVariant::Int;
        for (int index = 0; index < _json.size() && _pos < _json.size(); ++index) {
            skipBlanks();
            if (_pos < _json.size() && _json.at(_pos) == ']') {
                ++_pos;
                break;
            }
            const int start = _pos;
            const bool match = wanted && index == _path.at(depth).toInt();
            const int inner = valueAt(match ? depth + 1 : int(_path.size()) + 1);
            if (match)
                found = depth + 1 == _path.size() ? start : inner;
            skipBlanks();
            if (_pos < _json.size() && _json.at(_pos) == ',')
                ++_pos;
        }
        return found;
    }

    QString key(int from, int to) const
    {
        // The parser reads its escapes as it reads them everywhere.
        const QJsonDocument one = QJsonDocument::fromJson('[' + _json.mid(from, to - from) + ']');
        return one.array().at(0).toString();
    }

    void skipString()
    {
        ++_pos;
        while (_pos < _json.size() && _json.at(_pos) != '"') {
            if (_json.at(_pos) == '\\')
                ++_pos;
            ++_pos;
        }
        ++_pos;
    }

    void skipBlanks()
    {
        while (_pos < _json.size() && strchr(" \t\r\n", _json.at(_pos)) && _json.at(_pos) != '\0')
            ++_pos;
    }

    const QByteArray &_json;
    const QVariantList &_path;
    int _pos = 0;
};

} // namespace

JsonPosition json_position(const QByteArray &json, const QVariantList &path)
{
    const int offset = Walk(json, path).find();
    if (offset < 0)
        return {};
    const QByteArray before = json.left(offset);
    const int lineStart = before.lastIndexOf('\n') + 1;
    return {int(before.count('\n')) + 1, int(QString::fromUtf8(before.mid(lineStart)).size()) + 1};
}
