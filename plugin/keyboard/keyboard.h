// The VR virtual keyboard for menus: "ShowVirtualKeyboard" shows OpenVR's overlay keyboard, a
// worker thread waits until the user finishes or closes it, and the entered text reaches the
// menu's ActionScript callback on the UI thread as callback.call(thisObject, text, 0).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "gfx.h"
#include "openvr.h"

namespace Keyboard {

// ShowVirtualKeyboard(overlayKey, overlayName, description, existingText, thisObject, callback):
// true once the worker runs; no result when the overlay cannot be made or a keyboard is already in
// progress (one keyboard at a time: a second request is refused, the first goes on undisturbed,
// unless the first one's menu closed: that one ends, and the new one starts at once).
struct Scaleform_ShowVirtualKeyboard {
    static constexpr const char* kName = "ShowVirtualKeyboard";
    static void Invoke(GFxFunctionArgs* args);
};

// The overlay of the keyboard in progress, 0 when idle. The UI thread sets it before the worker
// starts; whoever ends the keyboard clears it once the overlay is destroyed: the worker, before it
// hands the reply to the UI thread (so a callback that asks for a new keyboard finds the keyboard
// idle), or the UI thread, when the keyboard's menu closed.
extern std::atomic<VROverlayHandle_t> g_keyboardOverlay;

// The worker's thread object while a keyboard is in progress, null otherwise. The UI thread stores
// it while holding the lock, so the worker, which clears it, never finds it not yet stored. A
// worker whose keyboard the UI thread ended keeps its own thread object until it ends.
extern std::thread* g_keyboardThread;
extern std::mutex g_keyboardThreadLock;

}  // namespace Keyboard
