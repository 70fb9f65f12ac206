#pragma once

#include <QElapsedTimer>

#include <functional>

// How long `work` takes, in seconds.
inline double seconds(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}
