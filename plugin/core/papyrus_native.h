// Papyrus natives from plain C++ functions: a function becomes a global native of a script class,
// declared by its C++ signature. The layer builds the function object the VM expects, turns the
// script values of each call into C++ arguments and the C++ result back into a script value.
//
//     void SetInt(TESForm* form, const char* field, std::int32_t value);
//     papyrus::RegisterNative<&SetInt>(registry, "SetInt", "VEL_PlayerInventoryHook");
//
// Parameter types (script type -> C++):
//   Form   -> TESForm*                           null for None, or when its handle names no form
//   String -> const char*                        "" when the value has no text or is not a String
//   Int    -> std::int32_t                       Float truncated toward zero, Bool 0/1, others 0
//   Bool   -> bool                               Int and Float: non-zero, others false
//   Int[]  -> const std::vector<std::int32_t>&   empty unless the value is a non-None Int[]
// Results: void (None), std::int32_t (Int), bool (Bool).
// A call with fewer arguments than parameters gets the None conversion for the missing ones.
// Natives are static, not latent, and get no function flags. Nothing a native throws reaches
// the VM: the failure is logged and the result is None.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "forms.h"
#include "papyrus.h"

namespace papyrus {

namespace detail {

// The script type a parameter is declared with; a Form parameter is declared with the form
// class that the registry answers.
enum class ScriptType : std::uint64_t {
    kNone = VMValue::kType_None,
    kForm = VMValue::kType_Object,
    kString = VMValue::kType_String,
    kInt = VMValue::kType_Int,
    kBool = VMValue::kType_Bool,
    kIntArray = VMValue::kType_IntArray,
};

// Conversions of one argument; `value` is null for a missing argument.
TESForm* ReadForm(const VMValue* value);
const char* ReadString(const VMValue* value);
std::int32_t ReadInt(const VMValue* value);
bool ReadBool(const VMValue* value);
std::vector<std::int32_t> ReadIntArray(const VMValue* value);

void WriteNone(VMValue* result);
void WriteInt(VMValue* result, std::int32_t value);
void WriteBool(VMValue* result, bool value);

template <class T>
struct Param {
    static_assert(sizeof(T) == 0, "no script type for this parameter type");
};
template <>
struct Param<TESForm*> {
    static constexpr ScriptType kType = ScriptType::kForm;
    static TESForm* Read(const VMValue* v) { return ReadForm(v); }
};
template <>
struct Param<const char*> {
    static constexpr ScriptType kType = ScriptType::kString;
    static const char* Read(const VMValue* v) { return ReadString(v); }
};
template <>
struct Param<std::int32_t> {
    static constexpr ScriptType kType = ScriptType::kInt;
    static std::int32_t Read(const VMValue* v) { return ReadInt(v); }
};
template <>
struct Param<bool> {
    static constexpr ScriptType kType = ScriptType::kBool;
    static bool Read(const VMValue* v) { return ReadBool(v); }
};
template <>
struct Param<std::vector<std::int32_t>> {
    static constexpr ScriptType kType = ScriptType::kIntArray;
    static std::vector<std::int32_t> Read(const VMValue* v) { return ReadIntArray(v); }
};

template <class T>
struct Result {
    static_assert(sizeof(T) == 0, "no script type for this result type");
};
template <>
struct Result<void> {
    static constexpr ScriptType kType = ScriptType::kNone;
};
template <>
struct Result<std::int32_t> {
    static constexpr ScriptType kType = ScriptType::kInt;
    static void Write(VMValue* result, std::int32_t v) { WriteInt(result, v); }
};
template <>
struct Result<bool> {
    static constexpr ScriptType kType = ScriptType::kBool;
    static void Write(VMValue* result, bool v) { WriteBool(result, v); }
};

// The arguments of one call, through the game's argument routines.
class Arguments {
public:
    explicit Arguments(VMStackFrame* frame);
    // The value of argument `index`, or null when the call has fewer arguments.
    const VMValue* At(std::uint32_t index) const;

private:
    VMStackFrame* frame_;
    std::uint32_t count_ = 0;
    std::uint32_t page_ = 0;
};

// Logs the exception being handled and leaves the result None.
void ReportFailure(NativeFunction* self, VMValue* result) noexcept;

using RunFn = bool (*)(NativeFunction* self, VMValue* base, VMClassRegistry* registry, std::uint32_t stackId,
                       VMValue* result, VMStackFrame* frame);

// The slots every native shares; only Run differs.
void* Destroy(NativeFunction* self, std::uint32_t flags);
BSFixedString* GetName(NativeFunction* self);
BSFixedString* GetClassName(NativeFunction* self);
BSFixedString* GetStateName(NativeFunction* self);
void* GetReturnType(NativeFunction* self, std::uint64_t* out);
std::uint32_t GetParamCount(NativeFunction* self);
void GetParam(NativeFunction* self, std::uint32_t index, BSFixedString* name, std::uint64_t* type);
std::uint32_t GetStackFrameSize(NativeFunction* self);
bool IsNative(NativeFunction* self);
bool IsStatic(NativeFunction* self);
bool IsEmpty(NativeFunction* self);
std::uint32_t GetFunctionType(NativeFunction* self);
std::uint32_t GetUserFlags(NativeFunction* self);
BSFixedString* GetDocString(NativeFunction* self);
void InsertLocals(NativeFunction* self, VMStackFrame* frame);
std::uint64_t Call(NativeFunction* self, void* stack, void* errorLogger, VMClassRegistry* vm, NativeCallState state);
BSFixedString* GetSourceFilename(NativeFunction* self);
bool TranslateIpToLine(NativeFunction* self, std::uint32_t ip, std::uint32_t* line);
bool GetVarNameForStackIndex(NativeFunction* self, std::uint32_t index, BSFixedString* name);
bool CanBeCalledFromTasklets(NativeFunction* self);
void SetCallableFromTasklets(NativeFunction* self, bool callable);
bool HasCallback(NativeFunction* self);

constexpr NativeFunctionTable MakeTable(RunFn run) {
    return {&Destroy,
            &GetName,
            &GetClassName,
            &GetStateName,
            &GetReturnType,
            &GetParamCount,
            &GetParam,
            &GetStackFrameSize,
            &IsNative,
            &IsStatic,
            &IsEmpty,
            &GetFunctionType,
            &GetUserFlags,
            &GetDocString,
            &InsertLocals,
            &Call,
            &GetSourceFilename,
            &TranslateIpToLine,
            &GetVarNameForStackIndex,
            &CanBeCalledFromTasklets,
            &SetCallableFromTasklets,
            &HasCallback,
            run};
}

// Builds the function object and binds it; false (with a log line) when that fails.
bool Register(VMClassRegistry* registry, const char* name, const char* className, const NativeFunctionTable* table,
              std::span<const ScriptType> params, ScriptType result);

template <auto Fn>
struct Native;

template <class R, class... A, R (*Fn)(A...)>
struct Native<Fn> {
    static constexpr std::array<ScriptType, sizeof...(A)> kParams{Param<std::remove_cvref_t<A>>::kType...};
    static constexpr ScriptType kResult = Result<R>::kType;

    template <std::size_t... I>
    static void Invoke(const Arguments& args, VMValue* result, std::index_sequence<I...>) {
        // Braces read the arguments in order.
        std::tuple<std::remove_cvref_t<A>...> values{Param<std::remove_cvref_t<A>>::Read(args.At(I))...};
        if constexpr (std::is_void_v<R>) {
            std::apply(Fn, values);
            WriteNone(result);
        } else {
            Result<R>::Write(result, std::apply(Fn, values));
        }
    }

    static bool Run(NativeFunction* self, VMValue*, VMClassRegistry*, std::uint32_t, VMValue* result,
                    VMStackFrame* frame) noexcept {
        try {
            Invoke(Arguments(frame), result, std::index_sequence_for<A...>{});
        } catch (...) {
            ReportFailure(self, result);
        }
        return true;
    }

    static constexpr NativeFunctionTable kTable = MakeTable(&Run);
};

}  // namespace detail

// Registers Fn as the global native `name` of the script class `className`. Call it from a
// Papyrus registration callback. False (with a log line) when the function object cannot be
// built; the game goes on without that native.
template <auto Fn>
bool RegisterNative(VMClassRegistry* registry, const char* name, const char* className) {
    using N = detail::Native<Fn>;
    return detail::Register(registry, name, className, &N::kTable, N::kParams, N::kResult);
}

}  // namespace papyrus
