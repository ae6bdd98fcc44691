// The emulations of the character engine and the two number spaces that name them:
// the engine's emulation ids (1-34, `tl_emulate`) and the configuration's "emulate"
// index (0-29) that the runtime and the tools map onto them.
//
// Each emulation family lives in its own file group under src/lib/te/em/ and defines
// its `emproc_s`; a family not built yet has an empty table in em/pending.cpp.
#pragma once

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

// The table of an id: null when the id is unknown or its family is not built yet.
const emproc_s* te_proc_for_id(int id);

// Configuration "emulate" index: 0-29.
constexpr int kEmulateCount = 30;
extern const char* const emulateTermNames[kEmulateCount];  // null: none
extern const int emulateEngineIds[kEmulateCount];          // 0: not the character engine
// Emulation mode of an index: 0 character engine, 1 IBM 3270, 2 IBM 5250.
int emulateMode(int index);

}  // namespace bv
