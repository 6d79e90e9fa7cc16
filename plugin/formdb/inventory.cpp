/*
 * Both callbacks cast the host's untyped entry pointer to InventoryEntryData and run a helper
 * inside Guarded. The helpers turn away null or unsuitable input, then write one member to the
 * menu object through a ScopedValue that lives only for that call. Nothing is remembered between
 * entries, so each newItem answer comes fresh from the store.
 */
#include "inventory.h"

#include <exception>

#include "abi.h"
#include "bridge.h"
#include "core/log.h"
#include "core/ui.h"
#include "forms.h"
#include "game.h"

namespace FormDB {
namespace {

constexpr const char* kNewItemField = "vellum/newItem";

bool CanHoldMembers(const GFxValue* object) {
    if (!object) return false;
    std::uint32_t kind = object->GetType();
    return kind == GFxValue::kType_Object || kind == GFxValue::kType_Array || kind == GFxValue::kType_DisplayObject;
}

// The form's own type query; only the low byte of its 32-bit answer is the type.
std::uint8_t FormTypeOf(TESForm* form) {
    return static_cast<std::uint8_t>(abi::CallSlot<std::uint32_t>(form, form_slot::kGetFormType));
}

TESAmmo* AsAmmo(TESForm* form) {
    namespace off = game::offsets;
    auto cast = game::Routine<DynamicCastFn>(off::kDynamicCast);
    return static_cast<TESAmmo*>(cast(form, 0, game::At<void>(off::kRttiForm), game::At<void>(off::kRttiAmmo), 0));
}

void MarkNewItem(GFxValue* object, const InventoryEntryData* entry) {
    if (!entry || !entry->type) return;
    std::uint32_t formId = entry->type->formID;
    // The store is asked before the gold and object tests, so an entry that fails either still
    // costs one locked Lua call.
    bool isNew = GetBoolVal(formId, kNewItemField, false);
    if (formId == kFormID_Gold || !isNew || !CanHoldMembers(object)) return;
    ui::ScopedValue mark;
    ui::SetBool(*mark, true);
    ui::SetMember(*object, "newItem", *mark);
}

void SetAmmoFlags(GFxValue* object, const InventoryEntryData* entry) {
    if (!entry || !entry->type || !object || object->GetType() != GFxValue::kType_Object) return;
    // The type byte is compared first, so the cast runs only for ammunition forms.
    if (FormTypeOf(entry->type) != kFormType_Ammo) return;
    TESAmmo* ammo = AsAmmo(entry->type);
    if (!ammo) return;
    // A double holds every unsigned 32-bit value exactly, so no flag bit is lost: 0x80000001
    // arrives as 2147483649.
    ui::ScopedValue flags(static_cast<double>(ammo->flags));
    ui::SetMember(*object, "flags", *flags);
}

// Nothing a callback throws reaches the host.
template <class Body>
void Guarded(const char* name, Body body) noexcept {
    // An exception leaving this noexcept function would end the process, hence the catch-all after
    // the typed handler.
    try {
        body();
    } catch (const std::exception& e) {
        LOG_ERROR("Inventory callback %s failed: %s", name, e.what());
    } catch (...) {
        LOG_ERROR("Inventory callback %s failed", name);
    }
}

}  // namespace

void NewItemInventoryCallback(GFxMovieView*, GFxValue* object, void* entry) {
    Guarded("newItem", [&] { MarkNewItem(object, static_cast<const InventoryEntryData*>(entry)); });
}

void AmmoFlagsInventoryCallback(GFxMovieView*, GFxValue* object, void* entry) {
    Guarded("flags", [&] { SetAmmoFlags(object, static_cast<const InventoryEntryData*>(entry)); });
}

}  // namespace FormDB
