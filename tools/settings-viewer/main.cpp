// vellum-inspect: shows what a menu receives for a setting. It starts the scripts and loads the
// settings file exactly as the plugin does at game start, then calls the plugin's own IniGet (or
// IniGetWithDefaults) and prints the answer with every UI kind spelled out. Whatever the plugin
// would log or write to its console goes to standard error.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/lua_host.h"
#include "core/ui.h"
#include "core/ui_function.h"
#include "viewer_os.h"
#include "recording_ui.h"
#include "settings/settings_functions.h"
#include "settings/settings_store.h"

namespace {

constexpr char kUsage[] =
    "usage: vellum-inspect <game folder> <path> [defaults name]\n"
    "  Prints what a menu's IniGet(path), or IniGetWithDefaults(path, defaults name), receives,\n"
    "  with the settings of <game folder>\\Data\\SKSE\\Plugins as the plugin loads them.\n";

GFxValue StringArgument(const char* text) {
    GFxValue value{};
    value.type = GFxValue::kType_String;
    value.data.string = text;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (help || argc < 3 || argc > 4) {
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    inspector::UseGameFolder(argv[1]);
    inspector::InstallValueRoutines();
    // Every level to the console, which is standard error here.
    logging::SetThresholds(logging::kMessage, logging::kMessage);

    g_lua = lua::StartScriptRuntime();
    Settings::LoadSettingsFile();

    GFxValue arguments[2] = {StringArgument(argv[2]), StringArgument(argc == 4 ? argv[3] : "")};
    GFxValue self{};
    GFxValue result{};
    GFxFunctionArgs call{
        &result, inspector::TheMovie(), &self, nullptr, arguments, static_cast<std::uint32_t>(argc - 2), nullptr};
    if (argc == 4) {
        ui::InvokeGuarded(&Settings::Scaleform_IniGetWithDefaults::Invoke, &call,
                          Settings::Scaleform_IniGetWithDefaults::kName);
    } else {
        ui::InvokeGuarded(&Settings::Scaleform_IniGet::Invoke, &call, Settings::Scaleform_IniGet::kName);
    }
    inspector::FinishErrorLine();
    std::printf("%s\n", inspector::Describe(result).c_str());
    ui::Release(result);
    return 0;
}
