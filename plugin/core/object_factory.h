// Persistable object classes of ours made known to the host: the factory for a class T, which the
// host's object registry uses to create empty objects of T (when loading a saved game) and to name
// T's class. T provides `static constexpr const char* kClassName`, a constructor without
// arguments that makes an empty object, and `ISKSEObject* AsObject()`.
#pragma once

#include <new>

#include "skse_objects.h"

// Stateless: the registry keeps only the table pointer, and a look-up hands back the address of
// that copy, so the object the host calls through is not one we made. Never freed by anyone.
template <class T>
struct ConcreteSKSEObjectFactory : ISKSEObjectFactory {
    ConcreteSKSEObjectFactory() : ISKSEObjectFactory{&kTable} {}

    static void* Destroy(ISKSEObjectFactory* self, std::uint32_t) { return self; }
    static ISKSEObject* Create(const ISKSEObjectFactory*) {
        T* object = new (std::nothrow) T();
        return object ? object->AsObject() : nullptr;
    }
    static const char* ClassName(const ISKSEObjectFactory*) { return T::kClassName; }

    static constexpr ISKSEObjectFactoryTable kTable{&Destroy, &Create, &ClassName};
};
