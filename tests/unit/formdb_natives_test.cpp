// The form field store's Papyrus natives, called as game scripts call them: through the
// simulated script VM, from its threads.
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "formdb/papyrus_functions.h"
#include "formdb_recording_store.h"
#include "plugin_fixture.h"
#include "sim/game_forms.h"
#include "sim/papyrus_vm.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using sim::VmValue;

namespace {

// StoreNatives filters by this class name and CallNative calls through it, so a test that checks a
// binding and one that runs it look at the same script class.
constexpr const char* kClass = "VEL_PlayerInventoryHook";

sim::VmResult CallNative(const std::string& name, const std::vector<VmValue>& args) {
    return sim::Vm().Call(kClass, name, args);
}

// Keeps the VM's own order, because the registration tests compare names and signatures by
// position.
std::vector<sim::BoundNative> StoreNatives() {
    std::vector<sim::BoundNative> natives;
    for (const auto& native : sim::Vm().Natives()) {
        if (native.className == kClass) natives.push_back(native);
    }
    return natives;
}

// Gives each test the recording store as the running script, the natives bound in the simulated
// VM, and one form to call them on. A failed assertion in SetUp keeps the test body from running,
// so the tests can rely on all three.
class FormDbNativesTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(Query());
        StartLua(kRecordingStore);
        ASSERT_TRUE(FormDB::RegisterPapyrusFunctions(sim::Vm().Registry()));
        // 0x14 is 20 in decimal, which is why the expected arguments below read "number 20" and
        // the scripted answers use the key 20.
        form = sim::Forms().NewForm(0x14, 0x29);
    }

    TESForm* form = nullptr;
};

}  // namespace

TEST_F(FormDbNativesTest, RegistrationBindsSixStaticNativesInOrderWithoutFlags) {
    // A form parameter's type is the address of its class object rather than a kType_ constant, so
    // the expected value has to be looked up in the running VM.
    const std::uint64_t formClass = reinterpret_cast<std::uint64_t>(sim::Vm().ClassFor(kFormType_Form));
    struct Expected {
        const char* name;
        std::vector<std::uint64_t> params;
        std::uint64_t result;
    } expected[] = {
        {"SetInt", {formClass, VMValue::kType_String, VMValue::kType_Int}, VMValue::kType_None},
        {"GetInt", {formClass, VMValue::kType_String, VMValue::kType_Int}, VMValue::kType_Int},
        {"SetBool", {formClass, VMValue::kType_String, VMValue::kType_Bool}, VMValue::kType_None},
        {"GetBool", {formClass, VMValue::kType_String, VMValue::kType_Bool}, VMValue::kType_Bool},
        {"RemoveField", {formClass, VMValue::kType_String}, VMValue::kType_None},
        {"RemoveAllFields", {formClass}, VMValue::kType_None},
    };
    auto natives = StoreNatives();
    // This must be fatal: the loop runs to natives.size() and indexes expected with the same i, so
    // a seventh native would read past the array.
    ASSERT_EQ(natives.size(), std::size(expected));
    for (std::size_t i = 0; i < natives.size(); ++i) {
        EXPECT_EQ(natives[i].name, expected[i].name);
        EXPECT_THAT(natives[i].paramTypes, ElementsAreArray(expected[i].params)) << expected[i].name;
        EXPECT_EQ(natives[i].returnType, expected[i].result) << expected[i].name;
        EXPECT_TRUE(natives[i].isStatic) << expected[i].name;
        EXPECT_FALSE(natives[i].function->isLatent) << expected[i].name;
    }
    EXPECT_THAT(sim::Vm().FlagCalls(), ElementsAre());
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", "Registering Papyrus Functions"));
    // All six signatures name the form class, so a reference kept for one of them would leave the
    // count above 1.
    EXPECT_EQ(sim::Vm().ClassFor(kFormType_Form)->refCount, 1u) << "every form class reference went back";
}

TEST_F(FormDbNativesTest, LoadHandsTheHostTheRegistrationCallbackFirst) {
    // The names and the single log line below must come from the host's callbacks, not from the
    // registration SetUp made directly, so the host starts over before the plugin loads.
    host.Reset();
    WriteMainScript(kRecordingStore);
    QueryAndLoad();
    ASSERT_FALSE(host.papyrusCallbacks.empty());
    EXPECT_EQ(host.papyrusCallbacks.front(), &FormDB::RegisterPapyrusFunctions);
    sim::Vm().RunRegistrationCallbacks();
    std::vector<std::string> names;
    for (const auto& native : StoreNatives()) names.push_back(native.name);
    EXPECT_THAT(names, ElementsAre("SetInt", "GetInt", "SetBool", "GetBool", "RemoveField", "RemoveAllFields"));
    EXPECT_EQ(CountLogged("Registering Papyrus Functions"), 1);
}

// The last two cases pin down unusable field names: a null string and an Int in the string's place
// both arrive as an empty string, and the call still reaches the store.
TEST_F(FormDbNativesTest, NativesHandTheStoreTheFormIdAndTheirArguments) {
    // This ID has its top bit set. Passed on as a signed 32-bit value it would reach Lua as
    // -16775168; the expected 4278192128 shows that it stays unsigned.
    TESForm* runtimeForm = sim::Forms().NewForm(0xFF000800, 0x29);
    struct Case {
        const char* native;
        std::vector<VmValue> args;
        const char* function;
        std::vector<std::string> received;
    } cases[] = {
        {"SetInt", {VmValue::Form(form), VmValue::String("a"), VmValue::Int(-5)}, "Form_SetVal",
         {"number 20", "string \"a\"", "number -5"}},
        {"SetInt", {VmValue::Form(runtimeForm), VmValue::String("a"), VmValue::Int(1)}, "Form_SetVal",
         {"number 4278192128", "string \"a\"", "number 1"}},
        {"SetBool", {VmValue::Form(form), VmValue::String("a"), VmValue::Bool(true)}, "Form_SetVal",
         {"number 20", "string \"a\"", "boolean true"}},
        {"GetInt", {VmValue::Form(form), VmValue::String("b"), VmValue::Int(9)}, "Form_GetVal",
         {"number 20", "string \"b\"", "number 9"}},
        {"GetBool", {VmValue::Form(form), VmValue::String("c"), VmValue::Bool(false)}, "Form_GetVal",
         {"number 20", "string \"c\"", "boolean false"}},
        {"RemoveField", {VmValue::Form(form), VmValue::String("d")}, "Form_RemoveField",
         {"number 20", "string \"d\""}},
        {"RemoveAllFields", {VmValue::Form(form)}, "Form_RemoveAllFields", {"number 20"}},
        {"SetInt", {VmValue::Form(form), VmValue::String(nullptr), VmValue::Int(3)}, "Form_SetVal",
         {"number 20", "string \"\"", "number 3"}},
        {"RemoveField", {VmValue::Form(form), VmValue::Int(4)}, "Form_RemoveField", {"number 20", "string \"\""}},
    };
    for (const auto& c : cases) {
        // Empties the record so that each case sees its own call alone and can look for it at
        // index 0.
        RunLua("received = {}");
        CallNative(c.native, c.args);
        auto calls = ReceivedCalls();
        ASSERT_EQ(calls.size(), 1u) << c.native;
        EXPECT_EQ(calls[0].function, c.function) << c.native;
        EXPECT_THAT(calls[0].args, ElementsAreArray(c.received)) << c.native;
    }
}

TEST_F(FormDbNativesTest, GettersReturnTheBridgesResult) {
    // An entry in `answers` goes ahead of the default passed in. 2.9 has to come back as 2, so the
    // fraction is cut off and not rounded to 3.
    RunLua("answers[20] = 2.9");
    sim::VmResult number = CallNative("GetInt", {VmValue::Form(form), VmValue::String("a"), VmValue::Int(0)});
    EXPECT_EQ(number.type, VMValue::kType_Int);
    EXPECT_EQ(number.Int(), 2);

    // The default passed is false, so a true result can have come from the store alone.
    RunLua("answers[20] = true");
    sim::VmResult flag = CallNative("GetBool", {VmValue::Form(form), VmValue::String("a"), VmValue::Bool(false)});
    EXPECT_EQ(flag.type, VMValue::kType_Bool);
    EXPECT_TRUE(flag.Bool());

    // Clearing the entry makes Form_GetVal fall back to `answer`, which is now nil rather than
    // DEFAULT, so the script returns nil. GetBool then gives false and logs the wrong type; the
    // caller's default of true is not used.
    RunLua("answers[20] = nil answer = nil");
    flag = CallNative("GetBool", {VmValue::Form(form), VmValue::String("a"), VmValue::Bool(true)});
    EXPECT_EQ(flag.type, VMValue::kType_Bool);
    EXPECT_FALSE(flag.Bool());
    EXPECT_TRUE(Logged("function `Form_GetVal` did not return a boolean"));
}

TEST_F(FormDbNativesTest, ANoneFormReachesNoStoreAndGettersAnswerTheDefault) {
    // A None form is an ordinary case for scripts, so the log is compared with this snapshot to
    // show that the calls add no line to it.
    auto before = Log();
    VmValue none = VmValue::Form(nullptr);
    CallNative("SetInt", {none, VmValue::String("a"), VmValue::Int(1)});
    CallNative("SetBool", {none, VmValue::String("a"), VmValue::Bool(true)});
    CallNative("RemoveField", {none, VmValue::String("a")});
    CallNative("RemoveAllFields", {none});
    // The defaults differ from zero and cover both booleans, so a getter with one fixed answer
    // could not pass all three checks.
    EXPECT_EQ(CallNative("GetInt", {none, VmValue::String("a"), VmValue::Int(-9)}).Int(), -9);
    EXPECT_TRUE(CallNative("GetBool", {none, VmValue::String("a"), VmValue::Bool(true)}).Bool());
    EXPECT_FALSE(CallNative("GetBool", {none, VmValue::String("a"), VmValue::Bool(false)}).Bool());
    // The recording store is still running, so an empty list means that none of the calls above
    // got as far as Lua.
    EXPECT_THAT(ReceivedCalls(), ElementsAre());
    EXPECT_EQ(Log(), before);
}

TEST_F(FormDbNativesTest, AFailingStoreRaisesNoScriptErrorAndGettersAnswerTheDefault) {
    // This script replaces the recording store and defines the getter alone, so Form_SetVal is nil
    // and fails in its own way. Level 0 makes error() leave out the source position, which lets
    // the logged text be matched exactly.
    StartLua("function Form_GetVal() error('store broken', 0) end");
    EXPECT_EQ(CallNative("GetInt", {VmValue::Form(form), VmValue::String("a"), VmValue::Int(6)}).Int(), 6);
    EXPECT_TRUE(CallNative("GetBool", {VmValue::Form(form), VmValue::String("a"), VmValue::Bool(true)}).Bool());
    CallNative("SetInt", {VmValue::Form(form), VmValue::String("a"), VmValue::Int(1)});
    // GetInt and GetBool share Form_GetVal, hence two lines for the getter and one for the setter.
    EXPECT_EQ(CountLogged("Error running `Form_GetVal`: store broken"), 2);
    EXPECT_EQ(CountLogged("Error running `Form_SetVal`: attempt to call a nil value"), 1);
}

// Four VM threads at once, each on its own form: every read sees that thread's last write.
TEST_F(FormDbNativesTest, NativesFromFourVmThreadsAtOnceKeepTheirFieldsApart) {
    // All threads share one Lua table, with keys made of form ID and field: the first form, 0x100,
    // stores its number under "256/count". Fields stay apart only if each call passes its own
    // form's ID.
    StartLua(R"lua(
        local store = {}
        function Form_SetVal(id, field, value) store[id .. '/' .. field] = value return true end
        function Form_GetVal(id, field, default)
            local value = store[id .. '/' .. field]
            if value == nil then return default end
            return value
        end
        function Form_RemoveField(id, field) store[id .. '/' .. field] = nil end
    )lua");
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<TESForm*> forms;
    for (int t = 0; t < kThreads; ++t) forms.push_back(sim::Forms().NewForm(0x100 + t, 0x29));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // captured references stay valid because every thread is joined before the test ends.
        threads.emplace_back([&, t] {
            VmValue self = VmValue::Form(forms[t]);
            for (int i = 0; i < kRounds; ++i) {
                // The number is unique to a round and thread: round 2 on thread 3 writes 11. A
                // value left by another thread or an earlier round therefore counts as wrong, as
                // does the default of -1.
                std::int32_t count = i * kThreads + t;
                bool odd = i % 2 == 1;
                CallNative("SetInt", {self, VmValue::String("count"), VmValue::Int(count)});
                if (CallNative("GetInt", {self, VmValue::String("count"), VmValue::Int(-1)}).Int() != count) ++wrong;
                CallNative("SetBool", {self, VmValue::String("odd"), VmValue::Bool(odd)});
                if (CallNative("GetBool", {self, VmValue::String("odd"), VmValue::Bool(false)}).Bool() != odd) ++wrong;
                // Removing the field makes the next round start without it. In odd rounds the true
                // that is read back then has to come from that round's write, since the default is
                // false.
                CallNative("RemoveField", {self, VmValue::String("odd")});
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The threads made 6000 native calls on one Lua state (4 threads, 300 rounds, 5 calls each). A
    // value left behind by any of them would show up as height here.
    EXPECT_EQ(StackHeight(), 0);
    EXPECT_THAT(Log(), Not(testing::Contains(HasSubstr("Error running"))));
}

TEST_F(FormDbNativesTest, TheShippedStoreKeepsWhatTheNativesSet) {
    // From here on g_lua runs the shipped scripts, so there is no `received` table and results are
    // judged through the getters alone.
    ASSERT_TRUE(StartShippedStore()) << "the shipped scripts define the store";
    TESForm* runtimeForm = sim::Forms().NewForm(0xFF000800, 0x29);
    VmValue a = VmValue::Form(form);
    VmValue b = VmValue::Form(runtimeForm);
    CallNative("SetInt", {a, VmValue::String("count"), VmValue::Int(-5)});
    // The largest Int must come back unchanged; a Lua number, being a double, holds it exactly.
    CallNative("SetInt", {b, VmValue::String("count"), VmValue::Int(INT32_MAX)});
    CallNative("SetBool", {a, VmValue::String("vellum/newItem"), VmValue::Bool(true)});
    EXPECT_EQ(CallNative("GetInt", {a, VmValue::String("count"), VmValue::Int(0)}).Int(), -5);
    EXPECT_EQ(CallNative("GetInt", {b, VmValue::String("count"), VmValue::Int(0)}).Int(), INT32_MAX);
    EXPECT_EQ(CallNative("GetInt", {a, VmValue::String("absent"), VmValue::Int(9)}).Int(), 9);
    EXPECT_TRUE(CallNative("GetBool", {a, VmValue::String("vellum/newItem"), VmValue::Bool(false)}).Bool());
    // The same field name was set on the other form, so false here shows that fields belong to one
    // form each.
    EXPECT_FALSE(CallNative("GetBool", {b, VmValue::String("vellum/newItem"), VmValue::Bool(false)}).Bool());

    // Removing one field brings back the caller's default for it, 7 instead of the stored -5, and
    // leaves the form's other field in place.
    CallNative("RemoveField", {a, VmValue::String("count")});
    EXPECT_EQ(CallNative("GetInt", {a, VmValue::String("count"), VmValue::Int(7)}).Int(), 7);
    EXPECT_TRUE(CallNative("GetBool", {a, VmValue::String("vellum/newItem"), VmValue::Bool(false)}).Bool());
    // Clears the first form alone: its remaining flag falls back to the default, while the second
    // form keeps its number.
    CallNative("RemoveAllFields", {a});
    EXPECT_FALSE(CallNative("GetBool", {a, VmValue::String("vellum/newItem"), VmValue::Bool(false)}).Bool());
    EXPECT_EQ(CallNative("GetInt", {b, VmValue::String("count"), VmValue::Int(0)}).Int(), INT32_MAX);
    EXPECT_THAT(Log(), Not(testing::Contains(HasSubstr("Error running"))));
    EXPECT_THAT(Log(), Not(testing::Contains(HasSubstr("did not return"))));
}
