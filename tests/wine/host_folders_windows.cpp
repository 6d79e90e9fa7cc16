// The simulated host's folders under Wine are the ones the DLL finds through Win32: the launcher's
// own folder plays the game folder, Wine's documents folder holds the log. A reset leaves in the
// plugin folder only what the game folder was installed with.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "sim/host.h"
#include "sim/host_folders.h"

namespace fs = std::filesystem;

namespace sim::folders {
namespace {

constexpr char kPluginDll[] = "Data/SKSE/Plugins/Vellum-VR.dll";
constexpr char kInstalledFiles[] = "installed-files.txt";

// A game that has just ended may hold a file open a moment longer under Wine, and until then its
// removal is refused: waits up to 5 s for it.
void RemoveWhenReleased(const fs::path& path) {
    constexpr int kAttempts = 500;
    for (int attempt = 1;; ++attempt) {
        std::error_code error;
        fs::remove(path, error);
        if (!error) return;
        if (attempt == kAttempts) throw fs::filesystem_error("cannot remove what the last game left", path, error);
        Sleep(10);
    }
}

}  // namespace

std::string Game(const std::string&) {
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) throw std::runtime_error("cannot find the launcher's path");
    return Utf8(fs::path(path).parent_path()) + "\\";
}

std::string Documents(const std::string&) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) {
        throw std::runtime_error("cannot find the documents folder");
    }
    return Utf8(path);
}

// What the game folder was installed with, relative to it: the files installed-files.txt beside
// the launcher lists (a folder laid out as a player's install of the package), else only the DLL.
std::set<std::string> InstalledFiles(const fs::path& game) {
    std::set<std::string> files;
    std::ifstream listing(game / kInstalledFiles);
    for (std::string line; std::getline(listing, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.insert(line);
    }
    if (files.empty()) files.insert(kPluginDll);
    return files;
}

void Clear(const std::string& game, const std::string& documents) {
    std::error_code ignored;
    fs::remove_all(FsPath(documents) / "My Games" / "Skyrim VR", ignored);
    const fs::path root = FsPath(game).parent_path();  // the game folder ends in a separator
    const std::set<std::string> installed = InstalledFiles(root);
    fs::path plugins = root / "Data" / "SKSE" / "Plugins";
    std::vector<fs::path> folders;
    for (const auto& entry : fs::recursive_directory_iterator(plugins)) {
        if (entry.is_directory()) {
            folders.push_back(entry.path());
        } else if (!installed.count(Utf8(entry.path().lexically_relative(root).generic_u8string()))) {
            RemoveWhenReleased(entry.path());
        }
    }
    // Deepest first: a folder that held only what went is left empty.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (fs::is_empty(*folder)) RemoveWhenReleased(*folder);
    }
}

}  // namespace sim::folders
