#pragma once

#include <functional>

struct PipelineLimits {
    int logins = 32; // logins under way, and devices logged in that wait for a worker
    int serving = 3; // devices served at a time
};

// Carries each of `count` devices through its login and then its service.
// Logins are started in order, up to `limits.logins` at a time; a device is
// served as soon as it is logged in and a worker is free, so that devices
// that answer never wait for one that does not. A login counts against the
// limit until a worker takes its device, which bounds the connections held
// open at once to both limits together. `login(i)` tells whether device i is
// logged in; only those are served. `beforeFirstService` is called once:
// before the first device is served, or, when no login succeeded, after the
// last one ended. The calls come from several threads; the call returns
// when every device is done.
void run_device_pipeline(int count, const PipelineLimits &limits, const std::function<bool(int)> &login,
                         const std::function<void()> &beforeFirstService, const std::function<void(int)> &serve);
