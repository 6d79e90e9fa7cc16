/*
 * Loads the plugin into the simulated host and gives tests handler objects whose methods write
 * down what they are passed. A test loads, opens a movie, makes a handler in it, registers a
 * method and reports a state; draining the UI tasks then delivers the state and runs the recording
 * lambda. Each call goes both into its handler's own list and into one list shared by all
 * handlers, which shows the order across them.
 */
#include "controller_fixture.h"

#include "sim/ui_runtime.h"

std::vector<std::uint32_t> Handler::packets() const {
    std::vector<std::uint32_t> out;
    for (const HandlerCall& call : calls) out.push_back(call.packet());
    return out;
}

void ControllerTest::SetUp() {
    PluginTest::SetUp();
    handlers.clear();
    callOrder.clear();
}

void ControllerTest::LoadWithHookManager() {
    host.Reset();
    sim::TheHookManager().InstallModule();
    QueryAndLoad();
}

Handler& ControllerTest::NewHandler(const std::string& name, sim::Movie* movie, const std::vector<std::string>& methods,
                                    std::uint32_t kind) {
    // A deque keeps its elements in place as it grows at the end, so the pointer captured below
    // and the returned reference stay good until `handlers` is cleared.
    Handler& handler = handlers.emplace_back();
    handler.name = name;
    handler.movie = movie;
    handler.node = sim::Ui().NewNode(movie, kind);
    for (const std::string& method : methods) {
        Handler* self = &handler;
        sim::Node* body = sim::Ui().NewMethod(
            movie, [this, self, method](const sim::Value&, const std::vector<sim::Value>& args, sim::Value&) {
                HandlerCall call{method, {}, false, 0, std::this_thread::get_id()};
                for (std::size_t i = 0; i < args.size() && i < 6; ++i) call.numbers.push_back(args[i].number);
                // Ends up true only for six numbers followed by an array of numbers. The array's
                // elements are appended after the six, so its element 0 is `numbers[6]`.
                call.sixNumbersAndAnArray = args.size() == 7 && args[6].kind == GFxValue::kType_Array && args[6].node;
                for (std::size_t i = 0; i < 6 && i < args.size(); ++i) {
                    call.sixNumbersAndAnArray = call.sixNumbersAndAnArray && args[i].kind == GFxValue::kType_Number;
                }
                if (call.sixNumbersAndAnArray) {
                    call.arrayId = args[6].node->id;
                    for (const sim::Value& element : args[6].node->elements) {
                        call.sixNumbersAndAnArray = call.sixNumbersAndAnArray && element.kind == GFxValue::kType_Number;
                        call.numbers.push_back(element.number);
                    }
                }
                // Recorded before `during` runs, so calls that it sets off are listed after this
                // one; `call` is a local and stays valid if the list grows meanwhile.
                self->calls.push_back(call);
                callOrder.push_back(self->name + "." + method);
                if (self->during) self->during(call);
            });
        sim::Ui().SetMember(handler.node, method, sim::Value::Of(body));
    }
    return handler;
}

sim::Value ControllerTest::Call(sim::Movie* movie, const std::string& function, const std::vector<sim::Value>& args) {
    return sim::Ui().CallFunction(movie, movie->pluginObject, function, args);
}

void ControllerTest::Register(sim::Movie* movie, const sim::Value& handler, const std::string& method) {
    Call(movie, "RegisterInputHandler", {handler, sim::Value::String(method)});
}

void ControllerTest::Unregister(sim::Movie* movie, const sim::Value& handler, const std::string& method) {
    Call(movie, "UnregisterInputHandler", {handler, sim::Value::String(method)});
}

void ControllerTest::Report(TrackedDeviceIndex_t device, const VRControllerState_t& state) {
    EXPECT_TRUE(sim::TheHookManager().ReportState(device, state));
    Drain();
}

VRControllerState_t ControllerTest::Packet(std::uint32_t packet) {
    VRControllerState_t state{};
    state.unPacketNum = packet;
    return state;
}

void ControllerTest::ExpectAbandoned(const Handler& handler, int count) {
    std::lock_guard guard(sim::Ui().lock);
    EXPECT_EQ(handler.node->external, count) << "references to " << handler.value().Describe();
    // Subtracts `count` even when the check above failed, so a surplus stays on the node: 3 held
    // with a count of 1 leaves 2.
    handler.node->external -= count;
}
