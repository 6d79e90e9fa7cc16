#include "fuzz_host.h"

#include <cstdio>
#include <cstdlib>

#include "core/host.h"
#include "core/lua_host.h"
#include "core/openvr_interfaces.h"
#include "core/runtime_folder.h"
#include "entry/plugin.h"
#include "sim/menus.h"
#include "sim/papyrus_vm.h"

namespace fuzz {
namespace {

// Long enough that starting afresh costs little; short enough that the log, the console and the
// Lua state stay small in an hour-long run.
constexpr std::size_t kInputsPerCycle = 4000;

std::function<void()> g_beforeLoad;
std::function<void()> g_afterStart;
sim::Movie* g_menu = nullptr;
int g_luaBase = 0;
std::size_t g_inputs = 0;

void CheckLedger(const char* when) {
    std::string why;
    if (!sim::Ui().Balanced(&why)) Fail(std::string("UI runtime after ") + when + ": " + why);
}

void StartGame() {
    sim::Host& host = sim::Host::Get();
    host.Reset();
    core::ForgetRuntimeFolder();
    core::ForgetOpenVrInterfaces();
    host.InstallShippedScripts();
    if (g_beforeLoad) g_beforeLoad();
    if (g_lua) lua::CloseState(g_lua);
    g_lua = nullptr;
    skse::PluginInfo info{};
    Require(SKSEPlugin_Query(&host.skse, &info), "Query refused the simulated host");
    SKSEPlugin_Load(&host.skse);
    Require(g_lua != nullptr, "Load made no Lua state");
    sim::Vm().RunRegistrationCallbacks();
    g_menu = sim::TheMenus().Open(kMenuName);
    Require(g_menu != nullptr, "the menu did not open");
    if (g_afterStart) g_afterStart();
    g_luaBase = LuaTop();
    CheckLedger("start-up");
}

// What the runtime records for the tests piles up over many inputs; none of it is checked here.
void ForgetRecords() {
    sim::Ui().ClearCalls();
    {
        std::lock_guard guard(sim::Ui().lock);
        g_menu->pathInvokes.clear();
        for (auto& [path, value] : g_menu->variables) sim::Ui().Drop(value);
        g_menu->variables.clear();
    }
    sim::Ui().Collect();
}

void StartAgain() {
    sim::TheMenus().Close(kMenuName);
    sim::Ui().Collect();
    StartGame();
}

}  // namespace

void Start(std::function<void()> beforeLoad, std::function<void()> afterStart) {
    g_beforeLoad = std::move(beforeLoad);
    g_afterStart = std::move(afterStart);
    StartGame();
    // The VM holds the natives it bound until it is reset; at exit the leak check would see them.
    std::atexit([] { sim::Vm().Reset(); });
}

sim::Movie* Menu() { return g_menu; }

void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==== fuzz target failure: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

int LuaTop() {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    return lua_gettop(g_lua);
}

void LuaTopGuard::Check() const {
    int now = LuaTop();
    if (now != top_) {
        Fail(std::string("the Lua stack changed height in ") + what_ + ": " + std::to_string(top_) + " -> " +
             std::to_string(now));
    }
}

void EndInput() {
    sim::Host::Get().DrainUiTasks();
    CheckLedger("the input");
    if (LuaTop() != g_luaBase) Fail("the Lua stack is not as start-up left it");
    ForgetRecords();
    if (++g_inputs % kInputsPerCycle == 0) StartAgain();
}

}  // namespace fuzz
