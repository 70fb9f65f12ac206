#include "ssh/StreamStart.h"

#include <algorithm>

int StreamStart::before(const char *data, int len)
{
    if (_marker.isEmpty())
        return 0;
    // The marker may be split between two chunks: the end of the last one
    // is searched with this one.
    const int carried = std::min<int>(int(_held.size()), int(_marker.size()) - 1);
    const QByteArray window = _held.right(carried) + QByteArray::fromRawData(data, len);
    const int at = window.indexOf(_marker);
    if (at < 0) {
        _held.append(data, len);
        if (_held.size() > kHeld)
            _held = _held.right(kHeld);
        return len;
    }
    _held = (_held.left(_held.size() - carried) + window.left(at)).right(kHeld);
    const int end = at + int(_marker.size()) - carried;
    _marker.clear();
    return end;
}
