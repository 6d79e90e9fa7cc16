// See vm_calls.h. The fuzzer's
// bytes are a few calls, each naming a native and giving 0 to n + 1 script values of any type:
// None, forms (valid, None, or whose handle names no form, is of the wrong type or is not
// available), Strings with text or without, Int, Float (NaN and out of range included), Bool with
// any low byte, Int[] (None, empty, any elements) and arrays of the other element types. Strings
// come from a small vocabulary, since the game's string pool keeps every text it is given.
//
// Each call is checked against a model of the documented conversions and of the field store:
// getters answer what the store holds for the form (or the default), setters and removers change
// only what they name; the UI natives' queued work, once the UI queue runs, sets and invokes
// exactly what was asked in the open menu. Every call keeps the Lua stack height.
#include "vm_calls.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz_host.h"
#include "sim/game_forms.h"
#include "sim/host.h"
#include "sim/papyrus_vm.h"

namespace fuzz {

using sim::VmValue;

namespace {

constexpr const char* kFormClass = "VEL_PlayerInventoryHook";
constexpr const char* kUiClass = "UI";
constexpr int kMaxCalls = 6;
constexpr std::size_t kMaxElements = 8;

enum class Param { kForm, kString, kInt, kBool, kIntArray };

struct NativeInfo {
    const char* className;
    const char* name;
    std::vector<Param> params;
};

const NativeInfo kNatives[] = {
    {kFormClass, "SetInt", {Param::kForm, Param::kString, Param::kInt}},
    {kFormClass, "GetInt", {Param::kForm, Param::kString, Param::kInt}},
    {kFormClass, "SetBool", {Param::kForm, Param::kString, Param::kBool}},
    {kFormClass, "GetBool", {Param::kForm, Param::kString, Param::kBool}},
    {kFormClass, "RemoveField", {Param::kForm, Param::kString}},
    {kFormClass, "RemoveAllFields", {Param::kForm}},
    {kUiClass, "SetInt", {Param::kString, Param::kString, Param::kInt}},
    {kUiClass, "InvokeInt", {Param::kString, Param::kString, Param::kInt}},
    {kUiClass, "InvokeIntA", {Param::kString, Param::kString, Param::kIntArray}},
};

constexpr const char* kWords[] = {
    "vellum/newItem",         "a", "A", "", "field name", "\xC3\xBC", "InventoryMenu", "MagicMenu", "inventorymenu",
    "_root.Menu_mc.onVellum", "x"};

constexpr std::uint32_t kFormIds[] = {0x14, 0x0, 0xFF000801, 0x80000000, 0xFFFFFFFF};
std::vector<TESForm*> g_forms;  // made anew with each start of the game

// A value and what the native's conversions make of it, for each parameter type.
struct Argument {
    VmValue value;
    TESForm* form = nullptr;
    std::string text;
    std::int32_t integer = 0;
    bool boolean = false;
    std::vector<std::int32_t> elements;
};

std::int32_t Truncate(float f) {
    if (f >= -2147483648.0f && f < 2147483648.0f) return static_cast<std::int32_t>(f);
    return INT32_MIN;
}

class Calls {
public:
    explicit Calls(FuzzedDataProvider& in) : in_(in) {
        for (TESForm* form : g_forms) {
            auto state = static_cast<sim::HandleState>(
                in_.ConsumeIntegralInRange(0, 7) > 3 ? 0 : in_.ConsumeIntegralInRange(0, 3));
            sim::Vm().SetHandleState(sim::Vm().HandleFor(form), state);
            resolves_[form] = state == sim::HandleState::kValid;
        }
    }

    void Call() {
        const NativeInfo& native = in_.PickValueInArray(kNatives);
        std::size_t count = in_.ConsumeIntegralInRange<std::size_t>(0, native.params.size() + 1);
        std::vector<Argument> args;
        for (std::size_t i = 0; i < count; ++i) args.push_back(Value());
        std::vector<VmValue> values;
        for (const Argument& arg : args) values.push_back(arg.value);
        Argument none;  // what a missing argument converts to
        auto at = [&](std::size_t i) -> const Argument& { return i < args.size() ? args[i] : none; };

        sim::VmResult result;
        {
            LuaTopGuard guard(native.name);
            result = sim::Vm().Call(native.className, native.name, values);
        }
        Apply(native, at(0), at(1), at(2), result);
    }

    // Runs the queued UI work and compares it with what the UI natives asked for.
    void CheckMenu() {
        sim::Host::Get().DrainUiTasks();
        sim::Movie* menu = Menu();
        Require(menu->variables.size() == variables_.size(), "another number of variables was set");
        for (std::size_t i = 0; i < variables_.size(); ++i) {
            const auto& [path, value] = menu->variables[i];
            Require(path == variables_[i].first && value.kind == GFxValue::kType_Number &&
                        value.number == variables_[i].second,
                    "UI.SetInt set another variable or value");
        }
        Require(menu->pathInvokes.size() == invokes_.size(), "another number of invokes reached the menu");
        for (std::size_t i = 0; i < invokes_.size(); ++i) {
            const sim::Call& call = menu->pathInvokes[i];
            bool same = call.name == invokes_[i].first && call.args.size() == invokes_[i].second.size();
            for (std::size_t j = 0; same && j < call.args.size(); ++j) {
                same = call.args[j].kind == GFxValue::kType_Number && call.args[j].number == invokes_[i].second[j];
            }
            Require(same, "a UI invoke reached the menu with another path or other arguments");
        }
    }

private:
    using Stored = std::variant<std::int32_t, bool>;
    using Key = std::pair<std::uint32_t, std::string>;

    std::string Text() {
        std::string word(in_.PickValueInArray(kWords));
        switch (in_.ConsumeIntegralInRange(0, 3)) {
            case 0:
                return word;
            case 1:
                return word + static_cast<char>('0' + in_.ConsumeIntegralInRange(0, 9));
            case 2: {  // long names: past the 256 bytes that a saved UI call holds
                std::string repeated;
                for (int i = in_.ConsumeIntegralInRange(0, 40); i > 0; --i) repeated += "abcdefgh";
                return repeated;
            }
            default:
                return std::string("a\0b", 3);
        }
    }

    TESForm* PickForm() { return g_forms[in_.ConsumeIntegralInRange<std::size_t>(0, g_forms.size() - 1)]; }

    Argument Value() {
        Argument arg;
        switch (in_.ConsumeIntegralInRange(0, 9)) {
            case 0:
                break;  // None
            case 1: {
                TESForm* form = in_.ConsumeIntegralInRange(0, 5) == 0 ? nullptr : PickForm();
                arg.value = VmValue::Form(form);
                // The generic Object type and another class (Ammo) are object types too.
                switch (in_.ConsumeIntegralInRange(0, 3)) {
                    case 0:
                        arg.value = arg.value.WithType(VMValue::kType_Object);
                        break;
                    case 1:
                        arg.value =
                            arg.value.WithType(reinterpret_cast<std::uint64_t>(sim::Vm().ClassFor(kFormType_Ammo)));
                        break;
                    default:
                        break;
                }
                arg.form = form && resolves_[form] ? form : nullptr;
                break;
            }
            case 2:
                if (in_.ConsumeIntegralInRange(0, 5) == 0) {
                    arg.value = VmValue::String(nullptr);
                } else {
                    std::string text = Text();
                    arg.text = text.c_str();  // a game string ends at its first NUL
                    arg.value = VmValue::String(arg.text.c_str());
                }
                break;
            case 3: {
                auto i = in_.ConsumeIntegral<std::int32_t>();
                arg.value = VmValue::Int(i);
                arg.integer = i;
                arg.boolean = i != 0;
                break;
            }
            case 4: {
                static const float kSpecial[] = {
                    0.0f,          -0.0f,          2.7f,           -2.7f,    0.5f,      1e-45f, 2147483520.0f,
                    2147483648.0f, -2147483648.0f, -2147483904.0f, INFINITY, -INFINITY, NAN};
                float f = in_.ConsumeBool() ? in_.PickValueInArray(kSpecial)
                                            : std::bit_cast<float>(in_.ConsumeIntegral<std::uint32_t>());
                arg.value = VmValue::Float(f);
                arg.integer = Truncate(f);
                arg.boolean = f != 0.0f;
                break;
            }
            case 5: {
                arg.value.type = VMValue::kType_Bool;
                arg.value.bits = in_.ConsumeIntegral<std::uint8_t>();
                arg.integer = arg.value.bits != 0 ? 1 : 0;
                arg.boolean = arg.value.bits != 0;
                break;
            }
            case 6:
            case 7: {
                if (in_.ConsumeIntegralInRange(0, 5) == 0) {
                    arg.value = VmValue::NoIntArray();
                    break;
                }
                std::vector<std::int32_t> elements(in_.ConsumeIntegralInRange<std::size_t>(0, kMaxElements));
                for (auto& e : elements) e = in_.ConsumeIntegral<std::int32_t>();
                arg.value = VmValue::IntArray(elements);
                arg.elements = elements;
                break;
            }
            default: {  // typed as an array of another element type (None, Object, String, Float, Bool, Form):
                        // the conversion goes by the type and reads no element
                static const std::uint64_t kArrayTypes[] = {VMValue::kType_NoneArray, VMValue::kType_ObjectArray,
                                                            VMValue::kType_StringArray, VMValue::kType_FloatArray,
                                                            VMValue::kType_BoolArray};
                std::uint64_t type = in_.ConsumeBool()
                                         ? in_.PickValueInArray(kArrayTypes)
                                         : reinterpret_cast<std::uint64_t>(sim::Vm().ClassFor(kFormType_Form)) | 1;
                arg.value = (in_.ConsumeBool() ? VmValue::NoIntArray() : VmValue::IntArray({1, 2})).WithType(type);
                break;
            }
        }
        return arg;
    }

    void ExpectResult(const sim::VmResult& result, std::uint64_t type, std::uint64_t value, const char* what) {
        bool ok = result.type == type && (type == VMValue::kType_None ||
                                          (type == VMValue::kType_Int ? result.Int() == static_cast<std::int32_t>(value)
                                                                      : result.Bool() == (value != 0)));
        if (!ok) Fail(what);
    }

    void Apply(const NativeInfo& native, const Argument& a, const Argument& b, const Argument& c,
               const sim::VmResult& result) {
        std::string name = native.name;
        if (std::string_view(native.className) == kUiClass) {
            ExpectResult(result, VMValue::kType_None, 0, "a UI native answered a value");
            bool queued = !a.text.empty() && !b.text.empty() && a.text == kMenuName;
            if (!queued) return;
            if (name == "SetInt") variables_.emplace_back(b.text, c.integer);
            if (name == "InvokeInt") invokes_.emplace_back(b.text, std::vector<double>{double(c.integer)});
            if (name == "InvokeIntA")
                invokes_.emplace_back(b.text, std::vector<double>(c.elements.begin(), c.elements.end()));
            return;
        }
        std::uint32_t id = a.form ? a.form->formID : 0;
        Key key{id, b.text};
        if (name == "GetInt") {
            std::int32_t expected = c.integer;
            if (a.form && store_.count(key)) {
                const Stored& stored = store_.at(key);
                expected =
                    std::holds_alternative<bool>(stored) ? std::get<bool>(stored) : std::get<std::int32_t>(stored);
            }
            ExpectResult(result, VMValue::kType_Int, static_cast<std::uint32_t>(expected),
                         "GetInt answered another number");
            return;
        }
        if (name == "GetBool") {
            bool expected = c.boolean;
            if (a.form && store_.count(key)) {
                const Stored& stored = store_.at(key);
                expected =
                    std::holds_alternative<bool>(stored) ? std::get<bool>(stored) : std::get<std::int32_t>(stored) != 0;
            }
            ExpectResult(result, VMValue::kType_Bool, expected, "GetBool answered another truth");
            return;
        }
        ExpectResult(result, VMValue::kType_None, 0, "a setter or remover answered a value");
        if (!a.form) return;
        if (name == "SetInt") store_[key] = c.integer;
        if (name == "SetBool") store_[key] = c.boolean;
        if (name == "RemoveField") store_.erase(key);
        if (name == "RemoveAllFields")
            std::erase_if(store_, [id](const auto& entry) { return entry.first.first == id; });
    }

    FuzzedDataProvider& in_;
    std::map<TESForm*, bool> resolves_;
    std::map<Key, Stored> store_;
    std::vector<std::pair<std::string, double>> variables_;
    std::vector<std::pair<std::string, std::vector<double>>> invokes_;
};

}  // namespace

void MakeVmForms() {
    g_forms.clear();
    for (std::uint32_t id : kFormIds) g_forms.push_back(sim::Forms().NewForm(id, kFormType_Form));
}

void RunPapyrusNativesInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    {
        Calls calls(in);
        int count = in.ConsumeIntegralInRange(1, kMaxCalls);
        for (int i = 0; i < count; ++i) calls.Call();
        calls.CheckMenu();
    }
    ClearFieldStore(g_forms);  // the next input finds the store empty
}

}  // namespace fuzz
