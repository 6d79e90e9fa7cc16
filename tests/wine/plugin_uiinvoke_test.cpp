// Game scripts calling into open menus through Vellum-VR.dll under Wine: the UI natives queue a
// delegate that the host runs on the UI thread, and the same delegate goes into the co-save and
// comes back through the factory the plugin registered, every call through msvc_host.dll.
#include <gmock/gmock.h>

#include <string>
#include <thread>
#include <vector>

#include "plugin_process.h"
#include "sim/boundary.h"
#include "sim/cosave.h"
#include "sim/menus.h"
#include "sim/object_registry.h"
#include "sim/papyrus_vm.h"
#include "sim/ui_runtime.h"

namespace {

using ::testing::IsEmpty;
using sim::VmValue;

constexpr const char* kMenu = "InventoryMenu";
constexpr const char* kTarget = "_root.Menu_mc.onVellum";
constexpr const char* kDelegateClass = "Vellum-UIInvokeDelegate";

// The tasks the plugin hands the host's UI queue, in order (the queue itself keeps them).
std::vector<UIDelegate_v1*> g_queued;
void (*g_simAddUITask)(UIDelegate_v1*) = nullptr;

void RecordingAddUITask(UIDelegate_v1* task) {
    g_queued.push_back(task);
    g_simAddUITask(task);
}

class PluginProcessUiInvokeTest : public PluginProcessTest {
protected:
    void SetUp() override {
        PluginProcessTest::SetUp();
        g_queued.clear();
        g_simAddUITask = host.task.AddUITask;
        host.task.AddUITask = &RecordingAddUITask;
        QueryAndLoad();
        sim::Vm().RunRegistrationCallbacks();
        movie = sim::TheMenus().Open(kMenu);
    }

    sim::VmResult CallUi(const std::string& name, const std::vector<VmValue>& args) {
        return sim::Vm().Call("UI", name, args);
    }

    sim::Movie* movie = nullptr;
};

// The host's view of a delegate: the UI task at +0, the persistable object at +8.
ISKSEObject* PersistablePart(UIDelegate_v1* task) {
    return reinterpret_cast<ISKSEObject*>(reinterpret_cast<char*>(task) + 8);
}
UIDelegate_v1* TaskPart(ISKSEObject* object) {
    return reinterpret_cast<UIDelegate_v1*>(reinterpret_cast<char*>(object) - 8);
}

TEST_F(PluginProcessUiInvokeTest, TheNativesReachTheMenuOnlyWhenTheUiThreadRunsTheirTasks) {
    CallUi("SetInt", {VmValue::String(kMenu), VmValue::String("_root.count"), VmValue::Int(-3)});
    CallUi("InvokeIntA", {VmValue::String(kMenu), VmValue::String(kTarget), VmValue::IntArray({1, -2})});
    EXPECT_EQ(host.QueuedTasks(), 2u);
    EXPECT_THAT(movie->variables, IsEmpty());
    EXPECT_THAT(movie->pathInvokes, IsEmpty());

    EXPECT_EQ(host.DrainUiTasks(), 2u);
    ASSERT_EQ(movie->variables.size(), 1u);
    EXPECT_EQ(movie->variables[0].first, "_root.count");
    EXPECT_EQ(movie->variables[0].second.Describe(), "Number -3");
    ASSERT_EQ(movie->pathInvokes.size(), 1u);
    EXPECT_EQ(movie->pathInvokes[0].name, kTarget);
    ASSERT_EQ(movie->pathInvokes[0].args.size(), 2u);
    EXPECT_EQ(movie->pathInvokes[0].args[0].Describe(), "Number 1");
    EXPECT_EQ(movie->pathInvokes[0].args[1].Describe(), "Number -2");
    EXPECT_EQ(movie->pathInvokes[0].thread, std::this_thread::get_id());
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());
}

// A queued delegate is saved as the host saves persistable objects, then loaded back through the
// factory the registry kept; the loaded one calls the same target in the same menu, without the
// arguments, which are not part of the saved form.
TEST_F(PluginProcessUiInvokeTest, AQueuedDelegateRoundTripsThroughTheCoSave) {
    ASSERT_NE(sim::TheObjectRegistry().Factory(kDelegateClass), nullptr) << "the factory went in at registration";
    CallUi("InvokeInt", {VmValue::String(kMenu), VmValue::String(kTarget), VmValue::Int(5)});
    ASSERT_EQ(g_queued.size(), 1u);
    sim::CoSave& cosave = sim::TheCoSave();
    ASSERT_TRUE(cosave.SaveObject(PersistablePart(g_queued[0])));
    ASSERT_EQ(cosave.records.size(), 1u);
    EXPECT_EQ(cosave.records[0].type, sim::kObjectRecordType);
    EXPECT_EQ(cosave.records[0].version, 1u);
    const std::string saved(cosave.records[0].data.begin(), cosave.records[0].data.end());
    EXPECT_NE(saved.find(kDelegateClass), std::string::npos);
    EXPECT_NE(saved.find(kMenu), std::string::npos);
    EXPECT_NE(saved.find(kTarget), std::string::npos);
    EXPECT_EQ(host.DrainUiTasks(), 1u);

    cosave.StartReading();
    ISKSEObject* loaded = cosave.LoadObject();
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(sim::boundary::ObjectClassName(loaded), kDelegateClass);
    sim::boundary::RunUiTask(TaskPart(loaded));
    // The host deletes the objects it loaded through their persistable base (flag 1: free them).
    sim::boundary::ObjectDestroy(loaded, 1);

    ASSERT_EQ(movie->pathInvokes.size(), 2u);
    EXPECT_EQ(movie->pathInvokes[0].name, kTarget);
    ASSERT_EQ(movie->pathInvokes[0].args.size(), 1u);
    EXPECT_EQ(movie->pathInvokes[0].args[0].Describe(), "Number 5");
    EXPECT_EQ(movie->pathInvokes[1].name, kTarget) << "the loaded delegate's menu and target";
    EXPECT_THAT(movie->pathInvokes[1].args, IsEmpty());
    EXPECT_THAT(sim::Ui().Faults(), IsEmpty());
}

}  // namespace
