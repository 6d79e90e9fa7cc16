// Work for the UI thread: our objects for the host's UI task queue (g_taskInterface->AddUITask).
// The host calls Run, then Dispose, on the UI thread; Dispose deletes the task, so whatever the task
// owns (UI values above all) is released on the UI thread too. Once queued, the host owns the task.
#pragma once

#include "tasks.h"

namespace ui {

// Whether a task handed to the host now reaches the UI thread: the host drops it, unrun, while the
// game has no UI manager (before the UI exists, and while it is gone).
bool HostRunsUiTasks();

// Runs a task body; nothing it throws reaches the host.
void RunTaskGuarded(void (*body)(UIDelegate_v1*), UIDelegate_v1* task) noexcept;

// The base of a task class T, which defines `void Run()`. The table is MSVC-shaped: Run and
// Dispose, no destructor slot.
template <class T>
class UITask : public UIDelegate_v1 {
protected:
    UITask() : UIDelegate_v1{&kTable} {}

private:
    static void RunBody(UIDelegate_v1* self) { static_cast<T*>(self)->Run(); }
    static void RunThunk(UIDelegate_v1* self) { RunTaskGuarded(&RunBody, self); }
    static void DisposeThunk(UIDelegate_v1* self) { delete static_cast<T*>(self); }
    static constexpr UIDelegate_v1Table kTable{&RunThunk, &DisposeThunk};
};

}  // namespace ui
