/*
 * Plays one inventory menu's life step by step against a simulated host and the real plugin DLL,
 * storing what each step observed in Road's public members. Control leaves through three doors:
 * script natives, UI functions and controller states; what the plugin answers later comes back as
 * tasks on the host's UI queue, which a step drains itself. The constructor swaps in a recorder
 * for the host's AddUITask, so queued tasks can be counted and picked out by index. Steps lean on
 * earlier ones: StartGame fills items_, OpenMenus sets the two movies, and ScriptsTendTheItems
 * leaves the thread numbers that later script calls continue from.
 */
#include "road.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <tuple>

#include "sim/boundary.h"
#include "sim/cosave.h"
#include "sim/game_forms.h"
#include "sim/hook_manager.h"
#include "sim/inventory.h"
#include "sim/menus.h"
#include "sim/vr_overlay.h"
#include "sim/vr_system.h"

namespace road {
namespace {

using sim::Value;
using sim::VmValue;

constexpr const char* kNewItem = "vellum/newItem";
// An upper bound for the polling loop in TypeOnTheKeyboard, which ends as soon as a task is
// queued.
constexpr auto kKeyboardWait = std::chrono::seconds(20);

// The player's own settings, and the defaults file another mod's inventory menu ships.
constexpr const char* kUserSettings = R"(return {
    inventory = {
        columns = { width = 120, order = { "name", "weight", "value" } },
        scale = 1.25,
        showNewMarks = true,
        title = "Pack",
    },
}
)";
// width stands in both texts with different numbers, 120 and 100, so an answer tells which file it
// came from; sort stands only here.
constexpr const char* kMenuDefaults = R"(return {
    inventory = { columns = { width = 100, height = 20 }, sort = "value" },
}
)";

// The tasks the plugin hands the host's UI queue, in order, from whichever thread.
std::mutex g_queuedLock;
// Entries stay after their task has run, so indexes keep growing across drains. Use a pointer from
// here only while its task still waits in the queue.
std::vector<UIDelegate_v1*> g_queued;
// Set by Road's constructor and put back into the host by its destructor.
void (*g_hostAddUITask)(UIDelegate_v1*) = nullptr;

// Records first and forwards second, so a task is already counted when the host can run it. The
// inner block drops the lock before the host's code is entered.
void RecordingAddUITask(UIDelegate_v1* task) {
    {
        std::lock_guard guard(g_queuedLock);
        g_queued.push_back(task);
    }
    g_hostAddUITask(task);
}

std::size_t QueuedSoFar() {
    std::lock_guard guard(g_queuedLock);
    return g_queued.size();
}

// at() throws when nothing was recorded at that index, so callers check the count first.
UIDelegate_v1* Queued(std::size_t index) {
    std::lock_guard guard(g_queuedLock);
    return g_queued.at(index);
}

// The host's view of a delegate: the UI task at +0, the persistable object at +8.
ISKSEObject* PersistablePart(UIDelegate_v1* task) {
    // The cast to char* makes the 8 count bytes rather than whole objects.
    return reinterpret_cast<ISKSEObject*>(reinterpret_cast<char*>(task) + 8);
}
// Inverse of PersistablePart. The co-save hands back the +8 part, while running the task needs the
// +0 part.
UIDelegate_v1* TaskPart(ISKSEObject* object) {
    return reinterpret_cast<UIDelegate_v1*>(reinterpret_cast<char*>(object) - 8);
}

VRControllerState_t ToOpenVr(const ReportedState& reported) {
    VRControllerState_t state{};
    state.unPacketNum = reported.packet;
    state.ulButtonPressed = reported.pressed;
    state.ulButtonTouched = reported.touched;
    // The flat array holds x and y in turn: axis 1 takes axes[2] and axes[3], so the half-pulled
    // trigger's 0.5 arrives as the x of axis 1.
    for (int i = 0; i < 5; ++i) state.rAxis[i] = {reported.axes[2 * i], reported.axes[2 * i + 1]};
    return state;
}

// Reports the states from the hook manager's polling thread and waits until it has ended.
std::thread::id Poll(const std::vector<ReportedState>& states) {
    std::size_t next = 0;
    // The callback holds references to `next` and `states`, so this function must not return
    // before JoinPolling has.
    sim::TheHookManager().StartPolling([&](TrackedDeviceIndex_t* device, VRControllerState_t* state) {
        // Three states make three reports; the call after them finds next == 3 and returns false
        // to end the polling.
        if (next == states.size()) return false;
        *device = states[next].device;
        *state = ToOpenVr(states[next++]);
        return true;
    });
    // Taken before the join, because a std::thread that has been joined no longer carries its
    // thread's id.
    std::thread::id poller = sim::TheHookManager().PollingThread();
    sim::TheHookManager().JoinPolling();
    return poller;
}

}  // namespace

// Reports failure through `why` and does not throw for a missing DLL. The module is not freed
// here: both function pointers point into it.
Plugin LoadShippedPlugin(const sim::Host& host) {
    Plugin plugin;
    std::filesystem::path dll = sim::FsPath(host.PluginFolder()) / "Vellum-VR.dll";
    HMODULE module = LoadLibraryW(dll.c_str());
    if (!module) {
        plugin.why = "cannot load " + sim::Utf8(dll) + " (error " + std::to_string(GetLastError()) + ")";
        return plugin;
    }
    // The step through void* keeps compilers from warning about a cast between unrelated function
    // types.
    plugin.query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(module, "SKSEPlugin_Query")));
    plugin.load = reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(module, "SKSEPlugin_Load")));
    // One of the two pointers may still be set here, so callers should test `why` rather than a
    // single pointer.
    if (!plugin.query || !plugin.load) plugin.why = sim::Utf8(dll) + " lacks SKSEPlugin_Query or SKSEPlugin_Load";
    return plugin;
}

// Recurses through arrays and objects, so the value must not contain itself. Two numbers give the
// form "Array [ a, b ]" and an empty array "Array []". An array or object without a node falls
// through to Describe.
std::string Spelled(const Value& value) {
    if (value.kind == GFxValue::kType_Array && value.node) {
        std::string out = "Array [";
        const char* separator = " ";
        for (const Value& element : value.node->elements) {
            out += separator + Spelled(element);
            separator = ", ";
        }
        return out + (value.node->elements.empty() ? "]" : " ]");
    }
    if (value.kind == GFxValue::kType_Object && value.node) {
        std::string out = "Object {";
        const char* separator = " ";
        for (const auto& [name, member] : value.node->members) {
            out += separator + name + ": " + Spelled(member);
            separator = ", ";
        }
        return out + (value.node->members.empty() ? "}" : " }");
    }
    return value.Describe();
}

std::string Spelled(const std::vector<Value>& values) {
    std::string out;
    for (const Value& value : values) out += (out.empty() ? "" : ", ") + Spelled(value);
    return out;
}

// `loaded` in the initializer is the parameter, not the member of that name. Only one Road may
// live at a time: a second would save RecordingAddUITask as the host's function, and the recorder
// would then call itself without end. The swap comes before StartGame gives the plugin the host's
// interface.
Road::Road(Plugin loaded) : host(sim::Host::Get()), plugin(std::move(loaded)) {
    g_queued.clear();
    g_hostAddUITask = host.task.AddUITask;
    host.task.AddUITask = &RecordingAddUITask;
}

// The polling thread ends before the host's function is put back and before members such as
// handlers are destroyed.
Road::~Road() {
    sim::TheHookManager().JoinPolling(true);  // its thread calls into the plugin
    host.task.AddUITask = g_hostAddUITask;
}

void Road::StartGame() {
    auto& forms = sim::Forms();
    // The order of these calls matters: ScriptsTendTheItems and SeeTheNewItem pick items by index,
    // the sword being items_[2].
    auto item = [this](const char* name, TESForm* form) { items_.push_back({name, form, nullptr}); };
    item("Gold", forms.NewForm(kFormID_Gold, 0x20));
    item("Iron Arrow", &forms.NewAmmo(0x0001397D, 4)->form);  // flag 4: an arrow, not a bolt
    item("Iron Sword", forms.NewForm(0x00012EB7, 0x29));
    item("Hide Shield", forms.NewForm(0x00013913, 0x1A));
    item("Steel Dagger", forms.NewForm(0xFF000800, 0x29));  // made at the forge: a form of the save

    // Hook module, controllers and both settings files are in place before Query and Load, so the
    // plugin can find them from its first call.
    sim::TheHookManager().InstallModule();
    sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, kLeftDevice);
    sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, kRightDevice);
    sim::TheVrSystem().SetControllerType(kLeftDevice, kControllerType);
    host.WritePluginFile("Vellum-VR.user.settings.lua", kUserSettings);
    host.WritePluginFile("Vellum-VR/inventorymenu.lua", kMenuDefaults);
    // The host loads plugins before the game has made its menu manager.
    sim::TheMenus().SetPresent(false);

    queried = plugin.query(&host.skse, &info);
    // Load is not called when Query refuses, and `loaded` then stays false.
    loaded = queried && plugin.load(&host.skse);
}

void Road::BindNatives() {
    sim::Vm().RunRegistrationCallbacks();
    natives = sim::Vm().Natives();
}

// Goes by what the value carries before its type: a known form gives the item's name, and a form
// that is not in items_ falls through to the later cases.
std::string Road::Describe(const VmValue& value) const {
    if (value.form) {
        for (const Entry& item : items_) {
            if (item.form == value.form) return item.name;
        }
    }
    if (value.text) return "\"" + *value.text + "\"";
    if (value.elements) {
        std::string out = "[";
        // `out` starts as "[", so a size above 1 means an element is already there: 1, -2, 3
        // becomes "[1, -2, 3]".
        for (std::int32_t element : *value.elements) out += (out.size() > 1 ? ", " : "") + std::to_string(element);
        return out + "]";
    }
    if (value.type == VMValue::kType_Bool) return value.bits ? "true" : "false";
    // Reads the low 32 bits as signed, so 0xFFFFFFFF prints as -1.
    return std::to_string(static_cast<std::int32_t>(value.bits));
}

// Runs on the calling thread; `thread` is only the label kept in the record. It reads items_ but
// changes no member of Road, which lets several threads call it at once and leaves storing the
// result to the caller.
ScriptCall Road::CallNative(int thread, const std::string& className, const std::string& name,
                            const std::vector<VmValue>& arguments) {
    ScriptCall call{thread, className + "." + name, "", {}, 0};
    for (const VmValue& argument : arguments) call.arguments += (call.arguments.empty() ? "" : ", ") + Describe(argument);
    call.result = sim::Vm().Call(className, name, arguments);
    call.resultType = call.result.type;
    return call;
}

void Road::ScriptsTendTheItems() {
    TESForm* gold = items_[0].form;
    TESForm* arrow = items_[1].form;
    TESForm* sword = items_[2].form;
    TESForm* shield = items_[3].form;
    TESForm* dagger = items_[4].form;
    const std::string hook = "VEL_PlayerInventoryHook";
    using Script = std::vector<std::tuple<std::string, std::vector<VmValue>>>;
    // Each script works on items of its own: sword and gold, dagger and shield, arrow. The answers
    // therefore do not depend on how the three threads interleave.
    const std::vector<Script> scripts = {
        // A quest hands out its reward.
        {{"SetBool", {VmValue::Form(sword), VmValue::String(kNewItem), VmValue::Bool(true)}},
         {"SetBool", {VmValue::Form(gold), VmValue::String(kNewItem), VmValue::Bool(true)}},
         {"GetBool", {VmValue::Form(sword), VmValue::String(kNewItem), VmValue::Bool(false)}}},
        // The forge counts a tempering and drops a scratch field.
        {{"SetInt", {VmValue::Form(dagger), VmValue::String("vellum/timesTempered"), VmValue::Int(2)}},
         {"GetInt", {VmValue::Form(dagger), VmValue::String("vellum/timesTempered"), VmValue::Int(0)}},
         {"SetInt", {VmValue::Form(shield), VmValue::String("vellum/scratch"), VmValue::Int(9)}},
         {"RemoveField", {VmValue::Form(shield), VmValue::String("vellum/scratch")}},
         {"GetInt", {VmValue::Form(shield), VmValue::String("vellum/scratch"), VmValue::Int(-1)}}},
        // A clean-up script forgets everything about the arrows.
        {{"SetBool", {VmValue::Form(arrow), VmValue::String(kNewItem), VmValue::Bool(true)}},
         {"SetInt", {VmValue::Form(arrow), VmValue::String("vellum/quivered"), VmValue::Int(1)}},
         {"RemoveAllFields", {VmValue::Form(arrow)}},
         {"GetBool", {VmValue::Form(arrow), VmValue::String(kNewItem), VmValue::Bool(false)}},
         {"GetInt", {VmValue::Form(arrow), VmValue::String("vellum/quivered"), VmValue::Int(0)}}},
    };
    // Sized before the threads start. Each thread appends only to made[t], so the lists need no
    // lock.
    std::vector<std::vector<ScriptCall>> made(scripts.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < scripts.size(); ++t) {
        // `t` is copied because the loop changes it while threads run; the rest is captured by
        // reference and outlives them thanks to the joins below.
        threads.emplace_back([&, t] {
            for (const auto& [name, arguments] : scripts[t]) {
                made[t].push_back(CallNative(static_cast<int>(t) + 1, hook, name, arguments));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Merged after the joins in script order, not in order of time: 3 calls of thread 1, then 5 of
    // thread 2, then 5 of thread 3. The last record thus has thread 3.
    for (auto& calls : made) scriptCalls.insert(scriptCalls.end(), calls.begin(), calls.end());
}

void Road::OpenMenus() {
    // Undoes the SetPresent(false) of StartGame and has to precede the Open calls.
    sim::TheMenus().SetPresent(true);  // the game's UI is up
    hud = sim::TheMenus().Open(kHudMenu);
    inventory = sim::TheMenus().Open(kInventoryMenu);
}

// Makes a fresh object for every item and leaves `items` alone, so a second build can be compared
// with the first.
std::vector<Entry> Road::Build(const std::vector<Entry>& items) {
    std::vector<Entry> built;
    for (const Entry& item : items) {
        sim::Node* object = sim::Ui().NewObject(inventory);
        // Lives for one round of the loop only, so a callback has to take what it needs during the
        // call.
        InventoryEntryData data{item.form, nullptr, item.form->formID == kFormID_Gold ? 1 : 2};
        sim::CallInventoryCallbacks(inventory, Value::Of(object), &data);
        built.push_back({item.name, item.form, object});
    }
    return built;
}

void Road::BuildEntries() { entries = Build(items_); }

Value Road::CallUi(sim::Movie* movie, const std::string& function, std::vector<Value> arguments) {
    // Called before the record is made, since the next line moves the arguments away. Needs a
    // movie from OpenMenus for its pluginObject.
    Value answer = sim::Ui().CallFunction(movie, movie->pluginObject, function, arguments);
    uiCalls.push_back({movie->name, function, std::move(arguments), answer});
    return answer;
}

void Road::ReadSettings() {
    // Asks for a whole table, not a single value: the user's columns hold a width and a list.
    CallUi(inventory, "IniGet", {Value::String("Settings.inventory.columns")});
    // The user's text has no sort, whereas the width asked for next is in both texts.
    CallUi(inventory, "IniGetWithDefaults", {Value::String("Settings.inventory.sort"), Value::String("inventorymenu")});
    CallUi(inventory, "IniGetWithDefaults",
           {Value::String("Settings.inventory.columns.width"), Value::String("inventorymenu")});
    CallUi(inventory, "IniGetBool", {Value::String("Settings.inventory.showNewMarks")});
    CallUi(inventory, "IniGetNumber", {Value::String("Settings.inventory.scale")});
    CallUi(inventory, "IniGetString", {Value::String("Settings.inventory.title")});
    // Neither file written by StartGame has a hud table, so this asks for a setting that both
    // lack.
    CallUi(hud, "IniGetWithDefaults", {Value::String("Settings.hud.opacity"), Value::String("hudmenu")});
    CallUi(inventory, "ControllerType", {});
}

// The method's body keeps a pointer to its Handler. That works because `handlers` is a deque,
// where emplace_back leaves existing elements in place; a vector could move them. calls[i] and
// threads[i] belong to the same call.
Handler& Road::NewHandler(sim::Movie* movie, const std::string& method) {
    Handler& handler = handlers.emplace_back();
    handler.movie = movie;
    handler.object = sim::Ui().NewObject(movie);
    handler.method = method;
    Handler* self = &handler;
    sim::Node* body = sim::Ui().NewMethod(movie, [self](const Value&, const std::vector<Value>& args, Value&) {
        self->calls.push_back(args);
        self->threads.push_back(std::this_thread::get_id());
    });
    sim::Ui().SetMember(handler.object, method, Value::Of(body));
    return handler;
}

void Road::RegisterHandlers() {
    // Created first, so it is handlers[0]. The reference stays valid when the next handler is
    // added.
    Handler& menu = NewHandler(inventory, "onControllerState");
    Handler& overlay = NewHandler(hud, "onHudState");
    CallUi(inventory, "RegisterInputHandler", {Value::Of(menu.object), Value::String(menu.method)});
    CallUi(hud, "RegisterInputHandler", {Value::Of(overlay.object), Value::String(overlay.method)});
    CallUi(hud, "UnregisterInputHandler", {Value::Of(overlay.object), Value::String(overlay.method)});
}

void Road::ReportControllerStates() {
    // The masks need 1ull: bit 33 does not fit into a 32-bit int.
    states = {
        // The left trigger pulled half-way (button 33, touched with the touchpad 32), thumb on the pad.
        {kLeftDevice, 1, 1ull << 33, (1ull << 32) | (1ull << 33), {0.25f, -0.5f, 0.5f, 0}},
        // The right grip (button 2), the stick pushed left and up.
        {kRightDevice, 2, 1ull << 2, 0, {-1, 0.75f}},
        // A tracker on the belt: neither hand.
        {kTrackerDevice, 3, 0, 0, {}},
    };
    pollingThread = Poll(states);
    host.WaitForQueuedTasks(1);  // the plugin's courier hands the delivery over for the polling thread
    // Read before the drain, which empties the queue.
    tasksBeforeDrain = host.QueuedTasks();
    host.DrainUiTasks();
}

// Expects an empty UI queue on entry, since a leftover task would end the wait below before the
// keyboard has answered.
void Road::TypeOnTheKeyboard() {
    keyboardThis = sim::Ui().NewObject(inventory);
    sim::Node* callback = sim::Ui().NewObject(inventory);
    // The callback is an object with a "call" member, and that method records both the arguments
    // and the thread it ran on.
    sim::Ui().SetMember(callback, "call",
                        Value::Of(sim::Ui().NewMethod(inventory, [this](const Value&, const std::vector<Value>& args,
                                                                        Value&) {
                            keyboardReplies.push_back(args);
                            keyboardReplyThreads.push_back(std::this_thread::get_id());
                        })));
    // A menu that forgets the keyboard's other arguments gets nothing, and the log says why.
    CallUi(hud, "ShowVirtualKeyboard", {Value::String("Name your horse")});
    // Events and typed text are set before the second request, because the keyboard's worker may
    // start reading them as soon as that call is made.
    sim::TheVrOverlay().ScriptEvents({VREvent_KeyboardCharInput, VREvent_KeyboardDone});
    sim::TheVrOverlay().SetEntry(kTypedName);
    CallUi(inventory, "ShowVirtualKeyboard",
           {Value::String("vellum.keyboard"), Value::String("Vellum keyboard"), Value::String("Name your horse"),
            Value::String("Frost"), Value::Of(keyboardThis), Value::Of(callback)});
    auto deadline = std::chrono::steady_clock::now() + kKeyboardWait;
    // If the time runs out, the drain finds nothing and keyboardReplies stays empty, so a missing
    // answer shows as a missing reply instead of a hang.
    while (host.QueuedTasks() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host.DrainUiTasks();
}

void Road::ScriptsCallTheMenu() {
    // Marks where this step's tasks begin. If 4 were recorded before, the three calls get indexes
    // 4, 5 and 6, and first + 1 is InvokeInt's.
    const std::size_t first = QueuedSoFar();
    const std::vector<std::tuple<std::string, std::vector<VmValue>>> calls = {
        {"SetInt", {VmValue::String(kInventoryMenu), VmValue::String(kMenuVariable), VmValue::Int(3)}},
        {"InvokeInt", {VmValue::String(kInventoryMenu), VmValue::String(kMenuTarget), VmValue::Int(5)}},
        {"InvokeIntA", {VmValue::String(kInventoryMenu), VmValue::String(kMenuTarget), VmValue::IntArray({1, -2, 3})}},
    };
    // Each on a VM thread of its own, one after the other, so that their tasks queue in this order.
    int thread = scriptCalls.back().thread;
    for (const auto& [name, arguments] : calls) {
        // ++thread is evaluated here, before the new thread starts, giving 4, 5 and 6 after the
        // earlier 3. The join right after it lets the thread append to scriptCalls without a lock.
        std::thread vm([&, t = ++thread] { scriptCalls.push_back(CallNative(t, "UI", name, arguments)); });
        vm.join();
    }
    tasksQueuedByScripts = QueuedSoFar() - first;
    // Counted while the tasks still wait, so a native that changed the movie straight from a VM
    // thread would show here.
    menuChangesBeforeDrain = inventory->variables.size() + inventory->pathInvokes.size();

    // The game saves while the InvokeInt delegate waits in the queue.
    sim::CoSave& cosave = sim::TheCoSave();
    // The count is tested first: with too few tasks, Queued would throw or pick the wrong one. The
    // save has to come before the drain, while the delegate still exists.
    delegateSaved = tasksQueuedByScripts == calls.size() && cosave.SaveObject(PersistablePart(Queued(first + 1)));
    if (delegateSaved && !cosave.records.empty()) {
        // Copied as a range of bytes, so zero bytes inside the record are kept.
        savedRecord.assign(cosave.records.back().data.begin(), cosave.records.back().data.end());
    }
    host.DrainUiTasks();

    // The save is loaded: the host makes the delegate again from the factory the plugin registered,
    // runs it on the UI thread and deletes it through its persistable base.
    cosave.StartReading();
    // Without a saved delegate, or when none comes back, the block is skipped and loadedClass
    // stays empty.
    if (ISKSEObject* loadedDelegate = delegateSaved ? cosave.LoadObject() : nullptr) {
        loadedClass = sim::boundary::ObjectClassName(loadedDelegate);
        // The queued delegate already ran in the drain above, so this runs the same InvokeInt call
        // a second time. The name is read before and the object destroyed after.
        sim::boundary::RunUiTask(TaskPart(loadedDelegate));
        sim::boundary::ObjectDestroy(loadedDelegate, 1);
    }
}

void Road::SeeTheNewItem() {
    const Entry& sword = items_[2];
    // The form travels as its ID. A Number is a double, which holds every 32-bit ID exactly.
    CallUi(inventory, "FormDB_RemoveField", {Value::Number(sword.form->formID), Value::String(kNewItem)});
    // Has to follow the removal, so that the callbacks fill the new objects without the mark in
    // place; `entries` keeps the first build.
    rebuiltEntries = Build(items_);
    // A script looks again.
    std::thread vm([&, t = scriptCalls.back().thread + 1] {
        // `t` was worked out before the thread started, 6 + 1 = 7, so this append cannot disturb
        // the back() it came from.
        scriptCalls.push_back(CallNative(t, "VEL_PlayerInventoryHook", "GetBool",
                                         {VmValue::Form(sword.form), VmValue::String(kNewItem), VmValue::Bool(false)}));
    });
    vm.join();
}

void Road::CloseTheMenu() {
    sim::TheMenus().Close(kInventoryMenu);
    // Taken before the next poll, as the mark against which later calls can be told.
    for (const Handler& handler : handlers) callsAfterClose.push_back(handler.calls.size());
    // StatesReported keeps counting across polls, so the difference gives this poll's share.
    const std::size_t before = sim::TheHookManager().StatesReported();
    Poll({{kLeftDevice, 4, 0, 0, {}}});
    laterStatesReported = sim::TheHookManager().StatesReported() - before;
    // The late delivery is waited for and drained as well, so a call that still reached a handler
    // would make its calls outgrow callsAfterClose.
    host.WaitForQueuedTasks(1);
    host.DrainUiTasks();
}

}  // namespace road
