// How objects that cross the boundary to the host are shaped.
//
// The host, the game and OpenVR are built with MSVC; we are built with g++. The two compilers
// disagree on virtual tables (g++ emits two destructor slots, MSVC one "deleting destructor" that
// takes a flags argument; MSVC reorders overloads), so no class that crosses the boundary declares
// a C++ virtual function. Each one starts with a pointer to a table of plain function pointers
// whose member order is the slot order. On Windows x64 a member function and a free function taking
// `this` first share one calling convention, so such a table is what MSVC code calls into.
#pragma once

#include <cstddef>
#include <cstdint>

namespace abi {

// Bit 0 of the flags given to an MSVC deleting destructor: free the memory after destroying.
inline constexpr std::uint32_t kDeleteMemory = 1;

// Calls slot `slot` of the virtual table of `object`, passing `object` as `this`.
template <class R, class... A>
inline R CallSlot(const void* object, std::size_t slot, A... args) {
    using Fn = R (*)(const void*, A...);
    auto* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[slot])(object, args...);
}

}  // namespace abi
