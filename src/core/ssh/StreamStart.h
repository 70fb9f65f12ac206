#pragma once

#include <QByteArray>

#include <utility>

// A stream whose first bytes may be another program's (what a login shell
// prints by itself before it runs the command): what counts starts after a
// marker of the command's own. What came before is held, up to its last
// 4 KiB, for when the marker never comes.
class StreamStart
{
public:
    // No marker: the stream counts from its first byte.
    StreamStart() = default;
    explicit StreamStart(QByteArray marker) : _marker(std::move(marker)) {}

    // How many of these bytes come before the stream's start, the marker
    // included; 0 once it has started.
    int before(const char *data, int len);
    bool started() const { return _marker.isEmpty(); }
    const QByteArray &held() const { return _held; }

private:
    static constexpr int kHeld = 4096;
    QByteArray _marker;
    QByteArray _held;
};
