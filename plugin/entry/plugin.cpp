// The plugin's two entry points: the handshake with the script extender and the registration of
// everything through which the host, the game and the hook manager later call the plugin.
#include "plugin.h"

#include <exception>

#include "core/hook_host.h"
#include "core/host.h"
#include "core/log.h"
#include "core/lua_host.h"
#include "registration.h"

namespace entry {
namespace {

// The cast is unchecked, so T must be the interface type that belongs to `id`. Null passes
// through, and Load tests for it where it uses the interface at once.
template <class T>
const T* QueryInterface(const skse::SKSEInterface* skse, std::uint32_t id) {
    return static_cast<const T*>(skse->QueryInterface(id));
}

// Says whether the plugin can run in this host. The log is opened first because the lines after it
// write there.
bool Query(const skse::SKSEInterface* skse, skse::PluginInfo* info) {
    logging::Open();
    logging::SetThresholds(logging::kError, 5);
    LOG_MESSAGE("Vellum-VR loading");

    // Filled in before the checks below, so the host has the name and version even when the answer
    // is false.
    info->infoVersion = 1;
    info->name = core::kPluginName;
    info->version = core::kPluginVersion;
    skse->GetPluginHandle();

    if (skse->isEditor) {
        LOG_MESSAGE("loaded in editor, marking as incompatible");
        return false;
    }
    // An exact match, not a minimum: the game's routines are reached by fixed offsets, which hold
    // for one build only.
    if (skse->runtimeVersion != skse::kRuntimeVR_1_4_15) {
        LOG_MESSAGE("unsupported runtime version %08X", skse->runtimeVersion);
        return false;
    }
    return true;
}

// Every registration tolerates a missing interface: the rest of the plugin still works.
bool Load(const skse::SKSEInterface* skse) {
    LOG_MESSAGE("Vellum-VR loaded");
    if (!g_lua) g_lua = lua::StartScriptRuntime();
    RegisterSettings();

    g_taskInterface = QueryInterface<skse::SKSETaskInterface>(skse, skse::kInterface_Task);
    g_objectInterface = QueryInterface<skse::SKSEObjectInterface>(skse, skse::kInterface_Object);
    g_papyrusInterface = QueryInterface<skse::SKSEPapyrusInterface>(skse, skse::kInterface_Papyrus);
    if (g_papyrusInterface) {
        RegisterPapyrusCallbacks(g_papyrusInterface);
    } else {
        LOG_MESSAGE("The host gave no Papyrus interface; Papyrus functions are not registered");
    }

    g_scaleformInterface = QueryInterface<skse::SKSEScaleformInterface>(skse, skse::kInterface_Scaleform);
    if (g_scaleformInterface) {
        RegisterInventoryCallbacks(g_scaleformInterface);
        g_scaleformInterface->Register(core::kPluginObjectName, &RegisterScaleformFunctions);
    } else {
        LOG_MESSAGE("The host gave no Scaleform interface; UI functions are not registered");
    }

    // The plugin's handle is valid only inside Query and Load, so the co-save callbacks go in now.
    const auto* serialization =
        QueryInterface<skse::SKSESerializationInterface>(skse, skse::kInterface_Serialization);
    if (serialization) {
        RegisterCoSaveCallbacks(serialization, skse->GetPluginHandle());
    } else {
        LOG_MESSAGE("The host gave no co-save interface; form fields are not kept with the save game");
    }

    g_hookManager = core::RequestHookManager();
    if (g_hookManager) AttachHookManager(g_hookManager);

    LOG_MESSAGE("Plugin loaded");
    return true;
}

}  // namespace
}  // namespace entry

extern "C" {

// No exception may cross into the host. Any failure counts as a refusal, and it goes unlogged
// because opening the log may be what failed.
bool SKSEPlugin_Query(const skse::SKSEInterface* skse, skse::PluginInfo* info) {
    try {
        return entry::Query(skse, info);
    } catch (...) {
        return false;
    }
}

bool SKSEPlugin_Load(const skse::SKSEInterface* skse) {
    try {
        return entry::Load(skse);
    } catch (const std::exception& e) {
        LOG_ERROR("Load failed: %s", e.what());
    } catch (...) {
        LOG_ERROR("Load failed");
    }
    // Reached after an exception too. Callbacks registered before the throw still point into this
    // module, so the plugin reports itself as loaded and keeps what was set up.
    return true;
}

}  // extern "C"
