// UI functions: one handler object per class for the process, installed in every movie.
#include <gmock/gmock.h>

#include "core/ui.h"
#include "core/ui_function.h"
#include "plugin_fixture.h"
#include "sim/heap.h"

namespace {

// Doubles its one argument so that the test can tell a real call from a default result: 21 must
// come back as 42. The counter shows that a call reaches Invoke exactly once.
struct EchoFunction {
    static constexpr const char* kName = "Echo";
    static int calls;
    static void Invoke(GFxFunctionArgs* args) {
        ++calls;
        if (args->numArgs == 1) ui::SetNumber(*args->result, args->args[0].data.number * 2);
    }
};
int EchoFunction::calls = 0;

struct ThrowingFunction {
    static constexpr const char* kName = "Throwing";
    static void Invoke(GFxFunctionArgs*) { throw std::runtime_error("broken"); }
};

// Answers the handler behind a member of the movie's plugin object, or null if the member is
// missing or is no function. Comparing these pointers shows whether two movies share a handler.
GFxFunctionHandler* HandlerOf(sim::Movie* movie, const std::string& name) {
    const sim::Value* member = movie->pluginObject.node->Member(name);
    return member && member->node ? member->node->handler : nullptr;
}

}  // namespace

TEST_F(PluginTest, TwoMoviesShareOneHandlerPerClassFromTheUiHeap) {
    host.scaleformPlugins.emplace_back("test", [](GFxMovieView* movie, GFxValue* object) {
        ui::InstallFunction<EchoFunction>(movie, object);
        ui::InstallFunction<ThrowingFunction>(movie, object);
        return true;
    });
    // Counted before the first movie loads, so that whatever the two loads allocate falls into the
    // difference.
    std::size_t heapBefore = sim::TheUiHeap().LiveCount();
    sim::Movie* first = host.LoadMovie("first");
    sim::Movie* second = host.LoadMovie("second");

    ASSERT_NE(HandlerOf(first, "Echo"), nullptr);
    EXPECT_EQ(HandlerOf(first, "Echo"), HandlerOf(second, "Echo"));
    EXPECT_NE(HandlerOf(first, "Echo"), HandlerOf(first, "Throwing"));
    EXPECT_TRUE(sim::TheUiHeap().live.count(HandlerOf(first, "Echo"))) << "handlers come from the UI heap";
    // At most two, not exactly two: the handlers last for the process, so an earlier test may have
    // made one already and the difference is then smaller.
    EXPECT_LE(sim::TheUiHeap().LiveCount() - heapBefore, 2u) << "one allocation per class, not per movie";

    // The counter is static and would otherwise carry over calls from earlier runs of this test in
    // the same process.
    EchoFunction::calls = 0;
    sim::Value result = sim::Ui().CallFunction(second, second->pluginObject, "Echo", {sim::Value::Number(21)});
    EXPECT_EQ(result.Describe(), "Number 42");
    EXPECT_EQ(EchoFunction::calls, 1);
}

TEST_F(PluginTest, AnExceptionInsideAUiFunctionStaysInsideThePlugin) {
    ASSERT_TRUE(Query());
    host.scaleformPlugins.emplace_back("test", [](GFxMovieView* movie, GFxValue* object) {
        ui::InstallFunction<ThrowingFunction>(movie, object);
        return true;
    });
    sim::Movie* movie = host.LoadMovie("menu");
    sim::Value result = sim::Ui().CallFunction(movie, movie->pluginObject, "Throwing", {});
    // The exception is caught before it reaches the movie, so the caller sees undefined and the
    // failure shows only in the log.
    EXPECT_EQ(result.Describe(), "undefined");
    EXPECT_TRUE(Logged("UI function Throwing failed: broken"));
}
