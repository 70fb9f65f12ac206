#pragma once

#include <QtGlobal>

// Less than this coming within an SFTP channel's timeout fails a download as
// too slow.
constexpr qint64 kLeastBytesPerTimeout = 1024;

// The least a transfer must keep up: `least_bytes` within `span_ms`, again and
// again. A span starts when the transfer does and anew each time the bytes of
// the last one have come; a span that passes without them means the transfer
// has fallen below the floor, however steadily its bytes trickle in.
class RateFloor
{
public:
    RateFloor(qint64 span_ms, qint64 least_bytes) : _span_ms(span_ms), _least_bytes(least_bytes) {}

    // `total`: the bytes that have come so far; `now_ms`: the time since the
    // start. False once the floor was not kept.
    bool holds(qint64 total, qint64 now_ms)
    {
        if (total - _bytes_at_start >= _least_bytes) {
            _start_ms = now_ms;
            _bytes_at_start = total;
            return true;
        }
        return now_ms - _start_ms < _span_ms;
    }

    qint64 span_ms() const { return _span_ms; }
    qint64 least_bytes() const { return _least_bytes; }

private:
    qint64 _span_ms;
    qint64 _least_bytes;
    qint64 _start_ms = 0;
    qint64 _bytes_at_start = 0;
};
