#include "keyboard_worker.h"

#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "abi.h"
#include "core/host.h"
#include "core/log.h"
#include "core/openvr_interfaces.h"
#include "core/text.h"
#include "core/ui_task.h"
#include "keyboard.h"
#include "os.h"

namespace Keyboard {

std::shared_ptr<KeyboardSession> g_keyboardSession;

namespace {

constexpr std::uint32_t kFirstWaitMs = 100;  // lets the overlay settle before the keyboard opens
constexpr std::uint32_t kPollWaitMs = 50;
constexpr std::uint32_t kMaxChars = 255;
// A keyboard without a single event for 10 minutes was taken away without telling us (the
// dashboard took it, say): the request ends as if the user had closed it.
constexpr std::uint32_t kQuietPollLimit = 10 * 60 * 1000 / kPollWaitMs;
// The keyboard's limit counts characters: room for 255 of up to 4 bytes each, and the terminator.
constexpr std::uint32_t kTextBufferSize = kMaxChars * 4 + 1;

// Calls callback.call(thisObject, text, 0), with the text made in the movie of the callback.
void CallBack(KeyboardRequest& request, GFxMovieView* movie, const std::string& entered) {
    ui::ScopedValue text;
    ui::CreateString(movie, text.get(), entered.c_str());
    // Borrowed: the request and `text` hold the references of the first two.
    GFxValue args[3] = {*request.thisObject, *text, {}};
    ui::SetNumber(args[2], 0);
    ui::ScopedValue result;
    ui::Invoke(*request.callback, "call", result.get(), args, 3);
}

// The reply on the UI thread: the callback when there is text and the menu's movie lives, then, as
// the host disposes of the task, the request's four values given back: released into a movie that
// lives, abandoned when it died, since its objects went with it.
class KeyboardReply : public ui::UITask<KeyboardReply> {
public:
    KeyboardReply(KeyboardRequest* request, core::MovieRef movie, std::optional<std::string> text) noexcept
        : request_(request), movie_(movie), text_(std::move(text)) {}
    ~KeyboardReply() {
        if (core::MovieLives(movie_)) return;  // the request's values are released with it
        for (ui::ScopedValue* value :
             {&request_->description, &request_->existingText, &request_->thisObject, &request_->callback}) {
            value->Abandon();
        }
    }
    void Run() {
        if (text_ && core::MovieLives(movie_)) CallBack(*request_, movie_.view, *text_);
    }

private:
    std::unique_ptr<KeyboardRequest> request_;
    core::MovieRef movie_;
    std::optional<std::string> text_;
};

// Asks the UI thread whether the keyboard's movie still lives, after a menu closed. One static
// task: a second copy in the queue costs nothing.
void RunWatch(UIDelegate_v1*) { EndKeyboardOfDeadMovie(); }
void WatchBody(UIDelegate_v1* self) { ui::RunTaskGuarded(&RunWatch, self); }
void DisposeWatch(UIDelegate_v1*) {}
constexpr UIDelegate_v1Table kWatchTable{&WatchBody, &DisposeWatch};
UIDelegate_v1 g_watchTask{&kWatchTable};

void AskUiThreadToWatch() {
    if (g_taskInterface && ui::HostRunsUiTasks()) g_taskInterface->AddUITask(&g_watchTask);
}

bool ShowKeyboard(IVROverlay* overlay, VROverlayHandle_t handle, const KeyboardRequest& request) {
    return abi::CallSlot<std::int32_t>(overlay, overlay_slot::kShowKeyboardForOverlay, handle, std::uint32_t{0},
                                       std::uint32_t{0}, request.descriptionBytes.c_str(), kMaxChars,
                                       request.existingBytes.c_str(), false, std::uint64_t{0}) == 0;
}

enum class End { kKeyboard, kQuiet, kEndedElsewhere, kOpenVrGone };

// One event per poll: every other event (typed characters among them) costs one pause.
End WaitForKeyboardEnd(IVROverlay* overlay, const KeyboardSession& session) {
    std::uint64_t closings = core::MenuClosings();
    for (std::uint32_t quiet = 0;; ++quiet) {
        if (session.ended.load()) return End::kEndedElsewhere;
        if (VR_GetInitToken() != session.openVrStart) return End::kOpenVrGone;
        VREvent_t event{};
        if (abi::CallSlot<bool>(overlay, overlay_slot::kPollNextOverlayEvent, session.overlay, &event, kVREventSize)) {
            if (event.eventType == VREvent_KeyboardClosed || event.eventType == VREvent_KeyboardDone) {
                return End::kKeyboard;
            }
            quiet = 0;
        }
        if (quiet >= kQuietPollLimit) return End::kQuiet;
        if (std::uint64_t now = core::MenuClosings(); now != closings) {
            closings = now;
            AskUiThreadToWatch();
        }
        os::SleepMilliseconds(kPollWaitMs);
    }
}

// The whole text, never cut inside a character. The runtime writes at most size - 1 bytes and a
// terminator; one that filled the buffer without a terminator still leaves our last byte zero.
std::string ReadText(IVROverlay* overlay) {
    std::vector<char> buffer(kTextBufferSize + 1, '\0');
    abi::CallSlot<std::uint32_t>(overlay, overlay_slot::kGetKeyboardText, buffer.data(), kTextBufferSize);
    std::string text(buffer.data());
    text.resize(text::WholeLength(text));
    return text;
}

// Nothing joins the worker: it lets go of its own thread object, and of the slot when that is still
// its own (the UI thread may have ended the session and started another since).
void ReleaseWorker(KeyboardSession& session) noexcept {
    std::thread* thread = nullptr;
    {
        std::lock_guard lock(g_keyboardThreadLock);
        std::swap(thread, session.thread);
        if (g_keyboardThread == thread) g_keyboardThread = nullptr;
    }
    if (thread && thread->joinable()) thread->detach();
    delete thread;
}

// From here on the UI thread owns the request. When no reply can be made, the request is kept:
// releasing its values here, off the UI thread, would be worse. A host drops tasks while the game's
// UI does not exist, which would lose the reply and its references for good; but only a menu can
// ask for a keyboard, so the UI exists by then.
void HandBack(KeyboardRequest* request, core::MovieRef movie, std::optional<std::string> text) noexcept {
    auto* reply = new (std::nothrow) KeyboardReply(request, movie, std::move(text));
    if (!reply) {
        LOG_ERROR("ShowVirtualKeyboard: no memory for the reply; the menu is not called back");
        return;
    }
    g_taskInterface->AddUITask(reply);
}

// The text to hand back, and whether the keyboard may still be up.
struct Outcome {
    std::optional<std::string> text;
    bool hide = false;
};

Outcome EnterText(const KeyboardSession& session, const KeyboardRequest& request) {
    if (session.ended.load()) return {};
    // The keyboard went with OpenVR: the entry ends as it began.
    if (VR_GetInitToken() != session.openVrStart) return {request.existingBytes, false};
    IVROverlay* overlay = core::OverlayInterface();
    if (!overlay || !ShowKeyboard(overlay, session.overlay, request)) return {};
    switch (WaitForKeyboardEnd(overlay, session)) {
        case End::kKeyboard:
            return {ReadText(overlay), false};
        case End::kQuiet:
            return {ReadText(overlay), true};
        case End::kOpenVrGone:
            return {request.existingBytes, false};
        case End::kEndedElsewhere:
            break;
    }
    return {};
}

}  // namespace

void TakeDown(KeyboardSession& session, bool hideKeyboard) noexcept {
    if (VR_GetInitToken() == session.openVrStart) {
        if (IVROverlay* overlay = core::OverlayInterface()) {
            if (hideKeyboard) abi::CallSlot<void>(overlay, overlay_slot::kHideKeyboard);
            abi::CallSlot<std::int32_t>(overlay, overlay_slot::kDestroyOverlay, session.overlay);
        }
    }
    {
        std::lock_guard lock(g_keyboardThreadLock);
        if (g_keyboardSession.get() == &session) {
            g_keyboardSession.reset();
            if (g_keyboardThread == session.thread) g_keyboardThread = nullptr;
        }
    }
    g_keyboardOverlay.store(0);
}

void EndKeyboardOfDeadMovie() noexcept {
    std::shared_ptr<KeyboardSession> session;
    {
        std::lock_guard lock(g_keyboardThreadLock);
        session = g_keyboardSession;
    }
    if (session && !core::MovieLives(session->movie) && session->TakeEnd()) TakeDown(*session, true);
}

void KeyboardThreadMain(std::shared_ptr<KeyboardSession> session, KeyboardRequest* request) noexcept {
    Outcome outcome;
    try {
        os::SleepMilliseconds(kFirstWaitMs);
        outcome = EnterText(*session, *request);
    } catch (const std::exception& e) {
        LOG_ERROR("ShowVirtualKeyboard: the keyboard failed: %s", e.what());
    } catch (...) {
        LOG_ERROR("ShowVirtualKeyboard: the keyboard failed");
    }
    if (session->TakeEnd()) TakeDown(*session, outcome.hide);
    ReleaseWorker(*session);
    HandBack(request, session->movie, std::move(outcome.text));
}

}  // namespace Keyboard
