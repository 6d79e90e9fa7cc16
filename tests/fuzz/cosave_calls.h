// The co-save record that the host hands the UI invoke delegate's Load: the fuzzer's bytes are the
// record, read through the simulated co-save interface, and every call reaches the delegate the way
// the host makes it. Shared by the native target and the shipped DLL's driver under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "skse_objects.h"

namespace fuzz {

// The saved form of a delegate, as a plain parse of the record's bytes finds it.
struct CoSaveForm {
    std::string menu;
    std::string target;
    std::uint32_t value = 0;
    std::uint64_t handle = 0;
};
// The form when the bytes hold a whole one; the texts end at their first zero byte.
std::optional<CoSaveForm> ParseCoSaveRecord(const std::uint8_t* data, std::size_t size);

// A check of a loaded delegate's own fields, where the side can read them: the object, the form the
// bytes hold and the handle the host resolved.
using CheckLoadedFn = std::function<void(ISKSEObject* object, const CoSaveForm& form, std::uint64_t handle)>;

// One input: a delegate from the registered factory, Load on the record, then (when it loaded) the
// check, Save compared with the canonical record and Run into the menu; the delegate is destroyed as
// the host destroys loaded objects. The caller ends the input.
void RunCoSaveInput(const std::uint8_t* data, std::size_t size, const CheckLoadedFn& checkLoaded = {});

}  // namespace fuzz
