// The typed layer for Papyrus natives: what a C++ signature declares to the VM, how each script
// value reaches the C++ function, how results go back, and the function object's table.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/papyrus_native.h"
#include "plugin_fixture.h"
#include "sim/boundary.h"
#include "sim/game_forms.h"
#include "sim/game_heap.h"
#include "sim/papyrus_vm.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using sim::VmValue;

namespace {

constexpr const char* kClass = "VEL_Test";

// What the probe native last received.
struct Seen {
    TESForm* form = nullptr;
    // The text is copied so that it can be compared after the native has returned.
    std::string text;
    std::int32_t number = 0;
    bool flag = false;
    std::vector<std::int32_t> numbers;
    int calls = 0;
} g_seen;

void Probe(TESForm* form, const char* text, std::int32_t number, bool flag, const std::vector<std::int32_t>& numbers) {
    // The count is carried over by hand because the assignment replaces the whole record. Building
    // the string needs a non-null pointer, so the typed layer has to hand over "" where there is
    // no text.
    g_seen = {form, text, number, flag, numbers, g_seen.calls + 1};
}

// The shapes of the UI natives: Strings first, then an Int or an Int[].
std::int32_t Measure(const char* menu, const char* target, std::int32_t value) {
    // The two lengths land in separate decimal places, so swapped or lost strings change the
    // answer: "Menu" and "ab" give 4 * 100 + 2 = 402, to which the value is added.
    return static_cast<std::int32_t>(std::string(menu).size() * 100 + std::string(target).size()) + value;
}

// The two strings are left unnamed because they matter for the declared signature and not for the
// sum.
std::int32_t Sum(const char*, const char*, const std::vector<std::int32_t>& values) {
    std::int32_t sum = 0;
    for (auto v : values) sum += v;
    return sum;
}

bool Negate(bool value) { return !value; }
// It returns void, so its declared result is None, and the exception has to be stopped before it
// reaches the VM.
void Throws(std::int32_t) { throw std::runtime_error("boom"); }

// The VM names an object type by the address of its class descriptor, so this number stands for
// "Form" in a signature. With the low bit set it means an array of forms.
std::uint64_t FormClass() { return reinterpret_cast<std::uint64_t>(sim::Vm().ClassFor(kFormType_Form)); }

class PapyrusNativeTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(Query());
        // The record is global and outlives a test, so it is cleared here to let call counts start
        // from 0.
        g_seen = {};
        registry = sim::Vm().Registry();
        // The order of these registrations matters: the table of expected signatures follows it,
        // and other tests take Measure as entry 1.
        ASSERT_TRUE(papyrus::RegisterNative<&Probe>(registry, "Probe", kClass));
        ASSERT_TRUE(papyrus::RegisterNative<&Measure>(registry, "Measure", kClass));
        ASSERT_TRUE(papyrus::RegisterNative<&Sum>(registry, "Sum", kClass));
        ASSERT_TRUE(papyrus::RegisterNative<&Negate>(registry, "Negate", kClass));
        ASSERT_TRUE(papyrus::RegisterNative<&Throws>(registry, "Throws", kClass));
        form = sim::Forms().NewForm(0x14, 0x29);
    }

    // Calls the probe with one argument changed from a well-formed call.
    void ProbeWith(std::size_t index, const VmValue& value) {
        // The values follow the parameter order of Probe, so index 0 is the form, 1 the text, 2
        // the number, 3 the flag and 4 the array. The index is not checked and must stay below 5.
        std::vector<VmValue> args{VmValue::Form(form), VmValue::String("x"), VmValue::Int(1), VmValue::Bool(true),
                                  VmValue::IntArray({1})};
        args[index] = value;
        sim::Vm().Call(kClass, "Probe", args);
    }

    VMClassRegistry* registry = nullptr;
    TESForm* form = nullptr;
};

}  // namespace

TEST_F(PapyrusNativeTest, TheSignatureDeclaresTheScriptTypes) {
    struct Case {
        const char* name;
        // Types are compared as the raw numbers the VM stores: a constant for the built-in ones
        // and the class address for a form.
        std::vector<std::uint64_t> params;
        std::uint64_t result;
    } cases[] = {
        {"Probe",
         {FormClass(), VMValue::kType_String, VMValue::kType_Int, VMValue::kType_Bool, VMValue::kType_IntArray},
         VMValue::kType_None},
        {"Measure", {VMValue::kType_String, VMValue::kType_String, VMValue::kType_Int}, VMValue::kType_Int},
        {"Sum", {VMValue::kType_String, VMValue::kType_String, VMValue::kType_IntArray}, VMValue::kType_Int},
        {"Negate", {VMValue::kType_Bool}, VMValue::kType_Bool},
        {"Throws", {VMValue::kType_Int}, VMValue::kType_None},
    };
    auto natives = sim::Vm().Natives();
    // The sizes are asserted first because the loop uses one index for both lists.
    ASSERT_EQ(natives.size(), std::size(cases));
    for (std::size_t i = 0; i < natives.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(natives[i].className, kClass);
        EXPECT_EQ(natives[i].name, c.name);
        EXPECT_THAT(natives[i].paramTypes, ElementsAreArray(c.params)) << c.name;
        std::vector<std::string> names;
        // Parameter names come from the position, counted from 1, since a C++ signature carries no
        // names. Probe therefore declares param1 to param5.
        for (std::size_t p = 1; p <= c.params.size(); ++p) names.push_back("param" + std::to_string(p));
        EXPECT_THAT(natives[i].paramNames, ElementsAreArray(names)) << c.name;
        EXPECT_EQ(natives[i].returnType, c.result) << c.name;
        EXPECT_TRUE(natives[i].isStatic) << c.name;
    }
    EXPECT_THAT(sim::Vm().FlagCalls(), ElementsAre()) << "natives keep the VM's default flags";
    EXPECT_EQ(sim::Vm().ClassFor(kFormType_Form)->refCount, 1u) << "the form class's reference went back";
}

TEST_F(PapyrusNativeTest, IntArgumentsConvertLikeTheHost) {
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so the expected
    // INT32_MIN calls for a defined path. It is the value the x86 truncating conversion gives in
    // those cases.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Floats are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. 2147483520 is the largest
    // float below 2^31 and still converts exactly. Text is not parsed, so "5" gives 0.
    struct Case {
        VmValue value;
        std::int32_t expected;
    } cases[] = {
        {VmValue::Int(7), 7},
        {VmValue::Int(-7), -7},
        {VmValue::Int(INT32_MIN), INT32_MIN},
        {VmValue::Float(2.9f), 2},
        {VmValue::Float(-2.9f), -2},
        {VmValue::Float(2147483520.0f), 2147483520},
        {VmValue::Float(3e9f), INT32_MIN},
        {VmValue::Float(-3e9f), INT32_MIN},
        {VmValue::Float(nan), INT32_MIN},
        {VmValue::Bool(true), 1},
        {VmValue::Bool(false), 0},
        {VmValue::String("5"), 0},
        {VmValue::None(), 0},
        {VmValue::IntArray({5}), 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ProbeWith(2, cases[i].value);
        EXPECT_EQ(g_seen.number, cases[i].expected) << "case " << i;
    }
}

TEST_F(PapyrusNativeTest, BoolArgumentsAreTrueForNonZeroScalars) {
    // The float 0.5 has to be true, so it can't be cut to an integer first, which would make it 0.
    // The string "true" is false because text does not count as a scalar here.
    struct Case {
        VmValue value;
        bool expected;
    } cases[] = {
        {VmValue::Bool(true), true},   {VmValue::Bool(false), false}, {VmValue::Int(0), false},
        {VmValue::Int(2), true},       {VmValue::Int(-1), true},      {VmValue::Float(0.5f), true},
        {VmValue::Float(0.0f), false}, {VmValue::None(), false},      {VmValue::String("true"), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ProbeWith(3, cases[i].value);
        EXPECT_EQ(g_seen.flag, cases[i].expected) << "case " << i;
    }
}

TEST_F(PapyrusNativeTest, StringArgumentsAreTheTextOfExactlyAString) {
    // The type tag must be exactly String: the same text under a StringArray tag reads as empty. A
    // String whose pointer is null also gives "", so the native gets a pointer it can read.
    struct Case {
        VmValue value;
        const char* expected;
    } cases[] = {
        {VmValue::String("vellum/newItem"), "vellum/newItem"},
        {VmValue::String(""), ""},
        {VmValue::String(nullptr), ""},
        {VmValue::String("x").WithType(VMValue::kType_StringArray), ""},
        {VmValue::Int(5), ""},
        {VmValue::None(), ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ProbeWith(1, cases[i].value);
        EXPECT_EQ(g_seen.text, cases[i].expected) << "case " << i;
    }
}

TEST_F(PapyrusNativeTest, FormArgumentsComeFromTheirHandleAndAnyFailureGivesNull) {
    // This form differs from the one in the fixture, so a match can't come from the default
    // argument.
    TESForm* other = sim::Forms().NewForm(0x15, 0x2A);
    std::uint64_t formClass = FormClass();
    // The cases cover two separate gates. The value's type must be a single object, and then its
    // handle must resolve to a form. A failure at either one gives the native a null pointer.
    struct Case {
        const char* what;
        VmValue value;
        sim::HandleState state;
        TESForm* expected;
    } cases[] = {
        {"a form of the Form class", VmValue::Form(other), sim::HandleState::kValid, other},
        {"a generic object", VmValue::Form(other).WithType(VMValue::kType_Object), sim::HandleState::kValid, other},
        {"a None form", VmValue::Form(nullptr), sim::HandleState::kValid, nullptr},
        {"an array of forms", VmValue::Form(other).WithType(formClass | 1), sim::HandleState::kValid, nullptr},
        {"an object array", VmValue::Form(other).WithType(VMValue::kType_ObjectArray), sim::HandleState::kValid,
         nullptr},
        {"typed None", VmValue::Form(other).WithType(VMValue::kType_None), sim::HandleState::kValid, nullptr},
        {"a handle of another type", VmValue::Form(other), sim::HandleState::kWrongType, nullptr},
        {"an unavailable handle", VmValue::Form(other), sim::HandleState::kUnavailable, nullptr},
        {"a handle without its object", VmValue::Form(other), sim::HandleState::kNoObject, nullptr},
    };
    for (const auto& c : cases) {
        // The state belongs to the handle and not to the value, and all cases share one handle, so
        // it is set anew each time.
        sim::Vm().SetHandleState(sim::Vm().HandleFor(other), c.state);
        ProbeWith(0, c.value);
        EXPECT_EQ(g_seen.form, c.expected) << c.what;
    }
}

TEST_F(PapyrusNativeTest, IntArrayArgumentsNeedAnIntArrayWithData) {
    // The elements are read as integers only under the IntArray tag. The same data tagged as a
    // FloatArray gives an empty vector, as does an IntArray value that has no array behind it.
    struct Case {
        VmValue value;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {VmValue::IntArray({1, -2, INT32_MAX}), {1, -2, INT32_MAX}},
        {VmValue::IntArray({}), {}},
        {VmValue::NoIntArray(), {}},
        {VmValue::IntArray({1}).WithType(VMValue::kType_FloatArray), {}},
        {VmValue::Int(5), {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ProbeWith(4, cases[i].value);
        EXPECT_THAT(g_seen.numbers, ElementsAreArray(cases[i].expected)) << "case " << i;
    }
}

TEST_F(PapyrusNativeTest, ResultsGoBackAsTypedScriptValues) {
    // The negative argument makes the result 402 - 1000 = -598. A sign-extended negative number
    // would set the upper half of the 64-bit data, which the check on the high bits would catch.
    sim::VmResult measured = sim::Vm().Call(kClass, "Measure", {VmValue::String("Menu"), VmValue::String("ab"),
                                                                VmValue::Int(-1000)});
    EXPECT_EQ(measured.type, VMValue::kType_Int);
    EXPECT_EQ(measured.Int(), 402 - 1000);
    EXPECT_EQ(measured.data >> 32, 0u) << "the Int fills the low 32 bits";

    // Sum ignores its strings, so the null one must not stop the call: 4 - 1 + 7 = 10.
    sim::VmResult sum = sim::Vm().Call(kClass, "Sum", {VmValue::String(nullptr), VmValue::String("b"),
                                                       VmValue::IntArray({4, -1, 7})});
    EXPECT_EQ(sum.type, VMValue::kType_Int);
    EXPECT_EQ(sum.Int(), 10);

    for (bool b : {true, false}) {
        sim::VmResult negated = sim::Vm().Call(kClass, "Negate", {VmValue::Bool(b)});
        EXPECT_EQ(negated.type, VMValue::kType_Bool);
        // The whole 64-bit field is compared, so a Bool result has to clear everything above its
        // lowest bit.
        EXPECT_EQ(negated.data, b ? 0u : 1u);
    }

    // A void function answers with type None and zero data, and the call goes through even without
    // arguments.
    sim::VmResult none = sim::Vm().Call(kClass, "Probe", {});
    EXPECT_EQ(none.type, VMValue::kType_None);
    EXPECT_EQ(none.data, 0u);
}

TEST_F(PapyrusNativeTest, MissingArgumentsReadAsNone) {
    // Two of the five arguments are given. The other three read as None, which converts to 0,
    // false and an empty vector, and the native still runs once.
    sim::Vm().Call(kClass, "Probe", {VmValue::Form(form), VmValue::String("x")});
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.form, form);
    EXPECT_EQ(g_seen.text, "x");
    EXPECT_EQ(g_seen.number, 0);
    EXPECT_FALSE(g_seen.flag);
    EXPECT_THAT(g_seen.numbers, ElementsAre());
}

TEST_F(PapyrusNativeTest, AThrowingNativeIsLoggedAndAnswersNone) {
    // The exception ends inside the typed layer: the script gets None, and the log line carries
    // the class, the function and the exception's text.
    sim::VmResult result = sim::Vm().Call(kClass, "Throws", {VmValue::Int(1)});
    EXPECT_EQ(result.type, VMValue::kType_None);
    EXPECT_TRUE(Logged("Papyrus function VEL_Test.Throws failed: boom"));
}

TEST_F(PapyrusNativeTest, EverySlotAnswersAsTheNativeBaseDoes) {
    NativeFunction* fn = sim::Vm().Natives()[1].function;  // Measure(String, String, Int) -> Int
    namespace b = sim::boundary;
    EXPECT_STREQ(b::NativeGetName(fn)->data, "Measure");
    EXPECT_STREQ(b::NativeGetClassName(fn)->data, kClass);
    EXPECT_STREQ(b::NativeGetStateName(fn)->data, "");
    EXPECT_EQ(b::NativeGetReturnType(fn), VMValue::kType_Int);
    // The parameter count and the frame size agree because a native takes one stack slot per
    // parameter and has no locals.
    EXPECT_EQ(b::NativeGetParamCount(fn), 3u);
    EXPECT_EQ(b::NativeGetStackFrameSize(fn), 3u);
    EXPECT_TRUE(b::NativeIsNative(fn));
    EXPECT_TRUE(b::NativeIsStatic(fn));
    EXPECT_FALSE(b::NativeIsEmpty(fn));
    EXPECT_EQ(b::NativeGetFunctionType(fn), 0u);
    EXPECT_EQ(b::NativeGetUserFlags(fn), 0u);
    EXPECT_STREQ(b::NativeGetDocString(fn)->data, "");
    EXPECT_STREQ(b::NativeGetSourceFilename(fn)->data, "<native>");
    EXPECT_TRUE(b::NativeHasCallback(fn));

    BSFixedString name{};
    // The start value is not a result expected below, so a call that failed to write the type
    // would be noticed.
    std::uint64_t type = 99;
    // The index counts from 0 while the names count from 1, so index 2 is param3. Index 3 is one
    // past the end and gives an empty name and None.
    b::NativeGetParam(fn, 2, &name, &type);
    EXPECT_STREQ(name.data, "param3");
    EXPECT_EQ(type, VMValue::kType_Int);
    b::NativeGetParam(fn, 3, &name, &type);
    EXPECT_STREQ(name.data, "") << "past the last parameter";
    EXPECT_EQ(type, VMValue::kType_None);

    EXPECT_TRUE(b::NativeGetVarNameForStackIndex(fn, 0, &name));
    EXPECT_STREQ(name.data, "param1");
    // Asking for a variable name past the last parameter reports failure through the return value,
    // unlike the parameter query above.
    EXPECT_FALSE(b::NativeGetVarNameForStackIndex(fn, 3, &name));

    // The line number must be written even though the call returns false, so it starts at a value
    // other than 0.
    std::uint32_t line = 77;
    EXPECT_FALSE(b::NativeTranslateIpToLine(fn, 5, &line));
    EXPECT_EQ(line, 0u);

    VMStackFrame frame{};
    b::NativeInsertLocals(fn, &frame);
    EXPECT_EQ(b::NativeGetStackFrameSize(fn), 3u) << "a native has no locals";

    EXPECT_FALSE(b::NativeCanBeCalledFromTasklets(fn));
    // The setter, the getter and the public field all have to agree, since the flag can also be
    // read straight from the object.
    b::NativeSetCallableFromTasklets(fn, true);
    EXPECT_TRUE(b::NativeCanBeCalledFromTasklets(fn));
    EXPECT_TRUE(fn->callableFromTasklets);
}

// The fourth argument is a bool to one reading and a pointer to the VM's state to another; the
// call slot hands every bit of it on, and the routine's answer back, whatever it holds.
TEST_F(PapyrusNativeTest, TheCallSlotHandsItsArgumentsToTheGamesRoutineWhole) {
    // Passing the argument on as a bool would turn the second value into 0, because its low byte
    // is 0, and would cut the third down to 1.
    const std::uint64_t states[] = {
        sim::PapyrusVm::kPointerCallState,
        0x0000000100000000,  // a pointer whose low byte is 0
        0xFFFFFFFFFFFFFF01,  // a true bool above which the caller left its register's old bits
        0,
    };
    for (std::uint64_t state : states) {
        SCOPED_TRACE(::testing::Message() << std::hex << "0x" << state);
        // The state is set on the simulated VM, which hands it to the call slot in the next call.
        sim::Vm().callState = state;
        sim::VmResult result = sim::Vm().Call(kClass, "Negate", {VmValue::Bool(false)});
        EXPECT_EQ(result.routineState, state);
        // The two answers are compared at full width. The check that follows makes sure there are
        // bits above the low 32, without which a slot that cut the answer short would still pass.
        EXPECT_EQ(result.slotStatus, result.routineStatus);
        EXPECT_NE(result.routineStatus >> 32, 0u) << "the routine's answer has bits above its 32-bit status";
        EXPECT_TRUE(result.Bool()) << "the call itself went through";
    }
}

// An MSVC caller sets only the low bits of a bool or 32-bit argument; the rest of the register is
// whatever it held. Each slot with a narrow parameter reads that parameter at its own width.
TEST_F(PapyrusNativeTest, NarrowArgumentsAreReadAtTheirOwnWidth) {
    // A raw slot call with every argument a whole register.
    auto slot = []<class R = void>(NativeFunction* self, std::size_t index, auto... args) {
        using Fn = R (*)(NativeFunction*, decltype(args)...);
        // The entry is called through a function type built from the arguments as given, not
        // through the slot's real signature. A 64-bit argument therefore fills its register, which
        // a call with the proper narrow type would not promise.
        return reinterpret_cast<Fn>(reinterpret_cast<void* const*>(self->vtable)[index])(self, args...);
    };
    NativeFunction* fn = sim::Vm().Natives()[1].function;  // Measure(String, String, Int) -> Int
    // These patterns fill the part of a register that a narrow parameter must ignore: everything
    // above 32 bits, or everything above 8. A real value is then placed in the low bits.
    constexpr std::uint64_t kAbove32 = 0xBAD0BAD000000000, kAbove8 = 0xBAD0BAD0BAD0BA00;

    BSFixedString name{};
    std::uint64_t type = 99;
    // The register holds 0xBAD0BAD000000002, whose low 32 bits are 2. Read at full width it would
    // lie past the last parameter and give an empty name and None.
    slot(fn, 0x06, kAbove32 | 2, &name, &type);
    EXPECT_STREQ(name.data, "param3") << "get parameter: index 2";
    EXPECT_EQ(type, VMValue::kType_Int);
    // The return type can't be deduced from the arguments, so it is named explicitly through
    // operator().
    EXPECT_TRUE(slot.operator()<bool>(fn, 0x12, kAbove32 | 0, &name)) << "variable name: index 0";
    EXPECT_STREQ(name.data, "param1");

    slot(fn, 0x14, kAbove8 | 1);
    EXPECT_TRUE(fn->callableFromTasklets) << "set callable: true";
    // This is the telling case for a bool: the low byte is 0 while the bits above it are not, so
    // testing the whole register would give true.
    slot(fn, 0x14, kAbove8 | 0);
    EXPECT_FALSE(fn->callableFromTasklets) << "set callable: false";
}

TEST_F(PapyrusNativeTest, TheVmDestroysAFunctionWhenItDropsTheLastReference) {
    // Only the difference between two counts is used, so blocks that stay alive across the reset
    // don't matter.
    std::size_t bound = sim::TheGameHeap().LiveCount();
    sim::Vm().Reset();
    // Each of the five natives held its object and its parameter table.
    EXPECT_EQ(bound - sim::TheGameHeap().LiveCount(), 10u);
    ASSERT_TRUE(papyrus::RegisterNative<&Negate>(registry, "Negate", kClass));
    NativeFunction* fn = sim::Vm().Natives()[0].function;
    // Registration has to give up its own reference once the VM holds one. Otherwise the count
    // would stay above zero when the VM lets go, and the object would never be destroyed.
    EXPECT_EQ(fn->refCount, 1u) << "the VM's reference is the only one";
}

TEST_F(PapyrusNativeTest, WithoutAFormClassFormNativesAreNotRegistered) {
    // The reset removes the five natives bound by SetUp, so the list at the end shows just what
    // this test registers.
    sim::Vm().Reset();
    sim::Vm().classLookupFails = true;
    // Probe takes a form and can't be declared without the class's type number. Sum has no form in
    // its signature, so the failed lookup does not affect it.
    EXPECT_FALSE(papyrus::RegisterNative<&Probe>(registry, "Probe", kClass));
    EXPECT_TRUE(papyrus::RegisterNative<&Sum>(registry, "Sum", kClass));
    EXPECT_TRUE(Logged("Could not register the Papyrus function VEL_Test.Probe: no script class for forms"));
    auto natives = sim::Vm().Natives();
    // The refused native must leave no entry behind, and the size is asserted before the first
    // element is read.
    ASSERT_EQ(natives.size(), 1u);
    EXPECT_EQ(natives[0].name, "Sum");
}
