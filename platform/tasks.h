// The host's task objects: vptr-only interfaces without a virtual destructor. The host calls Run,
// then Dispose, and never deletes them itself; Dispose is where the object frees itself.
#pragma once

#include <cstddef>

struct UIDelegate_v1;

struct UIDelegate_v1Table {
    void (*Run)(UIDelegate_v1* self);      // 0
    void (*Dispose)(UIDelegate_v1* self);  // 1
};

struct UIDelegate_v1 {
    const UIDelegate_v1Table* vtable;  // 00
};
static_assert(sizeof(UIDelegate_v1) == 8);

struct TaskDelegate {
    const void* vtable;  // 00 same shape: Run, Dispose
};
