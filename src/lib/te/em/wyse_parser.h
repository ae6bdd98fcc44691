// The parts of the host-stream parsers that the Wyse 50 family and the Wyse 60 read
// alike: their shared parser states, variant binding and reset, the common controls,
// escape commands and sequence states. PC-TERM, table-driven with states of its own,
// uses the binding, the reset and the cursor address; the IBM 3101/3151 takes the
// binding from variant_table.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/te/em/variant_table.h"
#include "lib/te/te/te.h"

namespace bv::wyse {

// Parser states (te.escstate) the Wyse 50 and Wyse 60 parsers number alike; each engine
// adds its own beside them.
enum : int32_t {
  kGround = 0,
  kEsc = 1,
  kAddrRow = 2,
  kAddrCol = 3,
  kAttr = 4,
  kFill = 5,
  kShape = 6,
  kGrave = 7,
  kAttrN = 8,
  kAttrA = 9,
  kToCr = 11,
  kIgnore1 = 12,
  kLongRow = 13,
  kLongCol = 14,
  kKeyId = 15,
  kKeyText = 16,
  kToCrDel = 17,
  kPrtTerm = 18,
  kGraph = 19,
  kMonitor = 21,
  kMonitorEsc = 22,
  kPage = 28,
};

// How an engine writes one character (its character write).
using Writer = void (*)(te*, int);

// Variant tables and their binding, by their plain names.
using variants::Variant;
using variants::bindVariant;

// The parser and printer state of a freshly bound emulator, cursor home.
void resetParser(te* t);

// The row, then the column character of a cursor address, each minus 32 (at least 0);
// the state before the column is colState.
void addressChar(te* t, int ch, int colState);

// Clear unprotected in protect mode, else clear all (protect mode kept).
void clearChoice(te* t);
// Page (ch AND 7, 7 meaning 1) when the screen has it.
void pageSelect(te* t, int ch);

// Ground-state controls and key codes read alike (the engine reads its own first);
// printable characters go to write, other controls do nothing.
void groundCommon(te* t, int ch, Writer write);
// Commands after ESC read alike; any other control character is written once as a
// graphics glyph (te.attrx = once, the engine's one-character graphics selector).
void escapeCommon(te* t, int ch, int once, Writer write);
// Sequence states read alike; false for the engine's own. once is the engine's
// one-character graphics selector (ESC H with a character to write).
bool sequenceCommon(te* t, int ch, int once, Writer write);
// A character of a function-key text: DEL ends it and stores the key; up to 63 are kept,
// and with endAtLimit the 63rd ends the definition.
void keyTextChar(te* t, int ch, bool endAtLimit);
// ESC d: the auxiliary port settings; false for a character that is none of them.
bool auxCommand(te* t, int ch);
// ESC w: previous, next or numbered page; false for "@", which the engines read apart.
bool pageCommand(te* t, int ch);

}  // namespace bv::wyse
