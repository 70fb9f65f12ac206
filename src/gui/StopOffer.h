#pragma once

#include "CommandBar.h"
#include "ssh/SSHclient.h"
#include "myUI.h"

// While it lives, the Stop button offers to stop `file` on `host`. Of the
// scripts only one that runs detached from the session can be stopped: with
// reconnect_seconds 0 there is nothing on the device to end it by.
class UI::StopOffer
{
public:
    // `always`: a plain command, which Stop ends by its channel, attached or not.
    StopOffer(UI &ui, const QString &file, const QString &host, bool always = false) : _ui(ui)
    {
        if (!_ui._client || (!always && _ui._client->settings().link.reconnect_seconds <= 0))
            return;
        _ui._client->clearStopRequest();
        _ui._stop_file = file;
        _ui._stop_host = host;
        ++_ui._stop_offer;
        _ui.command_bar->stopButton->setEnabled(true);
        _offered = true;
    }
    ~StopOffer()
    {
        if (!_offered)
            return;
        _ui._stop_file.clear();
        ++_ui._stop_offer;
        _ui.command_bar->stopButton->setEnabled(false);
    }
    StopOffer(const StopOffer &) = delete;
    StopOffer &operator=(const StopOffer &) = delete;

private:
    UI &_ui;
    bool _offered = false;
};
