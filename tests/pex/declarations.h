// Holds a decoded compiled script against the source it was made from: the file must declare
// exactly the source's script, as the game's compiler would lay it out, and nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pex/pex_file.h"
#include "pex/psc_script.h"

namespace pex {

// Every way in which the file differs from the source, one line each; empty when they agree.
// sourceName is the source's file name, which the header must carry.
std::vector<std::string> Differences(const File& file, const psc::Script& source, std::string_view sourceName);

}  // namespace pex
