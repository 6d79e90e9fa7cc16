// Vellum-VR.dll's Papyrus natives as the game's script VM meets them under Wine: the VM describes
// each function object through the host's ABI when it binds it (the return type comes back through
// a hidden result pointer), calls it through its call slot, and destroys it through its deleting
// destructor when it drops it.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "plugin_process.h"
#include "sim/game_forms.h"
#include "sim/game_heap.h"
#include "sim/papyrus_vm.h"
#include "sim/ui_runtime.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct Signature {
    const char* className;
    const char* name;
    std::vector<std::uint64_t> params;
    std::uint64_t result;
};

TEST_F(PluginProcessTest, TheVmBindsEveryNativeWithTheSignatureItsObjectReports) {
    QueryAndLoad();
    std::size_t heapBefore = sim::TheGameHeap().LiveCount();
    sim::Vm().RunRegistrationCallbacks();

    const auto form = reinterpret_cast<std::uint64_t>(sim::Vm().ClassFor(kFormType_Form));
    const std::uint64_t none = VMValue::kType_None, text = VMValue::kType_String, integer = VMValue::kType_Int,
                        boolean = VMValue::kType_Bool, integers = VMValue::kType_IntArray;
    const Signature expected[] = {
        {"VEL_PlayerInventoryHook", "SetInt", {form, text, integer}, none},
        {"VEL_PlayerInventoryHook", "GetInt", {form, text, integer}, integer},
        {"VEL_PlayerInventoryHook", "SetBool", {form, text, boolean}, none},
        {"VEL_PlayerInventoryHook", "GetBool", {form, text, boolean}, boolean},
        {"VEL_PlayerInventoryHook", "RemoveField", {form, text}, none},
        {"VEL_PlayerInventoryHook", "RemoveAllFields", {form}, none},
        {"UI", "SetInt", {text, text, integer}, none},
        {"UI", "InvokeInt", {text, text, integer}, none},
        {"UI", "InvokeIntA", {text, text, integers}, none},
    };
    auto natives = sim::Vm().Natives();
    ASSERT_EQ(natives.size(), std::size(expected));
    for (std::size_t i = 0; i < natives.size(); ++i) {
        const Signature& s = expected[i];
        SCOPED_TRACE(std::string(s.className) + "." + s.name);
        EXPECT_EQ(natives[i].className, s.className);
        EXPECT_EQ(natives[i].name, s.name);
        EXPECT_THAT(natives[i].paramTypes, ElementsAreArray(s.params));
        EXPECT_EQ(natives[i].returnType, s.result);
        EXPECT_TRUE(natives[i].isStatic);
    }
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());

    // Each function object and its parameter table came from the game heap; the VM's reference is
    // the last one, so dropping it frees both.
    EXPECT_EQ(sim::TheGameHeap().LiveCount() - heapBefore, 2 * std::size(expected));
    sim::Vm().Reset();
    EXPECT_EQ(sim::TheGameHeap().LiveCount(), heapBefore);
}

// A VM that passes a pointer to its state as the call slot's fourth argument, calling from the
// host's MSVC-built side: the pointer reaches the game's call routine with all its bits.
TEST_F(PluginProcessTest, TheCallSlotHandsThePointerInItsFourthArgumentOnWhole) {
    QueryAndLoad();
    sim::Vm().RunRegistrationCallbacks();
    TESForm* form = sim::Forms().NewForm(0x14, 0x29);
    sim::VmResult result = sim::Vm().Call("VEL_PlayerInventoryHook", "GetInt",
                                          {sim::VmValue::Form(form), sim::VmValue::String("a"), sim::VmValue::Int(7)});
    EXPECT_EQ(result.routineState, sim::PapyrusVm::kPointerCallState);
    EXPECT_EQ(result.Int(), 7) << "the call went through";
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());
}

}  // namespace
