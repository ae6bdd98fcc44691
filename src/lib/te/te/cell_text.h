// The text a screen cell shows, for dumps and tools.
#pragma once

#include <cstdint>
#include <string>

#include "lib/te/te/te.h"
#include "lib/util/strings.h"

namespace bv {

// The Unicode character of a cell: through the engine's output hook or input table to
// the code space, then the code-to-Unicode table tcsuni (null: ASCII only). Invisible
// and empty cells are blanks; a code without a character is "?".
uint32_t cellUnicode(te* t, const uint16_t* tcsuni, tecell cell);

// The text rows in UTF-8, one line each with trailing blanks removed, then the line
// "cursor ROW COL".
std::string screenText(te* t);

// Row r's line attribute and its runs of columns with one attribute, as one line
// without its end: "cells R line LL C0-C1:AAAAAAAA ..." (no runs for a row without cells).
std::string cellRuns(const te* t, int r);

}  // namespace bv
