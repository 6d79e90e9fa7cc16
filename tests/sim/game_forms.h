// Simulated game forms: plain forms and ammunition, each with the form table whose type query
// (slot 0x15) the plugin calls, and the game's run-time type cast that tells real ammunition
// objects from forms that merely carry the ammunition type.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "forms.h"

namespace sim {

class FormWorld {
public:
    // Installs the run-time type cast at its game offset.
    void Install();
    // Frees every form made so far.
    void Reset();

    // A form of `formType` that is not ammunition, whatever its type says.
    TESForm* NewForm(std::uint32_t formId, std::uint8_t formType);
    // An ammunition object (form type 42) with its 32-bit flags word.
    TESAmmo* NewAmmo(std::uint32_t formId, std::uint32_t flags);
    // From now on the form's own type query answers `type`, whatever its type field holds.
    void AnswerTypeQuery(const TESForm* form, std::uint8_t type);

    bool IsAmmo(const void* object) const;
    // The type query's answer for `form`.
    std::uint8_t TypeQueryAnswer(const TESForm* form) const;

private:
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<TESForm>> forms_;
    std::vector<std::unique_ptr<TESAmmo>> ammo_;
    std::set<const void*> ammoObjects_;
    std::map<const TESForm*, std::uint8_t> typeAnswers_;
};

FormWorld& Forms();

}  // namespace sim
