// The game's interned strings: one pointer into the global string pool. Equal strings are the
// same pointer, so identity is equality.
#pragma once

#include <cstdint>

struct BSFixedString {
    const char* data;  // 00 may be null
};
static_assert(sizeof(BSFixedString) == 8);

// Game routines, `this` = the 8-byte slot; both return it.
using FixedStringMakeFn = BSFixedString* (*)(BSFixedString* self, const char* text);
using FixedStringSetFn = BSFixedString* (*)(BSFixedString* self, const char* text);
// Gives the slot's reference back to the pool.
using FixedStringReleaseFn = void (*)(BSFixedString* self);

// CRC-32 of a 64-bit value (the hash of the menu table), written to *out.
using Crc32Of64Fn = void (*)(std::uint32_t* out, std::uint64_t value);
