#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

// Runs `work` on a worker thread and waits for it while the calling (GUI) thread
// keeps handling its events, so that a long remote command does not freeze the
// window. Returns what `work` returns and rethrows what it throws, so the caller
// reads like a plain call.
//
// Everything that quits event loops (the application's quit included) only makes
// this wait start over: the call returns when `work` is done, never earlier.
template <typename Work>
auto wait_in_background(Work &&work) -> decltype(work())
{
    using Result = decltype(work());
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};

    std::thread worker([&] {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, [&] {
            done = true;
            loop.quit();
        }, Qt::QueuedConnection);
    });
    while (!done) {
        loop.exec();
        // After the application's quit, exec() returns at once until the main loop
        // has ended; wait for events directly meanwhile rather than spinning.
        if (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();

    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}
