// Failures injected into the simulated host, one kind per test: interfaces the host does not give,
// a UI task queue that drops tasks before the game's UI exists, movies that go away while work for
// them waits in the queue, OpenVR failing at each step, a hook-manager module that is missing or
// answers nothing, a menu manager that comes late, and store scripts that are missing or raise.
// Each time the game keeps running: every entry point returns, the log says what the code says and
// nothing leaks but what the host's own dropping makes unrecoverable, which each test names.
#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controllerstatehook/registry.h"
#include "core/openvr_interfaces.h"
#include "keyboard/keyboard.h"
#include "plugin_fixture.h"
#include "sim/game_forms.h"
#include "sim/hook_manager.h"
#include "sim/inventory.h"
#include "sim/menus.h"
#include "sim/object_registry.h"
#include "sim/papyrus_vm.h"
#include "sim/vr_overlay.h"
#include "sim/vr_runtime.h"
#include "sim/vr_system.h"

using sim::Value;
using sim::VmValue;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

constexpr const char* kStore = "VEL_PlayerInventoryHook";
constexpr const char* kInventory = "InventoryMenu";
constexpr const char* kNoSink = "Failed to register menu close handler!";
constexpr auto kWaitLimit = std::chrono::seconds(20);

// Main scripts whose store and settings functions all raise, with a text or with a table.
constexpr const char* kRaising =
    "function load_settings_file() return { Settings = {} } end\n"
    "for _, name in ipairs({'Form_SetVal', 'Form_GetVal', 'Form_RemoveField', 'Form_RemoveAllFields',\n"
    "                       'table_get_by_path'}) do\n"
    "  _G[name] = function() error('store is full', 0) end\n"
    "end";
constexpr const char* kRaisingATable =
    "function load_settings_file() return { Settings = {} } end\n"
    "for _, name in ipairs({'Form_SetVal', 'Form_GetVal', 'Form_RemoveField', 'Form_RemoveAllFields',\n"
    "                       'table_get_by_path'}) do\n"
    "  _G[name] = function() error({}) end\n"
    "end";

// A keyboard request's objects and what its callback received.
struct KeyboardProbe {
    sim::Node* self = nullptr;
    sim::Node* callback = nullptr;
    std::vector<std::vector<Value>> replies;
};

class FailureInjection : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_EQ(Keyboard::g_keyboardOverlay.load(), 0u) << "an earlier test left a keyboard in progress";
        core::ForgetOpenVrInterfaces();
    }

    void TearDown() override {
        core::ForgetOpenVrInterfaces();
        PluginTest::TearDown();
    }

    // A fresh host and no Lua state, as before the game starts.
    void Reset() {
        host.Reset();
        core::ForgetOpenVrInterfaces();
        if (g_lua) lua::CloseState(g_lua);
        g_lua = nullptr;
    }

    // A fresh host with the shipped scripts and the hook-manager module, less what `withheld`
    // names; then Query, Load and the host's Papyrus registration.
    void Start(const std::set<std::uint32_t>& withheld = {}) {
        Reset();
        host.InstallShippedScripts();
        sim::TheHookManager().InstallModule();
        host.withheld = withheld;
        QueryAndLoad();
        sim::Vm().RunRegistrationCallbacks();
        sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, 1);
    }

    // The log lines Load wrote between its first and its last line.
    std::vector<std::string> LoadLines() const {
        auto log = Log();
        auto first = std::find(log.begin(), log.end(), "Vellum-VR loaded");
        auto last = std::find(log.begin(), log.end(), "Plugin loaded");
        if (first == log.end() || last == log.end()) return {"<Load did not finish>"};
        return std::vector<std::string>(first + 1, last);
    }

    std::vector<std::string> LinesSince(std::size_t count) const {
        auto log = Log();
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(count, log.size())),
                                        log.end());
    }

    Value CallUi(sim::Movie* movie, const std::string& function, const std::vector<Value>& args) {
        return sim::Ui().CallFunction(movie, movie->pluginObject, function, args);
    }

    sim::VmResult Native(const char* className, const char* name, const std::vector<VmValue>& args) {
        return sim::Vm().Call(className, name, args);
    }

    // A handler object in `movie` whose method counts its calls.
    sim::Node* CountingHandler(sim::Movie* movie, int* calls) {
        sim::Node* handler = sim::Ui().NewObject(movie);
        sim::Ui().SetMember(handler, "onState",
                            Value::Of(sim::Ui().NewMethod(
                                movie, [calls](const Value&, const std::vector<Value>&, Value&) { ++*calls; })));
        return handler;
    }

    void Register(sim::Movie* movie, sim::Node* handler, const char* function = "RegisterInputHandler") {
        CallUi(movie, function, {Value::Of(handler), Value::String("onState")});
    }

    // Asks `movie` for a keyboard starting with `text`; the answer of ShowVirtualKeyboard.
    Value AskForKeyboard(sim::Movie* movie, KeyboardProbe& probe, const std::string& text = "Lydia") {
        probe.self = sim::Ui().NewObject(movie);
        probe.callback = sim::Ui().NewObject(movie);
        auto* replies = &probe.replies;
        sim::Ui().SetMember(probe.callback, "call",
                            Value::Of(sim::Ui().NewMethod(movie, [replies](const Value&, const std::vector<Value>& args,
                                                                           Value&) { replies->push_back(args); })));
        return CallUi(movie, "ShowVirtualKeyboard",
                      {Value::String("vellum.keyboard"), Value::String("Keyboard"), Value::String("Name"),
                       Value::String(text), Value::Of(probe.self), Value::Of(probe.callback)});
    }

    // Waits until the keyboard in progress has ended and `done` holds (the worker's reply queued or
    // dropped); false after a generous time.
    bool WaitForKeyboardEnd(const std::function<bool()>& done) {
        auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        while (Keyboard::g_keyboardOverlay.load() != 0 || !done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool WaitForReply() {
        return WaitForKeyboardEnd([this] { return host.QueuedTasks() > 0; });
    }

    std::size_t Dropped() {
        std::lock_guard guard(host.queueLock);
        return host.dropped.size();
    }

    // The references still counted, as "<kind> <text or owner>" (String nodes by their text,
    // objects by which probe object they are); settled afterwards, since the runtime would free
    // them with their movie or never get them back.
    std::multiset<std::string> SettleUnreleased(const KeyboardProbe& probe) {
        std::multiset<std::string> held;
        std::lock_guard guard(sim::Ui().lock);
        for (sim::Node* node : sim::Ui().Unreleased()) {
            std::string what = node == probe.self ? "this" : node == probe.callback ? "callback" : "other";
            if (node->kind == GFxValue::kType_String) what = "String \"" + node->storage + "\"";
            for (int i = 0; i < node->external; ++i) held.insert(what);
            node->external = 0;
        }
        return held;
    }

    static VRControllerState_t Packet(std::uint32_t packet) {
        VRControllerState_t state{};
        state.unPacketNum = packet;
        return state;
    }
};

}  // namespace

// --- interfaces the host does not give -----------------------------------------------------------

// Load goes on without each interface; everything that does not need it keeps working.
TEST_F(FailureInjection, InterfacesTheHostDoesNotGive) {
    const std::string noPapyrus = "The host gave no Papyrus interface; Papyrus functions are not registered";
    const std::string noScaleform = "The host gave no Scaleform interface; UI functions are not registered";
    struct Case {
        const char* what;
        std::set<std::uint32_t> withheld;
        std::vector<std::string> loadLines;
    } cases[] = {
        {"nothing withheld", {}, {}},
        {"no Scaleform (1)", {skse::kInterface_Scaleform}, {noScaleform}},
        {"no Papyrus (2)", {skse::kInterface_Papyrus}, {noPapyrus}},
        {"no task (4)", {skse::kInterface_Task}, {}},
        {"no object (6)", {skse::kInterface_Object}, {}},
        {"no co-save (3)", {skse::kInterface_Serialization},
         {"The host gave no co-save interface; form fields are not kept with the save game"}},
        {"none of them",
         {skse::kInterface_Scaleform, skse::kInterface_Papyrus, skse::kInterface_Task, skse::kInterface_Object},
         {noPapyrus, noScaleform}},
    };
    for (const Case& c : cases) {
        Start(c.withheld);
        const bool scaleform = !c.withheld.count(skse::kInterface_Scaleform);
        const bool papyrus = !c.withheld.count(skse::kInterface_Papyrus);
        const bool task = !c.withheld.count(skse::kInterface_Task);
        const bool object = !c.withheld.count(skse::kInterface_Object);
        EXPECT_THAT(LoadLines(), ElementsAreArray(c.loadLines)) << c.what;
        EXPECT_EQ(sim::TheHookManager().SetCallbackCalls(), 1) << c.what << ": the controller callback stands";

        sim::Movie* menu = sim::TheMenus().Open(kInventory);
        EXPECT_EQ(menu->pluginObject.node ? menu->pluginObject.node->members.size() : 0u, scaleform ? 10u : 0u)
            << c.what;
        EXPECT_THAT(host.inventoryCallbacks, SizeIs(scaleform ? 2 : 0)) << c.what;
        EXPECT_THAT(sim::Vm().Natives(), SizeIs(papyrus ? 9 : 0)) << c.what;
        EXPECT_EQ(sim::TheObjectRegistry().Factory("Vellum-UIInvokeDelegate") != nullptr, papyrus && object) << c.what;

        std::size_t before = Log().size();
        if (papyrus) {
            TESForm* form = sim::Forms().NewForm(0x14, 0x1A);
            Native(kStore, "SetInt", {VmValue::Form(form), VmValue::String("a"), VmValue::Int(5)});
            EXPECT_EQ(Native(kStore, "GetInt", {VmValue::Form(form), VmValue::String("a"), VmValue::Int(0)}).Int(), 5)
                << c.what << ": the store works";
            Native("UI", "InvokeInt", {VmValue::String(kInventory), VmValue::String("f"), VmValue::Int(1)});
        }
        // Without Scaleform no movie shows the plugin the UI thread, so the state's task may come
        // from the plugin's courier rather than from this thread.
        sim::TheHookManager().ReportState(1, Packet(1));
        const std::size_t tasks = task ? (papyrus ? 2u : 1u) : 0u;
        EXPECT_TRUE(host.WaitForQueuedTasks(tasks)) << c.what;
        EXPECT_EQ(host.DrainUiTasks(), tasks) << c.what << ": the UI call and the state";
        EXPECT_EQ(menu->pathInvokes.size(), papyrus && task ? 1u : 0u) << c.what;
        if (scaleform) {
            KeyboardProbe probe;
            EXPECT_EQ(AskForKeyboard(menu, probe).Describe(), task ? "Boolean true" : "undefined") << c.what;
            if (task) {
                sim::TheVrOverlay().ScriptEvents({VREvent_KeyboardDone});
                ASSERT_TRUE(WaitForReply()) << c.what;
                host.DrainUiTasks();
                EXPECT_THAT(probe.replies, SizeIs(1)) << c.what;
            }
        }
        std::vector<std::string> later;
        if (scaleform && !task) later = {"ShowVirtualKeyboard: the host gave no task interface; no keyboard"};
        EXPECT_THAT(LinesSince(before), ElementsAreArray(later)) << c.what;
        EXPECT_THAT(sim::Ui().Faults(), IsEmpty()) << c.what;
        std::string why;
        EXPECT_TRUE(sim::Ui().Balanced(&why)) << c.what << ": " << why;
    }
}

// --- a UI task queue that drops tasks before the game's UI exists --------------------------------

// No delivery task is handed over while the host would drop it, so none is lost, and states go on
// once the UI exists. Nothing is written to the log.
TEST_F(FailureInjection, ControllerStatesWaitForTheUiAndNoTaskIsDropped) {
    Start();
    sim::Movie* hud = sim::TheMenus().Open("HUD Menu");
    int calls = 0;
    sim::Node* handler = CountingHandler(hud, &calls);
    Register(hud, handler);
    std::size_t before = Log().size();
    host.SetUiExists(false);
    for (std::uint32_t packet = 0; packet < 100; ++packet) sim::TheHookManager().ReportState(1, Packet(packet));
    EXPECT_THAT(host.dropped, IsEmpty()) << "no task is handed to a host that would drop it";
    host.SetUiExists(true);
    ASSERT_TRUE(host.WaitForQueuedTasks(1));
    sim::TheHookManager().ReportState(1, Packet(100));
    EXPECT_EQ(host.DrainUiTasks(), 1u);
    EXPECT_EQ(calls, 101) << "every state, the ones reported while no UI existed too";
    EXPECT_THAT(LinesSince(before), IsEmpty());
    Register(hud, handler, "UnregisterInputHandler");
}

// A keyboard's answer dropped by the host is lost with what it holds: the callback is never called,
// and the request's four references (`this`, the callback, the description and the existing text)
// are never given back. The keyboard itself is idle again, and the next one works.
TEST_F(FailureInjection, ADroppedKeyboardAnswerLosesItsFourReferences) {
    Start();
    sim::Movie* menu = sim::TheMenus().Open(kInventory);
    KeyboardProbe lost;
    ASSERT_EQ(AskForKeyboard(menu, lost, "first").Describe(), "Boolean true");
    std::size_t before = Log().size();
    {
        std::lock_guard guard(host.queueLock);  // the worker reads it in add-UI-task
        host.SetUiExists(false);
    }
    sim::TheVrOverlay().ScriptEvents({VREvent_KeyboardDone});
    ASSERT_TRUE(WaitForKeyboardEnd([this] { return Dropped() == 1; }));
    {
        std::lock_guard guard(host.queueLock);
        host.SetUiExists(true);
    }
    EXPECT_THAT(lost.replies, IsEmpty());
    EXPECT_EQ(sim::TheVrOverlay().LiveOverlays(), 0u) << "the worker destroyed its overlay";
    std::string why;
    EXPECT_FALSE(sim::Ui().Balanced(&why));
    EXPECT_THAT(SettleUnreleased(lost), ElementsAre("String \"Name\"", "String \"first\"", "callback", "this"));

    KeyboardProbe next;
    ASSERT_EQ(AskForKeyboard(menu, next, "second").Describe(), "Boolean true") << "the keyboard is free again";
    sim::TheVrOverlay().ScriptEvents({VREvent_KeyboardDone});
    ASSERT_TRUE(WaitForReply());
    host.DrainUiTasks();
    ASSERT_THAT(next.replies, SizeIs(1));
    EXPECT_EQ(next.replies[0][1].Describe(), "String \"second\"");
    EXPECT_THAT(LinesSince(before), IsEmpty());
}

// While there is no UI the host would drop the UI natives' tasks and never free them: the natives
// drop their calls themselves and hand the host nothing. Calls made once the UI exists arrive.
TEST_F(FailureInjection, UiNativesWithoutAUiDropTheirCallsAndLeakNothing) {
    Start();
    sim::Movie* menu = sim::TheMenus().Open(kInventory);
    std::size_t before = Log().size();
    host.SetUiExists(false);
    Native("UI", "SetInt", {VmValue::String(kInventory), VmValue::String("v"), VmValue::Int(1)});
    Native("UI", "InvokeInt", {VmValue::String(kInventory), VmValue::String("f"), VmValue::Int(2)});
    Native("UI", "InvokeIntA", {VmValue::String(kInventory), VmValue::String("f"), VmValue::IntArray({3, 4})});
    EXPECT_THAT(host.dropped, IsEmpty());
    host.SetUiExists(true);
    host.DrainUiTasks();
    EXPECT_THAT(menu->variables, IsEmpty());
    EXPECT_THAT(menu->pathInvokes, IsEmpty());

    Native("UI", "InvokeInt", {VmValue::String(kInventory), VmValue::String("f"), VmValue::Int(5)});
    host.DrainUiTasks();
    EXPECT_THAT(menu->pathInvokes, SizeIs(1)) << "calls made once the UI exists arrive";
    EXPECT_THAT(LinesSince(before), IsEmpty());
}

// --- a movie that goes away between queueing and running -----------------------------------------

// Work queued for a menu that closes (or closes and opens again with a new movie) before the UI
// thread runs it reaches no movie that went away: UI calls look the menu up by name when they run;
// controller handlers and keyboard callbacks belong to their movie, so they are dropped with it.
// Nothing is logged; what the plugin held in the gone movie is abandoned, not released into it.
TEST_F(FailureInjection, AMovieThatGoesAwayBeforeItsTaskRuns) {
    constexpr const char* kMap = "MapMenu";  // not a listed menu: its close leaves the registry alone
    struct Case {
        const char* what;
        bool reopen;
    } cases[] = {{"closed", false}, {"closed and opened again", true}};
    for (const Case& c : cases) {
        Start();
        sim::Movie* hud = sim::TheMenus().Open("HUD Menu");
        sim::Movie* map = sim::TheMenus().Open(kMap);
        int mapCalls = 0, hudCalls = 0;
        sim::Node* inMap = CountingHandler(map, &mapCalls);
        sim::Node* inHud = CountingHandler(hud, &hudCalls);
        Register(map, inMap);
        Register(hud, inHud);
        KeyboardProbe probe;
        ASSERT_EQ(AskForKeyboard(map, probe).Describe(), "Boolean true") << c.what;
        sim::TheVrOverlay().ScriptEvents({VREvent_KeyboardDone});
        ASSERT_TRUE(WaitForReply()) << c.what;
        sim::TheHookManager().ReportState(1, Packet(1));
        Native("UI", "InvokeInt", {VmValue::String(kMap), VmValue::String("f"), VmValue::Int(1)});
        Native("UI", "SetInt", {VmValue::String(kMap), VmValue::String("v"), VmValue::Int(2)});
        std::size_t before = Log().size();

        sim::TheMenus().Close(kMap);
        sim::Movie* again = c.reopen ? sim::TheMenus().Open(kMap) : nullptr;
        EXPECT_EQ(host.DrainUiTasks(), 4u) << c.what;

        EXPECT_THAT(probe.replies, IsEmpty()) << c.what << ": the keyboard's menu is gone";
        EXPECT_EQ(mapCalls, 0) << c.what;
        EXPECT_EQ(hudCalls, 1) << c.what << ": the other menu's handler still gets the state";
        // The closed movie's memory is gone (a task reaching it would crash); the menu opened again
        // is made at its address, which must not bring its handlers or its keyboard back.
        if (again) {
            EXPECT_EQ(again, map) << c.what << ": the new movie takes the closed one's address";
            EXPECT_THAT(again->pathInvokes, SizeIs(1)) << c.what << ": by name, the menu open now";
            EXPECT_THAT(again->variables, SizeIs(1)) << c.what;
        }
        for (const sim::Call& call : sim::Ui().Calls()) EXPECT_FALSE(call.deadMovie) << c.what << ": " << call.name;
        EXPECT_THAT(LinesSince(before), IsEmpty()) << c.what;
        Register(hud, inHud, "UnregisterInputHandler");
        EXPECT_THAT(SettleUnreleased(probe),
                    ElementsAre("String \"Lydia\"", "String \"Name\"", "callback", "other", "this"))
            << c.what << ": the keyboard's four, and the map handler's registration";
    }
}

// --- OpenVR failing ------------------------------------------------------------------------------

// The keyboard at each of its OpenVR steps. A refusal before the worker starts answers nothing;
// a refused keyboard is not called back. Nothing is logged, and every reference comes back.
TEST_F(FailureInjection, TheKeyboardWhenOpenVrFailsAtEachStep) {
    const std::vector<std::uint32_t> done = {VREvent_KeyboardDone};
    auto polls = std::make_shared<int>(0);
    struct Case {
        const char* what;
        std::function<void()> inject;
        std::vector<std::uint32_t> events;  // scripted before the request
        const char* shown;
        std::size_t replies;
    } cases[] = {
        {"no IVROverlay_018", [] { sim::TheOpenVr().interfaces.erase(IVROverlay_Version); }, done, "undefined", 0},
        {"CreateOverlay refused: the key is taken", [] { sim::TheVrOverlay().AddForeignOverlay("vellum.keyboard"); },
         done, "undefined", 0},
        {"ShowKeyboardForOverlay refused",
         [] { sim::TheVrOverlay().RefuseKeyboard(sim::kOverlayError_KeyboardAlreadyInUse); }, done, "Boolean true", 0},
        {"eight polls that answer nothing, then the keyboard is done",
         [&] {
             host.duringSleep = [polls](std::uint32_t ms) {
                 if (ms == 50 && ++*polls == 8) sim::TheVrOverlay().ScriptEvents({VREvent_KeyboardDone});
             };
         },
         {},
         "Boolean true",
         1},
        // OpenVR goes away with every overlay and the keyboard: the worker ends without calling through
        // the interface of the earlier start, and the menu hears the entry end as it began.
        {"OpenVR starts again while the worker waits",
         [&] {
             host.duringSleep = [](std::uint32_t ms) {
                 if (ms == 100) sim::TheVrOverlay().EndSession(true);
             };
         },
         done, "Boolean true", 1},
        {"OpenVR shuts down while the worker waits",
         [&] {
             host.duringSleep = [](std::uint32_t ms) {
                 if (ms == 100) sim::TheVrOverlay().EndSession(false);
             };
         },
         done, "Boolean true", 1},
        {"OpenVR starts again while the keyboard is up",
         [&] {
             host.duringSleep = [](std::uint32_t ms) {
                 if (ms == 50) sim::TheVrOverlay().EndSession(true);
             };
         },
         {}, "Boolean true", 1},
    };
    for (const Case& c : cases) {
        Start();
        sim::Movie* menu = sim::TheMenus().Open(kInventory);
        c.inject();
        sim::TheVrOverlay().ScriptEvents(c.events);
        std::size_t before = Log().size();
        KeyboardProbe probe;
        EXPECT_EQ(AskForKeyboard(menu, probe).Describe(), c.shown) << c.what;
        if (std::string(c.shown) == "Boolean true") {
            ASSERT_TRUE(WaitForReply()) << c.what;
            host.DrainUiTasks();
        }
        ASSERT_THAT(probe.replies, SizeIs(c.replies)) << c.what;
        if (c.replies == 1) {
            EXPECT_EQ(probe.replies[0][1].Describe(), "String \"Lydia\"") << c.what;
        }
        EXPECT_EQ(sim::TheVrOverlay().LiveOverlays(), 0u) << c.what;
        EXPECT_THAT(LinesSince(before), IsEmpty()) << c.what;
        EXPECT_THAT(sim::Ui().Faults(), IsEmpty()) << c.what;
        std::string why;
        EXPECT_TRUE(sim::Ui().Balanced(&why)) << c.what << ": " << why;
        host.duringSleep = nullptr;
    }
    EXPECT_EQ(*polls, 8);
}

// The controller's OpenVR answers failing: the controller type falls back to "unknown", the
// dispatch to hand code 0; states still reach the handlers and nothing is logged.
TEST_F(FailureInjection, ControllerInputWhenOpenVrAnswersNothing) {
    struct Case {
        const char* what;
        std::function<void()> inject;
        const char* type;
        double hand;  // of a state of device 1, the left hand's
    } cases[] = {
        {"everything answers", [] {}, "String \"knuckles\"", 1},
        {"no IVRSystem_019 in openvr_api", [] { sim::TheOpenVr().interfaces.erase(IVRSystem_Version); },
         "String \"unknown\"", 1},
        {"the hook manager has no system interface", [] { sim::TheHookManager().SetSystem(nullptr); },
         "String \"knuckles\"", 0},
        {"the property fails on both tries",
         [] { sim::TheVrSystem().FailControllerType(1, 2, sim::kPropError_ValueNotProvidedByDevice); },
         "String \"unknown\"", 1},
        {"no device holds the left hand",
         [] { sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, k_unTrackedDeviceIndexInvalid); },
         "String \"unknown\"", 0},
    };
    for (const Case& c : cases) {
        Start();
        sim::TheVrSystem().SetControllerType(1, "knuckles");
        c.inject();
        sim::Movie* hud = sim::TheMenus().Open("HUD Menu");
        std::vector<double> hands;
        sim::Node* handler = sim::Ui().NewObject(hud);
        sim::Ui().SetMember(
            handler, "onState",
            Value::Of(sim::Ui().NewMethod(hud, [&hands](const Value&, const std::vector<Value>& args, Value&) {
                hands.push_back(args.at(0).number);
            })));
        Register(hud, handler);
        std::size_t before = Log().size();
        EXPECT_EQ(CallUi(hud, "ControllerType", {}).Describe(), c.type) << c.what;
        EXPECT_TRUE(sim::TheHookManager().ReportState(1, Packet(7))) << c.what;
        host.DrainUiTasks();
        EXPECT_THAT(hands, ElementsAre(c.hand)) << c.what;
        EXPECT_THAT(LinesSince(before), IsEmpty()) << c.what;
        Register(hud, handler, "UnregisterInputHandler");
    }
}

// --- the hook-manager module ---------------------------------------------------------------------

VRHookManager* NoHookManager() { return nullptr; }

// Without the module's object nothing is dispatched and no close sink is added; menus, settings,
// keyboards and the store work. The registry still takes registrations, and since nothing empties
// it then, an entry stays for every registration a closed menu did not undo.
TEST_F(FailureInjection, AHookManagerModuleThatIsMissingOrAnswersNothing) {
    struct Case {
        const char* what;
        std::function<void()> install;
        std::vector<std::string> loadLines;
    } cases[] = {
        {"no gripworks.dll", [] {}, {"Failed to load gripworks.dll in RequestOpenVRHookManagerObject()"}},
        {"no GetVRHookManager export",
         [this] { host.modules["gripworks.dll"] = {}; },
         {"Failed to get address of function GetVRHookmanager from gripworks.dll in "
          "RequestOpenVRHookManagerObject().  Is your gripworks.dll out of date?"}},
        {"GetVRHookManager answers null",
         [this] {
             host.modules["gripworks.dll"].exports["GetVRHookManager"] = reinterpret_cast<void*>(&NoHookManager);
             host.modules["gripworks.dll"].version = sim::HookManagerModule::kCurrentVersion;
         },
         {}},
        {"a gripworks.dll of the 1.x API, without the system slot",
         [] { sim::TheHookManager().InstallModule(os::FileVersion{1, 9, 3, 0}); },
         {"gripworks.dll 1.9.3.0 is too old: controller input needs gripworks.dll 2.0 or later"}},
    };
    for (const Case& c : cases) {
        Reset();
        host.InstallShippedScripts();
        host.WritePluginFile("Vellum-VR.user.settings.lua", "return { shown = true }");
        c.install();
        QueryAndLoad();
        sim::Vm().RunRegistrationCallbacks();
        EXPECT_THAT(LoadLines(), ElementsAreArray(c.loadLines)) << c.what;
        EXPECT_EQ(g_hookManager, nullptr) << c.what;
        EXPECT_EQ(sim::TheHookManager().SetCallbackCalls(), 0) << c.what;
        std::size_t before = Log().size();

        auto registered = [] {
            std::lock_guard guard(ControllerStateHook::g_inputHandlersLock);
            return ControllerStateHook::g_inputHandlers.size();
        };
        std::vector<sim::Node*> handlers;
        int calls = 0;
        for (int round = 0; round < 3; ++round) {
            sim::Movie* menu = sim::TheMenus().Open(kInventory);
            handlers.push_back(CountingHandler(menu, &calls));
            Register(menu, handlers.back());
            EXPECT_EQ(CallUi(menu, "IniGetBool", {Value::String("Settings.shown")}).Describe(), "Boolean true")
                << c.what;
            KeyboardProbe probe;
            EXPECT_EQ(AskForKeyboard(menu, probe).Describe(), "Boolean true") << c.what;
            sim::TheVrOverlay().ScriptEvents({VREvent_KeyboardDone});
            ASSERT_TRUE(WaitForReply()) << c.what;
            host.DrainUiTasks();
            EXPECT_THAT(probe.replies, SizeIs(1)) << c.what;
            sim::TheMenus().Close(kInventory);
        }
        EXPECT_EQ(sim::TheMenus().AddSinkCalls(), 0) << c.what;
        EXPECT_EQ(calls, 0) << c.what;
        EXPECT_EQ(registered(), 1u) << c.what << ": never emptied, but each registration drops closed menus' entries";
        EXPECT_THAT(LinesSince(before), IsEmpty()) << c.what;
        sim::Movie* later = sim::TheMenus().Open(kInventory);
        sim::Node* fresh = CountingHandler(later, &calls);
        Register(later, fresh);
        EXPECT_EQ(registered(), 1u) << c.what << ": the open menu's entry alone";
        for (sim::Node* handler : handlers) {
            EXPECT_EQ(handler->external, 1) << c.what << ": abandoned, not released into its closed menu";
            std::lock_guard guard(sim::Ui().lock);
            handler->external = 0;
        }
        Register(later, fresh, "UnregisterInputHandler");
        EXPECT_EQ(registered(), 0u) << c.what;
    }
}

// --- the menu manager comes after Load -----------------------------------------------------------

// Load finds no menu manager (the host loads plugins before the game makes it): one line, and the
// sink goes in when the first movie registers. Meanwhile UI calls find no menu and are dropped
// silently, and states reach nobody; afterwards everything works.
TEST_F(FailureInjection, AMenuManagerThatComesAfterLoad) {
    Reset();
    host.InstallShippedScripts();
    sim::TheHookManager().InstallModule();
    sim::TheMenus().SetPresent(false);
    QueryAndLoad();
    sim::Vm().RunRegistrationCallbacks();
    EXPECT_THAT(LoadLines(), ElementsAre(kNoSink));
    std::size_t before = Log().size();

    Native("UI", "InvokeInt", {VmValue::String(kInventory), VmValue::String("f"), VmValue::Int(1)});
    Native("UI", "SetInt", {VmValue::String(kInventory), VmValue::String("v"), VmValue::Int(1)});
    sim::TheHookManager().ReportState(1, Packet(1));  // no movie yet: the courier hands it over
    EXPECT_TRUE(host.WaitForQueuedTasks(3));
    EXPECT_EQ(host.DrainUiTasks(), 3u);
    EXPECT_EQ(sim::TheMenus().AddSinkCalls(), 0);

    sim::TheMenus().SetPresent(true);
    sim::Movie* hud = sim::TheMenus().Open("HUD Menu");
    sim::Movie* menu = sim::TheMenus().Open(kInventory);
    EXPECT_EQ(sim::TheMenus().AddSinkCalls(), 1);
    int calls = 0;
    sim::Node* handler = CountingHandler(hud, &calls);
    Register(hud, handler);
    sim::TheHookManager().ReportState(1, Packet(2));
    Native("UI", "InvokeInt", {VmValue::String(kInventory), VmValue::String("f"), VmValue::Int(2)});
    host.DrainUiTasks();
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(menu->pathInvokes, SizeIs(1));
    sim::TheMenus().Close(kInventory);
    sim::TheHookManager().ReportState(1, Packet(3));
    host.DrainUiTasks();
    EXPECT_EQ(calls, 1) << "the close sink emptied the registry";
    EXPECT_THAT(LinesSince(before), IsEmpty());
    std::lock_guard guard(sim::Ui().lock);
    EXPECT_EQ(handler->external, 0) << "given back by the reset: the HUD stays open";
}

// --- store scripts missing or raising ------------------------------------------------------------

// Every Lua call fails the same way: one "Error running" line per call, the getters answer their
// default (settings: null), inventory entries get no mark, and the stack stays where it was.
TEST_F(FailureInjection, StoreScriptsThatAreMissingOrRaise) {
    const std::string folder = host.PluginFolder() + "Vellum-VR/";
    struct Case {
        const char* what;
        const char* mainScript;  // null: no script folder at all
        std::vector<std::string> loadLines;
        std::string error;  // what every store call's error line ends in
    } cases[] = {
        {"no scripts",
         nullptr,
         {"Could not load lua file '" + folder + "MainEntry.lua': cannot open " + folder +
              "MainEntry.lua: No such file or directory",
          "Error running `load_settings_file`: attempt to call a nil value"},
         "attempt to call a nil value"},
        {"a main script that raises",
         "error('broken', 0)",
         {"Could not load lua file '" + folder + "MainEntry.lua': broken",
          "Error running `load_settings_file`: attempt to call a nil value"},
         "attempt to call a nil value"},
        {"store functions that raise text", kRaising, {}, "store is full"},
        {"store functions that raise a table", kRaisingATable, {}, "(null)"},
    };
    for (const Case& c : cases) {
        Reset();
        sim::TheHookManager().InstallModule();
        if (c.mainScript) WriteMainScript(c.mainScript);
        QueryAndLoad();
        sim::Vm().RunRegistrationCallbacks();
        EXPECT_THAT(LoadLines(), ElementsAreArray(c.loadLines)) << c.what;
        const int height = lua_gettop(g_lua);
        std::size_t before = Log().size();

        TESForm* form = sim::Forms().NewForm(0x14, 0x1A);
        Native(kStore, "SetInt", {VmValue::Form(form), VmValue::String("a"), VmValue::Int(5)});
        EXPECT_EQ(Native(kStore, "GetInt", {VmValue::Form(form), VmValue::String("a"), VmValue::Int(-3)}).Int(), -3)
            << c.what;
        EXPECT_TRUE(Native(kStore, "GetBool", {VmValue::Form(form), VmValue::String("b"), VmValue::Bool(true)}).Bool())
            << c.what;
        Native(kStore, "RemoveField", {VmValue::Form(form), VmValue::String("a")});
        Native(kStore, "RemoveAllFields", {VmValue::Form(form)});
        sim::Movie* menu = sim::TheMenus().Open(kInventory);
        sim::Node* entry = sim::Ui().NewObject(menu);
        InventoryEntryData data{form, nullptr, 1};
        sim::CallInventoryCallbacks(menu, Value::Of(entry), &data);
        EXPECT_EQ(entry->Member("newItem"), nullptr) << c.what;
        CallUi(menu, "FormDB_RemoveField", {Value::Number(0x14), Value::String("vellum/newItem")});
        EXPECT_EQ(CallUi(menu, "IniGet", {Value::String("Settings.a")}).Describe(), "null") << c.what;
        EXPECT_EQ(CallUi(menu, "IniGetNumber", {Value::String("Settings.a")}).Describe(), "undefined") << c.what;

        const std::string e = c.error;
        EXPECT_THAT(LinesSince(before),
                    ElementsAre("Error running `Form_SetVal`: " + e, "Error running `Form_GetVal`: " + e,
                                "Error running `Form_GetVal`: " + e, "Error running `Form_RemoveField`: " + e,
                                "Error running `Form_RemoveAllFields`: " + e, "Error running `Form_GetVal`: " + e,
                                "Error running `Form_RemoveField`: " + e, "Error running `table_get_by_path`: " + e,
                                "Error running `table_get_by_path`: " + e))
            << c.what;
        EXPECT_EQ(lua_gettop(g_lua), height) << c.what;
        EXPECT_THAT(sim::Ui().Faults(), IsEmpty()) << c.what;
    }
}
