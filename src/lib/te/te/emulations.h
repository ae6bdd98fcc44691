// The emulations of the character engine: their procedure tables and names by engine
// id (`tl_emulate`). The ids and the configuration's "emulate" index are in
// emulate_index.h.
//
// Each emulation family lives in its own file group under src/lib/te/em/ and defines
// its `emproc_s`.
#pragma once

#include "lib/te/te/emulate_index.h"
#include "lib/te/te/te.h"

namespace bv {

extern const emproc_s ansiproc;
extern const emproc_s ib31proc;
extern const emproc_s pcproc;
extern const emproc_s ttyproc;
extern const emproc_s wy50proc;
extern const emproc_s wy60proc;

constexpr int kTlEmulateCount = 35;
extern const char* const tl_emulate[kTlEmulateCount];  // names by engine id

struct telist_s {
  int id;
  const emproc_s* proc;
};
extern const telist_s telist[];  // ends with {0, nullptr}

// The table of an id: null when the id has no emulation.
const emproc_s* te_proc_for_id(int id);

}  // namespace bv
