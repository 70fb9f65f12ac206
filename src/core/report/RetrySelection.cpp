#include "report/RetrySelection.h"

QList<RetryDevice> retry_selection(const RunReport &report)
{
    QList<RetryDevice> selection;
    for (const DeviceReport &device : report.devices) {
        RetryDevice retry{device.host, {}};
        for (const ScriptReport &script : device.scripts)
            if (!device.reached || script.verdict != Verdict::Pass)
                retry.files << script.file;
        if (!device.reached || !retry.files.isEmpty())
            selection << retry;
    }
    return selection;
}
