// The functions of msvc_host.dll that hand out the virtual tables of the host's own objects, as
// MSVC lays them out for the classes declared in host_objects.cpp, and the co-save interface record.
// Each takes the simulation's functions, which the classes' members forward to, and answers the
// table to put into objects (or the record).
#pragma once

#include "msvc_host.h"
#include "sim/host_tables.h"

VEL_HOST_CALL const void* vel_MovieViewTable(const sim::tables::MovieViewFunctions* functions);
VEL_HOST_CALL const void* vel_UiHeapTable(const sim::tables::UiHeapFunctions* functions);
VEL_HOST_CALL const void* vel_VrSystemTable(const sim::tables::VrSystemFunctions* functions);
VEL_HOST_CALL const void* vel_VrOverlayTable(const sim::tables::VrOverlayFunctions* functions);
VEL_HOST_CALL const void* vel_HookManagerTable(const sim::tables::HookManagerFunctions* functions);
VEL_HOST_CALL const void* vel_ClassRegistryTable(const sim::tables::ClassRegistryFunctions* functions);
VEL_HOST_CALL const void* vel_HandlePolicyTable(const sim::tables::HandlePolicyFunctions* functions);
VEL_HOST_CALL const void* vel_ObjectRegistryTable(const sim::tables::ObjectRegistryFunctions* functions);
VEL_HOST_CALL const void* vel_FormTable(const sim::tables::FormFunctions* functions);
VEL_HOST_CALL const void* vel_CoSaveInterface(const sim::tables::CoSaveFunctions* functions);
