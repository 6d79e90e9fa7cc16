// The simulated host's folders under Wine are the ones the DLL finds through Win32: the launcher's
// own folder plays the game folder, Wine's documents folder holds the log.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <stdexcept>

#include "sim/host_folders.h"

namespace fs = std::filesystem;

namespace sim::folders {
namespace {

constexpr wchar_t kPluginDll[] = L"Vellum-VR.dll";

}  // namespace

std::string Game(const std::string&) {
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) throw std::runtime_error("cannot find the launcher's path");
    return fs::path(path).parent_path().string() + "\\";
}

std::string Documents(const std::string&) {
    char path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) {
        throw std::runtime_error("cannot find the documents folder");
    }
    return path;
}

void Clear(const std::string& game, const std::string& documents) {
    std::error_code ignored;
    fs::remove_all(fs::path(documents) / "My Games" / "Skyrim VR", ignored);
    fs::path plugins = fs::path(game) / "Data" / "SKSE" / "Plugins";
    for (const auto& entry : fs::directory_iterator(plugins)) {
        if (entry.path().filename() != kPluginDll) fs::remove_all(entry.path());
    }
}

}  // namespace sim::folders
