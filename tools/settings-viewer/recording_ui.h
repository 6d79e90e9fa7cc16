// A small UI runtime inside the inspector: one movie in which the plugin's getters build their
// answers exactly as they do in a menu (create Object/Array/String, set member, append, add
// reference, release), recorded so that the answer can be printed with every kind spelled out.
#pragma once

#include <string>

#include "gfx.h"

namespace inspector {

// Puts the value routines at their offsets in the inspector's game image.
void InstallValueRoutines();

// The movie the answers are built in.
GFxMovieView* TheMovie();

// The value as text: `undefined`, `null`, `Boolean true`, `Number 0.5`, `String "x"`,
// `Array [ Number 1, Number 2 ]`, `Object { width: String "100" }`.
std::string Describe(const GFxValue& value);

}  // namespace inspector
