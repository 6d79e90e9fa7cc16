// The simulated host's tables under Wine: made by msvc_host.dll from its classes declared as the
// host declares them, so each slot is where MSVC puts it; the co-save record likewise.
#include "sim/host_tables.h"

#include "host_objects.h"

namespace sim::tables {
namespace {

void* const* Mutable(const void* table) { return static_cast<void* const*>(const_cast<void*>(table)); }
const void* const* Constant(const void* table) { return static_cast<const void* const*>(table); }

}  // namespace

void* const* MovieView(const MovieViewFunctions& f) { return Mutable(vel_MovieViewTable(&f)); }
void* const* UiHeap(const UiHeapFunctions& f) { return Mutable(vel_UiHeapTable(&f)); }
void* const* VrSystem(const VrSystemFunctions& f) { return Mutable(vel_VrSystemTable(&f)); }
void* const* VrOverlay(const VrOverlayFunctions& f) { return Mutable(vel_VrOverlayTable(&f)); }
void* const* HookManager(const HookManagerFunctions& f) { return Mutable(vel_HookManagerTable(&f)); }
const void* const* ClassRegistry(const ClassRegistryFunctions& f) { return Constant(vel_ClassRegistryTable(&f)); }
const void* const* HandlePolicy(const HandlePolicyFunctions& f) { return Constant(vel_HandlePolicyTable(&f)); }
void* const* ObjectRegistryTable(const ObjectRegistryFunctions& f) { return Mutable(vel_ObjectRegistryTable(&f)); }
void* const* Form(const FormFunctions& f) { return Mutable(vel_FormTable(&f)); }

const skse::SKSESerializationInterface* CoSaveInterface(const CoSaveFunctions& f) {
    return static_cast<const skse::SKSESerializationInterface*>(vel_CoSaveInterface(&f));
}

}  // namespace sim::tables
