// Game forms and inventory entries, as far as the plugin reads them.
#pragma once

#include <cstddef>
#include <cstdint>

struct TESForm {
    void* const* vtable;     // 00
    void* sourceFiles;       // 08
    std::uint32_t flags;     // 10
    std::uint32_t formID;    // 14
    std::uint16_t unk18;     // 18
    std::uint8_t formType;   // 1A
    std::uint8_t pad1B;
    std::uint32_t pad1C;
};
static_assert(sizeof(TESForm) == 0x20);
static_assert(offsetof(TESForm, formID) == 0x14 && offsetof(TESForm, formType) == 0x1A);

namespace form_slot {
// The form's own type query; declared 32-bit, only the low byte is meaningful.
inline constexpr std::size_t kGetFormType = 0x15;
}  // namespace form_slot

inline constexpr std::uint8_t kFormType_Form = 0;  // TESForm itself: the class and handle type of any form
inline constexpr std::uint8_t kFormType_Ammo = 42;
inline constexpr std::uint32_t kFormID_Gold = 0x0000000F;

// The ammunition's data block sits at +0x100 in the VR build, which lacks the weight component
// that moves it to +0x110 in the flat build. Two reverse-engineered sources agree on this; the
// script extender's own VR header shows the flat-build offset and looks like an unadjusted copy.
// The flags field is an 8-bit set of flags followed by padding, read as the 32-bit word it heads.
struct TESAmmo {
    TESForm form;                 // 00
    std::uint8_t unk20[0xE8];     // 20 the ammunition's components
    std::uint32_t flags;          // 108
    std::uint8_t unk10C[0x0C];    // 10C
};
static_assert(sizeof(TESAmmo) == 0x118);
static_assert(offsetof(TESAmmo, flags) == 0x108);

// MSVC's dynamic cast routine: (object, 0, source type descriptor, target type descriptor, 0).
using DynamicCastFn = void* (*)(void* object, std::int32_t vfDelta, void* sourceType, void* targetType,
                                std::int32_t isReference);

struct InventoryEntryData {
    TESForm* type;             // 00
    void* extendDataList;      // 08
    std::int32_t countDelta;   // 10
};
static_assert(sizeof(InventoryEntryData) == 0x18);
