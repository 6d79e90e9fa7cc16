// The worker of one keyboard request: it shows the keyboard, waits for the user and hands the
// entered text back to the UI thread, where the menu's callback is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/movie_life.h"
#include "core/ui.h"
#include "openvr.h"

namespace Keyboard {

// One keyboard in progress, shared by the UI thread and its worker. It ends once: by the worker
// (the keyboard's end, OpenVR going away, a keyboard left alone for too long) or by the UI thread
// (its movie died). Whoever ends it takes the overlay down and makes the keyboard idle; the other
// calls nothing of OpenVR's for it any more.
struct KeyboardSession {
    core::MovieRef movie;            // the movie that owns the callback
    VROverlayHandle_t overlay = 0;
    std::uint32_t openVrStart = 0;   // OpenVR's init token when the overlay was made
    std::atomic<bool> ended{false};
    std::thread* thread = nullptr;   // the worker's thread object; guarded by g_keyboardThreadLock

    // True for the one caller that ends the session.
    bool TakeEnd() { return !ended.exchange(true); }
};

// The session in progress, null when the keyboard is idle; guarded by g_keyboardThreadLock.
extern std::shared_ptr<KeyboardSession> g_keyboardSession;

// What the menu passed, as the request keeps it: a reference of its own to each of the four values
// (taken on the UI thread) and the two texts copied there, so that the worker reads nothing of the
// UI runtime. The request goes back to the UI thread with the reply, which gives the values back.
struct KeyboardRequest {
    ui::ScopedValue description;
    ui::ScopedValue existingText;
    ui::ScopedValue thisObject;
    ui::ScopedValue callback;
    std::string descriptionBytes;
    std::string existingBytes;
};

// The worker's body, on its own thread: owns `request` until it hands it to the UI thread, and
// returns the keyboard to idle on every path.
void KeyboardThreadMain(std::shared_ptr<KeyboardSession> session, KeyboardRequest* request) noexcept;

// Takes the session's overlay down (hiding the keyboard first when asked) and makes the keyboard
// idle. Only the caller whose TakeEnd succeeded calls it; nothing is called through an interface of
// an earlier start of OpenVR, whose overlays went with it.
void TakeDown(KeyboardSession& session, bool hideKeyboard) noexcept;

// On the UI thread: ends the keyboard in progress when its movie is dead.
void EndKeyboardOfDeadMovie() noexcept;

}  // namespace Keyboard
