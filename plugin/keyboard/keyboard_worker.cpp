#include "keyboard_worker.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "abi.h"
#include "core/host.h"
#include "core/log.h"
#include "core/open_menus.h"
#include "core/openvr_interfaces.h"
#include "core/ui_task.h"
#include "keyboard.h"
#include "os.h"

namespace Keyboard {
namespace {

constexpr std::uint32_t kFirstWaitMs = 100;  // lets the overlay settle before the keyboard opens
constexpr std::uint32_t kPollWaitMs = 50;
constexpr std::uint32_t kMaxChars = 255;
constexpr std::size_t kTextBufferSize = 256;

// Calls callback.call(thisObject, text, 0), with the text made in the movie of the callback.
void CallBack(KeyboardRequest& request, const std::string& entered) {
    GFxValue& callback = *request.callback;
    if (!callback.objectInterface) return;  // an Object from the runtime is always managed
    auto* movie = static_cast<GFxMovieView*>(callback.objectInterface->movieRoot);
    ui::ScopedValue text;
    ui::CreateString(movie, text.get(), entered.c_str());
    // Borrowed: the request and `text` hold the references of the first two.
    GFxValue args[3] = {*request.thisObject, *text, {}};
    ui::SetNumber(args[2], 0);
    ui::ScopedValue result;
    ui::Invoke(callback, "call", result.get(), args, 3);
}

// Whether the movie that holds a managed value is still shown by an open menu. A menu that closed
// while its keyboard was up took its movie's objects with it.
bool MovieOfValueIsOpen(const GFxValue& value) {
    return value.objectInterface &&
           core::MovieIsOpen(static_cast<const GFxMovieView*>(value.objectInterface->movieRoot));
}

// References into a movie that went away are given up, not released: there is nothing left to
// release them into. The others go back as the request is destroyed.
void AbandonValuesOfClosedMovies(KeyboardRequest& request) {
    for (ui::ScopedValue* value :
         {&request.description, &request.existingText, &request.thisObject, &request.callback}) {
        if ((*value)->IsManaged() && !MovieOfValueIsOpen(**value)) value->Abandon();
    }
}

// The reply on the UI thread: the callback when the keyboard was shown and its menu is still open,
// then, as the host disposes of the task, the request's four values given back.
class KeyboardReply : public ui::UITask<KeyboardReply> {
public:
    KeyboardReply(KeyboardRequest* request, std::optional<std::string> text) noexcept
        : request_(request), text_(std::move(text)) {}
    ~KeyboardReply() { AbandonValuesOfClosedMovies(*request_); }
    void Run() {
        if (text_ && MovieOfValueIsOpen(*request_->callback) && MovieOfValueIsOpen(*request_->thisObject)) {
            CallBack(*request_, *text_);
        }
    }

private:
    std::unique_ptr<KeyboardRequest> request_;
    std::optional<std::string> text_;
};

bool ShowKeyboard(IVROverlay* overlay, VROverlayHandle_t handle, const KeyboardRequest& request) {
    return abi::CallSlot<std::int32_t>(overlay, overlay_slot::kShowKeyboardForOverlay, handle, std::uint32_t{0},
                                       std::uint32_t{0}, request.descriptionBytes.c_str(), kMaxChars,
                                       request.existingBytes.c_str(), false, std::uint64_t{0}) == 0;
}

// One event per poll: every other event (typed characters among them) costs one pause.
void WaitForKeyboardEnd(IVROverlay* overlay, VROverlayHandle_t handle) {
    for (;;) {
        VREvent_t event{};
        if (abi::CallSlot<bool>(overlay, overlay_slot::kPollNextOverlayEvent, handle, &event, kVREventSize) &&
            (event.eventType == VREvent_KeyboardClosed || event.eventType == VREvent_KeyboardDone)) {
            return;
        }
        os::SleepMilliseconds(kPollWaitMs);
    }
}

// The buffer has one byte more than the runtime may fill, so the text always ends in it.
std::string ReadText(IVROverlay* overlay) {
    char buffer[kTextBufferSize] = {};
    abi::CallSlot<std::uint32_t>(overlay, overlay_slot::kGetKeyboardText, static_cast<char*>(buffer),
                                 static_cast<std::uint32_t>(kTextBufferSize - 1));
    return std::string(buffer);
}

// The text the user entered (finished or closed); none when the keyboard could not be shown.
std::optional<std::string> EnterText(IVROverlay* overlay, VROverlayHandle_t handle, const KeyboardRequest& request) {
    if (!overlay || !ShowKeyboard(overlay, handle, request)) return std::nullopt;
    WaitForKeyboardEnd(overlay, handle);
    return ReadText(overlay);
}

// Nothing joins the worker: it lets go of its own thread object.
void ReleaseWorker() noexcept {
    std::thread* thread = nullptr;
    {
        std::lock_guard lock(g_keyboardThreadLock);
        std::swap(thread, g_keyboardThread);
    }
    if (thread && thread->joinable()) thread->detach();
    delete thread;
}

// From here on the UI thread owns the request. When no reply can be made, the request is kept:
// releasing its values here, off the UI thread, would be worse. A host drops tasks while the game's
// UI does not exist, which would lose the reply and its references for good; but only a menu can
// ask for a keyboard, so the UI exists by then.
void HandBack(KeyboardRequest* request, std::optional<std::string> text) noexcept {
    auto* reply = new (std::nothrow) KeyboardReply(request, std::move(text));
    if (!reply) {
        LOG_ERROR("ShowVirtualKeyboard: no memory for the reply; the menu is not called back");
        return;
    }
    g_taskInterface->AddUITask(reply);
}

}  // namespace

void KeyboardThreadMain(KeyboardRequest* request) noexcept {
    VROverlayHandle_t handle = g_keyboardOverlay.load();
    std::optional<std::string> text;
    IVROverlay* overlay = nullptr;
    try {
        os::SleepMilliseconds(kFirstWaitMs);
        overlay = core::OverlayInterface();
        text = EnterText(overlay, handle, *request);
    } catch (const std::exception& e) {
        LOG_ERROR("ShowVirtualKeyboard: the keyboard failed: %s", e.what());
    } catch (...) {
        LOG_ERROR("ShowVirtualKeyboard: the keyboard failed");
    }
    if (overlay) abi::CallSlot<std::int32_t>(overlay, overlay_slot::kDestroyOverlay, handle);
    ReleaseWorker();
    g_keyboardOverlay.store(0);
    HandBack(request, std::move(text));
}

}  // namespace Keyboard
