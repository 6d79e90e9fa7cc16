// The UI natives: game scripts set variables in open menus and queue ActionScript calls into them;
// the queued delegate is also a persistable host object with a co-save form.
#include <gmock/gmock.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/papyrus_native.h"
#include "plugin_fixture.h"
#include "sim/boundary.h"
#include "sim/cosave.h"
#include "sim/menus.h"
#include "sim/object_registry.h"
#include "sim/papyrus_vm.h"
#include "uiinvoke/papyrus_functions.h"
#include "uiinvoke/ui_invoke_delegate.h"

using PapyrusUIFix::UIInvokeDelegate;
using sim::VmValue;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr const char* kMenu = "InventoryMenu";
constexpr const char* kTarget = "_root.Menu_mc.onVellum";

// The numbers of a list of UI Numbers; anything else shows as NaN, which equals nothing.
std::vector<double> Numbers(const std::vector<sim::Value>& values) {
    std::vector<double> out;
    for (const auto& v : values) out.push_back(v.kind == GFxValue::kType_Number ? v.number : std::nan(""));
    return out;
}

// The co-save form as the host's string convention lays it out.
std::vector<std::uint8_t> Form(const std::string& menu, const std::string& target, std::uint32_t value,
                               std::uint64_t handle) {
    std::vector<std::uint8_t> out;
    // A text is its length in two bytes, low byte first, and then its characters without a
    // terminator: "_root.f" becomes 7, 0 and seven letters.
    auto text = [&](const std::string& s) {
        out.push_back(static_cast<std::uint8_t>(s.size()));
        out.push_back(static_cast<std::uint8_t>(s.size() >> 8));
        out.insert(out.end(), s.begin(), s.end());
    };
    text(menu);
    text(target);
    // Low byte first, whatever the machine's own order: 0x11223344 goes out as 44 33 22 11. The
    // handle below follows the same rule over eight bytes.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(handle >> (8 * i)));
    return out;
}

// Each test begins with the plugin loaded and its natives bound. A test that needs a different
// host resets it, changes it and calls Start again, or does the steps of Start itself.
class UiInvokeTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        Start();
    }

    // The VM holds its natives until it is reset; the last test of a run would leave them bound.
    void TearDown() override {
        sim::Vm().Reset();
        PluginTest::TearDown();
    }

    // Loading hands the registration callbacks to the host, and running them binds the natives, so
    // the order is fixed. The log is measured last, which keeps the lines of loading and
    // registration out of NewLogLines.
    void Start() {
        QueryAndLoad();
        sim::Vm().RunRegistrationCallbacks();
        logAtStart = Log().size();
    }

    sim::VmResult Call(const std::string& name, const std::vector<VmValue>& args) {
        return sim::Vm().Call("UI", name, args);
    }

    // The plugin registers two callbacks, so the natives are filtered by script class before a
    // test counts them.
    std::vector<sim::BoundNative> UiNatives() {
        std::vector<sim::BoundNative> natives;
        for (const auto& native : sim::Vm().Natives()) {
            if (native.className == "UI") natives.push_back(native);
        }
        return natives;
    }

    std::vector<std::string> NewLogLines() {
        auto lines = Log();
        // The log can be shorter than it was at Start if the host has been reset since. The
        // minimum keeps the begin iterator inside the vector and gives an empty list in that case.
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(logAtStart, lines.size())), lines.end()};
    }

    // A delegate as the host makes one to load: from the factory the registry keeps.
    ISKSEObject* Created() {
        // Null when no factory is registered under this name. Otherwise the caller owns the new
        // object and ends it with ObjectDestroy and the delete flag.
        const ISKSEObjectFactory* factory = sim::TheObjectRegistry().Factory(UIInvokeDelegate::kClassName);
        return factory ? sim::boundary::FactoryCreate(factory) : nullptr;
    }

    sim::CoSave& cosave = sim::TheCoSave();
    std::size_t logAtStart = 0;
};

}  // namespace

// SetUp has already registered once, so the host is reset and loaded again without running the
// callbacks. The test then calls the registration itself and can watch its order.
TEST_F(UiInvokeTest, RegistrationAddsTheFactoryFirstThenThreeNativesWithoutFlagsOrLog) {
    host.Reset();
    QueryAndLoad();
    ASSERT_EQ(host.papyrusCallbacks.size(), 2u);
    EXPECT_EQ(host.papyrusCallbacks[1], &PapyrusUIFix::RegisterPapyrusFunctions);
    // A value no count can reach: if the registry never calls the hook, the comparison with 0
    // fails instead of passing by accident.
    std::size_t nativesAtRegistration = SIZE_MAX;
    // Runs at the moment the factory is registered and counts the natives bound so far. Zero shows
    // that the factory came first.
    sim::TheObjectRegistry().onRegister = [&] { nativesAtRegistration = UiNatives().size(); };
    std::size_t logBefore = Log().size();
    ASSERT_TRUE(PapyrusUIFix::RegisterPapyrusFunctions(sim::Vm().Registry()));

    EXPECT_EQ(nativesAtRegistration, 0u) << "the factory is registered before the natives";
    EXPECT_EQ(sim::TheObjectRegistry().registerCalls, 1);
    EXPECT_EQ(sim::TheObjectRegistry().classNameCalls["Vellum-UIInvokeDelegate"], 1);
    struct Expected {
        const char* name;
        std::vector<std::uint64_t> params;
    } expected[] = {
        {"SetInt", {VMValue::kType_String, VMValue::kType_String, VMValue::kType_Int}},
        {"InvokeInt", {VMValue::kType_String, VMValue::kType_String, VMValue::kType_Int}},
        {"InvokeIntA", {VMValue::kType_String, VMValue::kType_String, VMValue::kType_IntArray}},
    };
    auto natives = UiNatives();
    // Fatal on purpose, because the loop below uses the index of a native for `expected` as well.
    ASSERT_EQ(natives.size(), std::size(expected));
    for (std::size_t i = 0; i < natives.size(); ++i) {
        EXPECT_EQ(natives[i].name, expected[i].name);
        EXPECT_THAT(natives[i].paramTypes, ElementsAreArray(expected[i].params)) << expected[i].name;
        EXPECT_EQ(natives[i].returnType, VMValue::kType_None) << expected[i].name;
        EXPECT_TRUE(natives[i].isStatic) << expected[i].name;
        EXPECT_FALSE(natives[i].function->isLatent) << expected[i].name;
    }
    EXPECT_THAT(sim::Vm().FlagCalls(), IsEmpty());
    EXPECT_EQ(Log().size(), logBefore) << "registration writes nothing";
}

// The interface is withheld between the reset and the load, since the plugin asks for it while
// starting. The factory needs it and is left out, but the three natives do not depend on it.
TEST_F(UiInvokeTest, WithoutAnObjectInterfaceTheNativesAreStillRegistered) {
    host.Reset();
    host.withheld = {skse::kInterface_Object};
    Start();
    EXPECT_EQ(sim::TheObjectRegistry().registerCalls, 0);
    EXPECT_EQ(UiNatives().size(), 3u);
}

TEST_F(UiInvokeTest, TheFactoryWorksThroughTheTablePointerTheRegistryKept) {
    const ISKSEObjectFactory* factory = sim::TheObjectRegistry().Factory("Vellum-UIInvokeDelegate");
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(sim::boundary::FactoryClassName(factory), "Vellum-UIInvokeDelegate");
    ISKSEObject* object = sim::boundary::FactoryCreate(factory);
    ASSERT_NE(object, nullptr);
    UIInvokeDelegate* delegate = UIInvokeDelegate::FromObject(object);
    // The delegate has two base parts, and the host reaches each through its own pointer. The
    // factory returns the second one, eight bytes in, and FromObject goes back to the start of the
    // whole object. A new base or a changed order would move these offsets.
    EXPECT_EQ(reinterpret_cast<char*>(object) - reinterpret_cast<char*>(delegate), 8)
        << "Create answers the persistable part at +8";
    EXPECT_EQ(static_cast<void*>(static_cast<UIDelegate_v1*>(delegate)), static_cast<void*>(delegate))
        << "the UI task part is at +0";
    EXPECT_THAT(delegate->args, IsEmpty());
    EXPECT_EQ(delegate->menuName, "");
    EXPECT_EQ(delegate->target, "");
    EXPECT_STREQ(sim::boundary::ObjectClassName(object), "Vellum-UIInvokeDelegate");
    EXPECT_EQ(sim::boundary::ObjectClassVersion(object), 1u);
    // The flag 1 makes the call release the memory as well as destroy the object.
    sim::boundary::ObjectDestroy(object, 1);

    // Without the delete flag only the object is destroyed; its memory stays the caller's.
    ISKSEObject* kept = sim::boundary::FactoryCreate(factory);
    UIInvokeDelegate* keptDelegate = UIInvokeDelegate::FromObject(kept);
    // Arguments give the delegate a filled list, so destroying it has something to release besides
    // the object itself.
    keptDelegate->SetArguments({1, 2});
    // After this call the memory is raw. It is then freed from the start of the whole delegate and
    // not from `kept`, which points eight bytes into the allocation.
    sim::boundary::ObjectDestroy(kept, 0);
    ::operator delete(static_cast<void*>(keptDelegate));
}

// InvokeInt passes its value as a single argument and InvokeIntA one argument per element. An
// empty array, a missing one and None still lead to a call, with no arguments.
TEST_F(UiInvokeTest, InvokeCallsTheMenuOnTheUiThreadWithNumberArguments) {
    struct Case {
        const char* native;
        VmValue values;
        std::vector<double> args;
    } cases[] = {
        {"InvokeInt", VmValue::Int(5), {5}},
        {"InvokeInt", VmValue::Int(INT_MIN), {INT_MIN}},
        {"InvokeIntA", VmValue::IntArray({1, -2, INT_MAX}), {1, -2, INT_MAX}},
        {"InvokeIntA", VmValue::IntArray({}), {}},
        {"InvokeIntA", VmValue::NoIntArray(), {}},
        {"InvokeIntA", VmValue::None(), {}},
    };
    sim::Movie* movie = sim::TheMenus().Open(kMenu);
    for (const auto& c : cases) {
        // The movie is shared by the rows, so the call of the previous row is removed before the
        // next is counted.
        movie->pathInvokes.clear();
        Call(c.native, {VmValue::String(kMenu), VmValue::String(kTarget), c.values});
        EXPECT_EQ(host.QueuedTasks(), 1u) << c.native;
        EXPECT_THAT(movie->pathInvokes, IsEmpty()) << "nothing happens before the UI thread runs the task";
        // The tasks run on the thread that drains them, so in these tests the test's own thread
        // plays the UI thread.
        EXPECT_EQ(host.DrainUiTasks(), 1u);
        ASSERT_EQ(movie->pathInvokes.size(), 1u) << c.native;
        EXPECT_EQ(movie->pathInvokes[0].name, kTarget);
        // A double holds any 32-bit integer exactly, so the limits INT_MIN and INT_MAX can be
        // compared without a tolerance.
        EXPECT_THAT(Numbers(movie->pathInvokes[0].args), ElementsAreArray(c.args)) << c.native;
        EXPECT_EQ(movie->pathInvokes[0].thread, std::this_thread::get_id());
    }
    EXPECT_THAT(NewLogLines(), IsEmpty());
}

TEST_F(UiInvokeTest, ArrayElementsBecomeIntegersByTheirType) {
    // Int[] arrays of a script hold Ints only, so the other element types are built by hand here.
    struct Block {
        // The elements are placed directly behind the header, where ReadIntArray reads them. Keep
        // the two members in this order.
        VMArray header;
        VMValue elements[8];
    } block{};
    // The four bytes of the float go into the low half of the 64-bit data field, and the upper
    // half is zero.
    auto bits = [](float f) { return std::uint64_t{std::bit_cast<std::uint32_t>(f)}; };
    // Floats are cut toward zero: 2.7 gives 2, and -2.7 gives -2 where rounding down would give
    // -3. Bools give 1 or 0. Strings, None and objects give 0 and keep their place, so the
    // positions of later arguments do not shift.
    const VMValue elements[] = {
        {VMValue::kType_Int, {1}},  {VMValue::kType_Float, {bits(2.7f)}}, {VMValue::kType_Float, {bits(-2.7f)}},
        {VMValue::kType_Bool, {1}}, {VMValue::kType_Bool, {0}},           {VMValue::kType_String, {0}},
        {VMValue::kType_None, {0}}, {VMValue::kType_Object, {0}},
    };
    std::memcpy(block.elements, elements, sizeof elements);
    block.header.elementType = VMValue::kType_Int;
    // Must match the number of elements copied above, since it tells the reader where to stop.
    block.header.length = 8;
    VMValue array{VMValue::kType_IntArray, {0}};
    array.data.array = &block.header;

    std::vector<std::int32_t> values = papyrus::detail::ReadIntArray(&array);
    EXPECT_THAT(values, ElementsAre(1, 2, -2, 1, 0, 0, 0, 0));
    UIInvokeDelegate delegate(kMenu, kTarget);
    delegate.SetArguments(values);
    ASSERT_EQ(delegate.args.size(), 8u);
    EXPECT_EQ(delegate.args[1].GetType(), GFxValue::kType_Number);
    // The integers are stored as UI Numbers, which are doubles, so the cut has already happened by
    // this point.
    EXPECT_EQ(delegate.args[2].data.number, -2.0);
}

TEST_F(UiInvokeTest, SetIntAssignsTheVariableStickyOnceTheUiThreadRuns) {
    sim::Movie* movie = sim::TheMenus().Open(kMenu);
    for (std::int32_t value : {7, -3, INT_MAX, INT_MIN}) {
        movie->variables.clear();
        Call("SetInt", {VmValue::String(kMenu), VmValue::String("_root.count"), VmValue::Int(value)});
        EXPECT_THAT(movie->variables, IsEmpty()) << "the assignment waits for the UI thread";
        host.DrainUiTasks();
        ASSERT_EQ(movie->variables.size(), 1u);
        EXPECT_EQ(movie->variables[0].first, "_root.count");
        // The descriptions are compared so that the kind of the value counts as well as the
        // number.
        EXPECT_EQ(movie->variables[0].second.Describe(), sim::Value::Number(value).Describe());
    }
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty()) << "set type sticky, on the UI thread";
    EXPECT_THAT(NewLogLines(), IsEmpty());
}

// The natives run on a second thread and may do no more than queue their tasks. The simulated UI
// records a fault if its runtime is used wrongly, and the recorded thread id shows that the call
// came from the draining thread.
TEST_F(UiInvokeTest, NativesOnAVmThreadLeaveTheMovieToTheUiThread) {
    sim::Movie* movie = sim::TheMenus().Open(kMenu);
    std::thread vm([&] {
        Call("SetInt", {VmValue::String(kMenu), VmValue::String("_root.count"), VmValue::Int(1)});
        Call("InvokeInt", {VmValue::String(kMenu), VmValue::String(kTarget), VmValue::Int(2)});
    });
    // Joining before the drain makes sure that both tasks are in the queue, and it is also what
    // allows this thread to read the results without a lock.
    vm.join();
    EXPECT_EQ(host.DrainUiTasks(), 2u);
    EXPECT_EQ(movie->variables.size(), 1u);
    ASSERT_EQ(movie->pathInvokes.size(), 1u);
    EXPECT_EQ(movie->pathInvokes[0].thread, std::this_thread::get_id());
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty()) << "the VM thread never touched the UI runtime";
}

// An empty string, a null string, None and a value of another type all count as no text, for the
// menu as for the target. The menu is open, so a closed one cannot be the reason that nothing
// happens.
TEST_F(UiInvokeTest, NamesWithoutTextQueueNothing) {
    sim::TheMenus().Open(kMenu);
    const std::vector<VmValue> names[] = {
        {VmValue::String(""), VmValue::String(kTarget)},
        {VmValue::String(kMenu), VmValue::String("")},
        {VmValue::String(nullptr), VmValue::String(kTarget)},
        {VmValue::None(), VmValue::String(kTarget)},
        {VmValue::String(kMenu), VmValue::Int(3)},
    };
    for (const char* native : {"SetInt", "InvokeInt", "InvokeIntA"}) {
        for (const auto& pair : names) {
            std::vector<VmValue> args = pair;
            // The last argument suits the native under test, which leaves the names as the only
            // reason to refuse.
            args.push_back(std::string(native) == "InvokeIntA" ? VmValue::IntArray({1}) : VmValue::Int(1));
            Call(native, args);
            EXPECT_EQ(host.QueuedTasks(), 0u) << native;
        }
    }
    EXPECT_THAT(NewLogLines(), IsEmpty());
}

// The natives are bound without the task interface too, so scripts can still call them. With
// nothing to queue on, they must return quietly and not fall back to touching the movie from the
// calling thread.
TEST_F(UiInvokeTest, WithoutATaskInterfaceTheNativesDoNothing) {
    host.Reset();
    host.withheld = {skse::kInterface_Task};
    Start();
    // Opened so that a direct call or assignment would leave a trace in the movie.
    sim::Movie* movie = sim::TheMenus().Open(kMenu);
    Call("SetInt", {VmValue::String(kMenu), VmValue::String(kTarget), VmValue::Int(1)});
    Call("InvokeInt", {VmValue::String(kMenu), VmValue::String(kTarget), VmValue::Int(1)});
    Call("InvokeIntA", {VmValue::String(kMenu), VmValue::String(kTarget), VmValue::IntArray({1})});
    EXPECT_EQ(host.QueuedTasks(), 0u);
    EXPECT_THAT(movie->variables, IsEmpty());
    EXPECT_THAT(movie->pathInvokes, IsEmpty());
    EXPECT_THAT(NewLogLines(), IsEmpty());
}

// Whether the menu is open is decided when the task runs, not when it is queued. The states cover
// a different menu name, a menu closed in between, no menu manager at all, and a menu without a
// movie.
TEST_F(UiInvokeTest, AMenuThatIsNotOpenWhenTheTaskRunsIsLeftAlone) {
    enum class Menu { kNeverOpened, kClosedBeforeTheTask, kNoMenuManager, kNoMovie };
    for (Menu state : {Menu::kNeverOpened, Menu::kClosedBeforeTheTask, Menu::kNoMenuManager, Menu::kNoMovie}) {
        sim::TheMenus().Reset();
        sim::Movie* movie = sim::TheMenus().Open(kMenu);
        const char* name = state == Menu::kNeverOpened ? "MagicMenu" : kMenu;
        // Both calls are made while the menu is still whole. The changes below come after them, so
        // a check made at queueing time alone would not pass this test.
        Call("SetInt", {VmValue::String(name), VmValue::String("_root.count"), VmValue::Int(1)});
        Call("InvokeInt", {VmValue::String(name), VmValue::String(kTarget), VmValue::Int(1)});
        if (state == Menu::kClosedBeforeTheTask) sim::TheMenus().Close(kMenu);
        if (state == Menu::kNoMenuManager) sim::TheMenus().SetPresent(false);
        if (state == Menu::kNoMovie) sim::TheMenus().Find(kMenu)->menu->view = nullptr;
        // Both tasks are still taken from the queue and run; they find no movie and end there.
        EXPECT_EQ(host.DrainUiTasks(), 2u);
        // A closed movie's memory is gone: the tasks reaching it would have crashed.
        if (state != Menu::kClosedBeforeTheTask) {
            EXPECT_THAT(movie->variables, IsEmpty()) << static_cast<int>(state);
            EXPECT_THAT(movie->pathInvokes, IsEmpty()) << static_cast<int>(state);
        }
        // The view is attached again so that the next round starts from a complete menu, as it
        // does with the manager below.
        if (state == Menu::kNoMovie) sim::TheMenus().Find(kMenu)->menu->view = &movie->view;
        sim::TheMenus().SetPresent(true);
    }
    EXPECT_THAT(NewLogLines(), IsEmpty()) << "a menu that is not open is no failure to report";
}

TEST_F(UiInvokeTest, SaveWritesTheFormLittleEndianWithoutTerminators) {
    UIInvokeDelegate delegate(kMenu, "_root.f");
    // All bytes of the two numbers differ, so a wrong byte order or a cut half would show in the
    // record.
    delegate.persistedValue = 0x11223344;
    delegate.persistedHandle = 0x0102030405060708;
    delegate.SetArguments({9, 9});
    ASSERT_TRUE(cosave.SaveObject(delegate.AsObject()));
    ASSERT_EQ(cosave.records.size(), 1u);
    EXPECT_EQ(cosave.records[0].type, sim::kObjectRecordType);
    EXPECT_EQ(cosave.records[0].version, 1u);
    // The host puts the class name in front of the form, with a length of four bytes: 23 for the
    // 23 letters of the name. The texts inside the form have two-byte lengths.
    std::vector<std::uint8_t> expected = {23, 0, 0, 0};
    std::string name = "Vellum-UIInvokeDelegate";
    expected.insert(expected.end(), name.begin(), name.end());
    auto form = Form(kMenu, "_root.f", 0x11223344, 0x0102030405060708);
    expected.insert(expected.end(), form.begin(), form.end());
    EXPECT_THAT(cosave.records[0].data, ElementsAreArray(expected)) << "the arguments are not part of the form";
}

// A text may have up to 256 bytes, the limit included. The largest form is 2 + 256 + 2 + 256 + 12
// = 528 bytes, where 12 stands for the value and the handle. A length of 70000 would not even fit
// the two-byte field.
TEST_F(UiInvokeTest, SaveRefusesTextsOverTheFormsLimit) {
    struct Case {
        std::size_t menu, target;
        bool saved;
        std::size_t bytes;  // written by Save
    } cases[] = {
        {256, 256, true, 2 + 256 + 2 + 256 + 12},
        {0, 0, true, 2 + 2 + 12},
        {257, 1, false, 0},
        {70000, 1, false, 0},
        {1, 257, false, 2 + 1},  // the menu name went out before the target was tested
    };
    for (const auto& c : cases) {
        cosave.Reset();
        UIInvokeDelegate delegate(std::string(c.menu, 'm'), std::string(c.target, 't'));
        // The record is opened by hand and ObjectSave called directly, so the record holds the
        // form without the class name and its size can be compared with the sum above.
        sim::CoSave::OpenRecord(sim::kObjectRecordType, 1);
        EXPECT_EQ(sim::boundary::ObjectSave(delegate.AsObject(), cosave.Interface()), c.saved)
            << c.menu << "/" << c.target;
        EXPECT_EQ(cosave.records[0].data.size(), c.bytes) << c.menu << "/" << c.target;
    }
}

TEST_F(UiInvokeTest, SaveStopsAtTheFirstWriteThatFails) {
    UIInvokeDelegate delegate(kMenu, kTarget);
    // The writes are numbered from 0: length and letters of the menu name, the same for the
    // target, then value and handle. With `failing` at 2, for example, the target's length fails
    // and three writes have been tried.
    for (std::size_t failing = 0; failing < 6; ++failing) {  // two per text, then value and handle
        cosave.Reset();
        // Set after the reset, so that the reset cannot undo it.
        cosave.failingWrite = failing;
        sim::CoSave::OpenRecord(sim::kObjectRecordType, 1);
        EXPECT_FALSE(sim::boundary::ObjectSave(delegate.AsObject(), cosave.Interface())) << failing;
        EXPECT_EQ(cosave.writeCalls, failing + 1) << "nothing is written after a failed write";
    }
}

TEST_F(UiInvokeTest, ASavedDelegateLoadsBackWithoutArgumentsAndWithItsHandleRemapped) {
    struct Case {
        std::uint64_t saved;
        std::uint64_t loaded;
    } cases[] = {
        {0x00000000FF000800, 0x00000000FF000800},  // made at run time: kept as is
        {0x0000FFFF05000814, 0x0000FFFF07000814},  // mod 05 is now 07; the upper half stays
        {0x0000000009000814, 0x0000000009000814},  // mod 09 is gone: the stored handle stays
        {0x00000000FE001814, 0x00000000FE003814},  // light mod 001 is now 003
        {0x00000000FE002814, 0x00000000FE002814},  // light mod 002 is gone
    };
    for (const auto& c : cases) {
        cosave.Reset();
        // These are the mods still present at load time. In FE001814 the three digits after FE are
        // the light mod's index, 001, which becomes 003, and the last three stay, giving FE003814.
        // An index with no entry here, such as 09 or light 002, cannot be resolved, and the
        // delegate then keeps the handle as saved.
        cosave.modIndices = {{0x05, 0x07}};
        cosave.lightModIndices = {{0x001, 0x003}};
        UIInvokeDelegate saved(kMenu, kTarget);
        saved.SetArguments({1, 2, 3});
        saved.persistedValue = 42;
        saved.persistedHandle = c.saved;
        ASSERT_TRUE(cosave.SaveObject(saved.AsObject()));

        // Switches the co-save from the record just written to reading it back from the start.
        cosave.StartReading();
        ISKSEObject* object = cosave.LoadObject();
        ASSERT_NE(object, nullptr) << std::hex << c.saved;
        UIInvokeDelegate* loaded = UIInvokeDelegate::FromObject(object);
        EXPECT_EQ(loaded->menuName, kMenu);
        EXPECT_EQ(loaded->target, kTarget);
        EXPECT_EQ(loaded->persistedValue, 42u);
        EXPECT_EQ(loaded->persistedHandle, c.loaded) << std::hex << c.saved;
        // Load asks the host once for any handle, including one that turns out to have no new
        // value.
        EXPECT_THAT(cosave.resolved, ElementsAre(c.saved));
        EXPECT_THAT(loaded->args, IsEmpty()) << "the argument list is not saved";
        sim::boundary::ObjectDestroy(object, 1);
    }
}

TEST_F(UiInvokeTest, LoadFailsOnARecordTruncatedAtAnyByteAndNeverReadsPastIt) {
    // The form has 2 + 13 + 2 + 22 + 12 = 51 bytes. The loop offers 0 to 51 of them, and only the
    // last size may load.
    const auto form = Form(kMenu, kTarget, 7, 0xFF000800);
    for (std::size_t size = 0; size <= form.size(); ++size) {
        cosave.ReadFrom({form.begin(), form.begin() + static_cast<std::ptrdiff_t>(size)});
        ISKSEObject* object = Created();
        ASSERT_NE(object, nullptr);
        bool complete = size == form.size();
        EXPECT_EQ(sim::boundary::ObjectLoad(object, cosave.Interface(), 1), complete) << size << " bytes";
        // The sum must equal what was offered. With 5 bytes, the length takes 2 and the 13-letter
        // menu name gets just 3, so Load fails with 5 delivered.
        std::uint32_t delivered = 0;
        for (std::size_t i = 0; i < cosave.reads.size(); ++i) {
            delivered += cosave.reads[i].delivered;
            // A read that got less than it asked for has to be the last one; Load may not go on
            // with the next field.
            bool shortRead = cosave.reads[i].delivered < cosave.reads[i].requested;
            EXPECT_FALSE(shortRead && i + 1 < cosave.reads.size()) << "a read after a short read, at " << size;
        }
        EXPECT_EQ(delivered, size);
        // A failed load leaves the object to its creator, so it is destroyed here for complete and
        // cut records alike.
        sim::boundary::ObjectDestroy(object, 1);
    }
}

TEST_F(UiInvokeTest, LoadChecksTheStoredLengths) {
    struct Case {
        std::uint16_t length;  // stored for the menu name
        std::size_t bytes;     // that follow it
        bool loaded;
        std::size_t menuLength;
    } cases[] = {
        {256, 256, true, 256},
        {0, 0, true, 0},
        {257, 257, false, 0},
        {65535, 300, false, 0},
    };
    for (const auto& c : cases) {
        // The length is written by hand so that it can disagree with the bytes that follow: the
        // last case claims 65535 and supplies 300.
        std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(c.length),
                                            static_cast<std::uint8_t>(c.length >> 8)};
        record.insert(record.end(), c.bytes, 'm');
        // A form with an empty menu name starts with two zero bytes. Skipping them leaves the
        // target, the value and the handle, which then follow the hand-made name.
        auto rest = Form("", kTarget, 1, 2);
        record.insert(record.end(), rest.begin() + 2, rest.end());
        cosave.ReadFrom(record);
        ISKSEObject* object = Created();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(sim::boundary::ObjectLoad(object, cosave.Interface(), 1), c.loaded) << c.length;
        if (c.loaded) {
            EXPECT_EQ(UIInvokeDelegate::FromObject(object)->menuName, std::string(c.menuLength, 'm'));
            EXPECT_EQ(UIInvokeDelegate::FromObject(object)->target, kTarget);
        } else {
            EXPECT_EQ(cosave.reads.size(), 1u) << "a length over 256 is refused before its bytes are read";
        }
        sim::boundary::ObjectDestroy(object, 1);
    }
}

TEST_F(UiInvokeTest, ALoadedTextEndsAtItsFirstZeroByte) {
    // The length is given explicitly, as the constructor would otherwise stop at the zero byte.
    // All ten bytes go into the form.
    std::string stored("Inv\0entory", 10);
    cosave.ReadFrom(Form(stored, kTarget, 1, 2));
    ISKSEObject* object = Created();
    ASSERT_TRUE(sim::boundary::ObjectLoad(object, cosave.Interface(), 1));
    EXPECT_EQ(UIInvokeDelegate::FromObject(object)->menuName, "Inv");
    EXPECT_EQ(UIInvokeDelegate::FromObject(object)->target, kTarget) << "the whole stored length was consumed";
    sim::boundary::ObjectDestroy(object, 1);
}

// Load replaces the whole state of a delegate that is already in use: both texts are overwritten
// and the old argument list is emptied, since the form has none to put in its place. The version
// passed here is 3, while Save writes 1.
TEST_F(UiInvokeTest, LoadingADelegateWithArgumentsLeavesItWithout) {
    cosave.ReadFrom(Form(kMenu, kTarget, 1, 2));
    UIInvokeDelegate delegate("other", "other");
    delegate.SetArguments({4, 5});
    ASSERT_TRUE(sim::boundary::ObjectLoad(delegate.AsObject(), cosave.Interface(), 3)) << "any version loads";
    EXPECT_EQ(delegate.menuName, kMenu);
    EXPECT_THAT(delegate.args, IsEmpty());
}

TEST_F(UiInvokeTest, AFailedLoadLetsTheHostDeleteTheNewDelegate) {
    // The host deletes the object through slot 0; the leak checker and ASan watch that this frees
    // exactly what the factory made.
    UIInvokeDelegate saved(kMenu, kTarget);
    ASSERT_TRUE(cosave.SaveObject(saved.AsObject()));
    // The class name at the front of the record stays whole, so the host gets as far as creating a
    // delegate, and Load then fails on the last byte of the handle.
    cosave.records[0].data.pop_back();  // the handle cut short
    cosave.StartReading();
    EXPECT_EQ(cosave.LoadObject(), nullptr);
    EXPECT_THAT(cosave.resolved, IsEmpty()) << "a failed read ends Load before the handle is resolved";
}
