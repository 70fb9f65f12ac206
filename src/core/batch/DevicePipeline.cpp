#include "batch/DevicePipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

void run_device_pipeline(int count, const PipelineLimits &limits, const std::function<bool(int)> &login,
                         const std::function<void()> &beforeFirstService, const std::function<void(int)> &serve)
{
    const int logins = std::max(1, limits.logins);
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> ready; // logged in, in the order their logins ended
    int next = 0;          // the next device to log in to
    int loggingIn = 0;
    std::once_flag started;

    const auto logInAll = [&] {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            changed.wait(hold, [&] { return next >= count || loggingIn + int(ready.size()) < logins; });
            if (next >= count)
                return;
            const int i = next++;
            ++loggingIn;
            hold.unlock();
            const bool in = login(i);
            hold.lock();
            --loggingIn;
            if (in)
                ready.push_back(i);
            changed.notify_all();
        }
    };
    const auto serveAll = [&] {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            changed.wait(hold, [&] { return !ready.empty() || (next >= count && loggingIn == 0); });
            if (ready.empty())
                return;
            const int i = ready.front();
            ready.pop_front();
            changed.notify_all();
            hold.unlock();
            std::call_once(started, beforeFirstService);
            serve(i);
            hold.lock();
        }
    };

    std::vector<std::thread> threads;
    for (int k = 0; k < std::min(logins, count); ++k)
        threads.emplace_back(logInAll);
    for (int k = 0; k < std::min(std::max(1, limits.serving), count); ++k)
        threads.emplace_back(serveAll);
    for (std::thread &thread : threads)
        thread.join();
    std::call_once(started, beforeFirstService);
}
