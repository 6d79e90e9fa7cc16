// The plugin's two exports, which the host looks up by name.
#pragma once

#include "skse.h"

extern "C" {
bool SKSEPlugin_Query(const skse::SKSEInterface* skse, skse::PluginInfo* info);
bool SKSEPlugin_Load(const skse::SKSEInterface* skse);
}
