// The road of one inventory menu, end to end, played in one process as the game plays it: the
// shipped DLL loaded from a player's install, the script VM's threads, menu movies and their
// ActionScript, the hook manager's polling thread, OpenVR's overlay keyboard, the UI thread's task
// queue and the co-save. Each step plays one stretch of the road and keeps what it saw, for the
// end-to-end test to check and for the demo to tell.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "forms.h"
#include "sim/host.h"
#include "sim/papyrus_vm.h"
#include "sim/ui_runtime.h"
#include "skse.h"

namespace road {

using QueryFn = bool (*)(const skse::SKSEInterface*, skse::PluginInfo*);
using LoadFn = bool (*)(const skse::SKSEInterface*);

// Vellum-VR.dll from the plugin folder of the game folder the launcher runs in, its two exports
// found by name, as the host finds them. Empty `why` on success.
struct Plugin {
    QueryFn query = nullptr;
    LoadFn load = nullptr;
    std::string why;
};
Plugin LoadShippedPlugin(const sim::Host& host);

// A value spelled out with its kinds, members and elements: Object { width: Number 120 }.
std::string Spelled(const sim::Value& value);
std::string Spelled(const std::vector<sim::Value>& values);  // "a, b, c"

// One native call a script made, on the VM thread it ran on.
struct ScriptCall {
    int thread = 0;           // 1, 2, ...: the VM thread
    std::string native;       // "VEL_PlayerInventoryHook.GetInt"
    std::string arguments;    // as a script writer reads them
    sim::VmResult result;
    std::uint64_t resultType = 0;  // VMValue::kType_* of the native's declared result
};

// One UI function call made by a menu's ActionScript, and its answer.
struct UiCall {
    std::string menu;
    std::string function;
    std::vector<sim::Value> arguments;
    sim::Value answer;
};

// An inventory entry the menu built, and the members the inventory callbacks gave it.
struct Entry {
    std::string name;
    TESForm* form = nullptr;
    sim::Node* object = nullptr;
};

// A handler object of a menu whose method records every call it gets.
struct Handler {
    sim::Movie* movie = nullptr;
    sim::Node* object = nullptr;
    std::string method;
    std::vector<std::vector<sim::Value>> calls;
    std::vector<std::thread::id> threads;
};

// A controller state as the hook manager reports it.
struct ReportedState {
    std::uint32_t device = 0;
    std::uint32_t packet = 0;
    std::uint64_t pressed = 0;
    std::uint64_t touched = 0;
    float axes[10] = {};  // x0, y0, ..., x4, y4
};

inline constexpr const char* kInventoryMenu = "InventoryMenu";
inline constexpr const char* kHudMenu = "HUD Menu";
inline constexpr const char* kMenuTarget = "_root.Menu_mc.onVellumCount";
inline constexpr const char* kMenuVariable = "_root.Menu_mc.vellumCount";
inline constexpr std::uint32_t kLeftDevice = 3;
inline constexpr std::uint32_t kRightDevice = 4;
inline constexpr std::uint32_t kTrackerDevice = 7;
inline constexpr const char* kControllerType = "knuckles";
inline constexpr const char* kTypedName = "Shadowmere";

class Road {
public:
    explicit Road(Plugin plugin);
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;
    ~Road();

    // 1. The game starts with a hook manager in gripworks.dll and two controllers; the player has a
    //    user settings file and another mod's menu a defaults file. The host calls Query and Load.
    void StartGame();
    // 2. The script VM runs the Papyrus registration callbacks.
    void BindNatives();
    // 3. Scripts on three VM threads at once mark, count and clear fields of items.
    void ScriptsTendTheItems();
    // 4. The HUD and the inventory menu load; each movie gets the plugin object.
    void OpenMenus();
    // 5. The inventory menu builds its entries; the host calls the inventory callbacks.
    void BuildEntries();
    // 6. The menu reads its settings and the controller type.
    void ReadSettings();
    // 7. The inventory menu registers a controller handler; the HUD registers one and drops it.
    void RegisterHandlers();
    // 8. The hook manager's polling thread reports states; the UI thread drains its queue.
    void ReportControllerStates();
    // 9. The HUD asks for text the wrong way; the inventory menu asks the right way, and the overlay
    //    keyboard's worker answers through the UI queue.
    void TypeOnTheKeyboard();
    // 10. Scripts on VM threads call into the open menu; a queued delegate goes into the co-save
    //     before the UI thread runs it, and comes back out of it.
    void ScriptsCallTheMenu();
    // 11. The player has seen the new item: the menu clears its mark and builds its entries again.
    void SeeTheNewItem();
    // 12. The inventory menu closes; a state reported afterwards reaches no handler.
    void CloseTheMenu();

    // What the steps saw.
    sim::Host& host;
    Plugin plugin;
    bool queried = false;
    bool loaded = false;
    skse::PluginInfo info{};
    std::vector<sim::BoundNative> natives;
    std::vector<ScriptCall> scriptCalls;  // in the order of the VM threads, each thread's in order
    sim::Movie* hud = nullptr;
    sim::Movie* inventory = nullptr;
    std::vector<Entry> entries;           // as first built
    std::vector<Entry> rebuiltEntries;    // after the mark was cleared
    std::vector<UiCall> uiCalls;          // every UI function call of the menus, in order
    std::deque<Handler> handlers;         // [0] the inventory menu's, [1] the HUD's
    std::vector<ReportedState> states;    // reported by the polling thread
    std::thread::id pollingThread;
    std::size_t tasksBeforeDrain = 0;     // UI tasks queued when the states had all arrived
    sim::Node* keyboardThis = nullptr;     // the `this` the menu gave ShowVirtualKeyboard
    std::vector<std::vector<sim::Value>> keyboardReplies;  // what the callback's "call" got
    std::vector<std::thread::id> keyboardReplyThreads;
    std::size_t tasksQueuedByScripts = 0;  // by the UI natives, before the UI thread ran them
    std::size_t menuChangesBeforeDrain = 0;  // variables set and functions called in the menu by then
    bool delegateSaved = false;
    std::string savedRecord;               // the co-save record's bytes
    std::string loadedClass;               // the class of the delegate the co-save gave back
    std::size_t laterStatesReported = 0;   // after the menu closed
    std::vector<std::size_t> callsAfterClose;  // calls each handler had got when the menu closed

private:
    sim::Value CallUi(sim::Movie* movie, const std::string& function, std::vector<sim::Value> arguments);
    ScriptCall CallNative(int thread, const std::string& className, const std::string& name,
                          const std::vector<sim::VmValue>& arguments);
    std::string Describe(const sim::VmValue& value) const;
    Handler& NewHandler(sim::Movie* movie, const std::string& method);
    std::vector<Entry> Build(const std::vector<Entry>& items);
    std::vector<Entry> items_;  // what the player carries
};

}  // namespace road
