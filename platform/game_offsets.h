// Every address in the game executable that the plugin reaches, as an offset from its image base
// (Skyrim VR 1.4.15). This is the only table of game addresses.
#pragma once

#include <cstdint>

namespace game::offsets {

using Offset = std::uintptr_t;

// Globals (the value at the offset is a pointer unless noted).
inline constexpr Offset kMenuManager = 0x1F83200;
// The UI manager, whose queue the host's add-UI-task feeds: while it is null, a task handed over is
// dropped with neither Run nor Dispose called.
inline constexpr Offset kUiManager = 0x1F850F8;
inline constexpr Offset kUiHeap = 0x318CE40;
inline constexpr Offset kGameHeap = 0x1F81900;  // the heap object itself, not a pointer
inline constexpr Offset kObjectHandlePolicy = 0x3422948;

// Event sources.
inline constexpr Offset kEventSourceAddSink = 0x571C00;

// Hashing and fixed strings.
inline constexpr Offset kCrc32Of64 = 0xC413F0;
inline constexpr Offset kFixedStringMake = 0xC6DB20;
inline constexpr Offset kFixedStringSet = 0xC6DC90;
inline constexpr Offset kFixedStringRelease = 0xC6DC70;

// UI runtime value operations (`this` is the value's object interface).
inline constexpr Offset kGfxAddRef = 0xF27BD0;
inline constexpr Offset kGfxRelease = 0xF27C30;
inline constexpr Offset kGfxSetMember = 0xF296F0;
inline constexpr Offset kGfxInvoke = 0xF273B0;
inline constexpr Offset kGfxPushBack = 0xF27E50;

// Game heap.
inline constexpr Offset kGameHeapAllocate = 0xC3D0E0;
inline constexpr Offset kGameHeapFree = 0xC3D3E0;

// Script VM.
inline constexpr Offset kVmArgumentBase = 0x129A6C0;
inline constexpr Offset kVmArgument = 0x129A720;
inline constexpr Offset kVmClearValue = 0x126F1C0;
inline constexpr Offset kNativeCall = 0x129DD90;  // the game's body of a native's call slot

// Run-time type information.
inline constexpr Offset kDynamicCast = 0x138BABA;
inline constexpr Offset kRttiForm = 0x1ED6D20;
inline constexpr Offset kRttiAmmo = 0x1ED9708;

// The highest offset above plus room for what lies there; a simulated image must cover it.
inline constexpr Offset kImageSpan = 0x3430000;

}  // namespace game::offsets
