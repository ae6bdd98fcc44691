// The variant table of an emulator (name, terminal-type name, variant bit, feature word)
// and the binding of a variant by name, shared by the Wyse family, PC-TERM and the IBM
// 3101/3151.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/te/te/te.h"

namespace bv::variants {

// A row of an emulator's variant table.
struct Variant {
  const char* name;
  const char* termname;
  uint32_t variant;
  uint32_t features;
};

// Binds the variant of that name (matched case-insensitively): 1 bound; 0 for an unknown
// name while a variant is bound already (it stays); -1 for an unknown name with none.
int bindVariant(te* t, const char* name, const Variant* rows, size_t count);
template <size_t N>
int bindVariant(te* t, const char* name, const Variant (&rows)[N]) {
  return bindVariant(t, name, rows, N);
}

}  // namespace bv::variants
