// The mixed-load run: every entry of the plugin at once, for a bounded time, at several times the
// game's rates. Controller states come from the hook manager's own polling thread and Papyrus
// natives from four script VM threads; the calling thread is the game's UI thread: it drains the
// host's UI task queue, opens and closes menus, builds inventory entries through the inventory
// callbacks, registers and unregisters handlers, reads settings and asks for keyboards. Now and
// then it stalls (a long frame), the game has no UI at all for a while (a loading screen), and
// OpenVR starts again. Afterwards it checks that nothing was lost, doubled, reordered, leaked or
// called in a movie that had gone away, that the process's memory, handles and threads stayed flat
// after the warm-up, and prints the run's figures.
#include "mixed_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/game_forms.h"
#include "sim/hook_manager.h"
#include "sim/inventory.h"
#include "sim/menus.h"
#include "sim/papyrus_vm.h"
#include "sim/ui_runtime.h"
#include "sim/vr_overlay.h"
#include "sim/vr_system.h"

namespace drivers {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using sim::Value;
using sim::VmValue;

// The game polls three tracked devices at the headset's 144 Hz; the run reports at four times that.
// Device 1 holds the left hand, device 2 the right, device 0 neither, so a device's index is the
// hand code its states arrive with.
constexpr std::size_t kDevices = 3;
constexpr double kStatesPerSecond = kDevices * 144.0 * 4;
constexpr TrackedDeviceIndex_t kLeftDevice = 1;
constexpr TrackedDeviceIndex_t kRightDevice = 2;

constexpr int kVmThreads = 4;
constexpr double kNativeCallsPerSecondPerThread = 5000;
constexpr std::size_t kFormsPerThread = 64;
constexpr int kFieldsPerThread = 8;  // 0-3 hold integers, 4-7 booleans
constexpr int kUiNativeEvery = 64;   // one UI.InvokeInt and one UI.SetInt per this many store calls

constexpr std::size_t kEntries = 1000;
constexpr auto kPhase = std::chrono::milliseconds(10);
constexpr auto kHousekeeping = std::chrono::milliseconds(100);
constexpr auto kSettleLimit = std::chrono::seconds(20);

// Every 16 menu cycles: one stall of the UI thread, one stretch without a UI, one start of OpenVR.
constexpr std::uint64_t kEventCycle = 16;
constexpr auto kStall = std::chrono::milliseconds(200);
constexpr auto kNoUi = std::chrono::milliseconds(300);

// The process is sampled once a second. After the first quarter of the run (the warm-up: the Lua
// state, the allocators and the simulated runtime reach their working sizes), no sample may exceed
// the first one after it by more than these.
constexpr auto kSampleEvery = std::chrono::seconds(1);
constexpr std::int64_t kMemoryGrowthBound = 8 << 20;
constexpr std::int64_t kHandleGrowthBound = 16;
constexpr std::int64_t kThreadGrowthBound = 2;

constexpr const char* kStoreClass = "VEL_PlayerInventoryHook";
constexpr const char* kNewItem = "vellum/newItem";
constexpr const char* kHud = "HUD Menu";
constexpr const char* kInventory = "InventoryMenu";  // closing it empties the handler registry
constexpr const char* kMap = "MapMenu";              // closing it does not

Clock::duration After(double seconds) { return std::chrono::duration_cast<Clock::duration>(Seconds(seconds)); }

// The polling thread's source: states paced at kStatesPerSecond until the deadline, the devices in
// turn, each device's packets numbered 0, 1, 2, ... The counts are read after the thread ended.
struct ControllerFeed {
    Clock::time_point start;
    Clock::time_point deadline;
    std::uint64_t sent = 0;
    std::array<std::uint32_t, kDevices> reported{};

    bool Next(TrackedDeviceIndex_t* device, VRControllerState_t* state) {
        Clock::time_point due = start + After(static_cast<double>(sent) / kStatesPerSecond);
        if (due >= deadline) return false;
        std::this_thread::sleep_until(due);
        *device = static_cast<TrackedDeviceIndex_t>(sent++ % kDevices);
        std::uint32_t packet = reported[*device]++;
        *state = {};
        state->unPacketNum = packet;
        state->ulButtonPressed = std::uint64_t{*device} << 32 | packet;  // the device in the high half
        state->rAxis[0].x = static_cast<float>(packet % 1024);
        return true;
    }

    std::uint64_t total() const { return reported[0] + reported[1] + reported[2]; }
};

// One registration of a handler method, as the calls of the method show it.
struct Registration {
    std::string name;
    sim::Node* node = nullptr;  // the handler object; not touched once the registration ended
    std::string method;
    bool witness = false;  // registered from the start to the end, again right after each reset
    bool alive = true;
    std::array<std::int64_t, kDevices> last{-1, -1, -1};
    std::size_t calls = 0;
    std::size_t outOfOrder = 0;  // a packet that is not the next of its hand (a witness starts at 0)
    std::size_t malformed = 0;
    std::size_t afterEnd = 0;
    std::function<void(Registration&)> during;  // runs inside some calls
};

bool IsNumber(const Value& v, double n) { return v.kind == GFxValue::kType_Number && v.number == n; }

bool WellFormed(const std::vector<Value>& args, bool withAxes) {
    if (args.size() != 7) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        if (args[i].kind != GFxValue::kType_Number) return false;
    }
    if (args[6].kind != GFxValue::kType_Array || !args[6].node) return false;
    if (args[3].number != args[0].number) return false;  // the device the feed put in the high half
    if (!withAxes) return true;
    const auto& axes = args[6].node->elements;
    return axes.size() == 10 &&
           IsNumber(axes[0], static_cast<double>(static_cast<std::uint32_t>(args[1].number) % 1024));
}

void Record(Registration& r, const std::vector<Value>& args) {
    if (!r.alive) {
        ++r.afterEnd;
        return;
    }
    ++r.calls;
    if (!WellFormed(args, r.witness)) {
        ++r.malformed;
        return;
    }
    auto hand = static_cast<std::size_t>(args[0].number);
    auto packet = static_cast<std::int64_t>(args[1].number);
    if (hand >= kDevices) {
        ++r.malformed;
        return;
    }
    std::int64_t expected = r.last[hand] < 0 ? (r.witness ? 0 : packet) : r.last[hand] + 1;
    if (packet != expected) ++r.outOfOrder;
    r.last[hand] = packet;
    if (r.during) r.during(r);
}

// Set while the game has no UI (the UI thread's loading screen).
std::atomic<bool> g_withoutUi{false};

// One script VM thread. Its forms and fields are its own, so it knows what every read must answer:
// each write is read back at once, removals and reads of absent fields answer the default, and at
// the end every field is read back once more and removed.
class VmWorker {
public:
    VmWorker(int index, std::vector<TESForm*> forms) : index_(index), forms_(std::move(forms)), model_(forms_.size()) {
        for (int f = 0; f < kFieldsPerThread; ++f) {
            fields_.push_back("load/t" + std::to_string(index) + (f < 4 ? "/int" : "/bool") + std::to_string(f));
        }
    }

    void Run(Clock::time_point start, Clock::time_point deadline) {
        std::mt19937 random(static_cast<std::uint32_t>(index_ + 1));
        while (Clock::now() < deadline) {
            for (int i = 0; i < kUiNativeEvery; ++i) Step(random);
            bool withoutUi = g_withoutUi.load();
            QueueUiNatives();
            if (withoutUi || g_withoutUi.load()) ++uiNativesWithoutUi;
            std::this_thread::sleep_until(start + After(static_cast<double>(calls) / kNativeCallsPerSecondPerThread));
        }
        ReadEverythingBackAndRemoveIt();
    }

    const std::vector<std::string>& fields() const { return fields_; }
    const std::vector<TESForm*>& forms() const { return forms_; }

    std::uint64_t calls = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t uiNatives = 0;  // UI.InvokeInt calls, and as many UI.SetInt calls
    std::uint64_t uiNativesWithoutUi = 0;  // of those, made while there may have been no UI
    std::string firstMismatch;

private:
    sim::VmResult Native(const char* className, const char* name, const std::vector<VmValue>& args) {
        ++calls;
        return sim::Vm().Call(className, name, args);
    }

    VmValue Form(std::size_t form) const { return VmValue::Form(forms_[form]); }
    VmValue Field(int field) const { return VmValue::String(fields_[static_cast<std::size_t>(field)].c_str()); }

    void Step(std::mt19937& random) {
        std::size_t form = random() % forms_.size();
        int field = static_cast<int>(random() % kFieldsPerThread);
        std::uint32_t roll = random() % 10;  // 40% writes, 10% removals, and a read after each step
        if (roll < 4) {
            Write(form, field, static_cast<std::int32_t>(random()));
        } else if (roll == 4) {
            Remove(form, field);
        }
        Read(form, field, (random() & 1) != 0);
    }

    void Write(std::size_t form, int field, std::int32_t value) {
        if (field < 4) {
            Native(kStoreClass, "SetInt", {Form(form), Field(field), VmValue::Int(value)});
        } else {
            value &= 1;
            Native(kStoreClass, "SetBool", {Form(form), Field(field), VmValue::Bool(value != 0)});
        }
        model_[form][static_cast<std::size_t>(field)] = value;
    }

    void Remove(std::size_t form, int field) {
        Native(kStoreClass, "RemoveField", {Form(form), Field(field)});
        model_[form][static_cast<std::size_t>(field)].reset();
    }

    // The default differs from call to call, so an answer of the default is told from a stored value.
    void Read(std::size_t form, int field, bool flip) {
        const std::optional<std::int32_t>& stored = model_[form][static_cast<std::size_t>(field)];
        if (field < 4) {
            std::int32_t fallback = flip ? -77 : 77;
            std::int32_t got = Native(kStoreClass, "GetInt", {Form(form), Field(field), VmValue::Int(fallback)}).Int();
            Expect(got == stored.value_or(fallback), form, field, got);
        } else {
            bool got = Native(kStoreClass, "GetBool", {Form(form), Field(field), VmValue::Bool(flip)}).Bool();
            Expect(got == (stored ? *stored != 0 : flip), form, field, got);
        }
    }

    void Expect(bool ok, std::size_t form, int field, std::int64_t got) {
        if (ok) return;
        if (mismatches++ == 0) {
            firstMismatch = "form " + std::to_string(forms_[form]->formID) + " field " +
                            fields_[static_cast<std::size_t>(field)] + " answered " + std::to_string(got);
        }
    }

    void QueueUiNatives() {
        ++uiNatives;
        auto value = VmValue::Int(static_cast<std::int32_t>(uiNatives));
        Native("UI", "InvokeInt", {VmValue::String(kHud), VmValue::String("vellum.onLoadTick"), value});
        Native("UI", "SetInt", {VmValue::String(kHud), VmValue::String("vellum.loadTick"), value});
    }

    void ReadEverythingBackAndRemoveIt() {
        for (std::size_t form = 0; form < forms_.size(); ++form) {
            for (int field = 0; field < kFieldsPerThread; ++field) Read(form, field, false);
            Native(kStoreClass, "RemoveAllFields", {Form(form)});
            model_[form] = {};
            for (int field = 0; field < kFieldsPerThread; ++field) Read(form, field, true);
        }
    }

    int index_;
    std::vector<TESForm*> forms_;
    std::vector<std::array<std::optional<std::int32_t>, kFieldsPerThread>> model_;
    std::vector<std::string> fields_;
};

// One inventory entry's form and what the callbacks must add to its object.
struct Item {
    TESForm* form;
    bool newItem;
    std::optional<std::uint32_t> flags;
};

// One keyboard request: the callback must get the existing text back, with the request's `this`.
struct KeyboardAsk {
    std::string text;
    sim::Node* self = nullptr;
    sim::Node* callback = nullptr;
    bool closesItsMenu = false;  // the menu closes right after asking: no callback may reach it
    int replies = 0;
    bool wrong = false;
};

// The figures the summary line gives.
struct Figures {
    std::uint64_t menus = 0;
    std::uint64_t entries = 0;
    std::uint64_t getters = 0;
    std::uint64_t keyboards = 0;
    std::uint64_t handlerCalls = 0;
    std::uint64_t stalls = 0;
    std::uint64_t withoutUi = 0;
    std::uint64_t openVrStarts = 0;
};

struct Sample {
    Seconds at;
    ProcessFigures figures;
};

class Mix {
public:
    Mix(sim::Host& host, PluginProbes probes) : host(host), probes_(std::move(probes)) {
        sim::Vm().RunRegistrationCallbacks();
        sim::TheVrSystem().SetRole(TrackedControllerRole_LeftHand, kLeftDevice);
        sim::TheVrSystem().SetRole(TrackedControllerRole_RightHand, kRightDevice);
        sim::TheVrSystem().SetControllerType(kLeftDevice, "knuckles");
        MakeForms();
    }

    ~Mix() {
        sim::TheHookManager().JoinPolling(true);
        for (auto& thread : vmThreads_) {
            if (thread.joinable()) thread.join();
        }
    }

    Mix(const Mix&) = delete;
    Mix& operator=(const Mix&) = delete;

    void Play(Seconds length);

private:
    void MakeForms() {
        for (int t = 0; t < kVmThreads; ++t) {
            std::vector<TESForm*> forms;
            for (std::size_t i = 0; i < kFormsPerThread; ++i) {
                forms.push_back(sim::Forms().NewForm(
                    0x01000000u * static_cast<std::uint32_t>(t + 1) + static_cast<std::uint32_t>(i), 0x1A));
            }
            workers_.emplace_back(t, std::move(forms));
        }
        for (std::size_t i = 0; i < kEntries; ++i) {
            auto id = static_cast<std::uint32_t>(0x00020000 + i);
            Item item{nullptr, i % 7 == 0, std::nullopt};
            if (i == 0) {
                item.form = sim::Forms().NewForm(kFormID_Gold, 0x20);
                item.newItem = false;  // marked, but gold never shows the mark
            } else if (i % 10 == 5) {
                item.flags = static_cast<std::uint32_t>(i * 3);
                item.form = &sim::Forms().NewAmmo(id, *item.flags)->form;
            } else {
                item.form = sim::Forms().NewForm(id, 0x1A);
            }
            items_.push_back(item);
        }
    }

    sim::VmResult StoreNative(const char* name, const std::vector<VmValue>& args) {
        return sim::Vm().Call(kStoreClass, name, args);
    }

    // Every Lua path once, so that the baseline holds what the scripts keep for good (the field
    // names' table at its peak, the defaults file's cache), then every field removed again.
    void WarmUp() {
        for (const VmWorker& worker : workers_) {
            for (const std::string& field : worker.fields()) {
                StoreNative("SetInt",
                            {VmValue::Form(worker.forms()[0]), VmValue::String(field.c_str()), VmValue::Int(1)});
            }
            StoreNative("RemoveAllFields", {VmValue::Form(worker.forms()[0])});
        }
        StoreNative("SetBool", {VmValue::Form(items_[1].form), VmValue::String(kNewItem), VmValue::Bool(true)});
        StoreNative("RemoveField", {VmValue::Form(items_[1].form), VmValue::String(kNewItem)});
        ReadSettings(hud_);
        getterMismatches_ = 0;
        figures_.getters = 0;
    }

    void MarkNewItems(bool mark) {
        for (const Item& item : items_) {
            if (item.form->formID != kFormID_Gold && !item.newItem) continue;
            auto form = VmValue::Form(item.form);
            if (mark) {
                StoreNative("SetBool", {form, VmValue::String(kNewItem), VmValue::Bool(true)});
            } else {
                StoreNative("RemoveField", {form, VmValue::String(kNewItem)});
            }
        }
    }

    Value CallUi(sim::Movie* movie, const char* function, const std::vector<Value>& args) {
        return sim::Ui().CallFunction(movie, movie->pluginObject, function, args);
    }

    // --- handlers -------------------------------------------------------------------------------

    // A handler object the movie's ActionScript keeps (as a member of the plugin object), so the
    // runtime keeps it until the movie goes; the checks at the end of a registration read it.
    sim::Node* NewHandlerObject(sim::Movie* movie, std::uint32_t kind) {
        sim::Node* object = sim::Ui().NewNode(movie, kind);
        sim::Ui().SetMember(movie->pluginObject.node, "loadHandler" + std::to_string(++handlerObjects_),
                            Value::Of(object));
        return object;
    }

    Registration& AddMethod(sim::Node* object, sim::Movie* movie, const std::string& name, const std::string& method) {
        Registration& r = registrations_.emplace_back();
        r.name = name;
        r.node = object;
        r.method = method;
        Registration* self = &r;
        sim::Node* body =
            sim::Ui().NewMethod(movie, [this, self](const Value&, const std::vector<Value>& args, Value&) {
                ++figures_.handlerCalls;
                Record(*self, args);
            });
        sim::Ui().SetMember(object, method, Value::Of(body));
        return r;
    }

    void Register(sim::Movie* movie, const Registration& r) {
        CallUi(movie, "RegisterInputHandler", {Value::Of(r.node), Value::String(r.method)});
    }

    void Unregister(sim::Movie* movie, Registration& r) {
        CallUi(movie, "UnregisterInputHandler", {Value::Of(r.node), Value::String(r.method)});
        r.alive = false;
    }

    // A registration ended without being unregistered (its menu emptied the registry, or its movie
    // went away): the plugin abandoned its reference, by design, and the runtime frees it with the
    // movie. `held` is how many the object must still count; they are settled here.
    void ExpectAbandoned(sim::Node* object, int held, const std::string& what) {
        std::lock_guard guard(sim::Ui().lock);
        if (object->external != held && badLedger_.empty()) {
            badLedger_ =
                what + " holds " + std::to_string(object->external) + " references, expected " + std::to_string(held);
        }
        object->external = 0;
    }

    void ExpectReleased(sim::Node* object, const std::string& what) { ExpectAbandoned(object, 0, what); }

    // A registration that goes on: the object counts exactly the references the plugin holds.
    void ExpectHeld(const sim::Node* object, int held, const std::string& what) {
        std::lock_guard guard(sim::Ui().lock);
        if (object->external != held && badLedger_.empty()) {
            badLedger_ =
                what + " holds " + std::to_string(object->external) + " references, expected " + std::to_string(held);
        }
    }

    // The two handlers of the HUD menu, which stays open, live for the whole run.
    void AddWitnesses() {
        sim::Node* first = NewHandlerObject(hud_, GFxValue::kType_Object);
        sim::Node* second = NewHandlerObject(hud_, GFxValue::kType_DisplayObject);
        witnesses_[0] = &AddMethod(first, hud_, "witness", "onState");
        witnesses_[1] = &AddMethod(second, hud_, "witnessShown", "onInput");
        for (Registration* w : witnesses_) w->witness = true;
        // A menu reads a setting from inside its input handler now and then.
        witnesses_[1]->during = [this](Registration& r) {
            if (r.calls % 256 != 0) return;
            if (!IsNumber(CallUi(hud_, "IniGetNumber", {Value::String("Settings.inventory.columns.width")}), 120)) {
                ++getterMismatches_;
            }
        };
        RegisterWitnesses();
    }

    void RegisterWitnesses() {
        for (Registration* w : witnesses_) Register(hud_, *w);
    }

    // --- the menu cycle -------------------------------------------------------------------------

    // Opens the inventory and the map, builds the entries, reads the settings, registers the
    // cycle's handlers and perhaps asks for a keyboard.
    void OpenMenus() {
        inventory_ = sim::TheMenus().Open(kInventory);
        map_ = sim::TheMenus().Open(kMap);
        figures_.menus += 2;
        BuildEntries();
        MoveTheNewItemMark();
        ReadSettings(inventory_);
        cycle_ = Cycle{};
        sim::Node* a = NewHandlerObject(inventory_, GFxValue::kType_Object);
        sim::Node* b = NewHandlerObject(inventory_, GFxValue::kType_DisplayObject);
        sim::Node* c = NewHandlerObject(map_, GFxValue::kType_Object);
        sim::Node* d = NewHandlerObject(inventory_, GFxValue::kType_Object);
        sim::Node* e = NewHandlerObject(inventory_, GFxValue::kType_Object);
        cycle_.a = &AddMethod(a, inventory_, "a", "onState");
        cycle_.bx = &AddMethod(b, inventory_, "b", "x");
        cycle_.by = &AddMethod(b, inventory_, "b", "y");
        cycle_.c = &AddMethod(c, map_, "c", "onState");
        cycle_.d = &AddMethod(d, inventory_, "d", "onState");
        cycle_.e = &AddMethod(e, inventory_, "e", "onState");
        // Unregisters itself from inside its 50th call, in the middle of a walk.
        cycle_.e->during = [this](Registration& r) {
            if (r.calls == 50) Unregister(inventory_, r);
        };
        for (Registration* r : {cycle_.a, cycle_.bx, cycle_.by, cycle_.d, cycle_.e}) Register(inventory_, *r);
        Register(map_, *cycle_.c);
        if (keyboardNumber_ % 2 == 0) AskForKeyboard(false);
    }

    void BuildEntries() {
        for (const Item& item : items_) {
            sim::Node* object = sim::Ui().NewObject(inventory_);
            InventoryEntryData entry{item.form, nullptr, 1};
            sim::CallInventoryCallbacks(inventory_, Value::Of(object), &entry);
            const Value* mark = object->Member("newItem");
            const Value* flags = object->Member("flags");
            bool ok = item.newItem ? mark && mark->kind == GFxValue::kType_Bool && mark->boolean : !mark;
            ok = ok && (item.flags ? flags && IsNumber(*flags, *item.flags) : !flags);
            if (!ok) ++entryMismatches_;
        }
        figures_.entries += items_.size();
    }

    // The menu clears the mark of one item the player has seen, and a script marks the one cleared
    // in the cycle before again; the next menu's entries show both.
    void MoveTheNewItemMark() {
        std::size_t seen = 7 * (1 + figures_.menus % (kEntries / 7 - 1));
        if (unmarked_) {
            StoreNative("SetBool",
                        {VmValue::Form(items_[*unmarked_].form), VmValue::String(kNewItem), VmValue::Bool(true)});
            items_[*unmarked_].newItem = true;
        }
        CallUi(inventory_, "FormDB_RemoveField", {Value::Number(items_[seen].form->formID), Value::String(kNewItem)});
        items_[seen].newItem = false;
        unmarked_ = seen;
    }

    void ReadSettings(sim::Movie* movie) {
        struct Getter {
            const char* function;
            std::vector<Value> args;
            std::function<bool(const Value&)> answer;
        };
        const Getter getters[] = {
            {"IniGetNumber",
             {Value::String("Settings.inventory.columns.width")},
             [](const Value& v) { return IsNumber(v, 120); }},
            {"IniGetBool",
             {Value::String("Settings.on")},
             [](const Value& v) { return v.kind == GFxValue::kType_Bool && v.boolean; }},
            {"IniGetString",
             {Value::String("Settings.title")},
             [](const Value& v) { return v.Describe() == "String \"Vellum\""; }},
            {"IniGet",
             {Value::String("Settings.inventory.hands")},
             [](const Value& v) {
                 return v.kind == GFxValue::kType_Array && v.node->elements.size() == 2 &&
                        v.node->elements[1].Describe() == "String \"right\"";
             }},
            {"IniGet",
             {Value::String("Settings.inventory.columns")},
             [](const Value& v) {
                 const Value* width = v.node ? v.node->Member("width") : nullptr;
                 return v.kind == GFxValue::kType_Object && width && width->Describe() == "String \"120\"";
             }},
            {"IniGetWithDefaults",
             {Value::String("Settings.inventory.columns.height"), Value::String("load_defaults")},
             [](const Value& v) { return IsNumber(v, 20); }},
            {"IniGet",
             {Value::String("Settings.nothing.here")},
             [](const Value& v) { return v.kind == GFxValue::kType_Null; }},
            {"ControllerType", {}, [](const Value& v) { return v.Describe() == "String \"knuckles\""; }},
        };
        for (const Getter& getter : getters) {
            if (!getter.answer(CallUi(movie, getter.function, getter.args))) ++getterMismatches_;
            ++figures_.getters;
        }
    }

    void EndSomeRegistrations() {
        Unregister(inventory_, *cycle_.d);
        ExpectReleased(cycle_.d->node, "d, unregistered");
        Unregister(inventory_, *cycle_.by);
    }

    // Not a listed menu: its handler stays registered with its movie gone, and is dropped unheard.
    void CloseMap() {
        sim::TheMenus().Close(kMap);
        cycle_.c->alive = false;
        ExpectAbandoned(cycle_.c->node, 1, "c, its movie gone");
    }

    // A listed menu: the registry is emptied, and the witnesses register again at once. The HUD
    // stays open, so the references of its emptied entries come back: each witness counts the one
    // of its new entry alone.
    void CloseInventory() {
        if (keyboardNumber_ % 2 == 1) AskForKeyboard(true);
        sim::TheMenus().Close(kInventory);
        RegisterWitnesses();
        for (Registration* w : witnesses_) ExpectHeld(w->node, 1, w->name + ", emptied and registered again");
        for (Registration* r : {cycle_.a, cycle_.bx}) r->alive = false;
        ExpectAbandoned(cycle_.a->node, 1, "a, emptied");
        ExpectAbandoned(cycle_.bx->node, 1, "b.x, emptied");
        bool eRegistered = cycle_.e->alive;
        cycle_.e->alive = false;
        ExpectAbandoned(cycle_.e->node, eRegistered ? 1 : 0, "e, emptied or unregistered by itself");
        inventory_ = nullptr;
        map_ = nullptr;
    }

    // Advances the cycle by one phase once the last one has lasted long enough. A keyboard asked for
    // in the open phase must have answered before its menu closes.
    void StepCycle(Clock::time_point now) {
        if (now < cycle_.phaseEnd) return;
        switch (cycle_.phase) {
            case 0:
                BetweenMenus();
                OpenMenus();
                break;
            case 1:
                if (figures_.menus / 2 % kEventCycle == 13) StartOpenVrAgain();
                EndSomeRegistrations();
                break;
            case 2:
                CloseMap();
                break;
            case 3:
                if (openKeyboard_ && openKeyboard_->replies == 0) return;
                CloseInventory();
                break;
        }
        cycle_.phase = (cycle_.phase + 1) % 4;
        cycle_.phaseEnd = Clock::now() + kPhase;
    }

    // --- what a play session does besides ---------------------------------------------------------

    void BetweenMenus() {
        switch (figures_.menus / 2 % kEventCycle) {
            case 5:
                Stall();
                break;
            case 11:
                WithoutUi();
                break;
        }
    }

    // A long frame: the UI thread does not drain while states, natives and keyboards go on. The
    // delivery task is in the host's queue once at most, however many states came.
    void Stall() {
        std::this_thread::sleep_for(kStall);
        mostCopiesQueued_ = std::max(mostCopiesQueued_, host.MostCopiesQueued());
        ++figures_.stalls;
    }

    // A loading screen: no UI at all. The host would drop what it is handed meanwhile, so the UI
    // natives drop their calls themselves. Not while a keyboard is in progress: its answer would be
    // dropped with its four references, a loss the host alone causes.
    void WithoutUi() {
        if (!DrainUntil([this] { return probes_.keyboardIdle(); })) return;
        g_withoutUi = true;
        host.SetUiExists(false);
        std::this_thread::sleep_for(kNoUi);
        host.SetUiExists(true);
        g_withoutUi = false;
        ++figures_.withoutUi;
    }

    // OpenVR shuts down and starts again, the keyboard of the open menu perhaps with it.
    void StartOpenVrAgain() {
        sim::TheVrOverlay().EndSession(true);
        ++figures_.openVrStarts;
    }

    void SampleProcess(Clock::time_point start) {
        if (!probes_.sampleProcess) return;
        if (std::optional<ProcessFigures> figures = probes_.sampleProcess()) {
            samples_.push_back({Clock::now() - start, *figures});
        }
    }

    // --- keyboards ------------------------------------------------------------------------------

    // Asks for a keyboard from the inventory menu when none is in progress. Every other one is asked
    // for right before the menu closes, so its answer comes when the menu has gone.
    void AskForKeyboard(bool closesItsMenu) {
        if (!probes_.keyboardIdle()) return;
        KeyboardAsk& ask = asks_.emplace_back();
        ask.text = "kb" + std::to_string(keyboardNumber_++);
        ask.closesItsMenu = closesItsMenu;
        ask.self = sim::Ui().NewObject(inventory_);
        sim::Node* callback = ask.callback = sim::Ui().NewObject(inventory_);
        KeyboardAsk* record = &ask;
        sim::Ui().SetMember(
            callback, "call",
            Value::Of(sim::Ui().NewMethod(inventory_, [record](const Value&, const std::vector<Value>& args, Value&) {
                ++record->replies;
                bool right = args.size() == 3 && args[0].node == record->self &&
                             args[1].Describe() == "String \"" + record->text + "\"" && IsNumber(args[2], 0);
                if (!right || record->closesItsMenu) record->wrong = true;
            })));
        sim::TheVrOverlay().ScriptEvents(
            keyboardNumber_ % 4 < 2 ? std::vector<std::uint32_t>{VREvent_KeyboardDone}
                                    : std::vector<std::uint32_t>{VREvent_KeyboardCharInput, VREvent_KeyboardClosed});
        Value shown = CallUi(inventory_, "ShowVirtualKeyboard",
                             {Value::String("vellum.load"), Value::String("Load"), Value::String("Type"),
                              Value::String(ask.text), Value::Of(ask.self), Value::Of(callback)});
        if (shown.Describe() != "Boolean true") {
            ask.wrong = true;
            return;
        }
        ++figures_.keyboards;
        openKeyboard_ = closesItsMenu ? nullptr : &ask;
    }

    // --- the UI thread --------------------------------------------------------------------------

    // What the runtime recorded since the last look: calls into movies that had gone away. The
    // record is emptied and unreferenced objects are freed, so a long run stays in bounded memory.
    // What the UI natives set and invoked in the HUD is counted and forgotten too, and so are the
    // overlay's and the host's records.
    void Housekeeping() {
        for (const sim::Call& call : sim::Ui().Calls()) {
            if (call.deadMovie && deadCalls_++ == 0) firstDeadCall_ = call.name;
        }
        sim::Ui().ClearCalls();
        {
            std::lock_guard guard(sim::Ui().lock);
            invokesArrived_ += hud_->pathInvokes.size();
            setsArrived_ += hud_->variables.size();
            for (auto& [path, value] : hud_->variables) sim::Ui().Drop(value);
            hud_->pathInvokes.clear();
            hud_->variables.clear();
        }
        sim::TheVrOverlay().ClearCalls();
        sim::TheVrSystem().ClearRoleQueries();
        {
            std::lock_guard guard(host.sleepLock);
            host.sleeps.clear();
        }
        sim::Ui().Collect();
    }

    void RunUiThread(Clock::time_point start, Clock::time_point deadline) {
        Clock::time_point nextHousekeeping = Clock::now() + kHousekeeping;
        Clock::time_point nextSample = Clock::now();
        for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
            host.DrainUiTasks();
            StepCycle(now);
            if (now >= nextHousekeeping) {
                Housekeeping();
                nextHousekeeping = now + kHousekeeping;
            }
            if (now >= nextSample) {
                SampleProcess(start);
                nextSample = now + kSampleEvery;
            }
        }
    }

    // After the warm-up the samples stay within the bounds of the first one after it.
    void CheckFlat(Seconds length) const {
        auto warm = std::find_if(samples_.begin(), samples_.end(),
                                 [&](const Sample& s) { return s.at >= length / 4; });
        if (warm == samples_.end()) return;
        ProcessFigures most = warm->figures;
        for (auto s = warm; s != samples_.end(); ++s) {
            most.memoryBytes = std::max(most.memoryBytes, s->figures.memoryBytes);
            most.handles = std::max(most.handles, s->figures.handles);
            most.threads = std::max(most.threads, s->figures.threads);
        }
        const ProcessFigures& first = samples_.front().figures;
        std::printf("[ MixedLoad ] %zu samples: memory %.1f MB, %.1f MB after the warm-up, at most %.1f MB; handles "
                    "%lld, %lld, at most %lld; threads %lld, %lld, at most %lld\n",
                    samples_.size(), first.memoryBytes / 1048576.0, warm->figures.memoryBytes / 1048576.0,
                    most.memoryBytes / 1048576.0, static_cast<long long>(first.handles),
                    static_cast<long long>(warm->figures.handles), static_cast<long long>(most.handles),
                    static_cast<long long>(first.threads), static_cast<long long>(warm->figures.threads),
                    static_cast<long long>(most.threads));
        EXPECT_LE(most.memoryBytes - warm->figures.memoryBytes, kMemoryGrowthBound) << "memory grew";
        EXPECT_LE(most.handles - warm->figures.handles, kHandleGrowthBound) << "handles grew";
        EXPECT_LE(most.threads - warm->figures.threads, kThreadGrowthBound) << "threads grew";
    }

    // Drains until `done` holds; false when it does not within the limit.
    bool DrainUntil(const std::function<bool()>& done) {
        Clock::time_point limit = Clock::now() + kSettleLimit;
        while (!done()) {
            if (Clock::now() > limit) return false;
            host.DrainUiTasks();
            std::this_thread::yield();
        }
        host.DrainUiTasks();
        return true;
    }

    // After the run: every state delivered, the keyboard idle and its answer run, the cycle ended,
    // the witnesses unregistered.
    void Settle(const ControllerFeed& feed) {
        EXPECT_TRUE(DrainUntil([&] { return witnesses_[0]->calls >= feed.total(); })) << "states still undelivered";
        EXPECT_TRUE(DrainUntil([&] { return !openKeyboard_ || openKeyboard_->replies > 0; }))
            << "a keyboard of an open menu never answered";
        openKeyboard_ = nullptr;
        while (cycle_.phase != 0) StepCycle(cycle_.phaseEnd);
        EXPECT_TRUE(DrainUntil([this] { return probes_.keyboardIdle(); })) << "a keyboard never ended";
        Clock::time_point quiet = Clock::now() + std::chrono::milliseconds(200);
        DrainUntil([&] { return Clock::now() > quiet; });  // the worker queues its answer after going idle
        for (Registration* w : witnesses_) {
            Unregister(hud_, *w);
            ExpectReleased(w->node, w->name + ", unregistered");
        }
        host.DrainUiTasks();
        Housekeeping();
        SettleKeyboardsOfClosedMenus();
    }

    // A keyboard whose menu closed before it answered gave up its four references into the gone
    // movie (`this`, the callback, the description and the existing text): exactly those, one each,
    // are still counted. Everything else the run handed out has come back.
    void SettleKeyboardsOfClosedMenus() {
        std::multiset<std::string> texts;
        std::set<const sim::Node*> objects;
        for (const KeyboardAsk& ask : asks_) {
            if (!ask.closesItsMenu) continue;
            objects.insert({ask.self, ask.callback});
            texts.insert({"Type", ask.text});
        }
        std::lock_guard guard(sim::Ui().lock);
        for (sim::Node* node : sim::Ui().Unreleased()) {
            if (sim::Ui().Alive(node)) continue;
            bool expected = objects.erase(node) == 1;
            if (auto text = texts.find(node->storage);
                !expected && node->kind == GFxValue::kType_String && text != texts.end()) {
                texts.erase(text);
                expected = true;
            }
            if (!expected || node->external != 1) {
                if (badLedger_.empty()) badLedger_ = "an unexpected reference into a closed menu: " + node->storage;
                continue;
            }
            node->external = 0;
        }
        if ((!texts.empty() || !objects.empty()) && badLedger_.empty()) {
            badLedger_ = "a keyboard of a closed menu released a reference into it";
        }
    }

    struct Cycle {
        int phase = 0;
        Clock::time_point phaseEnd;
        Registration* a = nullptr;
        Registration* bx = nullptr;
        Registration* by = nullptr;
        Registration* c = nullptr;
        Registration* d = nullptr;
        Registration* e = nullptr;
    };

    sim::Host& host;
    PluginProbes probes_;
    std::deque<VmWorker> workers_;
    std::vector<std::thread> vmThreads_;
    std::vector<Item> items_;
    std::optional<std::size_t> unmarked_;  // the item whose mark the last menu cleared
    std::deque<Registration> registrations_;
    std::array<Registration*, 2> witnesses_{};
    std::deque<KeyboardAsk> asks_;
    KeyboardAsk* openKeyboard_ = nullptr;
    int keyboardNumber_ = 0;
    int handlerObjects_ = 0;
    sim::Movie* hud_ = nullptr;
    sim::Movie* inventory_ = nullptr;
    sim::Movie* map_ = nullptr;
    Cycle cycle_;
    Figures figures_;
    std::uint64_t entryMismatches_ = 0;
    std::uint64_t getterMismatches_ = 0;
    std::uint64_t deadCalls_ = 0;
    std::string firstDeadCall_;
    std::string badLedger_;
    std::uint64_t invokesArrived_ = 0;
    std::uint64_t setsArrived_ = 0;
    std::size_t mostCopiesQueued_ = 0;
    std::vector<Sample> samples_;
};

// The sum of a count over the registrations, and the first registration it is not zero for.
std::string Offenders(const std::deque<Registration>& registrations, std::size_t Registration::*count,
                      std::uint64_t* total) {
    std::string first;
    *total = 0;
    for (const Registration& r : registrations) {
        *total += r.*count;
        if (r.*count != 0 && first.empty()) first = r.name + "." + r.method;
    }
    return first;
}

void Mix::Play(Seconds length) {
    hud_ = sim::TheMenus().Open(kHud);
    WarmUp();
    std::optional<LuaFigures> before = probes_.measureLua();
    std::size_t logLines = host.LogLines().size();
    MarkNewItems(true);
    AddWitnesses();

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::duration_cast<Clock::duration>(length);
    ControllerFeed feed{start, deadline};
    sim::TheHookManager().StartPolling(
        [&feed](TrackedDeviceIndex_t* device, VRControllerState_t* state) { return feed.Next(device, state); });
    for (VmWorker& worker : workers_) {
        vmThreads_.emplace_back([&worker, start, deadline] { worker.Run(start, deadline); });
    }
    RunUiThread(start, deadline);
    for (auto& thread : vmThreads_) thread.join();
    sim::TheHookManager().JoinPolling();
    Settle(feed);
    const double seconds = length.count();

    MarkNewItems(false);
    std::optional<LuaFigures> after = probes_.measureLua();
    std::string why;
    bool balanced = sim::Ui().Balanced(&why);

    std::uint64_t nativeCalls = 0, uiNatives = 0, uiNativesWithoutUi = 0, fieldMismatches = 0;
    for (const VmWorker& worker : workers_) {
        nativeCalls += worker.calls;
        uiNatives += worker.uiNatives;
        uiNativesWithoutUi += worker.uiNativesWithoutUi;
        fieldMismatches += worker.mismatches;
        EXPECT_EQ(worker.mismatches, 0u) << "first: " << worker.firstMismatch;
    }
    char lua[96] = "Lua out of reach";
    if (before && after) {
        std::snprintf(lua, sizeof lua, "Lua stack %d -> %d, Lua memory %+lld bytes", before->top, after->top,
                      static_cast<long long>(after->bytes - before->bytes));
    }
    std::printf(
        "[ MixedLoad ] %.1f s: %.0f states/s delivered (%.0f handler calls/s), %.0f native calls/s, %llu menus opened, "
        "%llu entries built, %llu settings reads, %llu keyboards, %llu stalls, %llu stretches without a UI, %llu "
        "starts of OpenVR; ledger %s, %s\n",
        seconds, static_cast<double>(witnesses_[0]->calls) / seconds,
        static_cast<double>(figures_.handlerCalls) / seconds, static_cast<double>(nativeCalls) / seconds,
        static_cast<unsigned long long>(figures_.menus), static_cast<unsigned long long>(figures_.entries),
        static_cast<unsigned long long>(figures_.getters), static_cast<unsigned long long>(figures_.keyboards),
        static_cast<unsigned long long>(figures_.stalls), static_cast<unsigned long long>(figures_.withoutUi),
        static_cast<unsigned long long>(figures_.openVrStarts), balanced && badLedger_.empty() ? "balanced" : "OFF",
        lua);
    CheckFlat(length);
    std::fflush(stdout);

    // Every state reached both witnesses once, in order, per hand without a gap.
    for (const Registration* w : witnesses_) {
        EXPECT_EQ(w->calls, feed.total()) << w->name;
        for (std::size_t hand = 0; hand < kDevices; ++hand) {
            EXPECT_EQ(w->last[hand] + 1, std::int64_t{feed.reported[hand]}) << w->name << ", hand " << hand;
        }
    }
    std::uint64_t total = 0;
    std::string first = Offenders(registrations_, &Registration::outOfOrder, &total);
    EXPECT_EQ(total, 0u) << "states out of order or missing, first at " << first;
    first = Offenders(registrations_, &Registration::afterEnd, &total);
    EXPECT_EQ(total, 0u) << "calls after a registration ended, first at " << first;
    first = Offenders(registrations_, &Registration::malformed, &total);
    EXPECT_EQ(total, 0u) << "calls without the seven arguments of the state, first at " << first;

    EXPECT_EQ(fieldMismatches, 0u) << "fields not read back as written";
    // Every UI native's call arrives, but those made while there was no UI. The plugin hands the
    // host nothing while there is no UI; what the host still dropped was on its way at the moment
    // the UI went away (a UI manager that goes away mid-game is the simulation's, not the game's):
    // one task at most per thread that hands tasks over, at each such moment.
    constexpr std::uint64_t kHandingThreads = kVmThreads + 2;  // and the courier, a keyboard's worker
    EXPECT_LE(host.droppedTasks, kHandingThreads * figures_.withoutUi) << "the plugin handed the host tasks it dropped";
    for (std::uint64_t arrived : {invokesArrived_, setsArrived_}) {
        EXPECT_LE(arrived, uiNatives) << "UI.InvokeInt or UI.SetInt calls that arrived twice";
        EXPECT_GE(arrived + uiNativesWithoutUi, uiNatives) << "UI.InvokeInt or UI.SetInt calls that did not arrive";
    }
    EXPECT_LE(mostCopiesQueued_, 1u) << "a task was in the host's queue more than once";
    EXPECT_EQ(entryMismatches_, 0u) << "inventory entries without the members their forms call for";
    EXPECT_EQ(getterMismatches_, 0u) << "settings getters that answered wrongly";

    std::uint64_t keyboardsWrong = 0;
    for (const KeyboardAsk& ask : asks_) {
        keyboardsWrong += ask.wrong || ask.replies > 1 || (!ask.closesItsMenu && ask.replies == 0);
    }
    EXPECT_EQ(keyboardsWrong, 0u) << "keyboards answered wrongly, twice, into a closed menu, or not at all";

    EXPECT_EQ(deadCalls_, 0u) << "calls into movies that had gone away, first: " << firstDeadCall_;
    EXPECT_TRUE(sim::Ui().Faults().empty()) << "the UI runtime saw faults, first: " << sim::Ui().Faults().front();
    EXPECT_TRUE(badLedger_.empty()) << badLedger_;
    // A script call that failed (a stack that grew with every call would overflow within the
    // run's first 65,000 of them) writes its line.
    std::vector<std::string> log = host.LogLines();
    for (std::size_t i = logLines; i < log.size(); ++i) {
        EXPECT_NE(log[i].rfind("Error running", 0), 0u) << "a script call failed: " << log[i];
    }
    if (!before || !after) return;
    EXPECT_EQ(after->top, before->top) << "the Lua stack height moved";
    // The residue a collection leaves: the field store keeps its table of field names at its peak
    // size (reached in the warm-up), the registry keeps the last settings text it anchored, and
    // the collector's own tables round their sizes; none of it grows with the run.
    EXPECT_LT(after->bytes - before->bytes, 16 * 1024) << "Lua memory did not come back";
}

}  // namespace

void PrepareMixedLoad(sim::Host& host) {
    host.InstallShippedScripts();
    host.WritePluginFile("Vellum-VR.user.settings.lua",
                         "return { inventory = { columns = { width = 120 }, hands = { 'left', 'right' } },"
                         " on = true, title = 'Vellum' }");
    host.WritePluginFile("Vellum-VR/load_defaults.lua", "return { inventory = { columns = { height = 20 } } }");
    sim::TheHookManager().InstallModule();
}

std::chrono::duration<double> LoadRunLength(double defaultSeconds) {
    if (const char* text = std::getenv("VEL_LOAD_SECONDS")) {
        double seconds = std::atof(text);
        if (seconds > 0) return std::chrono::duration<double>(seconds);
    }
    return std::chrono::duration<double>(defaultSeconds);
}

void PlayMixedLoad(sim::Host& host, const PluginProbes& probes, std::chrono::duration<double> length) {
    Mix(host, probes).Play(length);
}

}  // namespace drivers
