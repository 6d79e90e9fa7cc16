#include "remove_field.h"

#include <cstdint>

#include "bridge.h"
#include "core/log.h"
#include "core/ui.h"

namespace FormDB {
namespace {

constexpr const char* kUnit = "plugin\\formdb";

// Truncated toward zero to a 64-bit integer, then its low 32 bits: 20.9 gives 20, -1 gives
// 0xFFFFFFFF. A Number that no 64-bit integer holds (and NaN) gives 0, the low bits of what the
// hardware's conversion answers for it.
std::uint32_t FormIdFromNumber(double number) {
    if (!(number >= -0x1p63 && number < 0x1p63)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(number));
}

}  // namespace

// A failed check leaves the store untouched; the check line says why.
void Scaleform_RemoveField::Invoke(GFxFunctionArgs* args) {
    if (!ARG_CHECK(kUnit, args->numArgs == 2)) return;
    if (!ARG_CHECK_ARG(kUnit, 0, args->args[0].GetType() == GFxValue::kType_Number)) return;
    if (!ARG_CHECK_ARG(kUnit, 1, args->args[1].GetType() == GFxValue::kType_String)) return;
    RemoveField(FormIdFromNumber(args->args[0].data.number), ui::GetString(args->args[1]));
}

}  // namespace FormDB
