#include "report/RetrySelection.h"

QList<RetryDevice> retry_selection(const RunReport &report)
{
    QList<RetryDevice> selection;
    for (const DeviceReport &device : report.devices) {
        RetryDevice retry{device.host, {}, {}};
        // A device not reached in a later try keeps what passed before it.
        for (int i = 0; i < device.scripts.size(); ++i) {
            // A marginal pass passed: it is watched, not run again.
            const Verdict verdict = device.scripts.at(i).verdict;
            if (verdict != Verdict::Pass && verdict != Verdict::Marginal) {
                retry.files << device.scripts.at(i).file;
                retry.positions << i;
            }
        }
        if (!device.reached || !retry.files.isEmpty())
            selection << retry;
    }
    return selection;
}
