// What every fuzz target shares: the simulated game as it stands after start-up (the shipped
// scripts, Query and Load, one open menu, the Papyrus natives bound), the checks that end a run
// with a trap, and the upkeep that keeps a long run flat: each input ends with the UI task queue
// run and the reference ledger checked, and every few thousand inputs the host starts afresh.
// fuzz_host.cpp implements it for the native targets; the shipped DLL's driver under Wine has its
// own (tests/wine/fuzz_dll_host.cpp), which loads the DLL once and never starts afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/host.h"
#include "sim/ui_runtime.h"

namespace fuzz {

// The menu that is open while inputs run; its movie is where UI functions are called from.
inline constexpr const char* kMenuName = "InventoryMenu";

// Sets the game up; `beforeLoad` runs once the shipped scripts are in the plugin folder and before
// Load (a target writes its settings files there), `afterStart` once the menu is open. Called once
// from LLVMFuzzerInitialize; the upkeep starts the game again the same way.
void Start(std::function<void()> beforeLoad = {}, std::function<void()> afterStart = {});

// The open menu's movie.
sim::Movie* Menu();

// Ends the run: prints what went wrong and traps, so libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const std::string& what);
inline void Require(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// lua_gettop(g_lua), read under the script lock.
int LuaTop();

// Checks that the Lua stack of g_lua has the same height on destruction as on construction.
class LuaTopGuard {
public:
    explicit LuaTopGuard(const char* what) : what_(what), top_(LuaTop()) {}
    ~LuaTopGuard() { Check(); }
    void Check() const;

private:
    const char* what_;
    int top_;
};

// After each input: runs what is queued for the UI thread, then fails unless the ledger is
// balanced, the runtime saw no fault and the Lua stack is as Start left it. Every few thousand
// inputs the menu is closed, the runtime's unreachable nodes freed and the game started again,
// which also empties the log and the console.
void EndInput();

}  // namespace fuzz
