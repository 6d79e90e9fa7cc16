/*
 * Lays both folders out below the host's temporary root. Clear ignores errors while removing the
 * old trees, but a failure to create the new ones throws.
 */
#include <filesystem>

#include "host_folders.h"

namespace fs = std::filesystem;

namespace sim::folders {

std::string Game(const std::string& root) { return root + "/game/"; }
std::string Documents(const std::string& root) { return root + "/Documents"; }

void Clear(const std::string& game, const std::string& documents) {
    std::error_code ignored;
    fs::remove_all(documents, ignored);
    fs::remove_all(game, ignored);
    fs::create_directories(documents);
    fs::create_directories(game + "Data/SKSE/Plugins/");
}

}  // namespace sim::folders
