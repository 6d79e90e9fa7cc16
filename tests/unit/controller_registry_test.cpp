// The handler registry: which registrations count as the same handler, the UI functions' argument
// checks, and the menu close sink that empties it.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "controller_fixture.h"
#include "controllerstatehook/registry.h"
#include "sim/ui_runtime.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Value-initialized, then given a type. The helpers below add one member of data each; the tests
// for null and undefined use the value as it is.
GFxValue Plain(std::uint32_t type) {
    GFxValue v{};
    v.type = type;
    return v;
}
GFxValue Number(double n) {
    GFxValue v = Plain(GFxValue::kType_Number);
    v.data.number = n;
    return v;
}
GFxValue Bool(bool b) {
    GFxValue v = Plain(GFxValue::kType_Bool);
    v.data.boolean = b;
    return v;
}
// The value keeps the caller's pointer, so the text has to outlive it. That is also what lets two
// equal texts sit at different addresses.
GFxValue Text(const char* text) {
    GFxValue v = Plain(GFxValue::kType_String);
    v.data.string = text;
    return v;
}
GFxValue Wide(const wchar_t* text) {
    GFxValue v = Plain(GFxValue::kType_WideString);
    v.data.wideString = text;
    return v;
}
// A managed value differs from an unmanaged one only by a flag bit in type; data.obj is the same
// pointer in both.
GFxValue Object(std::uint32_t type, void* object, bool managed = false) {
    GFxValue v = Plain(managed ? type | GFxValue::kTypeFlag_Managed : type);
    v.data.obj = object;
    return v;
}

// Each handler in the table test below gets all four methods, and its cleanup walks the same list.
// A method name used in a new step must be added here, or its registration would outlive the case.
const std::vector<std::string> kMethods = {"onState", "OnState", "a", "b"};

}  // namespace

// Needs no plugin or movie, so it is a plain TEST. The table fixes two results that are easy to
// miss: undefined values and arrays never count as equal, not even an array to itself, while null
// equals null.
TEST(GFxValueEquals, ComparesTypeFieldsThenValuesByKind) {
    int first = 0, second = 0;
    // Separate arrays, because the compiler may merge two identical literals into one address, and
    // a comparison by pointer would then pass unnoticed.
    char a1[] = "abc", a2[] = "abc";
    wchar_t w1[] = L"abc", w2[] = L"abc", w3[] = L"abd";
    // NaN is unequal to itself and 0.0 equals -0.0 although their bits differ, so a bytewise
    // comparison of the numbers would fail both cases.
    double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        GFxValue a, b;
        bool equal;
    } cases[] = {
        {"nulls", Plain(GFxValue::kType_Null), Plain(GFxValue::kType_Null), true},
        {"undefined values", Plain(GFxValue::kType_Undefined), Plain(GFxValue::kType_Undefined), false},
        {"true and true", Bool(true), Bool(true), true},
        {"true and false", Bool(true), Bool(false), false},
        {"equal numbers", Number(2.5), Number(2.5), true},
        {"zero and negative zero", Number(0.0), Number(-0.0), true},
        {"NaN and NaN", Number(nan), Number(nan), false},
        {"different numbers", Number(1), Number(2), false},
        {"same text at two addresses", Text(a1), Text(a2), true},
        {"different text", Text("abc"), Text("abd"), false},
        {"same wide text at two addresses", Wide(w1), Wide(w2), true},
        {"different wide text", Wide(w1), Wide(w3), false},
        {"one object", Object(GFxValue::kType_Object, &first), Object(GFxValue::kType_Object, &first), true},
        {"two objects", Object(GFxValue::kType_Object, &first), Object(GFxValue::kType_Object, &second), false},
        {"one display object", Object(GFxValue::kType_DisplayObject, &first),
         Object(GFxValue::kType_DisplayObject, &first), true},
        {"display object and object", Object(GFxValue::kType_DisplayObject, &first),
         Object(GFxValue::kType_Object, &first), false},
        {"managed and unmanaged", Object(GFxValue::kType_Object, &first, true), Object(GFxValue::kType_Object, &first),
         false},
        {"one function", Object(GFxValue::kType_Function, &first), Object(GFxValue::kType_Function, &first), true},
        {"one array", Object(GFxValue::kType_Array, &first), Object(GFxValue::kType_Array, &first), false},
        {"number and Boolean", Number(1), Bool(true), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControllerStateHook::GFxValueEquals(c.a, c.b), c.equal) << c.what;
        // The result must not depend on the order of the operands, for example when only one of
        // the two carries the managed flag.
        EXPECT_EQ(ControllerStateHook::GFxValueEquals(c.b, c.a), c.equal) << c.what << " (swapped)";
    }
}

// Each case registers and unregisters on handlers "h0", "h1" (Objects) and "d" (a display object)
// of the "HUD Menu" movie or the "MapMenu" movie, then one state is reported.
TEST_F(ControllerTest, RegistryHoldsEachHandlerAndMethodPairOnce) {
    enum Op { kRegister, kUnregister };
    struct Step {
        Op op;
        const char* handler;
        const char* method;
        std::uint32_t kind = 0;  // 0: the object's own kind
        bool fromMapMenu = false;
    };
    // The expected calls are "<handler>.<method>" in registry order. In the last case h0.a and
    // h1.a go in, h0.a is taken out and appended again, so the single state reaches h1.a first and
    // then h0.a.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    } cases[] = {
        {"the same pair twice", {{kRegister, "h0", "onState"}, {kRegister, "h0", "onState"}}, {"h0.onState"}},
        {"two methods, in registration order", {{kRegister, "h0", "b"}, {kRegister, "h0", "a"}}, {"h0.b", "h0.a"}},
        {"two objects", {{kRegister, "h1", "a"}, {kRegister, "h0", "a"}}, {"h1.a", "h0.a"}},
        {"method names differing in case",
         {{kRegister, "h0", "onState"}, {kRegister, "h0", "OnState"}},
         {"h0.onState", "h0.OnState"}},
        {"unregistering another case of the name",
         {{kRegister, "h0", "onState"}, {kUnregister, "h0", "OnState"}},
         {"h0.onState"}},
        {"a display object is not the same object passed as an Object",
         {{kRegister, "d", "a"}, {kUnregister, "d", "a", GFxValue::kType_Object}},
         {"d.a"}},
        {"unregistering a pair that is not registered", {{kRegister, "h0", "a"}, {kUnregister, "h1", "a"}}, {"h0.a"}},
        {"unregistering from another movie", {{kRegister, "h0", "a"}, {kUnregister, "h0", "a", 0, true}}, {}},
        {"a registration after an unregistration goes to the end",
         {{kRegister, "h0", "a"}, {kRegister, "h1", "a"}, {kUnregister, "h0", "a"}, {kRegister, "h0", "a"}},
         {"h1.a", "h0.a"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh load and so from an empty registry. callOrder belongs to
        // the fixture, not to the host, and has to be cleared by hand.
        LoadWithHookManager();
        callOrder.clear();
        sim::Movie* hud = Open("HUD Menu");
        sim::Movie* map = Open("MapMenu");
        // The map can hold pointers because handlers is a deque: appending at its end leaves the
        // existing elements where they are.
        std::map<std::string, Handler*> byName = {
            {"h0", &NewHandler("h0", hud, kMethods)},
            {"h1", &NewHandler("h1", hud, kMethods)},
            {"d", &NewHandler("d", hud, kMethods, GFxValue::kType_DisplayObject)}};
        for (const Step& step : c.steps) {
            const Handler& h = *byName.at(step.handler);
            // A nonzero kind hands over the same node under another type. For "d" that makes the
            // unregistration miss, since the types are compared too, and d.a is still called.
            sim::Value value = step.kind ? h.valueAs(step.kind) : h.value();
            sim::Movie* from = step.fromMapMenu ? map : hud;
            step.op == kRegister ? Register(from, value, step.method) : Unregister(from, value, step.method);
        }
        // One state is enough to read the registry out: each entry gets one call, so a pair that
        // was stored twice would appear twice in callOrder.
        Report(0, Packet(1));
        EXPECT_THAT(callOrder, ElementsAreArray(c.calls)) << c.what;

        // Takes out whatever the steps left behind, using each object's own kind as it was
        // registered. Pairs that are not in the registry are simply passed over, so all twelve
        // combinations can be tried without tracking which remain.
        for (const auto& [name, h] : byName) {
            for (const std::string& method : kMethods) Unregister(hud, h->value(), method);
        }
        // With the registry empty, every reference it took on a handler must have been given back;
        // a duplicate registration that kept an extra one would show up here.
        std::string why;
        EXPECT_TRUE(sim::Ui().Balanced(&why)) << c.what << ": " << why;
    }
}

// Only "registered" is in the registry; "other" appears solely in calls that must fail. A bad
// registration that slipped through would add other.onState to callOrder, and a bad unregistration
// would remove registered.onState.
TEST_F(ControllerTest, FailedArgumentChecksAreLoggedAndChangeNothing) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& registered = NewHandler("registered", hud, {"onState"});
    Handler& other = NewHandler("other", hud, {"onState"});
    Register(hud, registered.value(), "onState");
    sim::Value array = sim::Value::Of(sim::Ui().NewArray(hud));
    sim::Value method = sim::Value::String("onState");
    // The log lines are compared whole, including the number in parentheses and the text of the
    // condition, so a change to either in the plugin's checks needs the same change in this table.
    const std::string unit = "Assertion failed in plugin\\controllerstatehook ";
    const std::string kind =
        "args->args[0].GetType() == GFxValue::kType_DisplayObject || args->args[0].GetType() == GFxValue::kType_Object";
    // The checks run in order: argument count, then the first argument's type, then the second's.
    // The calls without arguments expect just the count line, so nothing may read args[0] before
    // the count has passed.
    struct Case {
        const char* function;
        std::vector<sim::Value> args;
        std::string line;
    } cases[] = {
        {"RegisterInputHandler", {}, unit + "(136): args->numArgs == 2"},
        {"RegisterInputHandler", {other.value()}, unit + "(136): args->numArgs == 2"},
        {"RegisterInputHandler", {other.value(), method, method}, unit + "(136): args->numArgs == 2"},
        {"RegisterInputHandler", {sim::Value::Number(1), method}, unit + "(137): " + kind},
        {"RegisterInputHandler", {sim::Value::String("h"), method}, unit + "(137): " + kind},
        {"RegisterInputHandler", {array, method}, unit + "(137): " + kind},
        {"RegisterInputHandler",
         {other.value(), sim::Value::Number(3)},
         unit + "(138): args->args[1].GetType() == GFxValue::kType_String"},
        {"RegisterInputHandler",
         {other.value(), sim::Value::Null()},
         unit + "(138): args->args[1].GetType() == GFxValue::kType_String"},
        {"UnregisterInputHandler", {}, unit + "(168): args->numArgs == 2"},
        {"UnregisterInputHandler", {registered.value(), method, method}, unit + "(168): args->numArgs == 2"},
        {"UnregisterInputHandler", {sim::Value::Bool(true), method}, unit + "(169): " + kind},
        {"UnregisterInputHandler",
         {registered.value(), sim::Value::Undefined()},
         unit + "(170): args->args[1].GetType() == GFxValue::kType_String"},
        {"ControllerType", {sim::Value::Number(0)}, unit + "(199): args->numArgs == 0"},
    };
    for (const Case& c : cases) {
        // The log already holds lines from loading and from earlier cases, so the growth is
        // measured. Exactly one new line means the call stopped at its first failed check.
        std::size_t before = Log().size();
        EXPECT_EQ(Call(hud, c.function, c.args).Describe(), "undefined") << c.line;
        auto lines = Log();
        ASSERT_EQ(lines.size(), before + 1) << c.line;
        EXPECT_EQ(lines.back(), c.line);
    }
    Report(0, Packet(5));
    EXPECT_THAT(callOrder, ElementsAre("registered.onState")) << "no failed call changed the registry";
    Unregister(hud, registered.value(), "onState");
}

// A successful call gives the same undefined as a failed check does, so ActionScript cannot tell
// them apart by the result; only the log shows a failure.
TEST_F(ControllerTest, RegisteringSetsNoResult) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    EXPECT_EQ(Call(hud, "RegisterInputHandler", {h.value(), sim::Value::String("onState")}).Describe(), "undefined");
    EXPECT_EQ(Call(hud, "UnregisterInputHandler", {h.value(), sim::Value::String("onState")}).Describe(), "undefined");
}

// Every entry of every menu goes. The closing menu's references are abandoned, not released (its
// objects go with it): its handler keeps the one reference its entry held. The references into
// movies that stay open are given back on the UI thread.
TEST_F(ControllerTest, ClosingAListedMenuEmptiesTheWholeRegistry) {
    for (const char* menu :
         {"Journal Menu", "InventoryMenu", "MagicMenu", "ContainerMenu", "BarterMenu", "GiftMenu", "Crafting Menu"}) {
        // Loading again for each menu proves that each name on its own empties the registry, with
        // nothing carried over from the previous close.
        LoadWithHookManager();
        callOrder.clear();
        sim::Movie* hud = Open("HUD Menu");
        sim::Movie* listed = Open(menu);
        Handler& inListed = NewHandler("listed", listed, {"onState"});
        Handler& inHud = NewHandler("hud", hud, {"onState"});
        Register(listed, inListed.value(), "onState");
        Register(hud, inHud.value(), "onState");
        // The first state shows that both entries are live. The second, after the close, must add
        // nothing, which leaves exactly two calls in callOrder, in registration order.
        Report(0, Packet(1));
        Close(menu);
        Report(0, Packet(2));
        EXPECT_THAT(callOrder, ElementsAre("listed.onState", "hud.onState")) << menu;
        // This also settles the abandoned reference, so it has to come before the Balanced check
        // at the end of the loop.
        ExpectAbandoned(inListed, 1);
        EXPECT_EQ(inHud.node->external, 0) << menu << ": released, its menu stays open";

        // Emptying the registry must not stop deliveries or bring old entries back: the new
        // handler sees packet 3 alone, and the old HUD handler stays at packet 1.
        Handler& fresh = NewHandler("fresh", hud, {"onState"});
        Register(hud, fresh.value(), "onState");
        Report(0, Packet(3));
        EXPECT_THAT(fresh.packets(), ElementsAre(3u)) << "a fresh registry after the close of " << menu;
        EXPECT_THAT(inHud.packets(), ElementsAre(1u)) << menu;
        Unregister(hud, fresh.value(), "onState");
        std::string why;
        EXPECT_TRUE(sim::Ui().Balanced(&why)) << menu << ": " << why;
    }
}

TEST_F(ControllerTest, OtherMenuEventsLeaveTheRegistryAsItWas) {
    LoadWithHookManager();
    sim::Movie* hud = Open("HUD Menu");
    Handler& h = NewHandler("h", hud, {"onState"});
    Register(hud, h.value(), "onState");
    // Only a closing event whose name matches a listed one exactly may empty the registry. The
    // cases vary one thing at a time: opening instead of closing, an unlisted menu, letter case,
    // an inner or trailing space, an empty name and a null one.
    struct Case {
        const char* name;
        bool opening;
    } cases[] = {
        {"InventoryMenu", true},
        {"HUD Menu", false},
        {"inventorymenu", false},
        {"Inventory Menu", false},
        {"InventoryMenu ", false},
        {"journal menu", false},
        {"", false},
        {nullptr, false},
    };
    // Doubles as the expected number of calls: after the third event packet is 3 and the handler
    // must have 3 calls. Had an event emptied the registry, the count would fall behind from there
    // on.
    std::uint32_t packet = 0;
    for (const Case& c : cases) {
        sim::TheMenus().Send(c.name, c.opening);
        Report(0, Packet(++packet));
        EXPECT_EQ(h.calls.size(), packet) << (c.name ? c.name : "(null)") << (c.opening ? " opening" : " closing");
    }
    // The table only sent the opening event; here the menu really opens, with its movie. This is
    // the ninth state, so nine calls are expected.
    Open("InventoryMenu");
    Report(0, Packet(++packet));
    EXPECT_EQ(h.calls.size(), packet) << "a listed menu opening";
    Unregister(hud, h.value(), "onState");
}
