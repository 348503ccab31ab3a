// ProbeConnection on a thread of its own, so that a window need not wait for a stalled server.
// Such a thread uses what goes with the application object: Qt SQL's list of connections and
// its drivers, and the application's event queue, by which the report comes back. So the
// application, as it goes, waits for every probe still under way before Qt SQL cleans up, as
// long as the setting's Connect Timeout and Command Timeout can hold it: none wakes into the
// teardown.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "connectionprobe.h"

namespace osmerin {

// Starts ProbeConnection(setting, password) on a thread of its own; `done` gets the report on
// the application's thread, unless the application is going by then. Without an application
// object the probe runs on the caller's thread.
void StartProbe(std::string setting, std::optional<std::string> password,
                std::function<void(const ProbeReport&)> done);

}  // namespace osmerin
