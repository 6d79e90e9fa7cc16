// The form fields through the save game, played against a loaded plugin (Query and Load run, the
// shipped scripts in place, the Papyrus registration callbacks run): scripts set fields through the
// natives, the game saves, starts anew, loads saves with its load order changed, deletes forms and
// meets damaged co-saves. The natively built plugin and the shipped DLL under Wine play the same
// scenarios; each checks with GoogleTest what scripts and menus then read.
#pragma once

#include <ostream>

#include "sim/host.h"

namespace drivers {

struct FieldSaveScenario {
    const char* name;  // for test names
    void (*play)(sim::Host& host);
};

inline void PrintTo(const FieldSaveScenario& scenario, std::ostream* out) { *out << scenario.name; }

extern const FieldSaveScenario kFieldSaveScenarios[7];

}  // namespace drivers
