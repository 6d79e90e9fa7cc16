// The simulated host's tables, natively: each simulated function at the slot platform/ gives it,
// every other slot reporting its number; the co-save record likewise by platform/'s offsets.
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

#include "forms.h"
#include "gfx.h"
#include "gripworks.h"
#include "host_tables.h"
#include "openvr.h"
#include "papyrus.h"
#include "skse.h"
#include "skse_objects.h"

namespace sim::tables {
namespace {

// One table per set of functions (the first set given is the one kept, as a process has one host).
template <class Functions, std::size_t Slots>
class SlotTable {
public:
    using Slot = std::pair<std::size_t, void*>;

    // The statics belong to one pairing of Functions and Slots, so each kind of object gets its
    // own table. Callers on several threads wait until the first has filled it; later calls return
    // that table and ignore their arguments. Each slot number must be below Slots, as the write is
    // not bounds-checked.
    static void* const* Make(const Functions& functions, std::initializer_list<Slot> simulated) {
        static std::once_flag made;
        std::call_once(made, [&] {
            // Only the address is kept, and the reporting slots read through it at every
            // unexpected call.
            functions_ = &functions;
            // Must come before the loop: it fills the whole table with reporters, and the loop
            // then replaces the played slots. The other way round it would wipe them out.
            Report(std::make_index_sequence<Slots>());
            for (const auto& [slot, function] : simulated) table_[slot] = function;
        });
        return table_;
    }

private:
    // One instance exists per slot number, which is how a call with no other clue can name its
    // slot, as in "slot 7". The text is a temporary that ends with the call, so a handler that
    // wants to keep it must copy it.
    template <std::size_t Slot>
    static void Unexpected(const void* self) {
        functions_->unexpected(self, ("slot " + std::to_string(Slot)).c_str());
    }
    // Expands to one assignment per index from 0 to Slots - 1, so no entry is left null.
    template <std::size_t... Slot>
    static void Report(std::index_sequence<Slot...>) {
        ((table_[Slot] = reinterpret_cast<void*>(&Unexpected<Slot>)), ...);
    }

    static inline const Functions* functions_ = nullptr;
    static inline void* table_[Slots] = {};
};

// Erases the function's type so that differing signatures fit one table. Nothing checks afterwards
// that a function suits its slot, so its parameters must match what the plugin passes there.
template <class F>
void* Slot(F function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace

void* const* MovieView(const MovieViewFunctions& f) {
    return SlotTable<MovieViewFunctions, 32>::Make(
        f, {{movie_slot::kCreateString, Slot(f.createString)},
            {movie_slot::kCreateObject, Slot(f.createObject)},
            {movie_slot::kCreateArray, Slot(f.createArray)},
            {movie_slot::kCreateFunction, Slot(f.createFunction)},
            {movie_slot::kSetVariable, Slot(f.setVariable)},
            {movie_slot::kInvoke, Slot(f.invoke)}});
}

// Two of the 16 slots are played; a call of one of the other 14 reaches f.unexpected with its
// number.
void* const* UiHeap(const UiHeapFunctions& f) {
    return SlotTable<UiHeapFunctions, 16>::Make(
        f, {{ui_heap_slot::kAlloc, Slot(f.alloc)}, {ui_heap_slot::kFree, Slot(f.free)}});
}

void* const* VrSystem(const VrSystemFunctions& f) {
    return SlotTable<VrSystemFunctions, 47>::Make(
        f, {{vrsystem_slot::kGetTrackedDeviceIndexForControllerRole, Slot(f.deviceIndexForControllerRole)},
            {vrsystem_slot::kGetStringTrackedDeviceProperty, Slot(f.stringTrackedDeviceProperty)}});
}

void* const* VrOverlay(const VrOverlayFunctions& f) {
    return SlotTable<VrOverlayFunctions, 82>::Make(
        f, {{overlay_slot::kCreateOverlay, Slot(f.createOverlay)},
            {overlay_slot::kDestroyOverlay, Slot(f.destroyOverlay)},
            {overlay_slot::kPollNextOverlayEvent, Slot(f.pollNextOverlayEvent)},
            {overlay_slot::kShowKeyboardForOverlay, Slot(f.showKeyboardForOverlay)},
            {overlay_slot::kGetKeyboardText, Slot(f.keyboardText)},
            {overlay_slot::kHideKeyboard, Slot(f.hideKeyboard)}});
}

void* const* HookManager(const HookManagerFunctions& f) {
    return SlotTable<HookManagerFunctions, 16>::Make(
        f, {{hook_manager_slot::kSetControllerStateCallback, Slot(f.setControllerStateCallback)},
            {hook_manager_slot::kQueryVRSystem, Slot(f.queryVrSystem)}});
}

const void* const* ClassRegistry(const ClassRegistryFunctions& f) {
    return SlotTable<ClassRegistryFunctions, 0x40>::Make(
        f, {{registry_slot::kGetFormTypeClass, Slot(f.formTypeClass)},
            {registry_slot::kRegisterFunction, Slot(f.registerFunction)},
            {registry_slot::kSetFunctionFlags, Slot(f.setFunctionFlags)}});
}

// The type given for Functions must match f, and the count must cover the highest slot the plugin
// may call: a call past the 12 entries would read beyond the table instead of being reported.
const void* const* HandlePolicy(const HandlePolicyFunctions& f) {
    return SlotTable<HandlePolicyFunctions, 12>::Make(
        f, {{handle_policy_slot::kIsType, Slot(f.isType)},
            {handle_policy_slot::kIsAvailable, Slot(f.isAvailable)},
            {handle_policy_slot::kGetObject, Slot(f.object)}});
}

// Of the two slots one is played, so the other is the single one that reports.
void* const* ObjectRegistryTable(const ObjectRegistryFunctions& f) {
    return SlotTable<ObjectRegistryFunctions, 2>::Make(
        f, {{object_registry_slot::kRegisterFactory, Slot(f.registerFactory)}});
}

void* const* Form(const FormFunctions& f) {
    return SlotTable<FormFunctions, 0x40>::Make(f, {{form_slot::kGetFormType, Slot(f.formType)}});
}

// Every entry is played, each at its offset in platform/skse.h.
const skse::SKSESerializationInterface* CoSaveInterface(const CoSaveFunctions& f) {
    // Unlike the slot tables this record is filled anew at each call, so the latest functions win
    // and pointers handed out earlier see them too.
    static skse::SKSESerializationInterface record;
    // The values are matched to fields by position, so their order must follow the record's
    // declaration; the leading 4 is the version.
    record = {4,
              f.setUniqueId,
              f.setRevertCallback,
              f.setSaveCallback,
              f.setLoadCallback,
              f.setFormDeleteCallback,
              f.writeRecord,
              f.openRecord,
              f.writeRecordData,
              f.getNextRecordInfo,
              f.readRecordData,
              f.resolveHandle,
              f.resolveFormId};
    return &record;
}

}  // namespace sim::tables
