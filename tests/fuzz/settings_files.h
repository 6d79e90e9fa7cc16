// The texts of one settings input: the settings file, and after a line "-- @user" or "-- @defaults"
// the user settings file beside it or a menu's defaults file. Shared by the native target and the
// shipped DLL's driver under Wine, so one corpus means the same files to both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

// The three files of one input; an absent one is not in the plugin folder.
struct SettingsFiles {
    std::string settings;
    std::optional<std::string> user;
    std::optional<std::string> defaults;
};

inline SettingsFiles SplitSettingsFiles(std::string_view text) {
    SettingsFiles files;
    std::string* current = &files.settings;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line == "-- @user") {
            current = &files.user.emplace();
        } else if (line == "-- @defaults") {
            current = &files.defaults.emplace();
        } else {
            current->append(line);
            if (end != std::string_view::npos) current->push_back('\n');
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return files;
}

}  // namespace fuzz
