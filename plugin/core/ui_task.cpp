/*
 * Runs a task body and logs what it throws, since an exception leaving a noexcept function would
 * end the process.
 */
#include "ui_task.h"

#include <exception>

#include "log.h"

namespace ui {

void RunTaskGuarded(void (*body)(UIDelegate_v1*), UIDelegate_v1* task) noexcept {
    try {
        body(task);
    } catch (const std::exception& e) {
        LOG_ERROR("UI task failed: %s", e.what());
    } catch (...) {
        LOG_ERROR("UI task failed");
    }
}

}  // namespace ui
