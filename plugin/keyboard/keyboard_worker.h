// The worker of one keyboard request: it shows the keyboard, waits for the user and hands the
// entered text back to the UI thread, where the menu's callback is called.
#pragma once

#include <string>

#include "core/ui.h"

namespace Keyboard {

// What the menu passed, as the request keeps it: a reference of its own to each of the four values
// (taken on the UI thread) and the two texts copied there, so that the worker reads nothing of the
// UI runtime. The request goes back to the UI thread with the reply, which releases the values.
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
void KeyboardThreadMain(KeyboardRequest* request) noexcept;

}  // namespace Keyboard
