// "ControllerType" and the OpenVR interface look-ups behind it.
#include <gmock/gmock.h>

#include "controller_fixture.h"
#include "core/openvr_interfaces.h"
#include "sim/ui_runtime.h"
#include "sim/vr_runtime.h"

using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::Field;

namespace {

// The two hands get different device indices, so the device in a recorded query tells which hand
// was asked about.
constexpr TrackedDeviceIndex_t kLeft = 3;
constexpr TrackedDeviceIndex_t kRight = 4;

}  // namespace

// One query, one retry when it fails, only the left-hand role, a 128-byte buffer.
TEST_F(ControllerTest, ControllerTypeAnswersTheLeftHandsTypeRetryingOnce) {
    auto& vr = sim::TheVrSystem();
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string result;
        // Also the number of role queries expected, since each try asks for the left hand's device
        // again.
        std::size_t propertyQueries;
    } cases[] = {
        {"a type", [&] { vr.SetControllerType(kLeft, "knuckles"); }, "String \"knuckles\"", 1},
        {"a failure, then the type",
         [&] {
             vr.SetControllerType(kLeft, "vive_controller");
             // The second argument is how many queries fail before the type is answered: 1 is made
             // good by the retry, 2 uses up both tries.
             vr.FailControllerType(kLeft, 1, sim::kPropError_ValueNotProvidedByDevice);
         },
         "String \"vive_controller\"", 2},
        {"two failures",
         [&] {
             vr.SetControllerType(kLeft, "knuckles");
             vr.FailControllerType(kLeft, 2, sim::kPropError_ValueNotProvidedByDevice);
         },
         "String \"unknown\"", 2},
        {"an empty type", [&] { vr.SetControllerType(kLeft, ""); }, "String \"\"", 1},
        {"no type for the left hand while the right hand has one",
         [&] {
             // The right hand has a valid type here, so falling back to it would show as
             // "knuckles" instead of "unknown".
             vr.SetControllerTypeError(kLeft, sim::kPropError_UnknownProperty);
             vr.SetControllerType(kRight, "knuckles");
         },
         "String \"unknown\"", 2},
        {"a type too long for the buffer", [&] { vr.SetControllerType(kLeft, std::string(128, 'x')); },
         "String \"unknown\"", 2},
        {"the longest type that fits", [&] { vr.SetControllerType(kLeft, std::string(127, 'x')); },
         "String \"" + std::string(127, 'x') + "\"", 1},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh host, because the query counts below are exact and would
        // otherwise include those of earlier cases. `setUp` runs after the roles are assigned and
        // before the call.
        host.Reset();
        QueryAndLoad();
        vr.SetRole(TrackedControllerRole_LeftHand, kLeft);
        vr.SetRole(TrackedControllerRole_RightHand, kRight);
        c.setUp();
        sim::Movie* hud = Open("HUD Menu");
        EXPECT_EQ(Call(hud, "ControllerType", {}).Describe(), c.result) << c.what;
        auto queries = vr.PropertyQueries();
        // `Each` also accepts an empty list, so this count is what gives the four checks after it
        // something to test.
        EXPECT_EQ(queries.size(), c.propertyQueries) << c.what;
        EXPECT_THAT(queries, Each(Field(&sim::PropertyQuery::device, kLeft))) << c.what;
        EXPECT_THAT(queries, Each(Field(&sim::PropertyQuery::property, Prop_ControllerType_String))) << c.what;
        // The terminating null needs a byte of the buffer: 127 characters fill the 128 bytes
        // exactly, while 128 would need 129 and fail on both tries.
        EXPECT_THAT(queries, Each(Field(&sim::PropertyQuery::bufferSize, 128u))) << c.what;
        EXPECT_THAT(queries, Each(Field(&sim::PropertyQuery::errorGiven, true))) << c.what;
        // Parentheses make this `propertyQueries` copies of the left-hand role; braces would list
        // the two values as elements. The match is on length too, so a query for the right hand
        // would fail it.
        std::vector<std::int32_t> leftOnly(c.propertyQueries, TrackedControllerRole_LeftHand);
        EXPECT_THAT(vr.RoleQueries(), ElementsAreArray(leftOnly)) << c.what;
        EXPECT_EQ(sim::TheHookManager().QuerySystemCalls(), 0) << "the hook manager is not asked";
    }
}

TEST_F(ControllerTest, ControllerTypeIsUnknownWithoutTheSystemInterface) {
    QueryAndLoad();
    // Removed only after Load, so the result depends on the look-up made during the call.
    sim::TheOpenVr().interfaces.erase(IVRSystem_Version);
    sim::Movie* hud = Open("HUD Menu");
    EXPECT_EQ(Call(hud, "ControllerType", {}).Describe(), "String \"unknown\"");
    EXPECT_EQ(sim::TheOpenVr().lookups[IVRSystem_Version], 2) << "the retry asks again: a null answer is not kept";
}

// The look-up cache lives for one call: a retry inside the call reuses it, the next call asks again.
TEST_F(ControllerTest, EachControllerTypeCallLooksTheInterfaceUpAfresh) {
    QueryAndLoad();
    auto& vr = sim::TheVrSystem();
    vr.SetRole(TrackedControllerRole_LeftHand, kLeft);
    vr.SetControllerType(kLeft, "knuckles");
    // The first call thus makes two property queries on one look-up. The second call succeeds at
    // once and adds one look-up of its own.
    vr.FailControllerType(kLeft, 1, sim::kPropError_ValueNotProvidedByDevice);
    sim::Movie* hud = Open("HUD Menu");
    EXPECT_EQ(Call(hud, "ControllerType", {}).Describe(), "String \"knuckles\"");
    EXPECT_EQ(sim::TheOpenVr().lookups[IVRSystem_Version], 1);
    EXPECT_EQ(Call(hud, "ControllerType", {}).Describe(), "String \"knuckles\"");
    EXPECT_EQ(sim::TheOpenVr().lookups[IVRSystem_Version], 2);
}

// The process's overlay pointer: kept while the init token stands, dropped when it changes, and
// asked for again while it is null.
TEST_F(ControllerTest, TheOverlayInterfaceIsCachedForTheProcessUntilTheTokenChanges) {
    // The cached pointer outlives a single test, so it is dropped here to make the count below
    // start with a real look-up, and again at the end to leave nothing for later tests.
    core::ForgetOpenVrInterfaces();
    auto& openvr = sim::TheOpenVr();
    void* first = openvr.interfaces[IVROverlay_Version];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(core::OverlayInterface(), first);
    EXPECT_EQ(core::OverlayInterface(), first);
    EXPECT_EQ(openvr.lookups[IVROverlay_Version], 1);

    // Only the address matters: it is a second, distinguishable interface pointer.
    int other = 0;
    openvr.interfaces[IVROverlay_Version] = &other;
    EXPECT_EQ(core::OverlayInterface(), first) << "the same token: the cached pointer";
    openvr.token = 2;
    EXPECT_EQ(core::OverlayInterface(), static_cast<void*>(&other)) << "a new token: looked up again";
    EXPECT_EQ(openvr.lookups[IVROverlay_Version], 2);

    openvr.interfaces.erase(IVROverlay_Version);
    openvr.token = 3;
    EXPECT_EQ(core::OverlayInterface(), nullptr);
    EXPECT_EQ(core::OverlayInterface(), nullptr);
    // One look-up for the first pointer, one for token 2, and one for each of the two null
    // answers. The token stays at 3 between those last two calls, so only the null can have caused
    // the fourth.
    EXPECT_EQ(openvr.lookups[IVROverlay_Version], 4) << "a null answer is not kept";
    core::ForgetOpenVrInterfaces();
}
