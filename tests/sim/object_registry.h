// The simulated object registry that the host's object interface hands out. As the host's: slot 0
// reads only the factory's first 8 bytes (its table pointer), asks its ClassName once and stores
// that pointer under the name; a look-up by name answers the address of the stored pointer, so a
// factory that keeps any state of its own finds it missing when the host calls it later. The
// host's load wrapper looks up by name (Factory); slot 1, the same look-up, is nothing the plugin
// calls, so it reports itself like every slot the plugin has no business with.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "skse_objects.h"

namespace sim {

class ObjectRegistrySim {
public:
    ObjectRegistry registry;  // first: the plugin calls its slots

    ObjectRegistrySim();
    void Reset();

    // The factory under `name`, as get-factory-by-name answers it, or null.
    const ISKSEObjectFactory* Factory(const std::string& name) const;
    int registerCalls = 0;
    std::map<std::string, int> classNameCalls;  // by the name the factory gave
    // Runs inside register-factory, after the factory is stored (lets a test see what else had
    // happened by then).
    std::function<void()> onRegister;

    static void RegisterFactory(ObjectRegistry* self, const ISKSEObjectFactory* factory);

private:
    std::map<std::string, const ISKSEObjectFactoryTable*> factories_;  // nodes stay put: their address is handed out
};

ObjectRegistrySim& TheObjectRegistry();

}  // namespace sim
