#include "runtime_folder.h"

#include <mutex>
#include <optional>

#include "log.h"
#include "os.h"
#include "text.h"

namespace core {
namespace {

// Used from the loading thread (the settings load) and the UI thread (defaults look-ups).
std::mutex g_runtimeFolderLock;
std::optional<std::string> g_runtimeFolder;

}  // namespace

std::string RuntimeFolder() {
    std::lock_guard lock(g_runtimeFolderLock);
    if (!g_runtimeFolder) {
        std::string path = text::Utf16ToUtf8(os::ExecutablePath());
        std::size_t slash = path.rfind('\\');
        if (slash == std::string::npos) {
            LOG_WARNING("no slash in runtime path? (%s)", path.c_str());
            g_runtimeFolder.emplace();
        } else {
            g_runtimeFolder = path.substr(0, slash + 1);
        }
    }
    return *g_runtimeFolder;
}

void ForgetRuntimeFolder() {
    std::lock_guard lock(g_runtimeFolderLock);
    g_runtimeFolder.reset();
}

}  // namespace core
