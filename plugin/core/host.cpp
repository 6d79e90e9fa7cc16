/*
 * Defines the process-wide interface pointers, which stay null until they are assigned at load.
 */
#include "host.h"

const skse::SKSETaskInterface* g_taskInterface = nullptr;
const skse::SKSEObjectInterface* g_objectInterface = nullptr;
const skse::SKSEPapyrusInterface* g_papyrusInterface = nullptr;
const skse::SKSEScaleformInterface* g_scaleformInterface = nullptr;
VRHookManager* g_hookManager = nullptr;
