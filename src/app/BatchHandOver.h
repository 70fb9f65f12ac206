#pragma once

#include "deployment/Language.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <thread>

// diag-batch ends this way when it is asked to stop (SIGTERM, SIGINT; on
// Windows Ctrl+C, Ctrl+Break, the console closing): at once, its scripts left
// running on the devices, its folder's claim and run journals left for the
// next runner of this machine, which takes the run up.
constexpr int kHandedOverStatus = 3;

// The report of a job folder whose run is handed over, from its journals:
// the scripts judged with their verdicts, each one under way said to be still
// running on its device, the rest not run. Written under the name the run's
// own report will have, which the runner that takes it up replaces. Returns
// the lines to print.
QStringList hand_over_folder(const QString &folder, bool english, Language language);

// Watches for stop requests on a thread of its own. A request to end hands
// over at once; an interrupt does too unless a second one follows within a
// second, which, like --stop-scripts, ends the scripts on the devices as
// Stop does and lets the run finish; a request after that hands over.
class StopWatcher {
public:
    StopWatcher(bool stopScripts, std::function<void()> stopTheScripts, std::function<void()> handOver);
    ~StopWatcher();
    StopWatcher(const StopWatcher &) = delete;
    StopWatcher &operator=(const StopWatcher &) = delete;

private:
    void watch();

    const bool _stop_scripts;
    std::function<void()> _stop_the_scripts;
    std::function<void()> _hand_over;
    std::mutex _lock;
    bool _ending = false;
    std::thread _thread;
};
