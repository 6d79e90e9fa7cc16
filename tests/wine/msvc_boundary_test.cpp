// The calls the simulated host makes into plugin objects, on Windows: each must reach the slot the
// MSVC-built host uses, and an object laid out the g++ way must miss. This is what shows that the
// Windows tests check the DLL against the host's ABI and not only against g++'s.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

#include "sim/boundary.h"

namespace {

// What the last slot function called saw.
struct Hit {
    int slot = -1;
    const void* self = nullptr;
    const void* argument = nullptr;
};
Hit g_hit;

using SlotFn = void (*)(const void* self, const void* argument);

template <int Slot>
void Record(const void* self, const void* argument) {
    g_hit = {Slot, self, argument};
}

// An object whose every slot records its own number.
struct RecordingObject {
    const SlotFn* vtable;
    std::uint32_t refCount;
};
constexpr std::array<SlotFn, 3> kRecordingTable{&Record<0>, &Record<1>, &Record<2>};

struct BoundaryCall {
    const char* name;
    std::function<void(RecordingObject*, GFxFunctionArgs*)> call;
    int slot;         // the host's slot for it
    bool passesArgs;  // whether the call's second argument is the argument record
};

TEST(MsvcBoundaryTest, EachCallReachesTheHostsSlot) {
    const BoundaryCall calls[] = {
        {"InvokeFunctionHandler",
         [](RecordingObject* o, GFxFunctionArgs* a) {
             sim::boundary::InvokeFunctionHandler(reinterpret_cast<GFxFunctionHandler*>(o), a);
         },
         1, true},
        {"RunUiTask", [](RecordingObject* o, GFxFunctionArgs*) { sim::boundary::RunUiTask(reinterpret_cast<UIDelegate_v1*>(o)); },
         0, false},
        {"DisposeUiTask",
         [](RecordingObject* o, GFxFunctionArgs*) { sim::boundary::DisposeUiTask(reinterpret_cast<UIDelegate_v1*>(o)); }, 1,
         false},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        RecordingObject object{kRecordingTable.data(), 1};
        GFxFunctionArgs args{};
        g_hit = {};
        c.call(&object, &args);
        EXPECT_EQ(g_hit.slot, c.slot);
        EXPECT_EQ(g_hit.self, &object);
        if (c.passesArgs) {
            EXPECT_EQ(g_hit.argument, &args);
        }
    }
}

// A handler declared the natural C++ way and compiled by g++: its table holds two destructors
// (complete, then deleting) before Invoke.
bool g_invoked = false;
bool g_destroyed = false;

struct GxxHandler {
    virtual ~GxxHandler() { g_destroyed = true; }
    virtual void Invoke(GFxFunctionArgs*) { g_invoked = true; }
    std::uint32_t refCount = 1;
};

TEST(MsvcBoundaryTest, HandlerLaidOutTheGxxWayHasItsDestructorRunInsteadOfInvoke) {
    g_invoked = g_destroyed = false;
    GFxFunctionArgs args{};
    // Slot 1 is g++'s deleting destructor, which frees the object.
    sim::boundary::InvokeFunctionHandler(reinterpret_cast<GFxFunctionHandler*>(new GxxHandler), &args);
    EXPECT_FALSE(g_invoked);
    EXPECT_TRUE(g_destroyed);
}

}  // namespace
