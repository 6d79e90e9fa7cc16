#include "keyboard.h"

#include <exception>
#include <memory>

#include "abi.h"
#include "core/host.h"
#include "core/log.h"
#include "core/openvr_interfaces.h"
#include "core/ui.h"
#include "keyboard_worker.h"

namespace Keyboard {

std::atomic<VROverlayHandle_t> g_keyboardOverlay{0};
std::thread* g_keyboardThread = nullptr;
std::mutex g_keyboardThreadLock;

namespace {

constexpr const char* kUnit = "plugin\\keyboard";

bool ArgumentsOk(GFxFunctionArgs* args) {
    return ARG_CHECK_AT(kUnit, 103, args->numArgs >= 6) &&
           ARG_CHECK_ARG_AT(kUnit, 104, 0, args->args[0].GetType() == GFxValue::kType_String) &&
           ARG_CHECK_ARG_AT(kUnit, 105, 1, args->args[1].GetType() == GFxValue::kType_String) &&
           ARG_CHECK_ARG_AT(kUnit, 106, 2, args->args[2].GetType() == GFxValue::kType_String) &&
           ARG_CHECK_ARG_AT(kUnit, 107, 3, args->args[3].GetType() == GFxValue::kType_String) &&
           ARG_CHECK_ARG_AT(kUnit, 108, 4,
                            args->args[4].GetType() == GFxValue::kType_Object ||
                                args->args[4].GetType() == GFxValue::kType_DisplayObject) &&
           ARG_CHECK_ARG_AT(kUnit, 109, 5, args->args[5].GetType() == GFxValue::kType_Object);
}

const char* Text(const GFxValue& value) {
    const char* text = ui::GetString(value);
    return text ? text : "";
}

// The request's own references, taken here on the UI thread before the worker exists.
std::unique_ptr<KeyboardRequest> RequestOf(const GFxFunctionArgs* args) {
    const GFxValue* a = args->args;
    return std::unique_ptr<KeyboardRequest>(
        new KeyboardRequest{ui::ScopedValue::CopyOf(a[2]), ui::ScopedValue::CopyOf(a[3]), ui::ScopedValue::CopyOf(a[4]),
                            ui::ScopedValue::CopyOf(a[5]), Text(a[2]), Text(a[3])});
}

// The movie that owns the callback, read while the call from that movie runs.
core::MovieRef OwnerOf(const GFxValue& callback) {
    return core::MovieOf(static_cast<GFxMovieView*>(callback.objectInterface->movieRoot));
}

// The thread object is stored under the lock that the worker takes to let go of it, so the worker
// can never look for it before it is there. On failure the request stays with the caller.
bool StartWorker(const std::shared_ptr<KeyboardSession>& session, std::unique_ptr<KeyboardRequest>& request) {
    std::lock_guard lock(g_keyboardThreadLock);
    try {
        session->thread = new std::thread(&KeyboardThreadMain, session, request.get());
    } catch (const std::exception& e) {
        LOG_ERROR("ShowVirtualKeyboard: cannot start the keyboard's thread: %s", e.what());
        return false;
    }
    g_keyboardSession = session;
    g_keyboardThread = session->thread;
    request.release();
    return true;
}

}  // namespace

void Scaleform_ShowVirtualKeyboard::Invoke(GFxFunctionArgs* args) {
    if (!ArgumentsOk(args)) return;
    // One keyboard at a time; one whose menu closed ends here and now. Only the UI thread leaves the
    // idle state, so this test cannot race.
    if (g_keyboardOverlay.load() != 0) EndKeyboardOfDeadMovie();
    if (g_keyboardOverlay.load() != 0) return;
    if (!g_taskInterface) {
        LOG_MESSAGE("ShowVirtualKeyboard: the host gave no task interface; no keyboard");
        return;
    }
    std::unique_ptr<KeyboardRequest> request = RequestOf(args);
    auto session = std::make_shared<KeyboardSession>();
    session->movie = OwnerOf(args->args[5]);
    session->openVrStart = VR_GetInitToken();
    IVROverlay* overlay = core::OverlayInterface();
    VROverlayHandle_t handle = 0;
    if (!overlay || abi::CallSlot<std::int32_t>(overlay, overlay_slot::kCreateOverlay, Text(args->args[0]),
                                                Text(args->args[1]), &handle) != 0) {
        return;
    }
    session->overlay = handle;
    g_keyboardOverlay.store(handle);
    if (!StartWorker(session, request)) {
        abi::CallSlot<std::int32_t>(overlay, overlay_slot::kDestroyOverlay, handle);
        g_keyboardOverlay.store(0);
        return;
    }
    ui::SetBool(*args->result, true);
}

}  // namespace Keyboard
