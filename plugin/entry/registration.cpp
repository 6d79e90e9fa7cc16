// The lists of everything Load registers with the host, and the UI functions every movie gets,
// in their order.
#include "registration.h"

#include <exception>

#include "controllerstatehook/controllerstatehook.h"
#include "core/log.h"
#include "core/movie_life.h"
#include "core/ui_function.h"
#include "formdb/field_saves.h"
#include "formdb/inventory.h"
#include "formdb/papyrus_functions.h"
#include "formdb/remove_field.h"
#include "keyboard/keyboard.h"
#include "settings/settings_functions.h"
#include "settings/settings_store.h"
#include "uiinvoke/papyrus_functions.h"

namespace entry {

// Must come after Load's step that starts the Lua state, into which the settings are read.
void RegisterSettings() { Settings::LoadSettingsFile(); }

// `papyrus` must not be null: Load tests the interface before it calls this, and the inventory and
// co-save functions below rely on the same kind of test.
void RegisterPapyrusCallbacks(const skse::SKSEPapyrusInterface* papyrus) {
    papyrus->Register(&FormDB::RegisterPapyrusFunctions);
    papyrus->Register(&PapyrusUIFix::RegisterPapyrusFunctions);
}

void RegisterInventoryCallbacks(const skse::SKSEScaleformInterface* scaleform) {
    scaleform->RegisterForInventory(&FormDB::NewItemInventoryCallback);
    scaleform->RegisterForInventory(&FormDB::AmmoFlagsInventoryCallback);
}

void RegisterCoSaveCallbacks(const skse::SKSESerializationInterface* serialization, std::uint32_t plugin) {
    FormDB::RegisterFieldSaves(serialization, plugin);
}

void AttachHookManager(VRHookManager* hookManager) { ControllerStateHook::Attach(hookManager); }

namespace {

// Each movie gets members of its own, but the handler objects behind them are shared: they are
// cached by class type for the whole process, so a second movie is bound to the same objects as
// the first.
void InstallUiFunctions(GFxMovieView* movie, GFxValue* pluginObject) {
    core::NoteNewMovie(movie);  // first: a new movie may have been made at a closed one's address
    ControllerStateHook::AddMenuCloseSinkIfPending();  // movies load: the game's menu manager exists
    // The member's name is the class's kName, so two classes with the same kName would compete for
    // one member of `pluginObject`.
    ui::InstallFunction<FormDB::Scaleform_RemoveField>(movie, pluginObject);
    ui::InstallFunction<Keyboard::Scaleform_ShowVirtualKeyboard>(movie, pluginObject);
    ui::InstallFunction<ControllerStateHook::VRInputScaleform_RegisterInputHandler>(movie, pluginObject);
    ui::InstallFunction<ControllerStateHook::VRInputScaleform_UnregisterInputHandler>(movie, pluginObject);
    ui::InstallFunction<ControllerStateHook::VRInputScaleform_ControllerType>(movie, pluginObject);
    ui::InstallFunction<Settings::Scaleform_IniGet>(movie, pluginObject);
    ui::InstallFunction<Settings::Scaleform_IniGetWithDefaults>(movie, pluginObject);
    ui::InstallFunction<Settings::Scaleform_IniGetBool>(movie, pluginObject);
    ui::InstallFunction<Settings::Scaleform_IniGetNumber>(movie, pluginObject);
    ui::InstallFunction<Settings::Scaleform_IniGetString>(movie, pluginObject);
}

}  // namespace

// A throw ends the installation where it happens: if the third function failed, the first two
// would stay on the object, while the third and the seven after it would be missing. The host gets
// true either way, and the error line tells of it.
bool RegisterScaleformFunctions(GFxMovieView* movie, GFxValue* pluginObject) {
    try {
        InstallUiFunctions(movie, pluginObject);
    } catch (const std::exception& e) {
        LOG_ERROR("Installing the UI functions failed: %s", e.what());
    } catch (...) {
        LOG_ERROR("Installing the UI functions failed");
    }
    return true;
}

}  // namespace entry
