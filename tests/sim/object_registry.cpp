/*
 * Serves the plugin's register-factory slot by storing the factory's table pointer under the class
 * name that the factory reports. Table() fills the function table once, with the registration
 * routine and a fault reporter. The routine works on the TheObjectRegistry() singleton and ignores
 * the registry pointer it is passed.
 */
#include "object_registry.h"

#include <string>

#include "boundary.h"
#include "host_tables.h"
#include "ui_runtime.h"

namespace sim {
namespace {

void Unexpected(const void*, const char* operation) {
    Ui().Fault(std::string("an object registry slot that the plugin should not call: ") + operation);
}

void* const* Table() {
    static const tables::ObjectRegistryFunctions functions{&ObjectRegistrySim::RegisterFactory, &Unexpected};
    return tables::ObjectRegistryTable(functions);
}

}  // namespace

ObjectRegistrySim& TheObjectRegistry() {
    static ObjectRegistrySim registry;
    return registry;
}

ObjectRegistrySim::ObjectRegistrySim() : registry{Table()} {}

void ObjectRegistrySim::Reset() {
    factories_.clear();
    registerCalls = 0;
    classNameCalls.clear();
    onRegister = nullptr;
}

// The answer is the address of the map's value, which reads as an object whose first field is the
// table pointer. Registering the name again changes that value in place; Reset() ends its life.
const ISKSEObjectFactory* ObjectRegistrySim::Factory(const std::string& name) const {
    auto found = factories_.find(name);
    return found == factories_.end() ? nullptr : reinterpret_cast<const ISKSEObjectFactory*>(&found->second);
}

void ObjectRegistrySim::RegisterFactory(ObjectRegistry*, const ISKSEObjectFactory* factory) {
    ObjectRegistrySim& self = TheObjectRegistry();
    ++self.registerCalls;
    if (!factory) {
        Ui().Fault("register-factory without a factory");
        return;
    }
    const char* name = boundary::FactoryClassName(factory);
    // A null name is filed and counted as the empty string.
    std::string key = name ? name : "";
    ++self.classNameCalls[key];
    self.factories_[key] = factory->vtable;  // the first 8 bytes, and nothing else of the object
    if (self.onRegister) self.onRegister();
}

}  // namespace sim
