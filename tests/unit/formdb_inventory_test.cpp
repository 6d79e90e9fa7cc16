// What inventory menus get from the form field store and from ammunition: the members the two
// inventory callbacks add to entry objects, and FormDB_RemoveField.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <optional>

#include "core/host.h"
#include "entry/registration.h"
#include "formdb/inventory.h"
#include "formdb/papyrus_functions.h"
#include "formdb_recording_store.h"
#include "plugin_fixture.h"
#include "sim/game_forms.h"
#include "sim/inventory.h"
#include "sim/papyrus_vm.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using sim::Value;

namespace {

std::string FormIdArg(std::uint32_t formId) { return "number " + std::to_string(formId); }

// Registers the inventory callbacks with the host, then lets BuildEntry run them over a node of
// `movie`. Tests see the result in two places: the members on the returned node and the calls that
// the recording store noted.
class FormDbInventoryTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(Query());
        StartLua(kRecordingStore);
        entry::RegisterInventoryCallbacks(&host.scaleform);
        movie = sim::Ui().CreateMovie("InventoryMenu");
    }

    // A fresh entry object of `kind` for `form`, through every inventory callback, as the host
    // builds it.
    sim::Node* BuildEntry(TESForm* form, std::uint32_t kind = GFxValue::kType_Object) {
        sim::Node* node = sim::Ui().NewNode(movie, kind);
        InventoryEntryData entry{form, nullptr, 1};
        sim::CallInventoryCallbacks(movie, Value::Of(node), &entry);
        return node;
    }

    // The form IDs that the store was asked about "vellum/newItem", with the default false.
    std::vector<std::string> NewItemQueries() {
        // Keeps call order and repeats, so the result also shows how often the store was asked.
        // The field name and default are checked in here, so a wrong one fails in each test that
        // reads the queries.
        std::vector<std::string> ids;
        for (const auto& call : ReceivedCalls()) {
            if (call.function != "Form_GetVal") continue;
            EXPECT_THAT(call.args, ElementsAre(testing::_, "string \"vellum/newItem\"", "boolean false"));
            ids.push_back(call.args.at(0));
        }
        return ids;
    }

    sim::Movie* movie = nullptr;
};

}  // namespace

TEST_F(FormDbInventoryTest, TheNewItemCallbackIsRegisteredBeforeTheFlagsCallback) {
    EXPECT_THAT(host.inventoryCallbacks,
                ElementsAre(&FormDB::NewItemInventoryCallback, &FormDB::AmmoFlagsInventoryCallback));
}

// The store is asked about gold too, and its true answer is then dropped. The answer 1 is true by
// Lua's rules but is not a boolean, which accounts for the one type message expected at the end.
TEST_F(FormDbInventoryTest, OnlyATrueMarkOnAFormOtherThanGoldGivesNewItem) {
    struct Case {
        const char* what;
        std::uint32_t formId;
        const char* answer;
        bool marked;
    } cases[] = {
        {"marked", 0x14, "true", true},
        {"mark false", 0x15, "false", false},
        {"no mark", 0x16, "DEFAULT", false},
        {"gold with the mark", kFormID_Gold, "true", false},
        {"a number counts as true", 0x17, "1", true},
        {"a top-bit form ID", 0xFF000800, "true", true},
    };
    for (const auto& c : cases) {
        // `answers` is keyed by form ID and the cases use different IDs, so an earlier answer
        // cannot reach a later case. `received` would pile up and must be emptied.
        RunLua("received = {} answers[" + std::to_string(c.formId) + "] = " + c.answer);
        sim::Node* entry = BuildEntry(sim::Forms().NewForm(c.formId, 0x1A));
        EXPECT_THAT(NewItemQueries(), ElementsAre(FormIdArg(c.formId))) << c.what << ": the store is asked";
        const Value* mark = entry->Member("newItem");
        if (c.marked) {
            ASSERT_NE(mark, nullptr) << c.what;
            EXPECT_EQ(mark->Describe(), "Boolean true") << c.what;
        } else {
            EXPECT_EQ(mark, nullptr) << c.what << ": no member at all, not a false one";
        }
    }
    EXPECT_EQ(CountLogged("function `Form_GetVal` did not return a boolean"), 1);
}

// GetBoolVal gives back its default on a Lua error, and the callback passes false, so a failing
// store looks like an unmarked item apart from the error line.
TEST_F(FormDbInventoryTest, ABrokenStoreMarksNothing) {
    StartLua("function Form_GetVal() error('store broken', 0) end");
    sim::Node* entry = BuildEntry(sim::Forms().NewForm(0x14, 0x1A));
    EXPECT_EQ(entry->Member("newItem"), nullptr);
    EXPECT_EQ(CountLogged("Error running `Form_GetVal`: store broken"), 1);
}

TEST_F(FormDbInventoryTest, EntriesWithoutAFormOrWithoutAnObjectAreLeftAlone) {
    // With true as the answer, a member left out below cannot be put down to a missing mark.
    RunLua("answer = true");
    sim::Node* formless = BuildEntry(nullptr);
    EXPECT_TRUE(formless->members.empty());
    EXPECT_THAT(NewItemQueries(), ElementsAre()) << "no form, no form ID to ask about";

    TESAmmo* ammo = sim::Forms().NewAmmo(0x30, 5);
    // None of these values can take members. Ammunition gives the flags callback something to
    // write as well. The count of 4 shows that the store is asked whatever the value's kind, and
    // that the formless entry above added no query.
    for (const Value& notAnObject : {Value::Undefined(), Value::Null(), Value::Number(3), Value::String("entry")}) {
        InventoryEntryData entry{&ammo->form, nullptr, 1};
        sim::CallInventoryCallbacks(movie, notAnObject, &entry);
    }
    EXPECT_EQ(NewItemQueries().size(), 4u) << "the store is still asked for every entry";
}

// Flags arrive as an unsigned number: 0x80000002 gives 2147483650, and 0xFFFFFFFF gives 4294967295
// rather than -1. Flags of 0 still give a member, which is why the expectation is an optional and
// not a plain number.
TEST_F(FormDbInventoryTest, AmmunitionOnAPlainObjectGetsItsFlagsWord) {
    struct Case {
        const char* what;
        TESForm* form;
        std::uint32_t kind;
        std::optional<double> flags;  // none: no member
    };
    auto& forms = sim::Forms();
    // These two forms set the type field against the answer of the type query. The first has field
    // 0 but answers ammunition, and gets flags 3; the second answers 0x29 and gets no member. So
    // the query decides, not the field.
    TESAmmo* typeFieldDisagrees = forms.NewAmmo(0x35, 3);
    typeFieldDisagrees->form.formType = 0;
    forms.AnswerTypeQuery(&typeFieldDisagrees->form, kFormType_Ammo);
    TESAmmo* queryDisagrees = forms.NewAmmo(0x36, 3);
    forms.AnswerTypeQuery(&queryDisagrees->form, 0x29);
    Case cases[] = {
        {"flags 0", &forms.NewAmmo(0x30, 0)->form, GFxValue::kType_Object, 0.0},
        {"flags 5", &forms.NewAmmo(0x31, 5)->form, GFxValue::kType_Object, 5.0},
        {"every bit", &forms.NewAmmo(0x32, 0xFFFFFFFF)->form, GFxValue::kType_Object, 4294967295.0},
        {"top bit", &forms.NewAmmo(0x33, 0x80000002)->form, GFxValue::kType_Object, 2147483650.0},
        {"display object", &forms.NewAmmo(0x34, 5)->form, GFxValue::kType_DisplayObject, std::nullopt},
        {"array", &forms.NewAmmo(0x34, 5)->form, GFxValue::kType_Array, std::nullopt},
        {"a weapon", forms.NewForm(0x40, 0x29), GFxValue::kType_Object, std::nullopt},
        {"type 42 but no ammunition object", forms.NewForm(0x41, kFormType_Ammo), GFxValue::kType_Object, std::nullopt},
        {"the type query says ammunition", &typeFieldDisagrees->form, GFxValue::kType_Object, 3.0},
        {"the type query says weapon", &queryDisagrees->form, GFxValue::kType_Object, std::nullopt},
        {"no form", nullptr, GFxValue::kType_Object, std::nullopt},
    };
    for (const auto& c : cases) {
        sim::Node* entry = BuildEntry(c.form, c.kind);
        const Value* flags = entry->Member("flags");
        if (c.flags) {
            ASSERT_NE(flags, nullptr) << c.what;
            EXPECT_EQ(flags->kind, GFxValue::kType_Number) << c.what;
            EXPECT_EQ(flags->number, *c.flags) << c.what;
        } else {
            EXPECT_EQ(flags, nullptr) << c.what;
        }
        // Covers "newItem" as well: the store gives back the default false here, so ammunition
        // ends with one member and the other entries with none.
        EXPECT_EQ(entry->members.size(), c.flags ? 1u : 0u) << c.what << ": nothing else is added";
    }
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading")) << "the callbacks write nothing";
}

// Adds the menu's side. The functions are registered before LoadMovie, whose movie carries the
// plugin object that RemoveField calls. Entries are still built in `movie`, while calls go through
// `menu`.
class FormDbRemoveFieldTest : public FormDbInventoryTest {
protected:
    void SetUp() override {
        FormDbInventoryTest::SetUp();
        host.scaleform.Register(core::kPluginObjectName, &entry::RegisterScaleformFunctions);
        menu = host.LoadMovie("InventoryMenu");
    }

    Value RemoveField(const std::vector<Value>& args) {
        return sim::Ui().CallFunction(menu, menu->pluginObject, "FormDB_RemoveField", args);
    }

    sim::Movie* menu = nullptr;
};

TEST_F(FormDbRemoveFieldTest, ItIsTheFirstFunctionOnThePluginObject) {
    ASSERT_FALSE(menu->pluginObject.node->members.empty());
    EXPECT_EQ(menu->pluginObject.node->members.front().first, "FormDB_RemoveField");
}

// The fraction is dropped toward zero and the rest wraps modulo 2^32: -20.9 becomes -20 and
// arrives as 4294967276, and 2^32 + 20 arrives as 20. Near 2^62 doubles lie 1024 apart, so 7 *
// 1024 is added exactly and 7168 is left. NaN, the infinities and 1e300 arrive as 0.
TEST_F(FormDbRemoveFieldTest, TheNumberBecomesAFormIdByTruncationToItsLow32Bits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double number;
        const char* field;
        std::vector<std::string> received;
    } cases[] = {
        {20, "vellum/newItem", {"number 20", "string \"vellum/newItem\""}},
        {20.9, "a", {"number 20", "string \"a\""}},
        {-1, "a", {"number 4294967295", "string \"a\""}},
        {-20.9, "a", {"number 4294967276", "string \"a\""}},
        {4294967295.0, "a", {"number 4294967295", "string \"a\""}},
        {4294967296.0 + 20, "a", {"number 20", "string \"a\""}},
        {std::ldexp(1.0, 62) + 7 * 1024, "a", {"number 7168", "string \"a\""}},
        {nan, "a", {"number 0", "string \"a\""}},
        {inf, "a", {"number 0", "string \"a\""}},
        {-inf, "a", {"number 0", "string \"a\""}},
        {1e300, "a", {"number 0", "string \"a\""}},
        {20, "", {"number 20", "string \"\""}},
    };
    for (const auto& c : cases) {
        RunLua("received = {}");
        Value result = RemoveField({Value::Number(c.number), Value::String(c.field)});
        EXPECT_EQ(result.kind, GFxValue::kType_Undefined) << "no result value";
        auto calls = ReceivedCalls();
        ASSERT_EQ(calls.size(), 1u) << c.number;
        EXPECT_EQ(calls[0].function, "Form_RemoveField");
        EXPECT_THAT(calls[0].args, ElementsAreArray(c.received)) << c.number;
    }
    // Odd numbers and an empty field name are accepted; the checks look at the argument count and
    // types.
    EXPECT_THAT(Log(), Not(testing::Contains(HasSubstr("Assertion failed"))));
}

// The checks run in order: count, first type, second type. The count comes first because the
// others read args[0] and args[1]. A string "20" is not converted to a number, and when both types
// are wrong the first is reported alone.
TEST_F(FormDbRemoveFieldTest, TheFirstFailedCheckIsLoggedAndNothingIsRemoved) {
    struct Case {
        std::vector<Value> args;
        const char* condition;
    } cases[] = {
        {{}, "args->numArgs == 2"},
        {{Value::Number(20)}, "args->numArgs == 2"},
        {{Value::Number(20), Value::String("a"), Value::Number(3)}, "args->numArgs == 2"},
        {{Value::String("20"), Value::String("vellum/newItem")}, "args->args[0].GetType() == GFxValue::kType_Number"},
        {{Value::String("20"), Value::Number(5)}, "args->args[0].GetType() == GFxValue::kType_Number"},
        {{Value::Undefined(), Value::String("a")}, "args->args[0].GetType() == GFxValue::kType_Number"},
        {{Value::Number(20), Value::Number(5)}, "args->args[1].GetType() == GFxValue::kType_String"},
        {{Value::Number(20), Value::Null()}, "args->args[1].GetType() == GFxValue::kType_String"},
    };
    for (const auto& c : cases) {
        auto before = Log();
        Value result = RemoveField(c.args);
        EXPECT_EQ(result.kind, GFxValue::kType_Undefined);
        auto after = Log();
        ASSERT_EQ(after.size(), before.size() + 1) << c.condition;
        // Start and end are matched apart, which leaves open what stands between the parentheses.
        EXPECT_THAT(after.back(), AllOf(StartsWith("Assertion failed in plugin\\formdb ("),
                                        EndsWith(std::string("): ") + c.condition)));
    }
    // Nothing clears `received` in the loop, so this one check covers all the cases.
    EXPECT_THAT(ReceivedCalls(), ElementsAre());
}

// The road of one inventory menu on the shipped store: a script marks an item, the menu shows it
// as new, the menu clears the mark, the next build shows it as seen.
TEST_F(FormDbRemoveFieldTest, TheNewItemMarkRoundTripsThroughTheShippedStore) {
    ASSERT_TRUE(StartShippedStore()) << "the shipped scripts define the store";
    ASSERT_TRUE(FormDB::RegisterPapyrusFunctions(sim::Vm().Registry()));
    TESForm* sword = sim::Forms().NewForm(0xFF000800, 0x29);
    TESForm* gold = sim::Forms().NewForm(kFormID_Gold, 0x20);
    // Gold gets the mark too, so its missing member below comes from the callback and not from an
    // empty store.
    for (TESForm* form : {sword, gold}) {
        sim::Vm().Call("VEL_PlayerInventoryHook", "SetBool",
                       {sim::VmValue::Form(form), sim::VmValue::String("vellum/newItem"), sim::VmValue::Bool(true)});
    }
    EXPECT_NE(BuildEntry(sword)->Member("newItem"), nullptr);
    EXPECT_EQ(BuildEntry(gold)->Member("newItem"), nullptr);

    // The sword is named as a Papyrus form, as the entry's form and here as the number 4278192128.
    // All three must come to one form ID, or the mark would stay.
    RemoveField({Value::Number(0xFF000800), Value::String("vellum/newItem")});
    EXPECT_EQ(BuildEntry(sword)->Member("newItem"), nullptr);
    // A failing store would also leave the member out, because the getter then answers false. This
    // check rules that out.
    EXPECT_THAT(Log(), Not(testing::Contains(HasSubstr("Error running"))));
}
