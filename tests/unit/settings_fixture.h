// What the settings tests share: a fixture that lets each test choose the game's executable path
// (the runtime folder is computed again for each test), the UI values getters answer with written
// out, and a probe of the script lock that Lua code can call.
#pragma once

#include <string>

#include "plugin_fixture.h"
#include "sim/ui_runtime.h"

class SettingsTest : public PluginTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh host with the log open, as after Query.
    void ResetHost();
    // Defines the Lua global lock_is_free(): whether another thread could take the script lock now.
    void DefineLockProbe();
};

// "Object { a: Array [ Number 1 ], b: String \"x\" }". Members are sorted by name: their order is
// the Lua table's traversal order, which the tests do not pin.
std::string Show(const sim::Value& value);
