// The mixed-load run: every entry of the plugin at once for a bounded time, against a loaded
// plugin: the natively built one and the shipped DLL under Wine play the same mix.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "sim/host.h"

namespace drivers {

// The Lua state's stack height and the memory it holds after a full collection.
struct LuaFigures {
    int top = 0;
    std::int64_t bytes = 0;
};

// What the process holds, as the system counts it.
struct ProcessFigures {
    std::int64_t memoryBytes = 0;  // private memory in use
    std::int64_t handles = 0;
    std::int64_t threads = 0;
};

// What the mix asks of the plugin that only some builds can see.
struct PluginProbes {
    std::function<bool()> keyboardIdle;                     // no keyboard in progress
    std::function<std::optional<LuaFigures>()> measureLua;  // none when the state is out of reach
    // None where the figures would say more of the build than of the plugin (sanitizers).
    std::function<std::optional<ProcessFigures>()> sampleProcess;
};

// The shipped scripts, a user settings file and a menu's defaults file, and the hook manager's
// module: before Query and Load.
void PrepareMixedLoad(sim::Host& host);

// VEL_LOAD_SECONDS, or `defaultSeconds` without it.
std::chrono::duration<double> LoadRunLength(double defaultSeconds);

// With the plugin loaded, on the UI thread: binds the natives, plays the mix for `length`, settles,
// checks with GoogleTest and prints the run's figures on one line.
void PlayMixedLoad(sim::Host& host, const PluginProbes& probes, std::chrono::duration<double> length);

}  // namespace drivers
