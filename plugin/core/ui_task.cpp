/*
 * Looks up the game's UI manager afresh on each call, and turns whatever a task's body throws into
 * one error log line.
 */
#include "ui_task.h"

#include <exception>

#include "game.h"
#include "log.h"

namespace ui {

bool HostRunsUiTasks() { return game::SharedGlobal<void>(game::offsets::kUiManager) != nullptr; }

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
