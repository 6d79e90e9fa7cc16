/*
 * Makes forms and ammunition that FormWorld owns, and answers two questions about them: the type
 * query in their table and the run-time cast. The answers are independent: the query uses an
 * override or the type field, while the cast looks the address up in a set that only NewAmmo
 * fills. The lock around the shared containers is not recursive, so no method here calls another
 * while holding it.
 */
#include "game_forms.h"

#include <string>

#include "host_tables.h"
#include "image.h"
#include "ui_runtime.h"

namespace sim {
namespace {

void Unexpected(const void*, const char* operation) {
    Ui().Fault(std::string("a form slot that the plugin should not call was called: ") + operation);
}

// Declared 32-bit; only the low byte is the type, so the rest is deliberately not zero.
std::uint32_t GetFormType(TESForm* self) { return 0xABCDEF00u | Forms().TypeQueryAnswer(self); }

void* const* FormTable() {
    static const tables::FormFunctions functions{&GetFormType, &Unexpected};
    static void* const* const table = tables::Form(functions);
    return table;
}

void* DynamicCast(void* object, std::int32_t vfDelta, void* sourceType, void* targetType, std::int32_t isReference) {
    namespace off = game::offsets;
    auto& image = GameImage::Get();
    // Types are told apart by the address of their descriptor in the image, so the caller has to
    // pass exactly these two.
    if (sourceType != &image.At<char>(off::kRttiForm) || targetType != &image.At<char>(off::kRttiAmmo)) {
        Ui().Fault("run-time cast between types other than form and ammunition");
        return nullptr;
    }
    if (vfDelta != 0 || isReference != 0) Ui().Fault("run-time cast with a non-zero offset or reference flag");
    // A form from NewForm(id, 42) gives null here, since its address is not in the ammunition set.
    return object && Forms().IsAmmo(object) ? object : nullptr;
}

void Fill(TESForm* form, std::uint32_t formId, std::uint8_t formType) {
    form->vtable = FormTable();
    form->formID = formId;
    form->formType = formType;
}

}  // namespace

FormWorld& Forms() {
    static FormWorld world;
    return world;
}

void FormWorld::Install() {
    GameImage::Get().InstallRoutine(game::offsets::kDynamicCast, reinterpret_cast<const void*>(&DynamicCast));
}

void FormWorld::Reset() {
    std::lock_guard guard(lock_);
    forms_.clear();
    ammo_.clear();
    ammoObjects_.clear();
    // Overrides are keyed by address, and a later form may be allocated where a freed one was; a
    // leftover entry would answer for it.
    typeAnswers_.clear();
}

TESForm* FormWorld::NewForm(std::uint32_t formId, std::uint8_t formType) {
    auto form = std::make_unique<TESForm>();
    Fill(form.get(), formId, formType);
    std::lock_guard guard(lock_);
    forms_.push_back(std::move(form));
    return forms_.back().get();
}

TESAmmo* FormWorld::NewAmmo(std::uint32_t formId, std::uint32_t flags) {
    auto ammo = std::make_unique<TESAmmo>();
    Fill(&ammo->form, formId, kFormType_Ammo);
    ammo->flags = flags;
    std::lock_guard guard(lock_);
    // This has to come before the move, which leaves ammo empty.
    ammoObjects_.insert(ammo.get());
    ammo_.push_back(std::move(ammo));
    return ammo_.back().get();
}

void FormWorld::AnswerTypeQuery(const TESForm* form, std::uint8_t type) {
    std::lock_guard guard(lock_);
    typeAnswers_[form] = type;
}

bool FormWorld::IsAmmo(const void* object) const {
    std::lock_guard guard(lock_);
    return ammoObjects_.count(object) != 0;
}

std::uint8_t FormWorld::TypeQueryAnswer(const TESForm* form) const {
    std::lock_guard guard(lock_);
    auto found = typeAnswers_.find(form);
    return found != typeAnswers_.end() ? found->second : form->formType;
}

}  // namespace sim
