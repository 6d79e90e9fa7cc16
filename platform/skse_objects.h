// The script extender's persistable objects: the object registry (class name -> factory) that the
// object interface hands out, the persistable-object interface and its factory.
//
// The registry keeps only a factory's first 8 bytes, its table pointer, and answers a look-up with
// the address of that stored pointer: a factory must be stateless and its table must live in the
// plugin image for the whole process. The host deletes persistable objects through slot 0 (after a
// failed Load, when clearing), and calls Save/Load with its co-save interface, inside a record it
// has opened. A class with a second base of this kind gets calls through that base's table with
// `this` pointing at the base, as MSVC's thunks would adjust it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "skse.h"

struct ISKSEObject;

struct ISKSEObjectTable {
    using Serialization = skse::SKSESerializationInterface;
    void* (*Destroy)(ISKSEObject* self, std::uint32_t flags);                                    // 0
    const char* (*ClassName)(const ISKSEObject* self);                                           // 1
    std::uint32_t (*ClassVersion)(const ISKSEObject* self);                                      // 2
    bool (*Save)(ISKSEObject* self, const Serialization* serialization);                         // 3
    bool (*Load)(ISKSEObject* self, const Serialization* serialization, std::uint32_t version);  // 4
};
static_assert(sizeof(ISKSEObjectTable) == 5 * 8);

struct ISKSEObject {
    const ISKSEObjectTable* vtable;  // 00
};
static_assert(sizeof(ISKSEObject) == 8);

struct ISKSEObjectFactory;

struct ISKSEObjectFactoryTable {
    void* (*Destroy)(ISKSEObjectFactory* self, std::uint32_t flags);  // 0
    ISKSEObject* (*Create)(const ISKSEObjectFactory* self);           // 1 a new object, owned by the caller
    const char* (*ClassName)(const ISKSEObjectFactory* self);         // 2 static text: the host keeps a copy
};
static_assert(sizeof(ISKSEObjectFactoryTable) == 3 * 8);

struct ISKSEObjectFactory {
    const ISKSEObjectFactoryTable* vtable;  // 00 the only field the registry reads
};
static_assert(sizeof(ISKSEObjectFactory) == 8);

// No virtual destructor. A function-local static of the host, alive for the process.
struct ObjectRegistry {
    void* const* vtable;  // 00
};
static_assert(sizeof(ObjectRegistry) == 8);

namespace object_registry_slot {
// (const ISKSEObjectFactory*) -> nothing; reads the factory's table pointer and its ClassName once;
// a later factory under the same name replaces the earlier one.
inline constexpr std::size_t kRegisterFactory = 0;
// (const char* className) const -> const ISKSEObjectFactory* (the stored table pointer's address) or null
inline constexpr std::size_t kGetFactory = 1;
}  // namespace object_registry_slot
