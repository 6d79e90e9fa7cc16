// The simulated host's tables under Wine: made by msvc_host.dll from its classes declared as the
// host declares them, so each slot is where MSVC puts it; the co-save record likewise.
#include "host_tables_msvc.h"

#include "host_objects.h"
#include "sim/host_tables.h"

namespace sim::tables {
namespace {

// The tables arrive as pointers to const, and static_cast alone may not drop that, hence the
// const_cast first. The slots themselves stay read-only to the caller; only what a slot points at
// loses its const.
void* const* Mutable(const void* table) { return static_cast<void* const*>(const_cast<void*>(table)); }
// For the two kinds whose callers take slots pointing at const, the class registry and the handle
// policy; no const has to be cast away here.
const void* const* Constant(const void* table) { return static_cast<const void* const*>(table); }

// The functions each simulation gave last, which msvc_host.dll's members forward to.
struct Played {
    // Each pointer is borrowed, not a copy, and stays null until its kind is first made; Point
    // takes null to mean that there is nothing to switch.
    const MovieViewFunctions* movieView = nullptr;
    const UiHeapFunctions* uiHeap = nullptr;
    const VrSystemFunctions* vrSystem = nullptr;
    const VrOverlayFunctions* vrOverlay = nullptr;
    const HookManagerFunctions* hookManager = nullptr;
    const ClassRegistryFunctions* classRegistry = nullptr;
    const HandlePolicyFunctions* handlePolicy = nullptr;
    const ObjectRegistryFunctions* objectRegistry = nullptr;
    const FormFunctions* form = nullptr;
    const CoSaveFunctions* coSave = nullptr;
} g_played;

// Stores the address of the caller's record, so the record must outlive its use through g_played:
// a temporary would leave a dangling pointer behind. A second record of the same kind replaces the
// first.
template <class Functions>
const Functions& Remember(const Functions*& played, const Functions& functions) {
    played = &functions;
    // Hands back the same object, not a copy, so that the & at the call sites yields the very
    // address just stored.
    return functions;
}

}  // namespace

// Remember runs as the argument, so g_played already holds the record when msvc_host.dll receives
// it. The makers below follow the same pattern. Calling one while a NamedOperations lives points
// its kind at the plain record again, and its operations are then no longer reported by name.
void* const* MovieView(const MovieViewFunctions& f) {
    return Mutable(vel_MovieViewTable(&Remember(g_played.movieView, f)));
}
void* const* UiHeap(const UiHeapFunctions& f) { return Mutable(vel_UiHeapTable(&Remember(g_played.uiHeap, f))); }
void* const* VrSystem(const VrSystemFunctions& f) {
    return Mutable(vel_VrSystemTable(&Remember(g_played.vrSystem, f)));
}
void* const* VrOverlay(const VrOverlayFunctions& f) {
    return Mutable(vel_VrOverlayTable(&Remember(g_played.vrOverlay, f)));
}
void* const* HookManager(const HookManagerFunctions& f) {
    return Mutable(vel_HookManagerTable(&Remember(g_played.hookManager, f)));
}
const void* const* ClassRegistry(const ClassRegistryFunctions& f) {
    return Constant(vel_ClassRegistryTable(&Remember(g_played.classRegistry, f)));
}
const void* const* HandlePolicy(const HandlePolicyFunctions& f) {
    return Constant(vel_HandlePolicyTable(&Remember(g_played.handlePolicy, f)));
}
void* const* ObjectRegistryTable(const ObjectRegistryFunctions& f) {
    return Mutable(vel_ObjectRegistryTable(&Remember(g_played.objectRegistry, f)));
}
void* const* Form(const FormFunctions& f) { return Mutable(vel_FormTable(&Remember(g_played.form, f))); }

// The co-save record is a plain interface structure rather than a table of slots, so it is cast to
// its own type instead of going through Mutable or Constant.
const skse::SKSESerializationInterface* CoSaveInterface(const CoSaveFunctions& f) {
    return static_cast<const skse::SKSESerializationInterface*>(vel_CoSaveInterface(&Remember(g_played.coSave, f)));
}

namespace {

// Each played operation under the name its functions record gives it; fillers still report
// through the simulation's own `unexpected`.
template <class Functions>
void Name(const Functions* played, const void* self, const char* operation) {
    // Reads the simulation's own record, so `played` must not be null; Point ensures that by
    // installing a named record only for a kind already made. For example, a call of createString
    // on a movie view reaches the first function of kNamedMovieView, which ends here as
    // unexpected(self, "createString") on the record MovieView was given.
    played->unexpected(self, operation);
}

// The entries are matched to the record's fields by position, so their order must follow its
// declaration. The last entry passes on the name it receives, which keeps fillers reporting as
// before.
const MovieViewFunctions kNamedMovieView{
    [](GFxMovieView* self, GFxValue*, const char*) { Name(g_played.movieView, self, "createString"); },
    [](GFxMovieView* self, GFxValue*, const char*, const GFxValue*, std::uint32_t) {
        Name(g_played.movieView, self, "createObject");
    },
    [](GFxMovieView* self, GFxValue*) { Name(g_played.movieView, self, "createArray"); },
    [](GFxMovieView* self, GFxValue*, GFxFunctionHandler*, void*) { Name(g_played.movieView, self, "createFunction"); },
    [](GFxMovieView* self, const char*, const GFxValue*, std::uint32_t) {
        // Name returns nothing, so the comma operator supplies the result: the report comes first,
        // then false goes back to the caller.
        return Name(g_played.movieView, self, "setVariable"), false;
    },
    [](GFxMovieView* self, const char*, GFxValue*, const GFxValue*, std::uint32_t) {
        return Name(g_played.movieView, self, "invoke"), false;
    },
    [](const void* self, const char* operation) { Name(g_played.movieView, self, operation); }};

// The allocation reports and yields null, so nothing is taken from the simulated heap while names
// are being reported.
const UiHeapFunctions kNamedUiHeap{
    [](GMemoryHeap* self, std::size_t, std::size_t) -> void* { return Name(g_played.uiHeap, self, "alloc"), nullptr; },
    [](GMemoryHeap* self, void*) { Name(g_played.uiHeap, self, "free"); },
    [](const void* self, const char* operation) { Name(g_played.uiHeap, self, operation); }};

// The trailing return types are needed: from a bare 0 the lambda would be deduced to return int,
// not the std::uint32_t it is declared with.
const VrSystemFunctions kNamedVrSystem{
    [](IVRSystem* self, std::int32_t) -> std::uint32_t {
        return Name(g_played.vrSystem, self, "deviceIndexForControllerRole"), 0;
    },
    [](IVRSystem* self, std::uint32_t, std::int32_t, char*, std::uint32_t, std::int32_t*) -> std::uint32_t {
        return Name(g_played.vrSystem, self, "stringTrackedDeviceProperty"), 0;
    },
    [](const void* self, const char* operation) { Name(g_played.vrSystem, self, operation); }};

// Output arguments are left unwritten, here the overlay handle and further down the event and the
// keyboard's text; a caller gets only the fixed result.
const VrOverlayFunctions kNamedVrOverlay{
    [](IVROverlay* self, const char*, const char*, std::uint64_t*) -> std::int32_t {
        return Name(g_played.vrOverlay, self, "createOverlay"), 0;
    },
    [](IVROverlay* self, std::uint64_t) -> std::int32_t { return Name(g_played.vrOverlay, self, "destroyOverlay"), 0; },
    [](IVROverlay* self, std::uint64_t, VREvent_t*, std::uint32_t) {
        return Name(g_played.vrOverlay, self, "pollNextOverlayEvent"), false;
    },
    [](IVROverlay* self, std::uint64_t, std::uint32_t, std::uint32_t, const char*, std::uint32_t, const char*, bool,
       std::uint64_t) -> std::int32_t { return Name(g_played.vrOverlay, self, "showKeyboardForOverlay"), 0; },
    [](IVROverlay* self, char*, std::uint32_t) -> std::uint32_t {
        return Name(g_played.vrOverlay, self, "keyboardText"), 0;
    },
    [](IVROverlay* self) { Name(g_played.vrOverlay, self, "hideKeyboard"); },
    [](const void* self, const char* operation) { Name(g_played.vrOverlay, self, operation); }};

const HookManagerFunctions kNamedHookManager{
    [](VRHookManager* self, ControllerStateFn) { Name(g_played.hookManager, self, "setControllerStateCallback"); },
    [](VRHookManager* self) -> IVRSystem* { return Name(g_played.hookManager, self, "queryVrSystem"), nullptr; },
    [](const void* self, const char* operation) { Name(g_played.hookManager, self, operation); }};

const ClassRegistryFunctions kNamedClassRegistry{
    [](VMClassRegistry* self, std::uint32_t, VMClassInfo**) {
        return Name(g_played.classRegistry, self, "formTypeClass"), false;
    },
    [](VMClassRegistry* self, NativeFunction*) {
        return Name(g_played.classRegistry, self, "registerFunction"), false;
    },
    [](VMClassRegistry* self, const char*, const char*, std::uint32_t) {
        Name(g_played.classRegistry, self, "setFunctionFlags");
    },
    [](const void* self, const char* operation) { Name(g_played.classRegistry, self, operation); }};

const HandlePolicyFunctions kNamedHandlePolicy{
    [](IObjectHandlePolicy* self, std::uint32_t, std::uint64_t) {
        return Name(g_played.handlePolicy, self, "isType"), false;
    },
    [](IObjectHandlePolicy* self, std::uint64_t) { return Name(g_played.handlePolicy, self, "isAvailable"), false; },
    [](IObjectHandlePolicy* self, std::uint32_t, std::uint64_t) -> TESForm* {
        return Name(g_played.handlePolicy, self, "object"), nullptr;
    },
    [](const void* self, const char* operation) { Name(g_played.handlePolicy, self, operation); }};

const ObjectRegistryFunctions kNamedObjectRegistry{
    [](ObjectRegistry* self, const ISKSEObjectFactory*) { Name(g_played.objectRegistry, self, "registerFactory"); },
    [](const void* self, const char* operation) { Name(g_played.objectRegistry, self, operation); }};

const FormFunctions kNamedForm{
    [](TESForm* self) -> std::uint32_t { return Name(g_played.form, self, "formType"), 0; },
    [](const void* self, const char* operation) { Name(g_played.form, self, operation); }};

// These operations carry no object, so null is reported as self, except by the last entry, which
// passes on what it gets. The revert, save and load callbacks share one signature: swapping two of
// them would still compile and report the wrong name.
const CoSaveFunctions kNamedCoSave{
    [](std::uint32_t, std::uint32_t) { Name(g_played.coSave, nullptr, "setUniqueId"); },
    [](std::uint32_t, CoSaveEventFn) { Name(g_played.coSave, nullptr, "setRevertCallback"); },
    [](std::uint32_t, CoSaveEventFn) { Name(g_played.coSave, nullptr, "setSaveCallback"); },
    [](std::uint32_t, CoSaveEventFn) { Name(g_played.coSave, nullptr, "setLoadCallback"); },
    [](std::uint32_t, FormDeleteFn) { Name(g_played.coSave, nullptr, "setFormDeleteCallback"); },
    [](std::uint32_t, std::uint32_t, const void*, std::uint32_t) {
        return Name(g_played.coSave, nullptr, "writeRecord"), false;
    },
    [](std::uint32_t, std::uint32_t) { return Name(g_played.coSave, nullptr, "openRecord"), false; },
    [](const void*, std::uint32_t) { return Name(g_played.coSave, nullptr, "writeRecordData"), false; },
    [](std::uint32_t*, std::uint32_t*, std::uint32_t*) {
        return Name(g_played.coSave, nullptr, "getNextRecordInfo"), false;
    },
    [](void*, std::uint32_t) -> std::uint32_t { return Name(g_played.coSave, nullptr, "readRecordData"), 0; },
    [](std::uint64_t, std::uint64_t*) { return Name(g_played.coSave, nullptr, "resolveHandle"), false; },
    [](std::uint32_t, std::uint32_t*) { return Name(g_played.coSave, nullptr, "resolveFormId"), false; },
    [](const void* self, const char* operation) { Name(g_played.coSave, self, operation); }};

// Points msvc_host.dll's members of every kind made so far at `named`, or back at what was played.
void Point(bool named) {
    // g_played is only read here. Were a named record stored in it, Name would call that record's
    // own `unexpected`, which calls Name again, without end.
    const Played& p = g_played;
    // The returned table is ignored, as callers keep the one they were given. If only UiHeap and
    // Form were called so far, just those two kinds are switched and the null ones are skipped.
    if (p.movieView) vel_MovieViewTable(named ? &kNamedMovieView : p.movieView);
    if (p.uiHeap) vel_UiHeapTable(named ? &kNamedUiHeap : p.uiHeap);
    if (p.vrSystem) vel_VrSystemTable(named ? &kNamedVrSystem : p.vrSystem);
    if (p.vrOverlay) vel_VrOverlayTable(named ? &kNamedVrOverlay : p.vrOverlay);
    if (p.hookManager) vel_HookManagerTable(named ? &kNamedHookManager : p.hookManager);
    if (p.classRegistry) vel_ClassRegistryTable(named ? &kNamedClassRegistry : p.classRegistry);
    if (p.handlePolicy) vel_HandlePolicyTable(named ? &kNamedHandlePolicy : p.handlePolicy);
    if (p.objectRegistry) vel_ObjectRegistryTable(named ? &kNamedObjectRegistry : p.objectRegistry);
    if (p.form) vel_FormTable(named ? &kNamedForm : p.form);
    if (p.coSave) vel_CoSaveInterface(named ? &kNamedCoSave : p.coSave);
}

}  // namespace

// Covers the kinds made up to this moment; one made later plays its own record from the start.
NamedOperations::NamedOperations() { Point(true); }
// Goes back to the record remembered last for each kind, even one given during this object's life.
// Lifetimes should not overlap: the first to end stops the naming for the others too.
NamedOperations::~NamedOperations() { Point(false); }

}  // namespace sim::tables
