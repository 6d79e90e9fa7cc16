// The copy of Lua values into UI values: the mapping of kinds, arrays against objects, the
// object rule for numbers, values that cannot be copied, cycles and deep nesting.
#include <gmock/gmock.h>

#include "settings/value_copy.h"
#include "settings_fixture.h"

namespace {

using sim::Ui;
using sim::Value;

// Only its address is used, as the light userdata that cannot be copied.
int g_anchor;
// Adds nothing to the stack, so the copy is asked for a value that is not there and has to give
// undefined.
void PushNothing(lua_State*) {}
void PushLightUserdata(lua_State* L) { lua_pushlightuserdata(L, &g_anchor); }

class CopyTest : public SettingsTest {
protected:
    // The base class comes first: it resets the host, closes any old Lua state and opens the log
    // that the last test reads. The empty main script is there just to get a state in g_lua.
    void SetUp() override {
        SettingsTest::SetUp();
        StartLua("");
        movie = Ui().CreateMovie("menu");
    }

    // Copies the value on top of the stack into a destination that holds a managed String, as a
    // host-supplied result may; returns the destination's value as the runtime then sees it.
    Value CopyTop() {
        GFxValue dst{};
        // The old String shows what the copy did with its destination: a value that cannot be
        // copied at the top level leaves "host" in place. Any other result replaces a managed
        // value, whose reference the balance check in PluginTest::TearDown then accounts for.
        Ui().Export(Value::String("host"), movie, &dst);
        int height = lua_gettop(g_lua);
        // True is expected for values that cannot be copied as well, so the result does not tell
        // whether something was left out.
        EXPECT_TRUE(Settings::CopyLuaValue(g_lua, &movie->view, &dst));
        EXPECT_EQ(lua_gettop(g_lua), height) << "the copy leaves the stack as it found it";
        // Read before the release and while the Lua value is still on the stack, since a copied
        // String may point into Lua's own text.
        Value copied = Ui().Import(dst);
        Ui().Release(&dst);
        return copied;
    }

    // Leaves the value of one Lua expression on the stack, and the caller has to pop it. A failed
    // ASSERT leaves this helper alone, so the caller would go on without the value.
    void Evaluate(const std::string& lua) {
        ASSERT_EQ(luaL_loadstring(g_lua, ("return " + lua).c_str()), 0) << lua;
        ASSERT_EQ(lua_pcall(g_lua, 0, 1, 0), 0) << lua;
    }

    sim::Movie* movie = nullptr;
};

// A table whose keys run from 1 without a gap becomes an Array and keeps its Numbers, even when
// the key is the text '1'. A gap or another name makes it an Object, where numbers turn into
// Strings: {10, 20, 30} keeps Number 10, but {width = 100} gives "100". Keys that are neither text
// nor number are dropped without a message.
TEST_F(CopyTest, EveryKindOfValueArrivesAsTheTableOfKindsSays) {
    // A value that cannot be copied leaves the destination alone at the top level, but becomes
    // undefined inside a table. Only a table inside itself counts as a cycle: a table listed twice
    // side by side is copied twice.
    struct Case {
        const char* lua;           // evaluated; or null with `push`
        const char* shown;         // the destination afterwards
        const char* console = "";  // written to standard output
        void (*push)(lua_State*) = nullptr;
    } cases[] = {
        {nullptr, "undefined", "", &PushNothing},
        {"nil", "null"},
        {"false", "Boolean false"},
        {"true", "Boolean true"},
        {"0", "Number 0"},
        {"-2.5", "Number -2.5"},
        {"0/0", "Number NaN"},
        {"'a\\0b'", "String \"a\""},
        {"''", "String \"\""},
        {"{}", "Array []"},
        {"{10, 20, 30}", "Array [ Number 10, Number 20, Number 30 ]"},
        {"{true, 'x', {1}}", "Array [ Boolean true, String \"x\", Array [ Number 1 ] ]"},
        {"{['1'] = 'a'}", "Array [ String \"a\" ]"},
        {"setmetatable({1}, {__index = error, __len = error})", "Array [ Number 1 ]"},
        {"{width = 100, name = 'x', on = true}",
         "Object { name: String \"x\", on: Boolean true, width: String \"100\" }"},
        {"{a = {1, 2}}", "Object { a: Array [ Number 1, Number 2 ] }"},
        {"{1, 2, x = 3}", "Object { 1: String \"1\", 2: String \"2\", x: String \"3\" }"},
        {"{[1] = 'a', [3] = 'c'}", "Object { 1: String \"a\", 3: String \"c\" }"},
        {"{[2.5] = 0.25, [-1] = 1e300}", "Object { -1: String \"1e+300\", 2.5: String \"0.25\" }"},
        {"{s = 'a\\0b'}", "Object { s: String \"a\" }"},
        {"{{x = 1}, {y = {z = 0.5}}}",
         "Array [ Object { x: String \"1\" }, Object { y: Object { z: String \"0.5\" } } ]"},
        {"{[true] = 1, [{}] = 2, [print] = 3, k = 'v'}", "Object { k: String \"v\" }"},
        {"print", "String \"host\"", "Cannot copy function"},
        {"{print}", "Array [ undefined ]", "Cannot copy function"},
        {"{1, print, 3}", "Array [ Number 1, undefined, Number 3 ]", "Cannot copy function"},
        {"{f = print, n = 1}", "Object { f: undefined, n: String \"1\" }", "Cannot copy function"},
        {nullptr, "String \"host\"", "Cannot copy light user data", &PushLightUserdata},
        {"io.stdout", "String \"host\"", "Cannot copy userdata"},
        {"coroutine.create(print)", "String \"host\"", "Cannot copy thread"},
        {"require('ffi').new('int', 1)", "String \"host\""},
        {"(function() local t = {} t.self = t return t end)()", "Object { self: undefined }",
         "Cannot copy table that contains itself"},
        {"(function() local a, b = {}, {} a[1] = b b[1] = a return a end)()", "Array [ Array [ undefined ] ]",
         "Cannot copy table that contains itself"},
        {"(function() local s = {1} return {s, s, {s}} end)()",
         "Array [ Array [ Number 1 ], Array [ Number 1 ], Array [ Array [ Number 1 ] ] ]"},
    };
    for (const auto& c : cases) {
        std::string what = c.lua ? c.lua : c.shown;
        int height = lua_gettop(g_lua);
        if (c.push) {
            c.push(g_lua);
        } else {
            Evaluate(c.lua);
        }
        // Console text piles up over the cases, so its earlier length marks where this case's
        // output starts.
        std::string console = host.Console();
        EXPECT_EQ(Show(CopyTop()), c.shown) << what;
        EXPECT_EQ(host.Console().substr(console.size()), c.console) << what;
        // Going back to the height, instead of popping one value, also suits PushNothing, which
        // pushed none.
        lua_settop(g_lua, height);
    }
}

// Number names and values of members read as Lua's own conversion to text writes them, also at
// the edges of the whole numbers that the copy writes by itself.
TEST_F(CopyTest, NumberNamesAndValuesOfMembersReadAsLuaWritesThem) {
    // Lua writes numbers with 14 significant digits, so 99999999999999 stays as it is, while 1e14
    // turns into 1e+14. The values on both sides of that edge, with both signs, show that the copy
    // changes over at the same place.
    const char* numbers[] = {"0",
                             "-0",
                             "7",
                             "-7",
                             "99999999999999",
                             "-99999999999999",
                             "1e14",
                             "-1e14",
                             "2^53",
                             "-2^63",
                             "0.5",
                             "-2.5",
                             "1/3",
                             "1e300",
                             "1/0",
                             "-1/0",
                             "0/0",
                             "4294967295"};
    for (std::string n : numbers) {
        // Lua's own tostring supplies the expected text, so no number format is written into the
        // test.
        Evaluate("tostring(" + n + ")");
        std::string text = lua_tostring(g_lua, -1);
        lua_pop(g_lua, 1);
        Evaluate("{ v = " + n + " }");
        EXPECT_EQ(Show(CopyTop()), "Object { v: String \"" + text + "\" }") << n;
        lua_pop(g_lua, 1);
        if (n == "0/0" || n == "-0") continue;  // no key, and the same key as 0
        // The name k keeps the table an Object whatever n is, so the number always has to be
        // written as a member name.
        Evaluate("{ [" + n + "] = 'x', k = 1 }");
        Value copied = CopyTop();
        lua_pop(g_lua, 1);
        ASSERT_EQ(copied.kind, GFxValue::kType_Object) << n;
        EXPECT_THAT(Show(copied), testing::HasSubstr(text + ": String \"x\"")) << n;
    }
}

TEST_F(CopyTest, StringsPointIntoTheLuaStringsUpToTheirFirstNul) {
    Evaluate("'abc\\0def'");
    GFxValue dst{};
    Settings::CopyLuaValue(g_lua, &movie->view, &dst);
    EXPECT_EQ(dst.type, GFxValue::kType_String) << "an unmanaged String";
    // The pointer is good only while Lua keeps the string, so the value is popped after the last
    // check. The destination is unmanaged and needs no release.
    EXPECT_EQ(dst.data.string, lua_tostring(g_lua, -1)) << "no copy of the text";
    lua_pop(g_lua, 1);
}

TEST_F(CopyTest, TenThousandNestedTablesStopAtTheDepthLimit) {
    for (const char* level : {"{t}", "{x = t}"}) {
        // A loop builds the nesting at run time, so the Lua parser never sees 10000 nested braces.
        Evaluate(std::string("(function() local t = 1 for i = 1, 10000 do t = ") + level + " end return t end)()");
        std::string console = host.Console();
        Value copied = CopyTop();
        int depth = 0;
        Value inner = copied;
        // Steps down through the single element or the member x, counting tables until something
        // else turns up. With a limit of 3, three tables would be counted and the fourth would be
        // the undefined value below them.
        while (inner.kind == GFxValue::kType_Array || inner.kind == GFxValue::kType_Object) {
            ++depth;
            inner = inner.kind == GFxValue::kType_Array ? inner.node->elements.at(0) : *inner.node->Member("x");
        }
        EXPECT_EQ(depth, Settings::kMaxTableDepth) << level;
        EXPECT_EQ(inner.kind, GFxValue::kType_Undefined) << level << ": the table past the limit is left out";
        // The exact comparison also shows that the message is written once, not once for each
        // table past the limit.
        EXPECT_EQ(host.Console().substr(console.size()), "Cannot copy table nested too deeply") << level;
        lua_pop(g_lua, 1);
    }
}

// A Lua error inside the copy (here a finalizer that raises while the conversion of a number
// allocates) stops it in protected mode: no value it made stays referenced, the stack is as found.
TEST_F(CopyTest, AnErrorDuringTheCopyStopsItAndReleasesWhatItMade) {
    // The collector is stopped while the 100 objects with raising finalizers become garbage, so
    // that none of them runs early. Each of the 20000 values has a fraction, such as 1.5, and
    // turning it into text allocates. With the collector on again and its pause at 1, those
    // allocations start a collection in the middle of the copy.
    ASSERT_EQ(
        luaL_dostring(g_lua,
                      "collectgarbage('stop')\n"
                      "for i = 1, 100 do getmetatable(newproxy(true)).__gc = function() error('finalizer', 0) end end\n"
                      "big = {}\n"
                      "for i = 1, 20000 do big['k' .. i] = i + 0.5 end\n"
                      "collectgarbage('restart')\n"
                      "collectgarbage('setpause', 1)\n"),
        0);
    lua_getglobal(g_lua, "big");
    Value copied = CopyTop();
    // The destination is still an Object after the error, and CopyTop has already checked the true
    // result and the stack height.
    EXPECT_EQ(copied.kind, GFxValue::kType_Object);
    // The finalizer raises with level 0, which adds no position, so the line can be compared
    // exactly.
    EXPECT_TRUE(Logged("Copy of a table stopped: finalizer")) << ::testing::PrintToString(Log());
    lua_pop(g_lua, 1);
}

}  // namespace
