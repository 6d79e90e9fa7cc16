// The host's own objects under Wine carry the tables msvc_host.dll's MSVC-ABI classes get, so the
// plugin's slot numbers meet MSVC's layout: the slots around each one the plugin calls hold the
// operations the host declares there (for the movie view, slot 22 the invoke with a format string,
// the overload MSVC moves in front of the argument-array invoke at 23), and so do the entries
// around each co-save function the plugin calls; and each slot the plugin calls holds the
// operation the plugin means. The calls here run while the simulations' operations only tell their
// names (sim::tables::NamedOperations), so a wrong slot number fails a check instead of handing an
// operation arguments it was not given. The plugin's own slots are exercised, effects checked, by
// the tests of the DLL (release_road_test.cpp among them).
#include <gmock/gmock.h>

#include <iterator>
#include <string>

#include "forms.h"
#include "game.h"
#include "gfx.h"
#include "gripworks.h"
#include "host_tables_msvc.h"
#include "openvr.h"
#include "papyrus.h"
#include "sim/cosave.h"
#include "sim/game_forms.h"
#include "sim/heap.h"
#include "sim/hook_manager.h"
#include "sim/host.h"
#include "sim/image.h"
#include "sim/object_registry.h"
#include "sim/papyrus_vm.h"
#include "sim/ui_runtime.h"
#include "sim/vr_overlay.h"
#include "sim/vr_system.h"
#include "skse.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Calls a slot as the plugin's abi::CallSlot calls slots (platform/abi.h cannot be included beside
// GoogleTest, whose C++ runtime header here claims the name `abi`), with `this` and a 1, which a
// deleting destructor takes as "free the memory" and every other operation reached here ignores.
void CallSlot(const void* self, std::size_t slot) {
    using Fn = void (*)(const void*, std::uintptr_t);
    reinterpret_cast<Fn>((*static_cast<void* const* const*>(self))[slot])(self, 1);
}

// Calls the function whose pointer is at `offset` in an interface record, without arguments.
void CallEntry(const void* record, std::size_t offset) {
    using Fn = void (*)();
    reinterpret_cast<Fn>(*reinterpret_cast<void* const*>(static_cast<const char*>(record) + offset))();
}

struct Case {
    const char* object;
    const void* self;
    std::size_t slot;
    const char* operation;  // what reports itself there: a member the host declares, or an operation played
};

struct FreshHost {
    FreshHost() { sim::Host::Get().Reset(); }
    ~FreshHost() { sim::Ui().Reset(); }
};

// Every host object whose slots the plugin calls, in a host reset first.
struct HostObjects : FreshHost {
    const void* view = &sim::Ui().CreateMovie("table check")->view;
    const void* system = &sim::TheVrSystem().iface;
    const void* overlay = &sim::TheVrOverlay().iface;
    const void* hooks = &sim::TheHookManager().object;
    const void* registry = sim::Vm().Registry();
    const void* policy = sim::GameImage::Get().At<IObjectHandlePolicy*>(game::offsets::kObjectHandlePolicy);
    const void* heap = &sim::TheUiHeap().heap;
    const void* objects = &sim::TheObjectRegistry().registry;
    const void* form = sim::Forms().NewForm(0x00012EB7, 0x29);
};

void ExpectEach(const Case* begin, const Case* end) {
    sim::tables::NamedOperations named;
    for (const Case* c = begin; c != end; ++c) {
        sim::Ui().Reset();
        CallSlot(c->self, c->slot);
        EXPECT_THAT(sim::Ui().Faults(), ElementsAre(HasSubstr(c->operation))) << c->object << " slot " << c->slot;
    }
}

TEST(HostTablesTest, EachSlotOfThePluginHoldsTheOperationItMeans) {
    HostObjects h;
    const Case cases[] = {
        {"movie view", h.view, movie_slot::kCreateString, "createString"},
        {"movie view", h.view, movie_slot::kCreateObject, "createObject"},
        {"movie view", h.view, movie_slot::kCreateArray, "createArray"},
        {"movie view", h.view, movie_slot::kCreateFunction, "createFunction"},
        {"movie view", h.view, movie_slot::kSetVariable, "setVariable"},
        {"movie view", h.view, movie_slot::kInvoke, "invoke"},
        {"IVRSystem", h.system, vrsystem_slot::kGetTrackedDeviceIndexForControllerRole, "deviceIndexForControllerRole"},
        {"IVRSystem", h.system, vrsystem_slot::kGetStringTrackedDeviceProperty, "stringTrackedDeviceProperty"},
        {"IVROverlay", h.overlay, overlay_slot::kCreateOverlay, "createOverlay"},
        {"IVROverlay", h.overlay, overlay_slot::kDestroyOverlay, "destroyOverlay"},
        {"IVROverlay", h.overlay, overlay_slot::kPollNextOverlayEvent, "pollNextOverlayEvent"},
        {"IVROverlay", h.overlay, overlay_slot::kShowKeyboardForOverlay, "showKeyboardForOverlay"},
        {"IVROverlay", h.overlay, overlay_slot::kGetKeyboardText, "keyboardText"},
        {"IVROverlay", h.overlay, overlay_slot::kHideKeyboard, "hideKeyboard"},
        {"hook manager", h.hooks, hook_manager_slot::kSetControllerStateCallback, "setControllerStateCallback"},
        {"hook manager", h.hooks, hook_manager_slot::kQueryVRSystem, "queryVrSystem"},
        {"class registry", h.registry, registry_slot::kGetFormTypeClass, "formTypeClass"},
        {"class registry", h.registry, registry_slot::kRegisterFunction, "registerFunction"},
        {"class registry", h.registry, registry_slot::kSetFunctionFlags, "setFunctionFlags"},
        {"handle policy", h.policy, handle_policy_slot::kIsType, "isType"},
        {"handle policy", h.policy, handle_policy_slot::kIsAvailable, "isAvailable"},
        {"handle policy", h.policy, handle_policy_slot::kGetObject, "object"},
        {"object registry", h.objects, object_registry_slot::kRegisterFactory, "registerFactory"},
        {"UI heap", h.heap, ui_heap_slot::kAlloc, "alloc"},
        {"UI heap", h.heap, ui_heap_slot::kFree, "free"},
        {"form", h.form, form_slot::kGetFormType, "formType"},
    };
    ExpectEach(std::begin(cases), std::end(cases));
}

TEST(HostTablesTest, BesideEachSlotOfThePluginLiesTheOperationTheHostDeclaresThere) {
    HostObjects h;
    // Neighbours that are themselves slots the plugin calls (around create Array and create
    // function, for one) are checked above as those slots.
    const Case cases[] = {
        {"movie view", h.view, movie_slot::kInvoke - 1, "Invoke with a format string"},
        {"movie view", h.view, movie_slot::kInvoke + 1, "InvokeArgs"},
        {"movie view", h.view, movie_slot::kCreateString - 1, "IsAvailable"},
        {"movie view", h.view, movie_slot::kCreateString + 1, "CreateStringW"},
        {"movie view", h.view, movie_slot::kCreateObject - 1, "CreateStringW"},
        {"movie view", h.view, movie_slot::kSetVariable + 1, "GetVariable"},
        {"IVRSystem", h.system, vrsystem_slot::kGetTrackedDeviceIndexForControllerRole - 1, "ApplyTransform"},
        {"IVRSystem", h.system, vrsystem_slot::kGetTrackedDeviceIndexForControllerRole + 1,
         "GetControllerRoleForTrackedDeviceIndex"},
        {"IVRSystem", h.system, vrsystem_slot::kGetStringTrackedDeviceProperty - 1, "GetArrayTrackedDeviceProperty"},
        {"IVRSystem", h.system, vrsystem_slot::kGetStringTrackedDeviceProperty + 1, "GetPropErrorNameFromEnum"},
        {"IVROverlay", h.overlay, overlay_slot::kCreateOverlay - 1, "FindOverlay"},
        {"IVROverlay", h.overlay, overlay_slot::kDestroyOverlay + 1, "SetHighQualityOverlay"},
        {"IVROverlay", h.overlay, overlay_slot::kPollNextOverlayEvent - 1, "GetTransformForOverlayCoordinates"},
        {"IVROverlay", h.overlay, overlay_slot::kPollNextOverlayEvent + 1, "GetOverlayInputMethod"},
        {"IVROverlay", h.overlay, overlay_slot::kShowKeyboardForOverlay - 1, "ShowKeyboard"},
        {"IVROverlay", h.overlay, overlay_slot::kHideKeyboard + 1, "SetKeyboardTransformAbsolute"},
        // The module's table ends with the system query: nothing lies after it.
        {"hook manager", h.hooks, hook_manager_slot::kSetControllerStateCallback - 1, "IsInitialized"},
        {"hook manager", h.hooks, hook_manager_slot::kSetControllerStateCallback + 1, "RegisterPosesCallback"},
        {"hook manager", h.hooks, hook_manager_slot::kQueryVRSystem - 1, "UnregisterPosesCallback"},
        {"class registry", h.registry, registry_slot::kGetFormTypeClass - 1, "entry 0x09"},
        {"class registry", h.registry, registry_slot::kGetFormTypeClass + 1, "entry 0x0B"},
        {"class registry", h.registry, registry_slot::kRegisterFunction - 2, "CreateArray"},
        {"class registry", h.registry, registry_slot::kRegisterFunction - 1, "entry 0x17"},
        {"class registry", h.registry, registry_slot::kRegisterFunction + 1, "SetFunctionFlagsEx"},
        {"class registry", h.registry, registry_slot::kSetFunctionFlags - 1, "SetFunctionFlagsEx"},
        {"handle policy", h.policy, handle_policy_slot::kIsType - 1, "the deleting destructor"},
        {"handle policy", h.policy, handle_policy_slot::kIsAvailable + 1, "EmptyHandle"},
        {"handle policy", h.policy, handle_policy_slot::kGetObject - 1, "GetHandleScriptsMovedFrom"},
        {"handle policy", h.policy, handle_policy_slot::kGetObject + 1, "PersistHandle"},
        {"object registry", h.objects, object_registry_slot::kRegisterFactory + 1, "GetFactoryByName"},
        {"UI heap", h.heap, ui_heap_slot::kAlloc - 1, "entry 9"},
        {"UI heap", h.heap, ui_heap_slot::kAlloc + 1, "entry 11"},
        {"UI heap", h.heap, ui_heap_slot::kFree - 1, "entry 11"},
        {"UI heap", h.heap, ui_heap_slot::kFree + 1, "entry 13"},
        {"form", h.form, form_slot::kGetFormType - 1, "entry 0x14"},
        {"form", h.form, form_slot::kGetFormType + 1, "entry 0x16"},
    };
    ExpectEach(std::begin(cases), std::end(cases));
}

struct RecordEntry {
    std::size_t offset;
    const char* operation;  // what reports itself there: an entry the host declares, or a function played
};

TEST(HostTablesTest, EachCoSaveEntryIsWhereTheHostDeclaresIt) {
    FreshHost fresh;
    using Record = skse::SKSESerializationInterface;
    const void* record = sim::TheCoSave().Interface();
    // The plugin calls every entry: its own callbacks and records, and a delegate's Save and Load.
    const RecordEntry cases[] = {
        {offsetof(Record, SetUniqueID), "setUniqueId"},
        {offsetof(Record, SetRevertCallback), "setRevertCallback"},
        {offsetof(Record, SetSaveCallback), "setSaveCallback"},
        {offsetof(Record, SetLoadCallback), "setLoadCallback"},
        {offsetof(Record, SetFormDeleteCallback), "setFormDeleteCallback"},
        {offsetof(Record, WriteRecord), "writeRecord"},
        {offsetof(Record, OpenRecord), "openRecord"},
        {offsetof(Record, WriteRecordData), "writeRecordData"},
        {offsetof(Record, GetNextRecordInfo), "getNextRecordInfo"},
        {offsetof(Record, ReadRecordData), "readRecordData"},
        {offsetof(Record, ResolveHandle), "resolveHandle"},
        {offsetof(Record, ResolveFormId), "resolveFormId"},
    };
    sim::tables::NamedOperations named;
    for (const RecordEntry& c : cases) {
        sim::Ui().Reset();
        CallEntry(record, c.offset);
        EXPECT_THAT(sim::Ui().Faults(), ElementsAre(HasSubstr(c.operation))) << "co-save entry " << c.offset;
    }
}

}  // namespace
