// The form field store's bridge: what each call hands Lua, how results are checked and converted,
// and what a broken store costs.
#include <gmock/gmock.h>

#include <climits>
#include <functional>

#include "formdb/bridge.h"
#include "formdb_recording_store.h"
#include "plugin_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Both getters call the Lua function `Form_GetVal`, so only the last word of these messages tells
// which getter was not satisfied with the answer.
const char kNotNumber[] = "function `Form_GetVal` did not return a number";
const char kNotBoolean[] = "function `Form_GetVal` did not return a boolean";

// Starts a test with the recording store as the main script. After Query and StartLua the log
// holds one line, "Vellum-VR loading", and the tests that compare the whole log count on that.
class FormDbBridgeTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(Query());
        StartLua(kRecordingStore);
    }
};

}  // namespace

// Makes one bridge call per case and compares what the store recorded. An argument is described by
// its Lua type and value, so `true` passed as 1 would show as "number 1" and fail. Form IDs are
// unsigned: 0xFF000800 has to arrive as 4278192128, not as a negative number.
TEST_F(FormDbBridgeTest, EachFunctionHandsLuaItsArgumentsWithTheirLuaTypes) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* function;
        std::vector<std::string> args;
    } cases[] = {
        {"negative integer", [] { FormDB::SetIntVal(0x14, "a", -5); }, "Form_SetVal",
         {"number 20", "string \"a\"", "number -5"}},
        {"top-bit form ID stays positive", [] { FormDB::SetIntVal(0xFF000800, "a", 1); }, "Form_SetVal",
         {"number 4278192128", "string \"a\"", "number 1"}},
        {"smallest integer", [] { FormDB::SetIntVal(1, "a", INT32_MIN); }, "Form_SetVal",
         {"number 1", "string \"a\"", "number -2147483648"}},
        {"boolean true, not 1", [] { FormDB::SetBoolVal(7, "a", true); }, "Form_SetVal",
         {"number 7", "string \"a\"", "boolean true"}},
        {"boolean false, not 0", [] { FormDB::SetBoolVal(7, "a", false); }, "Form_SetVal",
         {"number 7", "string \"a\"", "boolean false"}},
        {"integer default", [] { FormDB::GetIntVal(0xFFFFFFFF, "b", -7); }, "Form_GetVal",
         {"number 4294967295", "string \"b\"", "number -7"}},
        {"boolean default", [] { FormDB::GetBoolVal(0x80000000, "c", true); }, "Form_GetVal",
         {"number 2147483648", "string \"c\"", "boolean true"}},
        {"remove one field", [] { FormDB::RemoveField(2, "vellum/newItem"); }, "Form_RemoveField",
         {"number 2", "string \"vellum/newItem\""}},
        {"remove all fields", [] { FormDB::RemoveAllFields(3); }, "Form_RemoveAllFields", {"number 3"}},
        {"no field name is the empty name", [] { FormDB::RemoveField(4, nullptr); }, "Form_RemoveField",
         {"number 4", "string \"\""}},
        {"field names pass as they are", [] { FormDB::SetIntVal(5, " Mixed/Case ", 0); }, "Form_SetVal",
         {"number 5", "string \" Mixed/Case \"", "number 0"}},
    };
    for (const auto& c : cases) {
        // The store's functions look up the global `received` when they run, so a new table starts
        // the case at zero calls.
        RunLua("received = {}");
        int height = StackHeight();
        c.call();
        auto calls = ReceivedCalls();
        // ASSERT and not EXPECT, because `calls[0]` below does not exist when nothing was
        // recorded.
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].function, c.function) << c.what;
        EXPECT_THAT(calls[0].args, ElementsAreArray(c.args)) << c.what;
        EXPECT_EQ(StackHeight(), height) << c.what;
    }
    // The whole log is compared after the last case, so a type message or an error from one of the
    // calls above would show here as an extra line.
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading")) << "well-typed answers write nothing";
}

TEST_F(FormDbBridgeTest, GetIntValConvertsWhatTheStoreAnswers) {
    struct Case {
        const char* answer;
        std::int32_t expected;
        bool message;
    } cases[] = {
        {"answer = 12", 12, false},
        {"answer = '12'", 12, false},
        {"answer = '-2.9'", -2, false},
        {"answer = 2.9", 2, false},
        {"answer = -2.9", -2, false},
        {"answer = 2^32 + 1", 1, false},
        {"answer = 2^31", INT32_MIN, false},
        {"answer = -1", -1, false},
        {"answer = DEFAULT", 42, false},
        {"answer = nil", 0, true},
        {"answerNothing = true", 0, true},
        {"answer = true", 0, true},
        {"answer = 'twelve'", 0, true},
        {"answer = {}", 0, true},
    };
    for (const auto& c : cases) {
        // All cases share one Lua state, so both globals go back to their start values before the
        // case's own assignment. Otherwise `answerNothing = true` would still hold in the cases
        // after it.
        RunLua(std::string("answer = DEFAULT answerNothing = false ") + c.answer);
        // The log grows over the loop, so a case is judged by the difference between two counts.
        int before = CountLogged(kNotNumber);
        int height = StackHeight();
        EXPECT_EQ(FormDB::GetIntVal(1, "a", 42), c.expected) << c.answer;
        EXPECT_EQ(CountLogged(kNotNumber) - before, c.message ? 1 : 0) << c.answer;
        EXPECT_EQ(StackHeight(), height) << c.answer;
    }
    EXPECT_EQ(CountLogged(kNotBoolean), 0);
}

// The value follows Lua's truth rule, where only nil and false are false: 0 and the string 'false'
// both give true. The message depends on the type alone, so those two are logged although their
// value is used. The default passed is true, so the false for nil shows that the default is not
// put in its place.
TEST_F(FormDbBridgeTest, GetBoolValTakesLuaTruthButWantsABoolean) {
    struct Case {
        const char* answer;
        bool expected;
        bool message;
    } cases[] = {
        {"answer = true", true, false},
        {"answer = false", false, false},
        {"answer = DEFAULT", true, false},
        {"answer = nil", false, true},
        {"answerNothing = true", false, true},
        {"answer = 0", true, true},
        {"answer = 'false'", true, true},
    };
    for (const auto& c : cases) {
        RunLua(std::string("answer = DEFAULT answerNothing = false ") + c.answer);
        int before = CountLogged(kNotBoolean);
        int height = StackHeight();
        EXPECT_EQ(FormDB::GetBoolVal(1, "a", true), c.expected) << c.answer;
        EXPECT_EQ(CountLogged(kNotBoolean) - before, c.message ? 1 : 0) << c.answer;
        EXPECT_EQ(StackHeight(), height) << c.answer;
    }
    EXPECT_EQ(CountLogged(kNotNumber), 0);
}

// Each bridge function against a store that lacks it or raises: one error line each, getters
// give their default back (and no type message), the stack stays as found.
TEST_F(FormDbBridgeTest, ABrokenStoreCostsOneLinePerCallAndGettersAnswerTheirDefault) {
    // The stores go from missing functions, through numbers in their place, to functions that
    // raise. Level 0 keeps `error` from putting a position before the text, so the message can be
    // compared whole. A raised table has no string form and is logged as "(null)".
    struct Store {
        const char* script;
        const char* message;  // what follows "Error running `<name>`: "
    } stores[] = {
        {"", "attempt to call a nil value"},
        {"Form_SetVal, Form_GetVal, Form_RemoveField, Form_RemoveAllFields = 1, 2, 3, 4",
         "attempt to call a number value"},
        {"local function broken() error('store broken', 0) end\n"
         "Form_SetVal, Form_GetVal, Form_RemoveField, Form_RemoveAllFields = broken, broken, broken, broken",
         "store broken"},
        {"local function broken() error('12', 0) end\n"
         "Form_SetVal, Form_GetVal, Form_RemoveField, Form_RemoveAllFields = broken, broken, broken, broken",
         "12"},
        {"local function broken() error({}) end\n"
         "Form_SetVal, Form_GetVal, Form_RemoveField, Form_RemoveAllFields = broken, broken, broken, broken",
         "(null)"},
    };
    for (const auto& store : stores) {
        // Reset, Query and StartLua run again for each store, so the log compared below begins
        // with a new loading line and holds nothing from the store before.
        host.Reset();
        ASSERT_TRUE(Query());
        StartLua(store.script);
        int height = StackHeight();
        FormDB::SetIntVal(1, "a", 1);
        FormDB::SetBoolVal(1, "a", true);
        // The store that raises '12' matters most here: the error value itself converts to a
        // number, and a getter that took it for the answer would return 12 instead of 5.
        EXPECT_EQ(FormDB::GetIntVal(1, "a", 5), 5) << store.script;
        EXPECT_EQ(FormDB::GetBoolVal(1, "a", true), true) << store.script;
        // Both defaults are tried, because a false alone could also come from converting a nil.
        EXPECT_EQ(FormDB::GetBoolVal(1, "a", false), false) << store.script;
        FormDB::RemoveField(1, "a");
        FormDB::RemoveAllFields(1);
        EXPECT_EQ(StackHeight(), height) << store.script;
        std::string tail = std::string("`: ") + store.message;
        // Seven calls make seven lines after the loading line, in call order: two setters, three
        // getters, two removals. With "store broken" the first reads "Error running `Form_SetVal`:
        // store broken".
        EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", "Error running `Form_SetVal" + tail,
                                       "Error running `Form_SetVal" + tail, "Error running `Form_GetVal" + tail,
                                       "Error running `Form_GetVal" + tail, "Error running `Form_GetVal" + tail,
                                       "Error running `Form_RemoveField" + tail,
                                       "Error running `Form_RemoveAllFields" + tail))
            << store.script;
    }
}

// The main script's two return values stay on the stack, so the height starts at 2. A bridge that
// emptied the stack after an error would leave 0, and one that left the error value behind would
// end at 1002.
TEST_F(FormDbBridgeTest, AThousandFailingRemovalsLeaveTheStackHeightAsItWas) {
    StartLua("function Form_RemoveField() error('store broken', 0) end\nreturn 'a value the main script leaves', 2");
    int height = StackHeight();
    ASSERT_EQ(height, 2);
    for (int i = 0; i < 1000; ++i) FormDB::RemoveField(static_cast<std::uint32_t>(i), "vellum/newItem");
    EXPECT_EQ(StackHeight(), height);
    EXPECT_EQ(CountLogged("Error running `Form_RemoveField`: store broken"), 1000);
}

// A missing state is quieter than a broken store: the log keeps its loading line alone, with no
// error line for the six calls.
TEST_F(FormDbBridgeTest, WithoutALuaStateTheBridgeDoesNothingAndGettersAnswerTheirDefault) {
    // The state is closed while `g_lua` still points to it; setting the pointer to null is what
    // the bridge then sees.
    lua::CloseState(g_lua);
    g_lua = nullptr;
    FormDB::SetIntVal(1, "a", 1);
    FormDB::SetBoolVal(1, "a", true);
    FormDB::RemoveField(1, "a");
    FormDB::RemoveAllFields(1);
    EXPECT_EQ(FormDB::GetIntVal(1, "a", 7), 7);
    EXPECT_TRUE(FormDB::GetBoolVal(1, "a", true));
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading"));
}

// The first call gives the bridge a chance to keep a reference to the function. If it did, the
// second call would still be recorded as "Form_SetVal" and not as "replacement".
TEST_F(FormDbBridgeTest, TheStoreIsLookedUpByNameOnEveryCall) {
    FormDB::SetIntVal(1, "a", 1);
    // The store's `record` is local to its own chunk, so the replacement fills slot 1 itself, with
    // the `name` and `n` that ReceivedCalls reads.
    RunLua("received = {}\n"
           "function Form_SetVal(...) received[1] = { name = 'replacement', n = select('#', ...), ... } end");
    FormDB::SetIntVal(2, "b", 2);
    auto calls = ReceivedCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "replacement");
    EXPECT_THAT(calls[0].args, ElementsAre("number 2", "string \"b\"", "number 2"));
}
