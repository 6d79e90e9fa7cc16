// The fuzz targets' host (tests/fuzz/fuzz_host.h) for the shipped DLL under Wine: Vellum-VR.dll
// loaded from the game folder's plugin folder as the game loads it, Query and Load, the Papyrus
// registration callbacks, one open menu; every call of the simulated host into the plugin goes
// through msvc_host.dll. The DLL is loaded once per process, as in the game, so the host never
// starts afresh: a long run is several processes (fuzz-dll.sh).
//
// The Lua stack height is read from the DLL's own state: Load sets exactly one pointer in the DLL's
// writable data to a Lua thread object (the type byte of LuaJIT's object header says so), and this
// library links the same LuaJIT build, whose lua_gettop reads that state's stack. It is read only
// between the driver's calls into the plugin; the keyboard's worker, which may still run then,
// never uses the state.
#include <windows.h>

#include <cstdio>
#include <lua.hpp>
#include <optional>

#include "fuzz_dll.h"
#include "fuzz_host.h"
#include "process_threads.h"
#include "road.h"
#include "sim/menus.h"
#include "sim/papyrus_vm.h"
#include "ui_calls.h"
#include "vm_calls.h"

namespace fuzz {
namespace {

// LuaJIT's object header on 64-bit targets: the next-object link (8 bytes), the mark byte, then the
// type byte, which a thread (lua_State) holds as 6.
constexpr std::size_t kTypeByteOffset = 9;
constexpr std::uint8_t kThreadType = 6;

sim::Movie* g_menu = nullptr;
lua_State* g_state = nullptr;
int g_luaBase = 0;

// The DLL's writable sections, as (address, bytes) copies.
struct Section {
    const std::uint64_t* words;
    std::vector<std::uint64_t> copy;
};

std::vector<Section> WritableSections(HMODULE module) {
    auto* base = reinterpret_cast<const std::uint8_t*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    std::vector<Section> out;
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (!(section->Characteristics & IMAGE_SCN_MEM_WRITE)) continue;
        auto* words = reinterpret_cast<const std::uint64_t*>(base + section->VirtualAddress);
        out.push_back({words, std::vector<std::uint64_t>(words, words + section->Misc.VirtualSize / 8)});
    }
    return out;
}

bool Readable(const void* address, std::size_t size) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return false;
    if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
    auto end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    return static_cast<const char*>(address) + size <= end;
}

// The one word that was zero before Load and now points at a Lua thread object.
lua_State* FindLuaState(const std::vector<Section>& before) {
    std::vector<lua_State*> found;
    for (const Section& section : before) {
        for (std::size_t i = 0; i < section.copy.size(); ++i) {
            std::uint64_t now = section.words[i];
            if (section.copy[i] != 0 || now == 0 || now % 8 != 0) continue;
            auto* object = reinterpret_cast<const std::uint8_t*>(now);
            if (Readable(object, 64) && object[kTypeByteOffset] == kThreadType) {
                found.push_back(reinterpret_cast<lua_State*>(now));
            }
        }
    }
    if (found.size() != 1)
        Fail("Load did not leave exactly one Lua state in the DLL's data: found " + std::to_string(found.size()));
    return found[0];
}

void CheckLedger(const char* when) {
    std::string why;
    if (!sim::Ui().Balanced(&why)) Fail(std::string("UI runtime after ") + when + ": " + why);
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

}  // namespace

void Start(std::function<void()> beforeLoad, std::function<void()> afterStart) {
    sim::Host& host = sim::Host::Get();
    host.Reset();
    host.InstallShippedScripts();
    if (beforeLoad) beforeLoad();
    road::Plugin plugin = road::LoadShippedPlugin(host);
    if (!plugin.why.empty()) Fail(plugin.why);
    std::vector<Section> before = WritableSections(GetModuleHandleW(L"Vellum-VR.dll"));
    skse::PluginInfo info{};
    Require(plugin.query(&host.skse, &info), "Query refused the simulated host");
    Require(plugin.load(&host.skse), "Load refused the simulated host");
    g_state = FindLuaState(before);
    sim::Vm().RunRegistrationCallbacks();
    g_menu = sim::TheMenus().Open(kMenuName);
    Require(g_menu != nullptr, "the menu did not open");
    if (afterStart) afterStart();
    g_luaBase = LuaTop();
    CheckLedger("start-up");
}

sim::Movie* Menu() { return g_menu; }

void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==== fuzz driver failure: %s\n", what.c_str());
    ReportFailure();
    std::fflush(stderr);
    ExitProcess(1);
}

int LuaTop() { return lua_gettop(g_state); }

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
}

std::vector<std::uint64_t> Threads() {
    std::optional<std::vector<std::uint64_t>> ids = wine_threads::Threads();
    if (!ids) Fail("no snapshot of the process's threads");
    return *ids;
}

void AwaitWorkers(const std::vector<std::uint64_t>& before) {
    if (!wine_threads::AwaitThreadsStartedSince(before, 20000)) Fail("the keyboard's worker did not finish");
}

// As a menu's ActionScript takes its handlers out; one left behind still holds its reference, which
// the ledger check at the end of the input reports.
void EmptyRegistry(const std::vector<Registration>& registered) {
    for (const Registration& r : registered) {
        sim::Ui().CallFunction(g_menu, g_menu->pluginObject, "UnregisterInputHandler", {r.object, r.method});
    }
}

// As a script clears a form: through the VM, with a handle that resolves.
void ClearFieldStore(const std::vector<TESForm*>& forms) {
    for (TESForm* form : forms) {
        sim::Vm().SetHandleState(sim::Vm().HandleFor(form), sim::HandleState::kValid);
        sim::Vm().Call("VEL_PlayerInventoryHook", "RemoveAllFields", {sim::VmValue::Form(form)});
    }
}

}  // namespace fuzz
