// See ui_calls.h. A call goes either through the runtime, as menu ActionScript makes it (every
// String managed), or straight to the handler with an argument list built by hand, where a String
// may also be unmanaged (text the runtime does not own, or none), or an unmanaged wide string of the
// same text, which no function takes. The bytes also choose what OpenVR
// answers: the controller type query, and a keyboard that cannot be made, is refused, or is
// finished or closed at once (each started keyboard's worker is waited for, so no thread outlives
// its call). Every call must leave the Lua stack as it was.
#include "ui_calls.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "sim/boundary.h"
#include "sim/vr_overlay.h"
#include "sim/vr_runtime.h"
#include "sim/vr_system.h"

namespace fuzz {
namespace {

constexpr const char* kFunctions[] = {
    "FormDB_RemoveField",     "ShowVirtualKeyboard", "RegisterInputHandler",
    "UnregisterInputHandler", "ControllerType",      "IniGet",
    "IniGetWithDefaults",     "IniGetBool",          "IniGetNumber",
    "IniGetString",
};
constexpr int kMaxCalls = 4;
constexpr int kMaxArgs = 8;
constexpr std::size_t kMaxText = 300;

// Settings with a value of every kind, and a menu's defaults file.
constexpr const char* kSettings = R"(return {
    inventory = { columns = { width = 120, "name", "value" }, sort = "value" },
    hands = { "left", "right" },
    flags = { on = true, off = false },
    name = "Vellum", ratio = 0.5, numeric = "12", empty = {},
    nested = { a = { b = { c = { 1, 2, { x = 3 } } } } },
    mixed = { 1, 2, x = 3, [10] = "ten", [2.5] = "half" },
})";
constexpr const char* kDefaults = R"(return { inventory = { rows = 8 }, extra = { "a", { b = true } } })";

// Texts that reach the settings, the registry and the keyboard; the bytes may also give their own.
constexpr const char* kWords[] = {
    "Settings",
    "Settings.inventory",
    "Settings.inventory.columns.width",
    "Settings.hands.1",
    "Settings.flags.on",
    "Settings.name",
    "Settings.ratio",
    "Settings.numeric",
    "Settings.empty",
    "Settings.nested",
    "Settings.mixed",
    "Settings.inventory.rows",
    "Settings.extra",
    "Settings.missing",
    "menu",
    "absent",
    "vellum/newItem",
    "onController",
    "call",
    "vellum.keyboard",
    "",
};

// What OpenVR does for this input's keyboards.
enum class KeyboardMode { kNoOverlay, kRefused, kDone, kClosed };

// One input: the objects its arguments refer to, and the texts unmanaged Strings point at.
class Input {
public:
    explicit Input(FuzzedDataProvider& in) : in_(in), menu_(Menu()) {
        sim::Node* callback = sim::Ui().NewObject(menu_);
        sim::Ui().SetMember(callback, "call", sim::Value::Of(sim::Ui().NewMethod(menu_, [](auto&, auto&, auto&) {})));
        objects_ = {sim::Value::Of(sim::Ui().NewObject(menu_)), sim::Value::Of(callback),
                    sim::Value::Of(sim::Ui().NewDisplayObject(menu_)), sim::Value::Of(sim::Ui().NewArray(menu_))};
    }

    void SetUpOpenVr() {
        keyboard_ = static_cast<KeyboardMode>(in_.ConsumeIntegralInRange(0, 3));
        sim::TheOpenVr().token++;  // the plugin's interface caches look up afresh
        sim::TheVrOverlay().Reset();
        if (keyboard_ == KeyboardMode::kNoOverlay) sim::TheOpenVr().interfaces.erase(IVROverlay_Version);
        if (keyboard_ == KeyboardMode::kRefused) sim::TheVrOverlay().RefuseKeyboard(sim::kOverlayError_RequestFailed);
        if (in_.ConsumeBool()) sim::TheVrOverlay().SetEntry(Text());
        sim::TheVrOverlay().SetTerminatesText(in_.ConsumeBool());

        sim::VrSystem& system = sim::TheVrSystem();
        system.Reset();
        TrackedDeviceIndex_t device = in_.ConsumeBool() ? 1 : k_unTrackedDeviceIndexInvalid;
        system.SetRole(TrackedControllerRole_LeftHand, device);
        switch (in_.ConsumeIntegralInRange(0, 2)) {
            case 0:
                system.SetControllerType(device, Text());
                break;
            case 1:
                system.SetControllerTypeError(device, sim::kPropError_UnknownProperty);
                break;
            default:
                system.FailControllerType(device, in_.ConsumeIntegralInRange(1, 2), sim::kPropError_InvalidDevice);
        }
    }

    void Call() {
        std::size_t function = in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kFunctions) - 1);
        bool byHand = in_.ConsumeBool();
        int count = in_.ConsumeIntegralInRange(0, kMaxArgs);
        std::vector<sim::Value> args;
        std::vector<const char*> unmanaged(count, nullptr);  // by hand: an unmanaged String's text
        std::vector<bool> isUnmanaged(count, false);
        std::vector<const wchar_t*> wide(count, nullptr);  // by hand: an unmanaged wide string instead
        texts_.clear();
        wideTexts_.clear();
        for (int i = 0; i < count; ++i) {
            args.push_back(Argument(function, i));
            if (byHand && args.back().kind == GFxValue::kType_String && in_.ConsumeBool()) {
                isUnmanaged[i] = true;
                int form = in_.ConsumeIntegralInRange(0, 7);
                if (form == 1) wide[i] = KeepWide(args.back().text);
                unmanaged[i] = form == 0 ? nullptr : Keep(args.back().text);
            }
        }
        const char* name = kFunctions[function];
        bool keyboard = function == 1;
        if (keyboard) ScriptKeyboard();
        std::vector<std::uint64_t> threads = keyboard ? Threads() : std::vector<std::uint64_t>{};
        sim::Value result;
        {
            LuaTopGuard guard(name);
            result = byHand ? InvokeByHand(name, args, isUnmanaged, unmanaged, wide)
                            : sim::Ui().CallFunction(menu_, menu_->pluginObject, name, args);
        }
        if (keyboard) AwaitWorkers(threads);
        if (function == 2 && count == 2) Registered(args, isUnmanaged, unmanaged);
        CheckResult(function, count, result);
    }

private:
    // The defaults name is kept to one path segment: a name that climbs out of the game's folders
    // could name a device or a pipe of this machine, which reading would never finish.
    sim::Value Argument(std::size_t function, int index) {
        switch (in_.ConsumeIntegralInRange(0, 9)) {
            case 0:
                return sim::Value::Undefined();
            case 1:
                return sim::Value::Null();
            case 2:
                return sim::Value::Bool(in_.ConsumeBool());
            case 3:
                return sim::Value::Number(Number());
            case 4:
            case 5: {
                std::string text = Text();
                if (function == 6 && index == 1) {
                    for (char& c : text) c = (c == '/' || c == '\\') ? '_' : c;
                }
                return sim::Value::String(text);
            }
            default:
                return objects_[in_.ConsumeIntegralInRange<std::size_t>(0, objects_.size() - 1)];
        }
    }

    double Number() {
        static const double kSpecial[] = {0,      20,       20.9,      -1,  4294967295.0, 4294967296.0, 1e300,
                                          -1e300, INFINITY, -INFINITY, NAN, 9.3e18,       -9.3e18};
        return in_.ConsumeBool() ? in_.PickValueInArray(kSpecial) : in_.ConsumeFloatingPoint<double>();
    }

    std::string Text() {
        if (in_.ConsumeBool()) return in_.PickValueInArray(kWords);
        return in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange<std::size_t>(0, kMaxText));
    }

    // Each byte widened to a character of its own.
    const wchar_t* KeepWide(const std::string& text) {
        wideTexts_.push_back(std::make_unique<std::wstring>(text.begin(), text.end()));
        return wideTexts_.back()->c_str();
    }

    const char* Keep(const std::string& text) {
        texts_.push_back(std::make_unique<std::string>(text));
        return texts_.back()->c_str();
    }

    // Each call adds one event that ends the keyboard, so every worker that starts finishes.
    void ScriptKeyboard() {
        if (keyboard_ == KeyboardMode::kDone) sim::TheVrOverlay().ScriptEvents({VREvent_KeyboardDone});
        if (keyboard_ == KeyboardMode::kClosed) {
            sim::TheVrOverlay().ScriptEvents({VREvent_KeyboardCharInput, VREvent_KeyboardClosed});
        }
    }

    // What a RegisterInputHandler call asked to keep, for the end of the input to take out again.
    void Registered(const std::vector<sim::Value>& args, const std::vector<bool>& isUnmanaged,
                    const std::vector<const char*>& unmanaged) {
        std::string method = args[1].text;
        if (isUnmanaged[1]) method = unmanaged[1] ? unmanaged[1] : "";
        registered_.push_back({args[0], sim::Value::String(method)});
    }

    sim::Value InvokeByHand(const char* name, const std::vector<sim::Value>& args, const std::vector<bool>& isUnmanaged,
                            const std::vector<const char*>& unmanaged, const std::vector<const wchar_t*>& wide) {
        const sim::Value* function = menu_->pluginObject.node->Member(name);
        if (!function || !function->node || !function->node->handler) Fail("a UI function is not installed");
        std::vector<GFxValue> values(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (wide[i]) {
                values[i] = GFxValue{nullptr, GFxValue::kType_WideString, {}};
                values[i].data.wideString = wide[i];
            } else if (isUnmanaged[i]) {
                values[i] = GFxValue{nullptr, GFxValue::kType_String, {}};
                values[i].data.string = unmanaged[i];
            } else {
                sim::Ui().Export(args[i], menu_, &values[i]);
            }
        }
        GFxValue self{};
        sim::Ui().Export(menu_->pluginObject, menu_, &self);
        GFxValue result{};
        GFxFunctionArgs call{&result,
                             &menu_->view,
                             &self,
                             nullptr,
                             values.empty() ? nullptr : values.data(),
                             static_cast<std::uint32_t>(values.size()),
                             function->node->userData};
        sim::boundary::InvokeFunctionHandler(function->node->handler, &call);
        sim::Value answer = sim::Ui().Import(result);
        sim::Ui().Release(&result);
        sim::Ui().Release(&self);
        for (GFxValue& value : values) sim::Ui().Release(&value);
        return answer;
    }

    // The kinds each function may answer with.
    void CheckResult(std::size_t function, int count, const sim::Value& result) {
        std::uint32_t kind = result.kind;
        auto oneOf = [kind](std::initializer_list<std::uint32_t> kinds) {
            for (std::uint32_t k : kinds) {
                if (k == kind) return true;
            }
            return false;
        };
        constexpr std::uint32_t kUndefined = GFxValue::kType_Undefined;
        bool ok = true;
        switch (function) {
            case 0:
            case 2:
            case 3:
                ok = kind == kUndefined;
                break;
            case 1:
                ok = kind == kUndefined || (kind == GFxValue::kType_Bool && result.boolean);
                break;
            case 4:
                ok = count == 0 ? kind == GFxValue::kType_String : kind == kUndefined;
                break;
            case 7:
                ok = oneOf({kUndefined, GFxValue::kType_Bool});
                break;
            case 8:
                ok = oneOf({kUndefined, GFxValue::kType_Number, GFxValue::kType_String});
                break;
            case 9:
                ok = oneOf({kUndefined, GFxValue::kType_String, GFxValue::kType_Number});
                break;
            default:
                break;
        }
        if (!ok) Fail(std::string(kFunctions[function]) + " answered " + result.Describe());
    }

    FuzzedDataProvider& in_;
    sim::Movie* menu_;
    std::vector<sim::Value> objects_;
    std::vector<std::unique_ptr<std::string>> texts_;
    std::vector<std::unique_ptr<std::wstring>> wideTexts_;
    KeyboardMode keyboard_ = KeyboardMode::kNoOverlay;

public:
    std::vector<Registration> registered_;
};

}  // namespace

void WriteUiSettings() {
    sim::Host& host = sim::Host::Get();
    host.WritePluginFile("Vellum-VR.settings.lua", kSettings);
    host.WritePluginFile("Vellum-VR/menu.lua", kDefaults);
}

void RunUiFunctionsInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<Registration> registered;
    {
        Input input(in);
        input.SetUpOpenVr();
        int calls = in.ConsumeIntegralInRange(1, kMaxCalls);
        for (int i = 0; i < calls; ++i) input.Call();
        registered = std::move(input.registered_);
    }
    EmptyRegistry(registered);
}

}  // namespace fuzz
