// The fixture of the controller input tests: a plugin loaded with the simulated hook-manager
// module, menus opened through the simulated menu manager, and handler objects whose methods
// record every call they get.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "openvr.h"
#include "plugin_fixture.h"
#include "sim/hook_manager.h"
#include "sim/menus.h"
#include "sim/vr_system.h"

// One call a handler method got, with its arguments read at the time of the call.
struct HandlerCall {
    std::string method;
    std::vector<double> numbers;  // arguments 0-5, then the ten axis values of argument 6
    bool sixNumbersAndAnArray = false;
    int arrayId = 0;  // the runtime's id of argument 6
    std::thread::id thread;

    std::uint32_t packet() const { return static_cast<std::uint32_t>(numbers.at(1)); }
};

// A handler object in a movie, with recording methods.
struct Handler {
    std::string name;
    sim::Movie* movie = nullptr;
    sim::Node* node = nullptr;
    std::vector<HandlerCall> calls;
    // Runs inside each call, after it was recorded (re-entrancy tests).
    std::function<void(const HandlerCall&)> during;

    sim::Value value() const { return sim::Value::Of(node); }
    // The same object, handed over as the other kind of value (Object <-> display object).
    sim::Value valueAs(std::uint32_t kind) const {
        sim::Value v = value();
        v.kind = kind;
        return v;
    }
    std::vector<std::uint32_t> packets() const;
};

class ControllerTest : public PluginTest {
protected:
    void SetUp() override;

    // A fresh host with the hook-manager module, then Query and Load.
    void LoadWithHookManager();

    sim::Movie* Open(const std::string& menu) { return sim::TheMenus().Open(menu); }
    void Close(const std::string& menu) { sim::TheMenus().Close(menu); }

    // A handler object (kind Object or DisplayObject) with one recording method per name.
    Handler& NewHandler(const std::string& name, sim::Movie* movie, const std::vector<std::string>& methods,
                        std::uint32_t kind = GFxValue::kType_Object);

    // The UI functions as the menu's ActionScript calls them, from `movie`.
    sim::Value Call(sim::Movie* movie, const std::string& function, const std::vector<sim::Value>& args);
    void Register(sim::Movie* movie, const sim::Value& handler, const std::string& method);
    void Unregister(sim::Movie* movie, const sim::Value& handler, const std::string& method);

    // The module reports a state on this thread; the UI thread's queue runs.
    void Report(TrackedDeviceIndex_t device, const VRControllerState_t& state);
    std::size_t Drain() { return host.DrainUiTasks(); }
    static VRControllerState_t Packet(std::uint32_t packet);

    // The references the plugin abandoned on a handler object, by design, when the registry was
    // emptied or its movie went away: exactly `count` are still counted; the runtime frees them
    // with the movie, so they are settled here and the ledger can balance.
    void ExpectAbandoned(const Handler& handler, int count);

    std::deque<Handler> handlers;
    std::vector<std::string> callOrder;  // "<handler>.<method>" of every call, in order
};
