// The host's own objects whose slots the plugin calls, compiled in the MSVC ABI: each class is
// declared the way its owner declares it, member by member in declaration order, so the compiler
// numbers the slots as MSVC does (one deleting destructor slot; overloads of one name grouped and
// reversed). The members the simulation plays forward to its functions; every other member reports
// its own name. A plugin that calls a slot MSVC does not give that operation reaches another member.
// The co-save interface, a record of plain function pointers, is laid out and its functions are
// compiled here the same way.
//
// Where the owner's declaration is known only in part (the UI heap, the class registry, the form),
// every member it gives is declared by name and each unknown one is a filler named by its slot,
// which keeps the known ones where they are; a filler reports itself like any other member. One
// filler past the last known member stands for the rest of such a table, so that the slot after
// each one the plugin calls reports itself too.
#include "host_objects.h"

// MSVC's code marks floating-point use with a reference to this symbol, which its C runtime defines.
extern "C" int _fltused = 0;

namespace host {

using sim::tables::ClassRegistryFunctions;
using sim::tables::CoSaveFunctions;
using sim::tables::FormFunctions;
using sim::tables::HandlePolicyFunctions;
using sim::tables::HookManagerFunctions;
using sim::tables::MovieViewFunctions;
using sim::tables::ObjectRegistryFunctions;
using sim::tables::UiHeapFunctions;
using sim::tables::VrOverlayFunctions;
using sim::tables::VrSystemFunctions;

// The members below reach the simulation through these pointers, for forwards and reports alike.
// Each is null until the matching vel_ function at the end stores the caller's record, and the
// members dereference it without a check, so a table must not be called into before then. Only the
// address is kept: the record must outlive every use of the table, and because an entry is looked
// up at call time, changing it takes effect without making the table again.
const MovieViewFunctions* g_movieView = nullptr;
const UiHeapFunctions* g_uiHeap = nullptr;
const VrSystemFunctions* g_vrSystem = nullptr;
const VrOverlayFunctions* g_vrOverlay = nullptr;
const HookManagerFunctions* g_hookManager = nullptr;
const ClassRegistryFunctions* g_classRegistry = nullptr;
const HandlePolicyFunctions* g_handlePolicy = nullptr;
const ObjectRegistryFunctions* g_objectRegistry = nullptr;
const FormFunctions* g_form = nullptr;
// The co-save functions receive no object pointer, so this global is how they find the
// simulation's record.
const CoSaveFunctions* g_coSave = nullptr;

using VaList = char*;  // MSVC's va_list on x64

// 48 bytes. MSVC's x64 convention returns a struct of this size through memory the caller
// provides, so a member returning one takes a hidden address after `this`. That changes how a raw
// call to the slot must be made, not the slot's number.
struct Matrix34 {
    float m[3][4];
};
struct Matrix44 {
    float m[4][4];
};
// An 8-byte pointer and a 4-byte count, padded to 16 bytes: more than the 8 a result register
// holds, so it too is returned through the caller's memory.
struct HiddenAreaMesh {
    const void* vertices;
    std::uint32_t triangles;
};
// Exactly 8 bytes, so MSVC passes it by value as one integer-sized argument holding both floats,
// not as two float arguments.
struct Vector2 {
    float v[2];
};
// 16 bytes: passed by value, it travels as the address of a copy, unlike a single Vector2.
struct Rect2 {
    Vector2 topLeft;
    Vector2 bottomRight;
};
// Declared and never completed here: ConvertHandleToString takes only a pointer to it, and a
// pointer's size does not depend on the type.
class BSFixedString;

// --- the UI runtime ---------------------------------------------------------------------------------

// A loaded movie: a reference-counted object whose destructor is its first virtual.
class GFxMovieView {
public:
    // Takes slot 0, and only one slot, in the MSVC ABI. The slot holds a deleting destructor with
    // a flags argument: it runs this empty body, then calls the class's operator delete if the low
    // bit is set. With flags 1 the call is therefore reported; with flags 0 nothing is.
    virtual ~GFxMovieView() {}
    // The comma runs the report first and then yields the value the signature demands. That value
    // is no answer, only something to return once the report is made.
    virtual void* GetMovieDef() const { return No("GetMovieDef"), nullptr; }
    virtual std::uint32_t GetCurrentFrame() const { return No("GetCurrentFrame"), 0; }
    virtual bool HasLooped() const { return No("HasLooped"), false; }
    virtual void GotoFrame(std::uint32_t) { No("GotoFrame"); }
    virtual bool GotoLabeledFrame(const char*, std::int32_t) { return No("GotoLabeledFrame"), false; }
    virtual void SetPlayState(std::int32_t) { No("SetPlayState"); }
    virtual std::int32_t GetPlayState() const { return No("GetPlayState"), 0; }
    virtual void SetVisible(bool) { No("SetVisible"); }
    virtual bool GetVisible() const { return No("GetVisible"), false; }
    virtual bool IsAvailable(const char*) const { return No("IsAvailable"), false; }
    // Slot 11: the destructor is 0 and the ten members before this one are 1 to 10. The wide form
    // below has a name of its own, so it stays at 12; were both called CreateString, MSVC would
    // group and reverse them, and the wide one would land here.
    virtual void CreateString(GFxValue* value, const char* text) { g_movieView->createString(Self(), value, text); }
    virtual void CreateStringW(GFxValue*, const wchar_t*) { No("CreateStringW"); }
    // Slot 13. The class name, the arguments and their count go on as they came, null and zero
    // included; what they mean is left to the simulation.
    virtual void CreateObject(GFxValue* value, const char* className, const GFxValue* args, std::uint32_t count) {
        g_movieView->createObject(Self(), value, className, args, count);
    }
    virtual void CreateArray(GFxValue* value) { g_movieView->createArray(Self(), value); }
    // Only hands the handler pointer on; no reference is taken or dropped at this level, so any
    // counting must happen in the simulation's function.
    virtual void CreateFunction(GFxValue* value, GFxFunctionHandler* handler, void* userData) {
        g_movieView->createFunction(Self(), value, handler, userData);
    }
    virtual bool SetVariable(const char* path, const GFxValue* value, std::uint32_t setType) {
        return g_movieView->setVariable(Self(), path, value, setType);
    }
    virtual bool GetVariable(GFxValue*, const char*) const { return No("GetVariable"), false; }
    // This and the next three members are slots 18 to 21. Nothing forwards from them, but they
    // hold the invokes in place: with one removed, the argument-array form would move from 23 to
    // 22.
    virtual bool SetVariableArray(std::uint32_t, const char*, std::uint32_t, const void*, std::uint32_t,
                                  std::uint32_t) {
        return No("SetVariableArray"), false;
    }
    virtual bool SetVariableArraySize(const char*, std::uint32_t, std::uint32_t) {
        return No("SetVariableArraySize"), false;
    }
    virtual std::uint32_t GetVariableArraySize(const char*) { return No("GetVariableArraySize"), 0; }
    virtual bool GetVariableArray(std::uint32_t, const char*, std::uint32_t, void*, std::uint32_t) {
        return No("GetVariableArray"), false;
    }
    // The two invoke overloads in the host's order: the argument-array form first.
    virtual bool Invoke(const char* path, GFxValue* result, const GFxValue* args, std::uint32_t count) {
        return g_movieView->invoke(Self(), path, result, args, count);
    }
    // The trailing arguments are never read: without a va_start the body does not touch them, so
    // the call may carry any number.
    virtual bool Invoke(const char*, GFxValue*, const char*, ...) { return No("Invoke with a format string"), false; }
    // A different name, so it stays out of the overload group and keeps its declared place, slot
    // 24.
    virtual bool InvokeArgs(const char*, GFxValue*, const char*, VaList) { return No("InvokeArgs"), false; }

    // Lies at offset 8, right after the table pointer. Its 4 bytes, padded to the pointer's
    // alignment, make the 0x10 that is asserted for the class below.
    std::int32_t refCount = 1;

    // Only a deleting destructor call frees; the simulation owns its movies.
    static void operator delete(void* object) { g_movieView->unexpected(object, "the deleting destructor"); }

private:
    ::GFxMovieView* Self() { return reinterpret_cast<::GFxMovieView*>(this); }
    // Const so that the const queries can report too. The object goes along as a bare address, and
    // the name is a string literal, which stays valid after the call. HostTablesTest looks for
    // these names as substrings of the reported fault, so changing a string here means changing
    // the expectation there.
    void No(const char* operation) const { g_movieView->unexpected(this, operation); }
};

// The UI runtime's global heap. Known: the allocation (10) and the free (12); fillers: 0 to 9, 11,
// and 13 for the rest of the table.
class GMemoryHeap {
public:
    // The fillers take and return nothing. On Windows x64 the caller cleans up the arguments, so a
    // filler can be entered with any argument list and still return properly. The names count in
    // decimal here, while the class registry and the form count in hexadecimal.
    virtual void Entry00() { No("entry 0"); }
    virtual void Entry01() { No("entry 1"); }
    virtual void Entry02() { No("entry 2"); }
    virtual void Entry03() { No("entry 3"); }
    virtual void Entry04() { No("entry 4"); }
    virtual void Entry05() { No("entry 5"); }
    virtual void Entry06() { No("entry 6"); }
    virtual void Entry07() { No("entry 7"); }
    virtual void Entry08() { No("entry 8"); }
    virtual void Entry09() { No("entry 9"); }
    // Slot 10, after the ten fillers 0 to 9. Size and alignment are passed on untouched, and the
    // simulation's result comes back as it is, so a failed allocation looks to the caller just as
    // the simulation reports it.
    virtual void* Alloc(std::size_t size, std::size_t align) {
        return g_uiHeap->alloc(reinterpret_cast<::GMemoryHeap*>(this), size, align);
    }
    // Separates the allocation from the free. Without it Free would be slot 11, and a caller of
    // slot 12 would reach the last filler.
    virtual void Entry11() { No("entry 11"); }
    virtual void Free(void* memory) { g_uiHeap->free(reinterpret_cast<::GMemoryHeap*>(this), memory); }
    virtual void Entry13() { No("entry 13"); }

private:
    void No(const char* operation) const { g_uiHeap->unexpected(this, operation); }
};

// --- OpenVR: pure interfaces without a destructor or overloads ---------------------------------------

class IVRSystem {
public:
    // Slot 0: with no virtual destructor declared, the first member opens the table. Adding a
    // destructor above it would move every later slot up by one.
    virtual void GetRecommendedRenderTargetSize(std::uint32_t*, std::uint32_t*) { No("GetRecommendedRenderTargetSize"); }
    // The zeroed 64-byte result is written to the hidden return address even though the call is
    // only reported, so whoever calls this slot raw must pass real memory there. The members
    // returning a Matrix34 do the same with 48 bytes.
    virtual Matrix44 GetProjectionMatrix(std::int32_t, float, float) { return No("GetProjectionMatrix"), Matrix44{}; }
    virtual void GetProjectionRaw(std::int32_t, float*, float*, float*, float*) { No("GetProjectionRaw"); }
    virtual bool ComputeDistortion(std::int32_t, float, float, void*) { return No("ComputeDistortion"), false; }
    virtual Matrix34 GetEyeToHeadTransform(std::int32_t) { return No("GetEyeToHeadTransform"), Matrix34{}; }
    virtual bool GetTimeSinceLastVsync(float*, std::uint64_t*) { return No("GetTimeSinceLastVsync"), false; }
    virtual std::int32_t GetD3D9AdapterIndex() { return No("GetD3D9AdapterIndex"), 0; }
    virtual void GetDXGIOutputInfo(std::int32_t*) { No("GetDXGIOutputInfo"); }
    virtual void GetOutputDevice(std::uint64_t*, std::int32_t, void*) { No("GetOutputDevice"); }
    virtual bool IsDisplayOnDesktop() { return No("IsDisplayOnDesktop"), false; }
    virtual bool SetDisplayVisibility(bool) { return No("SetDisplayVisibility"), false; }
    virtual void GetDeviceToAbsoluteTrackingPose(std::int32_t, float, void*, std::uint32_t) {
        No("GetDeviceToAbsoluteTrackingPose");
    }
    virtual void ResetSeatedZeroPose() { No("ResetSeatedZeroPose"); }
    virtual Matrix34 GetSeatedZeroPoseToStandingAbsoluteTrackingPose() {
        return No("GetSeatedZeroPoseToStandingAbsoluteTrackingPose"), Matrix34{};
    }
    virtual Matrix34 GetRawZeroPoseToStandingAbsoluteTrackingPose() {
        return No("GetRawZeroPoseToStandingAbsoluteTrackingPose"), Matrix34{};
    }
    virtual std::uint32_t GetSortedTrackedDeviceIndicesOfClass(std::int32_t, std::uint32_t*, std::uint32_t,
                                                               std::uint32_t) {
        return No("GetSortedTrackedDeviceIndicesOfClass"), 0;
    }
    virtual std::int32_t GetTrackedDeviceActivityLevel(std::uint32_t) {
        return No("GetTrackedDeviceActivityLevel"), 0;
    }
    // Slot 17, the last one before the role lookup. The test probes it to catch a lookup number
    // that is one too low.
    virtual void ApplyTransform(void*, const void*, const Matrix34*) { No("ApplyTransform"); }
    // Slot 18. The role stays a plain 32-bit integer and is not checked here, so an unknown role
    // reaches the simulation as it is.
    virtual std::uint32_t GetTrackedDeviceIndexForControllerRole(std::int32_t role) {
        return g_vrSystem->deviceIndexForControllerRole(Self(), role);
    }
    virtual std::int32_t GetControllerRoleForTrackedDeviceIndex(std::uint32_t) {
        return No("GetControllerRoleForTrackedDeviceIndex"), 0;
    }
    virtual std::int32_t GetTrackedDeviceClass(std::uint32_t) { return No("GetTrackedDeviceClass"), 0; }
    virtual bool IsTrackedDeviceConnected(std::uint32_t) { return No("IsTrackedDeviceConnected"), false; }
    virtual bool GetBoolTrackedDeviceProperty(std::uint32_t, std::int32_t, std::int32_t*) {
        return No("GetBoolTrackedDeviceProperty"), false;
    }
    // A float result comes back in a floating-point register, unlike the integer getters around
    // it, so the declared return type matters here even for a member that only reports.
    virtual float GetFloatTrackedDeviceProperty(std::uint32_t, std::int32_t, std::int32_t*) {
        return No("GetFloatTrackedDeviceProperty"), 0;
    }
    virtual std::int32_t GetInt32TrackedDeviceProperty(std::uint32_t, std::int32_t, std::int32_t*) {
        return No("GetInt32TrackedDeviceProperty"), 0;
    }
    virtual std::uint64_t GetUint64TrackedDeviceProperty(std::uint32_t, std::int32_t, std::int32_t*) {
        return No("GetUint64TrackedDeviceProperty"), 0;
    }
    virtual Matrix34 GetMatrix34TrackedDeviceProperty(std::uint32_t, std::int32_t, std::int32_t*) {
        return No("GetMatrix34TrackedDeviceProperty"), Matrix34{};
    }
    virtual std::uint32_t GetArrayTrackedDeviceProperty(std::uint32_t, std::int32_t, std::uint32_t, void*,
                                                        std::uint32_t, std::int32_t*) {
        return No("GetArrayTrackedDeviceProperty"), 0;
    }
    // Slot 28. Buffer, size and error pointer are forwarded without a look, so a null buffer or a
    // zero size, as in a query for the needed length, is the simulation's to handle.
    virtual std::uint32_t GetStringTrackedDeviceProperty(std::uint32_t device, std::int32_t property, char* buffer,
                                                         std::uint32_t size, std::int32_t* error) {
        return g_vrSystem->stringTrackedDeviceProperty(Self(), device, property, buffer, size, error);
    }
    virtual const char* GetPropErrorNameFromEnum(std::int32_t) { return No("GetPropErrorNameFromEnum"), nullptr; }
    virtual bool PollNextEvent(void*, std::uint32_t) { return No("PollNextEvent"), false; }
    virtual bool PollNextEventWithPose(std::int32_t, void*, std::uint32_t, void*) {
        return No("PollNextEventWithPose"), false;
    }
    virtual const char* GetEventTypeNameFromEnum(std::int32_t) { return No("GetEventTypeNameFromEnum"), nullptr; }
    // Value-initialised, so the mesh has a null vertex pointer and a count of 0 when the call
    // returns.
    virtual HiddenAreaMesh GetHiddenAreaMesh(std::int32_t, std::int32_t) {
        return No("GetHiddenAreaMesh"), HiddenAreaMesh{};
    }
    // Slot 34. The rest of the interface is declared although the tests probe nothing beyond slot
    // 29, so a call to a later slot still reports a name rather than running off the table.
    virtual bool GetControllerState(std::uint32_t, void*, std::uint32_t) { return No("GetControllerState"), false; }
    virtual bool GetControllerStateWithPose(std::int32_t, std::uint32_t, void*, std::uint32_t, void*) {
        return No("GetControllerStateWithPose"), false;
    }
    virtual void TriggerHapticPulse(std::uint32_t, std::uint32_t, unsigned short) { No("TriggerHapticPulse"); }
    virtual const char* GetButtonIdNameFromEnum(std::int32_t) { return No("GetButtonIdNameFromEnum"), nullptr; }
    virtual const char* GetControllerAxisTypeNameFromEnum(std::int32_t) {
        return No("GetControllerAxisTypeNameFromEnum"), nullptr;
    }
    virtual bool IsInputAvailable() { return No("IsInputAvailable"), false; }
    virtual bool IsSteamVRDrawingControllers() { return No("IsSteamVRDrawingControllers"), false; }
    virtual bool ShouldApplicationPause() { return No("ShouldApplicationPause"), false; }
    virtual bool ShouldApplicationReduceRenderingWork() { return No("ShouldApplicationReduceRenderingWork"), false; }
    virtual std::uint32_t DriverDebugRequest(std::uint32_t, const char*, char*, std::uint32_t) {
        return No("DriverDebugRequest"), 0;
    }
    virtual std::int32_t PerformFirmwareUpdate(std::uint32_t) { return No("PerformFirmwareUpdate"), 0; }
    virtual void AcknowledgeQuit_Exiting() { No("AcknowledgeQuit_Exiting"); }
    // Slot 46, the last of 47. The table ends here, and no filler follows because the interface is
    // declared whole.
    virtual void AcknowledgeQuit_UserPrompt() { No("AcknowledgeQuit_UserPrompt"); }

private:
    ::IVRSystem* Self() { return reinterpret_cast<::IVRSystem*>(this); }
    void No(const char* operation) const { g_vrSystem->unexpected(this, operation); }
};

using Handle = std::uint64_t;

// 82 slots, 0 to 81, in declaration order. No two members share a name, so nothing is regrouped
// and a slot number can be found by counting lines. Unlike in the other classes, the reporting
// helper returns an int, which lets most members simply return its result.
class IVROverlay {
public:
    virtual std::int32_t FindOverlay(const char*, Handle*) { return No("FindOverlay"); }
    // Slot 1. The simulation writes the new handle through the pointer and chooses the error code;
    // neither is touched on the way.
    virtual std::int32_t CreateOverlay(const char* key, const char* name, Handle* handle) {
        return g_vrOverlay->createOverlay(Self(), key, name, handle);
    }
    virtual std::int32_t DestroyOverlay(Handle handle) { return g_vrOverlay->destroyOverlay(Self(), handle); }
    virtual std::int32_t SetHighQualityOverlay(Handle) { return No("SetHighQualityOverlay"); }
    virtual Handle GetHighQualityOverlay() { return No("GetHighQualityOverlay"); }
    virtual std::uint32_t GetOverlayKey(Handle, char*, std::uint32_t, std::int32_t*) { return No("GetOverlayKey"); }
    virtual std::uint32_t GetOverlayName(Handle, char*, std::uint32_t, std::int32_t*) { return No("GetOverlayName"); }
    virtual std::int32_t SetOverlayName(Handle, const char*) { return No("SetOverlayName"); }
    virtual std::int32_t GetOverlayImageData(Handle, void*, std::uint32_t, std::uint32_t*, std::uint32_t*) {
        return No("GetOverlayImageData");
    }
    // Needs its own nullptr: the helper's 0 is an int value, not a null pointer constant, and does
    // not convert to a pointer.
    virtual const char* GetOverlayErrorNameFromEnum(std::int32_t) {
        return No("GetOverlayErrorNameFromEnum"), nullptr;
    }
    virtual std::int32_t SetOverlayRenderingPid(Handle, std::uint32_t) { return No("SetOverlayRenderingPid"); }
    virtual std::uint32_t GetOverlayRenderingPid(Handle) { return No("GetOverlayRenderingPid"); }
    virtual std::int32_t SetOverlayFlag(Handle, std::int32_t, bool) { return No("SetOverlayFlag"); }
    virtual std::int32_t GetOverlayFlag(Handle, std::int32_t, bool*) { return No("GetOverlayFlag"); }
    virtual std::int32_t SetOverlayColor(Handle, float, float, float) { return No("SetOverlayColor"); }
    virtual std::int32_t GetOverlayColor(Handle, float*, float*, float*) { return No("GetOverlayColor"); }
    virtual std::int32_t SetOverlayAlpha(Handle, float) { return No("SetOverlayAlpha"); }
    virtual std::int32_t GetOverlayAlpha(Handle, float*) { return No("GetOverlayAlpha"); }
    virtual std::int32_t SetOverlayTexelAspect(Handle, float) { return No("SetOverlayTexelAspect"); }
    virtual std::int32_t GetOverlayTexelAspect(Handle, float*) { return No("GetOverlayTexelAspect"); }
    virtual std::int32_t SetOverlaySortOrder(Handle, std::uint32_t) { return No("SetOverlaySortOrder"); }
    virtual std::int32_t GetOverlaySortOrder(Handle, std::uint32_t*) { return No("GetOverlaySortOrder"); }
    virtual std::int32_t SetOverlayWidthInMeters(Handle, float) { return No("SetOverlayWidthInMeters"); }
    virtual std::int32_t GetOverlayWidthInMeters(Handle, float*) { return No("GetOverlayWidthInMeters"); }
    virtual std::int32_t SetOverlayAutoCurveDistanceRangeInMeters(Handle, float, float) {
        return No("SetOverlayAutoCurveDistanceRangeInMeters");
    }
    virtual std::int32_t GetOverlayAutoCurveDistanceRangeInMeters(Handle, float*, float*) {
        return No("GetOverlayAutoCurveDistanceRangeInMeters");
    }
    virtual std::int32_t SetOverlayTextureColorSpace(Handle, std::int32_t) { return No("SetOverlayTextureColorSpace"); }
    virtual std::int32_t GetOverlayTextureColorSpace(Handle, std::int32_t*) {
        return No("GetOverlayTextureColorSpace");
    }
    virtual std::int32_t SetOverlayTextureBounds(Handle, const void*) { return No("SetOverlayTextureBounds"); }
    virtual std::int32_t GetOverlayTextureBounds(Handle, void*) { return No("GetOverlayTextureBounds"); }
    // Here the getter comes before the setter, against the order of the pairs above. The declared
    // order sets the slots (30 and 31), so the pair must not be tidied into the usual order.
    virtual std::uint32_t GetOverlayRenderModel(Handle, char*, std::uint32_t, void*, std::int32_t*) {
        return No("GetOverlayRenderModel");
    }
    virtual std::int32_t SetOverlayRenderModel(Handle, const char*, const void*) { return No("SetOverlayRenderModel"); }
    virtual std::int32_t GetOverlayTransformType(Handle, std::int32_t*) { return No("GetOverlayTransformType"); }
    virtual std::int32_t SetOverlayTransformAbsolute(Handle, std::int32_t, const Matrix34*) {
        return No("SetOverlayTransformAbsolute");
    }
    virtual std::int32_t GetOverlayTransformAbsolute(Handle, std::int32_t*, Matrix34*) {
        return No("GetOverlayTransformAbsolute");
    }
    virtual std::int32_t SetOverlayTransformTrackedDeviceRelative(Handle, std::uint32_t, const Matrix34*) {
        return No("SetOverlayTransformTrackedDeviceRelative");
    }
    virtual std::int32_t GetOverlayTransformTrackedDeviceRelative(Handle, std::uint32_t*, Matrix34*) {
        return No("GetOverlayTransformTrackedDeviceRelative");
    }
    virtual std::int32_t SetOverlayTransformTrackedDeviceComponent(Handle, std::uint32_t, const char*) {
        return No("SetOverlayTransformTrackedDeviceComponent");
    }
    virtual std::int32_t GetOverlayTransformTrackedDeviceComponent(Handle, std::uint32_t*, char*, std::uint32_t) {
        return No("GetOverlayTransformTrackedDeviceComponent");
    }
    // Getter first again: slot 39 reads the relative transform and 40 sets it. Sorting them like
    // the pairs above would exchange the two slots without any compile error.
    virtual std::int32_t GetOverlayTransformOverlayRelative(Handle, Handle*, Matrix34*) {
        return No("GetOverlayTransformOverlayRelative");
    }
    virtual std::int32_t SetOverlayTransformOverlayRelative(Handle, Handle, const Matrix34*) {
        return No("SetOverlayTransformOverlayRelative");
    }
    virtual std::int32_t ShowOverlay(Handle) { return No("ShowOverlay"); }
    virtual std::int32_t HideOverlay(Handle) { return No("HideOverlay"); }
    virtual bool IsOverlayVisible(Handle) { return No("IsOverlayVisible"); }
    // Slot 44, just before the event poll. Its Vector2 is passed by value.
    virtual std::int32_t GetTransformForOverlayCoordinates(Handle, std::int32_t, Vector2, Matrix34*) {
        return No("GetTransformForOverlayCoordinates");
    }
    // Slot 45. The caller's event size goes along with the pointer, so the simulation can tell how
    // much it may write; the returned bool is the simulation's own.
    virtual bool PollNextOverlayEvent(Handle handle, VREvent_t* event, std::uint32_t size) {
        return g_vrOverlay->pollNextOverlayEvent(Self(), handle, event, size);
    }
    // Slot 46. This pair and the mouse-scale pair after it also have the getter first.
    virtual std::int32_t GetOverlayInputMethod(Handle, std::int32_t*) { return No("GetOverlayInputMethod"); }
    virtual std::int32_t SetOverlayInputMethod(Handle, std::int32_t) { return No("SetOverlayInputMethod"); }
    virtual std::int32_t GetOverlayMouseScale(Handle, Vector2*) { return No("GetOverlayMouseScale"); }
    virtual std::int32_t SetOverlayMouseScale(Handle, const Vector2*) { return No("SetOverlayMouseScale"); }
    virtual bool ComputeOverlayIntersection(Handle, const void*, void*) { return No("ComputeOverlayIntersection"); }
    virtual bool IsHoverTargetOverlay(Handle) { return No("IsHoverTargetOverlay"); }
    virtual Handle GetGamepadFocusOverlay() { return No("GetGamepadFocusOverlay"); }
    virtual std::int32_t SetGamepadFocusOverlay(Handle) { return No("SetGamepadFocusOverlay"); }
    virtual std::int32_t SetOverlayNeighbor(std::int32_t, Handle, Handle) { return No("SetOverlayNeighbor"); }
    virtual std::int32_t MoveGamepadFocusToNeighbor(std::int32_t, Handle) { return No("MoveGamepadFocusToNeighbor"); }
    virtual std::int32_t SetOverlayDualAnalogTransform(Handle, std::int32_t, const Vector2*, float) {
        return No("SetOverlayDualAnalogTransform");
    }
    virtual std::int32_t GetOverlayDualAnalogTransform(Handle, std::int32_t, Vector2*, float*) {
        return No("GetOverlayDualAnalogTransform");
    }
    virtual std::int32_t SetOverlayTexture(Handle, const void*) { return No("SetOverlayTexture"); }
    virtual std::int32_t ClearOverlayTexture(Handle) { return No("ClearOverlayTexture"); }
    virtual std::int32_t SetOverlayRaw(Handle, void*, std::uint32_t, std::uint32_t, std::uint32_t) {
        return No("SetOverlayRaw");
    }
    virtual std::int32_t SetOverlayFromFile(Handle, const char*) { return No("SetOverlayFromFile"); }
    virtual std::int32_t GetOverlayTexture(Handle, void**, void*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                           std::int32_t*, std::int32_t*, void*) {
        return No("GetOverlayTexture");
    }
    virtual std::int32_t ReleaseNativeOverlayHandle(Handle, void*) { return No("ReleaseNativeOverlayHandle"); }
    virtual std::int32_t GetOverlayTextureSize(Handle, std::uint32_t*, std::uint32_t*) {
        return No("GetOverlayTextureSize");
    }
    virtual std::int32_t CreateDashboardOverlay(const char*, const char*, Handle*, Handle*) {
        return No("CreateDashboardOverlay");
    }
    virtual bool IsDashboardVisible() { return No("IsDashboardVisible"); }
    virtual bool IsActiveDashboardOverlay(Handle) { return No("IsActiveDashboardOverlay"); }
    virtual std::int32_t SetDashboardOverlaySceneProcess(Handle, std::uint32_t) {
        return No("SetDashboardOverlaySceneProcess");
    }
    virtual std::int32_t GetDashboardOverlaySceneProcess(Handle, std::uint32_t*) {
        return No("GetDashboardOverlaySceneProcess");
    }
    virtual void ShowDashboard(const char*) { No("ShowDashboard"); }
    virtual std::uint32_t GetPrimaryDashboardDevice() { return No("GetPrimaryDashboardDevice"); }
    // Slot 72, one before the variant the plugin uses. The names differ, so the two are no
    // overload group and MSVC leaves them in this order.
    virtual std::int32_t ShowKeyboard(std::uint32_t, std::uint32_t, const char*, std::uint32_t, const char*, bool,
                                      std::uint64_t) {
        return No("ShowKeyboard");
    }
    // Slot 73. With `this` and eight arguments, only `this`, the handle and the two modes travel
    // in registers; the other five lie on the stack. The parameters' order therefore matters as
    // much as the slot: one left out would shift all that follow.
    virtual std::int32_t ShowKeyboardForOverlay(Handle handle, std::uint32_t inputMode, std::uint32_t lineMode,
                                                const char* description, std::uint32_t maxChars,
                                                const char* existingText, bool minimal, std::uint64_t userValue) {
        return g_vrOverlay->showKeyboardForOverlay(Self(), handle, inputMode, lineMode, description, maxChars,
                                                   existingText, minimal, userValue);
    }
    // Slot 74. The returned number is whatever the simulation reports, not compared with the
    // buffer size here.
    virtual std::uint32_t GetKeyboardText(char* buffer, std::uint32_t size) {
        return g_vrOverlay->keyboardText(Self(), buffer, size);
    }
    virtual void HideKeyboard() { g_vrOverlay->hideKeyboard(Self()); }
    virtual void SetKeyboardTransformAbsolute(std::int32_t, const Matrix34*) { No("SetKeyboardTransformAbsolute"); }
    // The rectangle arrives as the address of the caller's copy, being larger than 8 bytes.
    virtual void SetKeyboardPositionForOverlay(Handle, Rect2) { No("SetKeyboardPositionForOverlay"); }
    virtual std::int32_t SetOverlayIntersectionMask(Handle, void*, std::uint32_t, std::uint32_t) {
        return No("SetOverlayIntersectionMask");
    }
    virtual std::int32_t GetOverlayFlags(Handle, std::uint32_t*) { return No("GetOverlayFlags"); }
    virtual std::int32_t ShowMessageOverlay(const char*, const char*, const char*, const char*, const char*,
                                            const char*) {
        return No("ShowMessageOverlay");
    }
    virtual void CloseMessageOverlay() { No("CloseMessageOverlay"); }

private:
    ::IVROverlay* Self() { return reinterpret_cast<::IVROverlay*>(this); }
    // Reports the call; 0 converts to every result type here (a null handle, "no error" aside).
    int No(const char* operation) const { return g_vrOverlay->unexpected(this, operation), 0; }
};

// --- the hook manager: plain virtuals, no destructor; its whole current table ----------------------

// The compositor's wait-for-poses parameters; nothing here calls one.
using PosesCallback = void*;

// Six slots, 0 to 5. With neither a destructor nor a shared name, declaration order is slot order.
// Both registrations come before both removals, so a registration and its removal lie two slots
// apart.
class VRHookManager {
public:
    virtual bool IsInitialized() { return No("IsInitialized"), false; }
    // Slot 1. The simulation's function sets a callback rather than adding one, and the pointer is
    // passed on as given.
    virtual void RegisterControllerStateCallback(sim::tables::ControllerStateFn callback) {
        g_hookManager->setControllerStateCallback(reinterpret_cast<::VRHookManager*>(this), callback);
    }
    virtual void RegisterPosesCallback(PosesCallback) { No("RegisterPosesCallback"); }
    // Slot 3. Reports only: the callback set through slot 1 is not withdrawn by calling this.
    virtual void UnregisterControllerStateCallback(sim::tables::ControllerStateFn) {
        No("UnregisterControllerStateCallback");
    }
    virtual void UnregisterPosesCallback(PosesCallback) { No("UnregisterPosesCallback"); }
    // Slot 5, the last. The result has the global IVRSystem type, not this namespace's class of
    // the same name, so the simulation's pointer goes out without a cast.
    virtual ::IVRSystem* GetVRSystem() {
        return g_hookManager->queryVrSystem(reinterpret_cast<::VRHookManager*>(this));
    }

private:
    void No(const char* operation) const { g_hookManager->unexpected(this, operation); }
};

// --- the script VM ---------------------------------------------------------------------------------

// The class registry (the virtual machine) as far as the VR build's bind policy. Known: Trace (0x02),
// 0x0A, 0x16 and 0x18 to 0x1B, which the flat build has at the same slots; the VR build's own two
// (0x1C, 0x1D), which move the rest by two; FindBoundObject (0x1E), GetHandlePolicy (0x2F) and
// GetObjectBindPolicy (0x31). Fillers: every other slot, and 0x32 for the rest of the table.
class VMClassRegistry {
public:
    // Each filler's hexadecimal name is its slot, which makes the table easy to check: a member
    // put in or left out shows up as a later name that no longer fits its position.
    virtual void Entry00() { No("entry 0x00"); }
    virtual void Entry01() { No("entry 0x01"); }
    virtual void Trace(const char*, std::uint32_t, std::uint32_t) { No("Trace"); }
    virtual void Entry03() { No("entry 0x03"); }
    virtual void Entry04() { No("entry 0x04"); }
    virtual void Entry05() { No("entry 0x05"); }
    virtual void Entry06() { No("entry 0x06"); }
    virtual void Entry07() { No("entry 0x07"); }
    virtual void Entry08() { No("entry 0x08"); }
    virtual void Entry09() { No("entry 0x09"); }
    // Slot 0x0A, between the fillers 0x09 and 0x0B that the test probes on either side. The class
    // is delivered through `out`, and the bool is the simulation's verdict.
    virtual bool GetFormTypeClass(std::uint32_t formType, VMClassInfo** out) {
        return g_classRegistry->formTypeClass(Self(), formType, out);
    }
    virtual void Entry0B() { No("entry 0x0B"); }
    virtual void Entry0C() { No("entry 0x0C"); }
    virtual void Entry0D() { No("entry 0x0D"); }
    virtual void Entry0E() { No("entry 0x0E"); }
    virtual void Entry0F() { No("entry 0x0F"); }
    virtual void Entry10() { No("entry 0x10"); }
    virtual void Entry11() { No("entry 0x11"); }
    virtual void Entry12() { No("entry 0x12"); }
    virtual void Entry13() { No("entry 0x13"); }
    virtual void Entry14() { No("entry 0x14"); }
    virtual void Entry15() { No("entry 0x15"); }
    virtual bool CreateArray(const void*, std::uint32_t, void*) { return No("CreateArray"), false; }
    virtual void Entry17() { No("entry 0x17"); }
    // Slot 0x18. The function object is handed on by pointer, and nothing here copies it or takes
    // it over.
    virtual bool RegisterFunction(NativeFunction* function) { return g_classRegistry->registerFunction(Self(), function); }
    // Slot 0x19. The separate name keeps it ahead of the plain form: if both were called
    // SetFunctionFlags, MSVC would reverse them, and a caller of 0x1A would reach this
    // four-parameter version.
    virtual void SetFunctionFlagsEx(const char*, const char*, const char*, std::uint32_t) { No("SetFunctionFlagsEx"); }
    virtual void SetFunctionFlags(const char* className, const char* name, std::uint32_t flags) {
        g_classRegistry->setFunctionFlags(Self(), className, name, flags);
    }
    virtual void VisitScripts(std::uint64_t, void*) { No("VisitScripts"); }
    // These two members carry the shift. Without them FindBoundObject would lie at 0x1C instead of
    // 0x1E, and GetHandlePolicy at 0x2D instead of 0x2F, while the members up to 0x1B would not
    // move.
    virtual void Entry1C() { No("entry 0x1C, the first of the VR build's own"); }
    virtual void Entry1D() { No("entry 0x1D, the second of the VR build's own"); }
    // Can be declared without parameters because neither the slot's number nor the report depends
    // on them.
    virtual void FindBoundObject() { No("FindBoundObject"); }  // its parameters are not needed here
    virtual void Entry1F() { No("entry 0x1F"); }
    virtual void Entry20() { No("entry 0x20"); }
    virtual void Entry21() { No("entry 0x21"); }
    virtual void Entry22() { No("entry 0x22"); }
    virtual void Entry23() { No("entry 0x23"); }
    virtual void Entry24() { No("entry 0x24"); }
    virtual void Entry25() { No("entry 0x25"); }
    virtual void Entry26() { No("entry 0x26"); }
    virtual void Entry27() { No("entry 0x27"); }
    virtual void Entry28() { No("entry 0x28"); }
    virtual void Entry29() { No("entry 0x29"); }
    virtual void Entry2A() { No("entry 0x2A"); }
    virtual void Entry2B() { No("entry 0x2B"); }
    virtual void Entry2C() { No("entry 0x2C"); }
    virtual void Entry2D() { No("entry 0x2D"); }
    virtual void Entry2E() { No("entry 0x2E"); }
    // Slot 0x2F, after the sixteen fillers 0x1F to 0x2E. It returns null after the report: the
    // registry does not lead to the policy object through this member.
    virtual ::IObjectHandlePolicy* GetHandlePolicy() { return No("GetHandlePolicy"), nullptr; }
    virtual void Entry30() { No("entry 0x30"); }
    virtual void* GetObjectBindPolicy() { return No("GetObjectBindPolicy"), nullptr; }
    virtual void Entry32() { No("entry 0x32"); }

private:
    ::VMClassRegistry* Self() { return reinterpret_cast<::VMClassRegistry*>(this); }
    void No(const char* operation) const { g_classRegistry->unexpected(this, operation); }
};

// The object handle policy: every entry known.
class IObjectHandlePolicy {
public:
    // Occupies slot 0, which puts the type check at 1. Calls to it are reported on the same terms
    // as the movie view's destructor, through the operator delete below.
    virtual ~IObjectHandlePolicy() {}
    // Slot 1. The type id comes before the handle, here and in GetObjectForHandle. One is 32 bits
    // and the other 64, so exchanging them would cut the handle short without a compile error.
    virtual bool HandleIsType(std::uint32_t typeId, std::uint64_t handle) {
        return g_handlePolicy->isType(Self(), typeId, handle);
    }
    virtual bool IsHandleObjectAvailable(std::uint64_t handle) { return g_handlePolicy->isAvailable(Self(), handle); }
    // The 0 only fills the result after the report, and must not be read as the value of an empty
    // handle.
    virtual std::uint64_t EmptyHandle() { return No("EmptyHandle"), 0; }
    virtual std::uint64_t GetHandleForObject(std::uint32_t, const void*) { return No("GetHandleForObject"), 0; }
    virtual bool HasParent(std::uint64_t) { return No("HasParent"), false; }
    virtual std::uint64_t GetParentHandle(std::uint64_t) { return No("GetParentHandle"), 0; }
    virtual std::uint64_t GetHandleScriptsMovedFrom(std::uint64_t) { return No("GetHandleScriptsMovedFrom"), 0; }
    // Slot 8, after the five members from EmptyHandle to GetHandleScriptsMovedFrom, none of which
    // forwards. A handle without an object is answered by the simulation's function, not here.
    virtual void* GetObjectForHandle(std::uint32_t typeId, std::uint64_t handle) {
        return g_handlePolicy->object(Self(), typeId, handle);
    }
    virtual void PersistHandle(std::uint64_t) { No("PersistHandle"); }
    virtual void ReleaseHandle(std::uint64_t) { No("ReleaseHandle"); }
    virtual void ConvertHandleToString(std::uint64_t, BSFixedString*) { No("ConvertHandleToString"); }

    // Being a class member, it is what the deleting destructor picks instead of the global
    // operator delete. It releases nothing, so the policy object survives even a deleting call.
    static void operator delete(void* object) { g_handlePolicy->unexpected(object, "the deleting destructor"); }

private:
    ::IObjectHandlePolicy* Self() { return reinterpret_cast<::IObjectHandlePolicy*>(this); }
    void No(const char* operation) const { g_handlePolicy->unexpected(this, operation); }
};

// --- the script extender's object registry: no destructor -------------------------------------------

class ObjectRegistry {
public:
    // Slot 0, as there is no destructor. The factory pointer is passed along without being copied,
    // so its lifetime stays a matter between the plugin and the simulation.
    virtual void RegisterFactory(const ISKSEObjectFactory* factory) {
        g_objectRegistry->registerFactory(reinterpret_cast<::ObjectRegistry*>(this), factory);
    }
    // Slot 1. Calls `unexpected` directly, being the one member here that reports, and returns
    // null as the result.
    virtual const ISKSEObjectFactory* GetFactoryByName(const char*) const {
        return g_objectRegistry->unexpected(this, "GetFactoryByName"), nullptr;
    }
};

// --- game forms -------------------------------------------------------------------------------------

// What every form component derives from: a destructor and three virtuals, slots 0 to 3.
class BaseFormComponent {
public:
    // Slot 0 for the form as well: TESForm's implicit destructor overrides it and finds the
    // operator delete declared below by inheritance, so deleting a form is reported, not carried
    // out.
    virtual ~BaseFormComponent() {}
    virtual void Init() { No("Init"); }
    virtual void ReleaseRefs() { No("ReleaseRefs"); }
    virtual void CopyFromBase(BaseFormComponent*) { No("CopyFromBase"); }

    // Only a deleting destructor call frees; the simulation owns its forms.
    static void operator delete(void* object) { g_form->unexpected(object, "the deleting destructor"); }

protected:
    // Protected rather than private, because the form's fillers report through it too.
    void No(const char* operation) const { g_form->unexpected(this, operation); }
};

// A form adds its own virtuals from slot 4. Known: the type query (0x15), declared 32-bit. Fillers:
// 0x04 to 0x14, and 0x16 for the rest of the table.
class TESForm : public BaseFormComponent {
public:
    // The base takes slots 0 to 3, so this is slot 4. A virtual added to the base would push the
    // type query and every filler out of the place its name gives.
    virtual void Entry04() { No("entry 0x04"); }
    virtual void Entry05() { No("entry 0x05"); }
    virtual void Entry06() { No("entry 0x06"); }
    virtual void Entry07() { No("entry 0x07"); }
    virtual void Entry08() { No("entry 0x08"); }
    virtual void Entry09() { No("entry 0x09"); }
    virtual void Entry0A() { No("entry 0x0A"); }
    virtual void Entry0B() { No("entry 0x0B"); }
    virtual void Entry0C() { No("entry 0x0C"); }
    virtual void Entry0D() { No("entry 0x0D"); }
    virtual void Entry0E() { No("entry 0x0E"); }
    virtual void Entry0F() { No("entry 0x0F"); }
    virtual void Entry10() { No("entry 0x10"); }
    virtual void Entry11() { No("entry 0x11"); }
    virtual void Entry12() { No("entry 0x12"); }
    virtual void Entry13() { No("entry 0x13"); }
    virtual void Entry14() { No("entry 0x14"); }
    // Slot 0x15 (21): four inherited slots and the seventeen fillers 0x04 to 0x14 come before it.
    // The answer comes from the simulation's function, not from the formType field below.
    virtual std::uint32_t GetFormType() { return g_form->formType(reinterpret_cast<::TESForm*>(this)); }
    virtual void Entry16() { No("entry 0x16"); }

    // The fields give the class the form's size. After the table pointer, sourceFiles lies at
    // 0x08, flags at 0x10, formID at 0x14, unk18 at 0x18 and formType at 0x1A.
    void* sourceFiles = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t formID = 0;
    std::uint16_t unk18 = 0;
    std::uint8_t formType = 0;
};

// --- the co-save interface: a version, then plain function pointers ----------------------------------

struct SKSESerializationInterface {
    using EventCallback = void (*)(SKSESerializationInterface* serialization);
    using FormDeleteCallback = void (*)(std::uint64_t handle);

    // Four bytes, followed by four of padding, because the function pointers need 8-byte
    // alignment. The first entry is therefore at 0x08, and entry n, counted from 0, at 0x08 + 8n.
    std::uint32_t version;
    void (*SetUniqueID)(std::uint32_t plugin, std::uint32_t uid);
    void (*SetRevertCallback)(std::uint32_t plugin, EventCallback callback);
    void (*SetSaveCallback)(std::uint32_t plugin, EventCallback callback);
    void (*SetLoadCallback)(std::uint32_t plugin, EventCallback callback);
    void (*SetFormDeleteCallback)(std::uint32_t plugin, FormDeleteCallback callback);
    bool (*WriteRecord)(std::uint32_t type, std::uint32_t version, const void* buffer, std::uint32_t length);
    bool (*OpenRecord)(std::uint32_t type, std::uint32_t version);
    bool (*WriteRecordData)(const void* buffer, std::uint32_t length);
    bool (*GetNextRecordInfo)(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);
    std::uint32_t (*ReadRecordData)(void* buffer, std::uint32_t length);
    bool (*ResolveHandle)(std::uint64_t handle, std::uint64_t* out);
    bool (*ResolveFormId)(std::uint32_t formId, std::uint32_t* out);
};
// As the host's sources place the entries.
static_assert(offsetof(SKSESerializationInterface, WriteRecordData) == 0x40);
// ReadRecordData is entry 9 counted from 0: 0x08 + 9 * 8 = 0x50. An entry added or dropped before
// it breaks the assertion at compile time; two earlier entries exchanged would not, since all have
// the same size.
static_assert(offsetof(SKSESerializationInterface, ReadRecordData) == 0x50);
static_assert(offsetof(SKSESerializationInterface, ResolveHandle) == 0x58);
// Twelve pointers after the 8 bytes of version and padding: 8 + 96 = 104, which is 0x68. This also
// catches an entry added at the very end.
static_assert(sizeof(SKSESerializationInterface) == 0x68);

// A const variable at namespace scope has internal linkage by default; this earlier extern
// declaration gives the definition below external linkage.
extern const SKSESerializationInterface g_coSaveRecord;

// The record's functions, each forwarding to the simulation's.
namespace cosave {

// The callback's parameter is this namespace's record type, while the simulation declares its own,
// so the function pointer types differ and need a cast. Only the type changes: a null callback
// stays null, and the address called later is the plugin's.
sim::tables::CoSaveEventFn Event(SKSESerializationInterface::EventCallback callback) {
    return reinterpret_cast<sim::tables::CoSaveEventFn>(callback);
}

// These are plain functions, so the first argument is the plugin's number and no `this` comes
// before it; a caller must not pass the record in.
void SetUniqueID(std::uint32_t plugin, std::uint32_t uid) { g_coSave->setUniqueId(plugin, uid); }
void SetRevertCallback(std::uint32_t plugin, SKSESerializationInterface::EventCallback callback) {
    g_coSave->setRevertCallback(plugin, Event(callback));
}
void SetSaveCallback(std::uint32_t plugin, SKSESerializationInterface::EventCallback callback) {
    g_coSave->setSaveCallback(plugin, Event(callback));
}
void SetLoadCallback(std::uint32_t plugin, SKSESerializationInterface::EventCallback callback) {
    g_coSave->setLoadCallback(plugin, Event(callback));
}
// Needs no cast through Event: the callback takes only a 64-bit handle, so its type names nothing
// that differs between the two sides.
void SetFormDeleteCallback(std::uint32_t plugin, SKSESerializationInterface::FormDeleteCallback callback) {
    g_coSave->setFormDeleteCallback(plugin, callback);
}
bool WriteRecord(std::uint32_t type, std::uint32_t version, const void* buffer, std::uint32_t length) {
    return g_coSave->writeRecord(type, version, buffer, length);
}
bool OpenRecord(std::uint32_t type, std::uint32_t version) { return g_coSave->openRecord(type, version); }
bool WriteRecordData(const void* buffer, std::uint32_t length) { return g_coSave->writeRecordData(buffer, length); }
// The three results are written by the simulation straight through the caller's pointers, and
// false is passed back as it comes.
bool GetNextRecordInfo(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length) {
    return g_coSave->getNextRecordInfo(type, version, length);
}
// Returns the simulation's count unchanged, so a short read shows in a result smaller than
// `length`.
std::uint32_t ReadRecordData(void* buffer, std::uint32_t length) { return g_coSave->readRecordData(buffer, length); }
bool ResolveHandle(std::uint64_t handle, std::uint64_t* out) { return g_coSave->resolveHandle(handle, out); }
bool ResolveFormId(std::uint32_t formId, std::uint32_t* out) { return g_coSave->resolveFormId(formId, out); }

}  // namespace cosave

// The initialisers must follow the order of the declarations. An entry left out would still
// compile and be null, so a caller would jump to address 0 instead of getting a report. The
// addresses are fixed constants; each function looks up g_coSave only when called.
const SKSESerializationInterface g_coSaveRecord = {
    .version = 4,
    .SetUniqueID = &cosave::SetUniqueID,
    .SetRevertCallback = &cosave::SetRevertCallback,
    .SetSaveCallback = &cosave::SetSaveCallback,
    .SetLoadCallback = &cosave::SetLoadCallback,
    .SetFormDeleteCallback = &cosave::SetFormDeleteCallback,
    .WriteRecord = &cosave::WriteRecord,
    .OpenRecord = &cosave::OpenRecord,
    .WriteRecordData = &cosave::WriteRecordData,
    .GetNextRecordInfo = &cosave::GetNextRecordInfo,
    .ReadRecordData = &cosave::ReadRecordData,
    .ResolveHandle = &cosave::ResolveHandle,
    .ResolveFormId = &cosave::ResolveFormId,
};

// The table MSVC made for T: the first word of an object of it (copied as bytes: that word is
// exactly what is wanted).
template <class T>
const void* TableOf() {
    // Made only for its table pointer, which the constructor has set to T's own table before the
    // next lines run. Leaving the function destroys the object directly, without operator delete,
    // so nothing is reported. The table itself is static data of the module and stays valid after
    // the object is gone.
    T object;
    const void* table = nullptr;
    // Taken while the object is alive, and just one pointer wide. The builtin avoids declaring a C
    // library function in this code.
    __builtin_memcpy(&table, static_cast<const void*>(&object), sizeof table);
    return table;
}

}  // namespace host

// Laid out as platform/gfx.h lays out the movie view (the table, then the count) and platform/forms.h
// the form.
static_assert(sizeof(host::GFxMovieView) == 0x10);
// The last field ends at 0x1B, and the pointer alignment of 8 rounds that up to 0x20.
static_assert(sizeof(host::TESForm) == 0x20);

// As in the functions that follow, the record is stored before the table is handed out, so whoever
// receives the table finds the pointer set. Another call returns the same table but redirects
// every object that uses it, since there is one pointer for the whole class.
VEL_HOST_CALL const void* vel_MovieViewTable(const sim::tables::MovieViewFunctions* functions) {
    host::g_movieView = functions;
    return host::TableOf<host::GFxMovieView>();
}

VEL_HOST_CALL const void* vel_UiHeapTable(const sim::tables::UiHeapFunctions* functions) {
    host::g_uiHeap = functions;
    return host::TableOf<host::GMemoryHeap>();
}

VEL_HOST_CALL const void* vel_VrSystemTable(const sim::tables::VrSystemFunctions* functions) {
    host::g_vrSystem = functions;
    return host::TableOf<host::IVRSystem>();
}

VEL_HOST_CALL const void* vel_VrOverlayTable(const sim::tables::VrOverlayFunctions* functions) {
    host::g_vrOverlay = functions;
    return host::TableOf<host::IVROverlay>();
}

VEL_HOST_CALL const void* vel_HookManagerTable(const sim::tables::HookManagerFunctions* functions) {
    host::g_hookManager = functions;
    return host::TableOf<host::VRHookManager>();
}

VEL_HOST_CALL const void* vel_ClassRegistryTable(const sim::tables::ClassRegistryFunctions* functions) {
    host::g_classRegistry = functions;
    return host::TableOf<host::VMClassRegistry>();
}

VEL_HOST_CALL const void* vel_HandlePolicyTable(const sim::tables::HandlePolicyFunctions* functions) {
    host::g_handlePolicy = functions;
    return host::TableOf<host::IObjectHandlePolicy>();
}

VEL_HOST_CALL const void* vel_ObjectRegistryTable(const sim::tables::ObjectRegistryFunctions* functions) {
    host::g_objectRegistry = functions;
    return host::TableOf<host::ObjectRegistry>();
}

// Asks for TESForm and not its base: the base's own table ends at slot 3 and has no type query.
VEL_HOST_CALL const void* vel_FormTable(const sim::tables::FormFunctions* functions) {
    host::g_form = functions;
    return host::TableOf<host::TESForm>();
}

// Returns the record itself rather than a class's table, because callers read the function
// pointers directly from it by offset. It is one constant for all callers, and only the functions
// behind it change with the argument.
VEL_HOST_CALL const void* vel_CoSaveInterface(const sim::tables::CoSaveFunctions* functions) {
    host::g_coSave = functions;
    return &host::g_coSaveRecord;
}
