// The virtual tables of the simulated host's own objects, whose slots the plugin calls: the movie
// view, the UI heap, OpenVR's system and overlay interfaces, the hook manager, the script VM's
// class registry and handle policy, the object registry and the game's forms; and the co-save
// interface record, whose function pointers the plugin calls the same way. Each simulation names
// the functions it plays; the table is made from them as the host's compiler makes it. Natively
// that is by the slot numbers and offsets of platform/ (host_tables_native.cpp). Under Wine
// msvc_host.dll makes it: its classes and record are declared the way the host declares them, in
// the MSVC ABI, so MSVC numbers the slots and a slot number of the plugin that MSVC would not give
// sends the call elsewhere (tests/wine/host_tables_msvc.cpp). A call of any other slot reaches
// `unexpected`, with the operation's name.
//
// msvc_host.dll's freestanding MSVC-ABI code includes this too: plain types only.
#pragma once

#include <cstddef>
#include <cstdint>

struct GFxFunctionHandler;
struct GFxMovieView;
struct GFxValue;
struct GMemoryHeap;
struct IObjectHandlePolicy;
struct ISKSEObjectFactory;
struct IVROverlay;
struct IVRSystem;
struct NativeFunction;
struct ObjectRegistry;
struct TESForm;
struct VMClassInfo;
struct VMClassRegistry;
struct VRControllerState_t;
struct VREvent_t;
struct VRHookManager;

namespace skse {
struct SKSESerializationInterface;
}

namespace sim::tables {

// A call of a slot the simulation does not play: the object and what the slot does.
using UnexpectedFn = void (*)(const void* self, const char* operation);

struct MovieViewFunctions {
    void (*createString)(GFxMovieView* self, GFxValue* out, const char* text);
    void (*createObject)(GFxMovieView* self, GFxValue* out, const char* className, const GFxValue* args,
                         std::uint32_t count);
    void (*createArray)(GFxMovieView* self, GFxValue* out);
    void (*createFunction)(GFxMovieView* self, GFxValue* out, GFxFunctionHandler* handler, void* userData);
    bool (*setVariable)(GFxMovieView* self, const char* path, const GFxValue* value, std::uint32_t setType);
    // The invoke by path with an argument array (not the one with a format string).
    bool (*invoke)(GFxMovieView* self, const char* path, GFxValue* result, const GFxValue* args, std::uint32_t count);
    UnexpectedFn unexpected;
};

struct UiHeapFunctions {
    void* (*alloc)(GMemoryHeap* self, std::size_t size, std::size_t align);
    void (*free)(GMemoryHeap* self, void* memory);
    UnexpectedFn unexpected;
};

struct VrSystemFunctions {
    std::uint32_t (*deviceIndexForControllerRole)(IVRSystem* self, std::int32_t role);
    std::uint32_t (*stringTrackedDeviceProperty)(IVRSystem* self, std::uint32_t device, std::int32_t property,
                                                 char* buffer, std::uint32_t size, std::int32_t* error);
    UnexpectedFn unexpected;
};

struct VrOverlayFunctions {
    std::int32_t (*createOverlay)(IVROverlay* self, const char* key, const char* name, std::uint64_t* handle);
    std::int32_t (*destroyOverlay)(IVROverlay* self, std::uint64_t handle);
    bool (*pollNextOverlayEvent)(IVROverlay* self, std::uint64_t handle, VREvent_t* event, std::uint32_t size);
    std::int32_t (*showKeyboardForOverlay)(IVROverlay* self, std::uint64_t handle, std::uint32_t inputMode,
                                           std::uint32_t lineMode, const char* description, std::uint32_t maxChars,
                                           const char* existingText, bool minimal, std::uint64_t userValue);
    std::uint32_t (*keyboardText)(IVROverlay* self, char* buffer, std::uint32_t size);
    void (*hideKeyboard)(IVROverlay* self);
    UnexpectedFn unexpected;
};

using ControllerStateFn = bool (*)(std::uint32_t deviceIndex, const VRControllerState_t* state);

struct HookManagerFunctions {
    void (*setControllerStateCallback)(VRHookManager* self, ControllerStateFn callback);
    IVRSystem* (*queryVrSystem)(VRHookManager* self);
    UnexpectedFn unexpected;
};

struct ClassRegistryFunctions {
    bool (*formTypeClass)(VMClassRegistry* self, std::uint32_t formType, VMClassInfo** out);
    bool (*registerFunction)(VMClassRegistry* self, NativeFunction* function);
    void (*setFunctionFlags)(VMClassRegistry* self, const char* className, const char* name, std::uint32_t flags);
    UnexpectedFn unexpected;
};

struct HandlePolicyFunctions {
    bool (*isType)(IObjectHandlePolicy* self, std::uint32_t typeId, std::uint64_t handle);
    bool (*isAvailable)(IObjectHandlePolicy* self, std::uint64_t handle);
    TESForm* (*object)(IObjectHandlePolicy* self, std::uint32_t typeId, std::uint64_t handle);
    UnexpectedFn unexpected;
};

// The plugin only registers; the host's load wrapper looks factories up itself.
struct ObjectRegistryFunctions {
    void (*registerFactory)(ObjectRegistry* self, const ISKSEObjectFactory* factory);
    UnexpectedFn unexpected;
};

struct FormFunctions {
    std::uint32_t (*formType)(TESForm* self);  // declared 32-bit; the type is the low byte
    UnexpectedFn unexpected;
};

// The co-save interface record's functions, entry by entry. `unexpected` gets the record's
// address as `self`.
using CoSaveEventFn = void (*)(skse::SKSESerializationInterface* serialization);
using FormDeleteFn = void (*)(std::uint64_t handle);

struct CoSaveFunctions {
    void (*setUniqueId)(std::uint32_t plugin, std::uint32_t uid);
    void (*setRevertCallback)(std::uint32_t plugin, CoSaveEventFn callback);
    void (*setSaveCallback)(std::uint32_t plugin, CoSaveEventFn callback);
    void (*setLoadCallback)(std::uint32_t plugin, CoSaveEventFn callback);
    void (*setFormDeleteCallback)(std::uint32_t plugin, FormDeleteFn callback);
    bool (*writeRecord)(std::uint32_t type, std::uint32_t version, const void* buffer, std::uint32_t length);
    bool (*openRecord)(std::uint32_t type, std::uint32_t version);
    bool (*writeRecordData)(const void* buffer, std::uint32_t length);
    bool (*getNextRecordInfo)(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);
    std::uint32_t (*readRecordData)(void* buffer, std::uint32_t length);
    bool (*resolveHandle)(std::uint64_t handle, std::uint64_t* out);
    bool (*resolveFormId)(std::uint32_t formId, std::uint32_t* out);
    UnexpectedFn unexpected;
};

// The table for objects of each kind; `functions` must live as long as the objects.
void* const* MovieView(const MovieViewFunctions& functions);
void* const* UiHeap(const UiHeapFunctions& functions);
void* const* VrSystem(const VrSystemFunctions& functions);
void* const* VrOverlay(const VrOverlayFunctions& functions);
void* const* HookManager(const HookManagerFunctions& functions);
const void* const* ClassRegistry(const ClassRegistryFunctions& functions);
const void* const* HandlePolicy(const HandlePolicyFunctions& functions);
void* const* ObjectRegistryTable(const ObjectRegistryFunctions& functions);
void* const* Form(const FormFunctions& functions);
// The co-save interface record (version 4).
const skse::SKSESerializationInterface* CoSaveInterface(const CoSaveFunctions& functions);

}  // namespace sim::tables
