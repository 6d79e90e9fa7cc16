#include "runtime_folder.h"

#include <mutex>
#include <optional>

#include "log.h"
#include "os.h"

namespace core {
namespace {

// Used from the loading thread (the settings load) and the UI thread (defaults look-ups).
std::mutex g_runtimeFolderLock;
std::optional<std::string> g_runtimeFolder;

std::string FolderOf(const std::string& executablePath) {
    std::size_t slash = executablePath.rfind('\\');
    return slash == std::string::npos ? std::string() : executablePath.substr(0, slash + 1);
}

}  // namespace

std::string RuntimeFolder() {
    std::lock_guard lock(g_runtimeFolderLock);
    if (!g_runtimeFolder) {
        std::string path = os::ExecutablePath();
        g_runtimeFolder = FolderOf(path);
        if (g_runtimeFolder->empty()) LOG_WARNING("no slash in runtime path? (%s)", path.c_str());
    }
    return *g_runtimeFolder;
}

void ForgetRuntimeFolder() {
    std::lock_guard lock(g_runtimeFolderLock);
    g_runtimeFolder.reset();
}

}  // namespace core
