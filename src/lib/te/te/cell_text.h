// The text a screen cell shows, for dumps and tools.
#pragma once

#include <cstdint>
#include <string>

#include "lib/te/te/te.h"

namespace bv {

// The Unicode character of a cell: through the engine's output hook or input table to
// the code space, then the code-to-Unicode table tcsuni (null: ASCII only). Invisible
// and empty cells are blanks; a code without a character is "?".
uint32_t cellUnicode(te* t, const uint16_t* tcsuni, tecell cell);

// Appends a character of the Basic Multilingual Plane or beyond as UTF-8.
void appendUtf8(std::string& out, uint32_t u);

}  // namespace bv
