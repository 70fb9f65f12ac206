#pragma once

#include "RunPaneLines.h"
#include "myUI.h"
#include "run/DeviceRun.h"
#include "run/SshLink.h"

// What a run holds while it lasts: its pane lines and the device's run on the
// run's connection.
struct UI::RunUnderWay {
    RunUnderWay(UI &ui, SSHConnection &client, DeviceRunPlan plan, RunEngine::LongWork longWork)
        : link(client), lines(ui, client.host()), device(link, std::move(plan), lines, std::move(longWork))
    {
    }
    SshLink link;
    PaneLines lines;
    DeviceRun device;
};
