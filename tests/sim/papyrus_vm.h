// The simulated script VM: its class registry (the table the Papyrus registration callbacks get),
// the object handle policy, the argument routines and the call routine at their game offsets,
// and calls of bound natives as a script makes them: a stack frame of script values, the
// function's call slot, the result value read back. Calls may come from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "forms.h"
#include "papyrus.h"

namespace sim {

// A script value as a test passes it to a call.
struct VmValue {
    std::uint64_t type = VMValue::kType_None;
    TESForm* form = nullptr;                            // Form: null for a None form
    std::optional<std::string> text;                    // String: none for a value without text
    std::uint32_t bits = 0;                             // Int, Float, Bool: the meaningful low bits
    std::optional<std::vector<std::int32_t>> elements;  // Int[]: none for a None array

    static VmValue None() { return {}; }
    static VmValue Form(TESForm* form);  // typed with the Form class
    static VmValue String(const char* text);
    static VmValue Int(std::int32_t i);
    static VmValue Float(float f);
    static VmValue Bool(bool b);
    static VmValue IntArray(std::vector<std::int32_t> elements);
    static VmValue NoIntArray();
    // The same data under another type code.
    VmValue WithType(std::uint64_t otherType) const;
};

// The result value as the call left it, and what crossed the function's call slot.
struct VmResult {
    std::uint64_t type = VMValue::kType_None;
    std::uint64_t data = 0;
    std::uint64_t routineState = 0;   // the fourth argument as the game's call routine received it
    std::uint64_t routineStatus = 0;  // what the routine answered, all 64 bits
    std::uint64_t slotStatus = 0;     // what the call slot answered the VM
    std::int32_t Int() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(data)); }
    bool Bool() const { return static_cast<std::uint8_t>(data) != 0; }
};

// A native as the VM bound it, described through the function's own slots at binding.
struct BoundNative {
    NativeFunction* function = nullptr;
    std::string className;
    std::string name;
    std::vector<std::string> paramNames;
    std::vector<std::uint64_t> paramTypes;
    std::uint64_t returnType = 0;
    bool isStatic = false;
};

struct FlagsCall {
    std::string className;
    std::string name;
    std::uint32_t flags = 0;
};

// What the handle policy says about a handle.
enum class HandleState { kValid, kWrongType, kUnavailable, kNoObject };

class PapyrusVm {
public:
    PapyrusVm();
    // Installs the routines and the handle policy global.
    void Install();
    // Drops the VM's reference to every bound native (destroying those nobody else holds) and
    // forgets classes' references, handles and flags.
    void Reset();

    VMClassRegistry* Registry() { return &registry_; }
    // Calls every Papyrus registration callback the plugin gave the host, with the registry.
    void RunRegistrationCallbacks();

    std::vector<BoundNative> Natives() const;
    std::vector<FlagsCall> FlagCalls() const;

    // The script class of a form type (Form or Ammo); its reference count starts at 1, the
    // registry's own reference.
    VMClassInfo* ClassFor(std::uint8_t formType);
    bool classLookupFails = false;

    // The handle of a form (the same one on every request) and what the policy says about it.
    std::uint64_t HandleFor(TESForm* form);
    void SetHandleState(std::uint64_t handle, HandleState state);

    // Calls the bound native className.name with these arguments, as a script does.
    VmResult Call(const std::string& className, const std::string& name, const std::vector<VmValue>& args);

    // Slot bodies, reached through the tables.
    bool GetFormTypeClass(std::uint32_t formType, VMClassInfo** out);
    void Bind(NativeFunction* fn);
    void SetFlags(const char* className, const char* name, std::uint32_t flags);
    bool HandleIsType(std::uint32_t typeId, std::uint64_t handle);
    bool HandleIsAvailable(std::uint64_t handle);
    TESForm* HandleObject(std::uint32_t typeId, std::uint64_t handle);

    char errorLogger = 0;  // what calls hand the call slot as the VM's error logger
    // What calls hand the call slot as its fourth argument: by default a pointer with high bits
    // set, as a VM that passes its state there does.
    static constexpr std::uint64_t kPointerCallState = 0x14345E4C0;
    std::atomic<std::uint64_t> callState{kPointerCallState};

private:
    struct Handle {
        TESForm* form;
        HandleState state;
    };

    NativeFunction* Find(const std::string& className, const std::string& name) const;

    VMClassRegistry registry_;
    IObjectHandlePolicy policy_;
    VMClassInfo formClass_{};
    VMClassInfo ammoClass_{};
    mutable std::mutex lock_;
    std::vector<BoundNative> natives_;
    std::vector<FlagsCall> flagCalls_;
    std::map<std::uint64_t, Handle> handles_;
    std::map<const TESForm*, std::uint64_t> handleOfForm_;
    std::atomic<std::uint32_t> nextStackId_{1};
};

PapyrusVm& Vm();

}  // namespace sim
