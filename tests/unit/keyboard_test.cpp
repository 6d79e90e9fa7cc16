// The virtual keyboard: a menu asks for text, the worker drives OpenVR's keyboard, and the text
// comes back to the menu's callback on the UI thread.
#include "keyboard/keyboard.h"

#include <gmock/gmock.h>

#include <chrono>
#include <set>
#include <optional>
#include <thread>

#include "plugin_fixture.h"
#include "sim/hook_manager.h"
#include "sim/menus.h"
#include "sim/vr_overlay.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::Ne;

namespace {

// Short names for the slots by which CallsTo and WaitForCalls pick out recorded OpenVR calls.
constexpr std::size_t kCreate = overlay_slot::kCreateOverlay;
constexpr std::size_t kDestroy = overlay_slot::kDestroyOverlay;
constexpr std::size_t kPoll = overlay_slot::kPollNextOverlayEvent;
constexpr std::size_t kShow = overlay_slot::kShowKeyboardForOverlay;
constexpr std::size_t kGetText = overlay_slot::kGetKeyboardText;
constexpr std::size_t kHide = overlay_slot::kHideKeyboard;

// What the menu's callback received: its `this` and its arguments.
struct Reply {
    sim::Value self;
    std::vector<sim::Value> args;
};

// Opens a menu and prepares a valid request whose callback writes to `replies`. A test scripts the
// OpenVR side, calls Show, and lets FinishReply play the UI thread. The test's own thread is
// therefore the UI thread, and the thread checks compare against it.
class KeyboardTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // The keyboard's state is global and outlives a fixture. With a handle left over from an
        // earlier test, this test's request would meet a keyboard in progress and be refused.
        ASSERT_EQ(Keyboard::g_keyboardOverlay.load(), 0u) << "an earlier test left a keyboard in progress";
        QueryAndLoad();
        // The movie comes first because the `this` object and the callback are made in it, and
        // they die with it when the menu closes.
        movie = sim::TheMenus().Open("menu");
        thisObject = sim::Value::Of(sim::Ui().NewObject(movie));
        callback = Callback(movie);
    }

    // An ActionScript function as the runtime reports it: an Object whose "call" gets `this` first.
    sim::Value Callback(sim::Movie* owner) {
        sim::Node* function = sim::Ui().NewObject(owner);
        sim::Ui().SetMember(
            function, "call",
            sim::Value::Of(
                sim::Ui().NewMethod(owner, [this](const sim::Value&, const std::vector<sim::Value>& args, sim::Value&) {
                    // The first argument becomes `self` and the rest `args`. With no arguments at
                    // all, begin() + 1 would lie past end(), so the offset is then 0 and `self`
                    // stays a default value.
                    replies.push_back({args.empty() ? sim::Value{} : args[0],
                                       std::vector<sim::Value>(args.begin() + (args.empty() ? 0 : 1), args.end())});
                })));
        return sim::Value::Of(function);
    }

    // A complete request in the order the plugin checks it: key, name, description, existing text,
    // `this`, callback. The last two are read from the members at the time of the call, so a test
    // that swaps `thisObject` or `callback` must do so first.
    std::vector<sim::Value> Arguments(const std::string& key = "vellum.keyboard") {
        return {sim::Value::String(key),
                sim::Value::String("Keyboard"),
                sim::Value::String("Name your character"),
                sim::Value::String("Lydia"),
                thisObject,
                callback};
    }

    // Calls the plugin function as the menu's script would. The result describes itself as
    // "Boolean true" when a keyboard was started and as "undefined" when the request was refused.
    sim::Value Show(const std::vector<sim::Value>& args) {
        return sim::Ui().CallFunction(movie, movie->pluginObject, "ShowVirtualKeyboard", args);
    }

    // Waits until the worker has handed its reply to the UI queue, then runs the queue as the UI
    // thread would.
    void FinishReply() {
        // The deadline turns a worker that never replies into a failed assertion instead of a test
        // that hangs.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (host.QueuedTasks() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed ASSERT leaves this helper but not the test that called it, which is why the
        // tests check `replies` again before they index it.
        ASSERT_EQ(host.QueuedTasks(), 1u) << "the worker hands back one reply";
        EXPECT_EQ(Keyboard::g_keyboardOverlay.load(), 0u) << "the keyboard is idle before its reply is queued";
        host.DrainUiTasks();
    }

    // The slot is null both when a request was refused before a worker started and when a finished
    // worker's reply has been run on the UI thread.
    bool ThreadSlotEmpty() {
        std::lock_guard guard(Keyboard::g_keyboardThreadLock);
        return Keyboard::g_keyboardThread == nullptr;
    }

    // Returns a copy made under the lock, because the worker's pauses are recorded from its own
    // thread.
    std::vector<std::uint32_t> Sleeps() {
        std::lock_guard guard(host.sleepLock);
        return host.sleeps;
    }

    sim::VrOverlay& overlay = sim::TheVrOverlay();
    sim::Movie* movie = nullptr;
    sim::Value thisObject;
    sim::Value callback;
    std::vector<Reply> replies;
};

}  // namespace

// Each case spoils one argument of an otherwise valid request, so the line logged belongs to that
// argument's check. The last case pairs with the one for `this`: a display object is accepted as
// `this` but not as the callback.
TEST_F(KeyboardTest, EveryArgumentIsCheckedInOrderAndAFailureLeavesNoKeyboard) {
    struct Case {
        const char* what;
        std::size_t index;  // the argument replaced, or npos to drop the last
        sim::Value value;
        const char* line;
    };
    sim::Value display = sim::Value::Of(sim::Ui().NewDisplayObject(movie));
    const Case cases[] = {
        {"five arguments", std::string::npos, {}, "Assertion failed in plugin\\keyboard (103): args->numArgs >= 6"},
        {"key a Number", 0, sim::Value::Number(1),
         "Assertion failed in plugin\\keyboard (104): args->args[0].GetType() == GFxValue::kType_String"},
        {"name a Boolean", 1, sim::Value::Bool(true),
         "Assertion failed in plugin\\keyboard (105): args->args[1].GetType() == GFxValue::kType_String"},
        {"description null", 2, sim::Value::Null(),
         "Assertion failed in plugin\\keyboard (106): args->args[2].GetType() == GFxValue::kType_String"},
        {"existing text an Object", 3, thisObject,
         "Assertion failed in plugin\\keyboard (107): args->args[3].GetType() == GFxValue::kType_String"},
        {"this a String", 4, sim::Value::String("this"),
         "Assertion failed in plugin\\keyboard (108): args->args[4].GetType() == GFxValue::kType_Object || "
         "args->args[4].GetType() == GFxValue::kType_DisplayObject"},
        {"callback undefined", 5, sim::Value::Undefined(),
         "Assertion failed in plugin\\keyboard (109): args->args[5].GetType() == GFxValue::kType_Object"},
        {"callback a display object", 5, display,
         "Assertion failed in plugin\\keyboard (109): args->args[5].GetType() == GFxValue::kType_Object"},
    };
    for (const Case& c : cases) {
        std::vector<sim::Value> args = Arguments();
        // npos means the argument is dropped rather than replaced, which leaves five and fails the
        // count check.
        if (c.index == std::string::npos) {
            args.pop_back();
        } else {
            args[c.index] = c.value;
        }
        std::size_t before = Log().size();
        EXPECT_EQ(Show(args).Describe(), "undefined") << c.what;
        auto log = Log();
        // Only the lines this request added are compared. Exactly one line also shows that
        // checking stops at the first failure.
        EXPECT_THAT(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
                    ElementsAre(c.line))
            << c.what;
    }
    EXPECT_TRUE(overlay.Calls().empty()) << "no OpenVR call after a failed check";
    EXPECT_TRUE(ThreadSlotEmpty());
}

// With an empty list there is no args[0] to look at, so the type check after the count check must
// not run. The missing (104) line shows that it did not.
TEST_F(KeyboardTest, NoArgumentsFailsTheCountCheckWithoutReadingAny) {
    EXPECT_EQ(Show({}).Describe(), "undefined");
    EXPECT_TRUE(Logged("Assertion failed in plugin\\keyboard (103): args->numArgs >= 6"));
    EXPECT_EQ(CountLogged("Assertion failed in plugin\\keyboard (104): args->args[0].GetType() == "
                          "GFxValue::kType_String"),
              0);
}

TEST_F(KeyboardTest, AFinishedEntryReachesTheCallbackOnTheUiThread) {
    // The events and the entry are set before Show, because the worker may start polling as soon
    // as Show has started it.
    overlay.ScriptEvents({VREvent_KeyboardDone});
    overlay.SetEntry("Uthgerd");
    std::vector<sim::Value> args = Arguments();
    args.push_back(sim::Value::Number(7));  // further arguments are ignored
    std::size_t logBefore = Log().size();

    EXPECT_EQ(Show(args).Describe(), "Boolean true");
    FinishReply();

    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].self.node, thisObject.node) << "`this` of the callback is the thisObject argument";
    ASSERT_EQ(replies[0].args.size(), 2u);
    EXPECT_EQ(replies[0].args[0].Describe(), "String \"Uthgerd\"");
    EXPECT_EQ(replies[0].args[1].Describe(), "Number 0");

    // These are the calls the plugin made into the UI runtime. The single "call" has three
    // arguments: `this`, the text and the number 0; the callback recorder above splits off the
    // first.
    auto calls = sim::Ui().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, callback.node);
    EXPECT_EQ(calls[0].name, "call");
    EXPECT_EQ(calls[0].args.size(), 3u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id()) << "the callback runs on the UI thread";

    auto created = overlay.CallsTo(kCreate);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].key, "vellum.keyboard");
    EXPECT_EQ(created[0].name, "Keyboard");
    // The overlay is created on the caller's thread, inside Show, so a refusal by OpenVR can still
    // be the function's result.
    EXPECT_EQ(created[0].thread, std::this_thread::get_id());
    auto shown = overlay.CallsTo(kShow);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].handle, created[0].handle);
    EXPECT_EQ(shown[0].inputMode, 0u);
    EXPECT_EQ(shown[0].lineMode, 0u);
    EXPECT_EQ(shown[0].description, "Name your character");
    EXPECT_EQ(shown[0].maxChars, 255u);
    EXPECT_EQ(shown[0].existingText, "Lydia");
    EXPECT_FALSE(shown[0].minimal);
    EXPECT_EQ(shown[0].userValue, 0u);
    EXPECT_THAT(overlay.CallsTo(kPoll), Each(Field(&sim::OverlayCall::size, kVREventSize)));
    EXPECT_THAT(overlay.CallsTo(kPoll), Each(Field(&sim::OverlayCall::handle, created[0].handle)));
    auto text = overlay.CallsTo(kGetText);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].size, 1021u) << "room for 255 characters of four bytes, and the terminator";
    auto destroyed = overlay.CallsTo(kDestroy);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].handle, created[0].handle);
    EXPECT_EQ(overlay.LiveOverlays(), 0u);

    // Everything after CreateOverlay is the worker's; nothing of it touched the UI runtime.
    auto all = overlay.Calls();
    // begin() + 1 skips CreateOverlay, the one call made on the UI thread; the check on `created`
    // above has already shown that it is there.
    EXPECT_THAT(std::vector<sim::OverlayCall>(all.begin() + 1, all.end()),
                Each(Field(&sim::OverlayCall::thread, Ne(std::this_thread::get_id()))));
    EXPECT_TRUE(sim::Ui().Faults().empty());
    EXPECT_TRUE(ThreadSlotEmpty());
    EXPECT_EQ(Log().size(), logBefore) << "a keyboard that works logs nothing";
}

// Done and Closed end the keyboard alike: the callback gets the current text and 0, so closing
// does not discard what was typed. An entry of "" differs from no entry: the first must arrive as
// an empty string, the second leaves "Lydia", the existing text.
TEST_F(KeyboardTest, FinishingAndClosingBothCallBackWithTheTextAndZero) {
    struct Case {
        std::vector<std::uint32_t> events;
        std::optional<std::string> entry;  // none: the user leaves the existing text
        const char* text;
    };
    const Case cases[] = {
        {{VREvent_KeyboardDone}, "Aela", "String \"Aela\""},
        {{VREvent_KeyboardClosed}, "Ael", "String \"Ael\""},
        {{VREvent_KeyboardCharInput, VREvent_KeyboardClosed}, std::nullopt, "String \"Lydia\""},
        {{VREvent_KeyboardDone}, "", "String \"\""},
        {{VREvent_KeyboardClosed}, "", "String \"\""},
    };
    for (const Case& c : cases) {
        // The overlay is cleared before the case's events and entry are set, and `replies` with
        // it, so one reply per round is the right count.
        overlay.Reset();
        replies.clear();
        overlay.ScriptEvents(c.events);
        if (c.entry) overlay.SetEntry(*c.entry);
        ASSERT_EQ(Show(Arguments()).Describe(), "Boolean true");
        FinishReply();
        ASSERT_EQ(replies.size(), 1u) << c.text;
        ASSERT_EQ(replies[0].args.size(), 2u);
        EXPECT_EQ(replies[0].args[0].Describe(), c.text);
        EXPECT_EQ(replies[0].args[1].Describe(), "Number 0");
    }
}

// The keyboard's limit of 255 counts characters, in any language: the text arrives whole, as the
// user left it, and as valid UTF-8, under either reading of a text that fills the buffer.
TEST_F(KeyboardTest, TheWholeTextArrivesInAnyLanguage) {
    // Builds the texts from whole UTF-8 characters, so `n` counts characters and not bytes: 255 of
    // the two-byte letter are 510 bytes.
    auto times = [](std::size_t n, const std::string& piece) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += piece;
        return text;
    };
    struct Case {
        const char* what;
        std::string entered;
        std::string expected;
    };
    // The last case takes 255 * 4 = 1020 bytes, which with the terminator fill the 1021-byte
    // buffer exactly. In the one before it, the first Cyrillic letter sits at offsets 253 and 254,
    // so a cut after 254 bytes would split it. The 300 letters come back as 255, the limit itself.
    const Case cases[] = {
        {"255 ASCII letters", times(255, "k"), times(255, "k")},
        {"300 ASCII letters, past the limit", times(300, "k"), times(255, "k")},
        {"200 Cyrillic letters", times(200, "\xD0\x96"), times(200, "\xD0\x96")},
        {"255 Cyrillic letters", times(255, "\xD0\x96"), times(255, "\xD0\x96")},
        {"a letter across byte 254", times(253, "k") + times(2, "\xD0\x96"), times(253, "k") + times(2, "\xD0\x96")},
        {"255 letters of four bytes", times(255, "\xF0\x9F\x98\x80"), times(255, "\xF0\x9F\x98\x80")},
    };
    for (const Case& c : cases) {
        for (bool terminates : {true, false}) {
            overlay.Reset();
            replies.clear();
            overlay.ScriptEvents({VREvent_KeyboardDone});
            overlay.SetEntry(c.entered);
            overlay.SetTerminatesText(terminates);
            ASSERT_EQ(Show(Arguments()).Describe(), "Boolean true");
            FinishReply();
            ASSERT_EQ(replies.size(), 1u);
            // Compares the raw text and not its description, so the bytes must match exactly.
            EXPECT_EQ(replies[0].args[0].text, c.expected) << c.what << ", terminating runtime " << terminates;
        }
    }
}

TEST_F(KeyboardTest, EveryOtherEventCostsOnePollAndOnePause) {
    for (std::size_t typed : {0u, 1u, 5u, 40u}) {
        overlay.Reset();
        replies.clear();
        {
            // The pauses are kept by the host and not by the overlay, so they are cleared
            // separately, under their own lock.
            std::lock_guard guard(host.sleepLock);
            host.sleeps.clear();
        }
        std::vector<std::uint32_t> events(typed, VREvent_KeyboardCharInput);
        events.push_back(500);  // an overlay event that is not the keyboard's
        events.push_back(VREvent_KeyboardDone);
        overlay.ScriptEvents(events);
        ASSERT_EQ(Show(Arguments()).Describe(), "Boolean true");
        FinishReply();
        // The two extra polls are for the foreign event and for Done. The foreign event must
        // neither end the keyboard nor be skipped without a pause.
        EXPECT_EQ(overlay.CallsTo(kPoll).size(), typed + 2);
        // For five typed characters this is seven entries: 100 first, then six of 50, one after
        // each character and one after the foreign event. The poll that returns Done ends the loop
        // and adds no pause.
        std::vector<std::uint32_t> expected(typed + 2, 50);
        expected.front() = 100;  // the first wait, before the keyboard is shown
        EXPECT_THAT(Sleeps(), ElementsAreArray(expected)) << typed << " characters typed";
        EXPECT_EQ(replies.size(), 1u);
    }
}

TEST_F(KeyboardTest, AKeyOpenVrRefusesGivesNoResultNoWorkerAndNoOverlay) {
    // Occupies the very key that Arguments() asks for, so CreateOverlay answers that it is in use.
    overlay.AddForeignOverlay("vellum.keyboard");
    std::size_t logBefore = Log().size();
    EXPECT_EQ(Show(Arguments()).Describe(), "undefined");
    auto created = overlay.CallsTo(kCreate);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].answer, sim::kOverlayError_KeyInUse);
    EXPECT_EQ(overlay.Calls().size(), 1u) << "nothing after the refused CreateOverlay";
    // The foreign overlay still exists, but this count covers the plugin's own, so a refused
    // request must leave it at 0.
    EXPECT_EQ(overlay.LiveOverlays(), 0u);
    EXPECT_EQ(Keyboard::g_keyboardOverlay.load(), 0u);
    EXPECT_TRUE(ThreadSlotEmpty());
    EXPECT_TRUE(Sleeps().empty()) << "no worker ran";
    EXPECT_EQ(host.QueuedTasks(), 0u);
    EXPECT_EQ(Log().size(), logBefore) << "OpenVR failures are not logged";
}

TEST_F(KeyboardTest, AKeyboardOpenVrWillNotShowEndsWithoutCallbackAndTheKeyCanBeUsedAgain) {
    overlay.RefuseKeyboard(sim::kOverlayError_RequestFailed);
    // Still true: the overlay was created, and that is all Show waits for. The worker learns
    // later, on its own thread, that the keyboard will not appear.
    EXPECT_EQ(Show(Arguments()).Describe(), "Boolean true");
    // A reply task is queued even though no callback follows, because the held UI values have to
    // be released on the UI thread.
    FinishReply();
    EXPECT_TRUE(replies.empty()) << "no callback when the keyboard was not shown";
    EXPECT_TRUE(sim::Ui().Calls().empty());
    EXPECT_EQ(overlay.CallsTo(kDestroy).size(), 1u);
    EXPECT_TRUE(overlay.CallsTo(kPoll).empty());
    EXPECT_EQ(overlay.LiveOverlays(), 0u);
    std::string why;
    EXPECT_TRUE(sim::Ui().Balanced(&why)) << "the four values are released on the UI thread: " << why;

    // An error of 0 lifts the refusal, so the same key can be tried again.
    overlay.RefuseKeyboard(0);
    overlay.ScriptEvents({VREvent_KeyboardDone});
    overlay.SetEntry("again");
    EXPECT_EQ(Show(Arguments()).Describe(), "Boolean true");
    FinishReply();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].args[0].Describe(), "String \"again\"");
    auto created = overlay.CallsTo(kCreate);
    // Two creations with the same key, the second answered with 0, show that the first overlay was
    // really destroyed. Had it stayed, the key would still be in use.
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1].key, created[0].key);
    EXPECT_EQ(created[1].answer, 0);
}

// No end event is scripted at first, so the worker goes on polling and the first keyboard stays up
// while the second request is made.
TEST_F(KeyboardTest, ASecondRequestDuringAKeyboardIsRefusedAndTheFirstGoesOn) {
    overlay.SetEntry("first");
    ASSERT_EQ(Show(Arguments()).Describe(), "Boolean true");
    ASSERT_TRUE(overlay.WaitForCalls(kPoll, 1)) << "the worker polls";

    // Uses another key on purpose. With the same key the refusal might come from OpenVR, whereas
    // here it must come from the plugin, which is also why CreateOverlay is not called a second
    // time.
    EXPECT_EQ(Show(Arguments("vellum.other")).Describe(), "undefined");
    EXPECT_EQ(overlay.CallsTo(kCreate).size(), 1u) << "the second request creates no overlay";
    EXPECT_EQ(overlay.LiveOverlays(), 1u);

    // Ends the first keyboard while its worker is already polling; its text must still be the one
    // set before the refused request.
    overlay.ScriptEvents({VREvent_KeyboardDone});
    FinishReply();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].args[0].Describe(), "String \"first\"");
    EXPECT_EQ(overlay.LiveOverlays(), 0u);
    EXPECT_TRUE(ThreadSlotEmpty());
}

// A menu that closes while its keyboard is up takes its movie's objects with it. The request ends:
// the keyboard is hidden and its overlay destroyed on the UI thread, nothing of the dead movie is
// called or released, and a new keyboard works at once. With the menu close sink (the hook-manager
// module is there) the close itself ends it; without, the next request does.
TEST_F(KeyboardTest, AKeyboardWhoseMenuClosesEndsAndTheNextOneStartsAtOnce) {
    for (bool sink : {true, false}) {
        // The order matters: Reset clears the host, the hook-manager module goes in next, and
        // loading comes last so that the plugin can find the module while it loads.
        host.Reset();
        if (sink) sim::TheHookManager().InstallModule();
        QueryAndLoad();
        replies.clear();
        movie = sim::TheMenus().Open("menu");
        sim::Node* self = sim::Ui().NewObject(movie);
        thisObject = sim::Value::Of(self);
        callback = Callback(movie);
        ASSERT_EQ(Show(Arguments()).Describe(), "Boolean true");
        ASSERT_TRUE(overlay.WaitForCalls(kPoll, 1)) << "the keyboard is up";
        // The handle is kept so that the DestroyOverlay checked below can be tied to the first
        // keyboard and not to the new one.
        VROverlayHandle_t first = overlay.CallsTo(kCreate)[0].handle;
        sim::TheMenus().Close("menu");
        // With the sink the closed menu's keyboard is ended by draining the queue here. Without it
        // nothing happens yet, and the Show below has to end the old keyboard before it starts the
        // new one.
        if (sink) {
            ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "the worker asks the UI thread to look";
            host.DrainUiTasks();
            EXPECT_EQ(Keyboard::g_keyboardOverlay.load(), 0u) << "the close ended the keyboard";
        }

        movie = sim::TheMenus().Open("next menu");
        thisObject = sim::Value::Of(sim::Ui().NewObject(movie));
        callback = Callback(movie);
        // No end event is scripted yet, so the new keyboard stays up while the remains of the
        // first one are examined.
        overlay.SetEntry("next");
        ASSERT_EQ(Show(Arguments()).Describe(), "Boolean true") << "sink " << sink << ": a new keyboard at once";
        ASSERT_EQ(overlay.CallsTo(kHide).size(), 1u) << sink;
        EXPECT_EQ(overlay.CallsTo(kHide)[0].thread, std::this_thread::get_id());
        auto destroyed = overlay.CallsTo(kDestroy);
        ASSERT_EQ(destroyed.size(), 1u) << sink;
        EXPECT_EQ(destroyed[0].handle, first);
        EXPECT_EQ(destroyed[0].thread, std::this_thread::get_id()) << "ended on the UI thread";
        EXPECT_EQ(overlay.LiveOverlays(), 1u) << "the new keyboard's overlay alone";

        ASSERT_TRUE(host.WaitForQueuedTasks(1)) << "the first worker ends and hands its request back";
        // Exactly one task runs: the first worker's. The second worker is still polling and has
        // nothing to hand back.
        EXPECT_EQ(host.DrainUiTasks(), 1u);
        EXPECT_TRUE(replies.empty()) << "nothing is called in the closed menu";
        // The streamed front() is evaluated only when the check fails, so it is not called on an
        // empty list.
        EXPECT_TRUE(sim::Ui().Faults().empty()) << sim::Ui().Faults().front();
        // A multiset sorts its strings, with capitals before small letters, which gives the fixed
        // order "Lydia", "Name your character", "other", "this" whatever order the nodes come in.
        std::multiset<std::string> abandoned;
        {
            std::lock_guard guard(sim::Ui().lock);
            for (sim::Node* node : sim::Ui().Unreleased()) {
                if (sim::Ui().Alive(node)) continue;  // the new keyboard's
                // The two strings are told apart by their text and `this` by its address; the
                // callback is what remains as "other".
                abandoned.insert(node == self ? "this" : node->kind == GFxValue::kType_String ? node->storage : "other");
                // The plugin leaves these references alone on purpose, so the test clears them
                // itself and they do not count as unreleased afterwards.
                node->external = 0;
            }
        }
        EXPECT_THAT(abandoned, ElementsAre("Lydia", "Name your character", "other", "this"))
            << "the four references into the closed menu are abandoned, not released";

        overlay.ScriptEvents({VREvent_KeyboardDone});
        FinishReply();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].args[0].Describe(), "String \"next\"");
        EXPECT_TRUE(ThreadSlotEmpty());
        sim::TheMenus().Close("next menu");
    }
}

// The keyboard's end may never come (the dashboard took the keyboard away): after ten minutes
// without a single event the request ends as if the user had closed it, and the next one works.
TEST_F(KeyboardTest, AKeyboardWithoutEventsForTenMinutesEndsAsIfClosed) {
    // The worker is left to poll an empty event queue until it gives up. Pauses are recorded by
    // the host, so the ten minutes are summed from that list rather than measured by a clock.
    overlay.SetPollWaits(false);
    overlay.SetEntry("half a name");
    ASSERT_EQ(Show(Arguments()).Describe(), "Boolean true");
    FinishReply();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].args[0].Describe(), "String \"half a name\"");
    std::uint64_t waited = 0;
    for (std::uint32_t ms : Sleeps()) waited += ms;
    // 100 + 600,000 = 600,100 milliseconds. At 50 milliseconds a pause, the second part is 12,000
    // pauses.
    EXPECT_EQ(waited, 100u + 10u * 60u * 1000u) << "the first wait, then ten minutes of polls";
    // OpenVR never reported an end here, so the plugin has to hide the keyboard itself before the
    // overlay goes.
    EXPECT_EQ(overlay.CallsTo(kHide).size(), 1u);
    EXPECT_EQ(overlay.LiveOverlays(), 0u);

    overlay.SetPollWaits(true);
    overlay.ScriptEvents({VREvent_KeyboardDone});
    EXPECT_EQ(Show(Arguments()).Describe(), "Boolean true");
    FinishReply();
    EXPECT_EQ(replies.size(), 2u);
}

// The object must reach the callback as the same node and with its kind unchanged, not turned into
// a plain Object on the way through the worker.
TEST_F(KeyboardTest, ADisplayObjectMayBeTheCallbacksThis) {
    thisObject = sim::Value::Of(sim::Ui().NewDisplayObject(movie));
    overlay.ScriptEvents({VREvent_KeyboardDone});
    ASSERT_EQ(Show(Arguments()).Describe(), "Boolean true");
    FinishReply();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].self.node, thisObject.node);
    EXPECT_EQ(replies[0].self.kind, GFxValue::kType_DisplayObject);
}

TEST_F(KeyboardTest, WithoutATaskInterfaceThereIsNoKeyboard) {
    host.Reset();
    // Set after Reset and before QueryAndLoad, because the plugin has to find the interface
    // missing while it loads.
    host.withheld = {skse::kInterface_Task};
    QueryAndLoad();
    movie = sim::TheMenus().Open("menu");
    thisObject = sim::Value::Of(sim::Ui().NewObject(movie));
    callback = Callback(movie);
    // Without the task interface a worker could not get its reply back to the UI thread, so the
    // request is refused before the first OpenVR call and no overlay has to be undone.
    EXPECT_EQ(Show(Arguments()).Describe(), "undefined");
    EXPECT_TRUE(overlay.Calls().empty());
    EXPECT_TRUE(Logged("ShowVirtualKeyboard: the host gave no task interface; no keyboard"));
}
