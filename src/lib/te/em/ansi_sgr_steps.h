// ANSI/VT family: graphic rendition in colour mode as a table of steps, for the
// rendition's handler (ansi_sgr.cpp) and for the intake, which takes the steps of a
// rendition whole in its read as it reads the numbers (ansi_parser.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "lib/te/em/ansi.h"
#include "lib/te/te/screen.h"

namespace bv {

// ISO colour order (black, red, green, yellow, blue, magenta, cyan, white) to the
// engine's colour indexes.
inline constexpr int ISOmap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The renditions that set or clear one flag (bold, underline, blink, reverse and their
// "not" forms); the other numbers below 30 have entries that change nothing.
struct SgrFlag {
  uint32_t set = 0, clear = 0;
};
inline constexpr std::array<SgrFlag, 30> kSgrFlags = [] {
  std::array<SgrFlag, 30> table{};
  struct Flag {
    int on, off;
    tecell flag;
  };
  const Flag kFlags[] = {{1, 22, kCellBold}, {4, 24, kCellUnderline}, {5, 25, kCellBlink}, {7, 27, kCellReverse}};
  for (const Flag& f : kFlags) {
    table[f.on].set = f.flag;
    table[f.off].clear = f.flag;
  }
  return table;
}();

// What one rendition number does in colour mode, as a step of the whole (SgrOutcome):
// flags kept and set; class 0's colour byte becomes (byte & keep) | add, or the default
// map's where reset is all ones; and the colour map the step makes (map, or the one
// before where keepMap is all ones). Each rule a mask, so that a step takes no branch on
// its number; the byte, the map and the reset mark share one word (SgrOutcome::word), so
// that a step is one mask and one addition to it.
enum : uint8_t { kMapSame = 0, kMapDefault = 1, kMapForeground = 2, kMapBackground = 3 };
constexpr uint32_t sgrWord(uint32_t byte, uint32_t map, uint32_t reset) { return byte | (map << 8) | (reset << 16); }
struct SgrStep {
  uint32_t keepFlags = 0xFFFFFFFFu, setFlags = 0;
  uint32_t keep = sgrWord(0xFF, 0xFF, 0xFF), add = 0;  // the word's byte, map and reset mark
  uint32_t reset = 0;                                  // the default byte taken: 0xFF
};
constexpr SgrStep sgrStepOf(uint32_t clear, uint32_t set, uint8_t keep, uint8_t add, uint8_t reset, uint8_t map,
                            uint8_t keepMap) {
  return {~clear, set, sgrWord(keep, keepMap, 0xFF), sgrWord(add, map, reset), reset};
}
inline constexpr int kSgrSteps = 64;  // every number from 50 up changes nothing
inline constexpr std::array<SgrStep, kSgrSteps> kSgrStepTable = [] {
  std::array<SgrStep, kSgrSteps> table{};
  table[0] = sgrStepOf(0xFFFFFFFFu, 0, 0, 0, 0xFF, kMapDefault, 0);
  for (int n = 1; n < 30; ++n) table[n] = sgrStepOf(kSgrFlags[n].clear, kSgrFlags[n].set, 0xFF, 0, 0, kMapSame, 0xFF);
  // 39 and 49: the default foreground (white) and background (black); 38 and 48 nothing.
  for (int n = 0; n <= 9; ++n) {
    if (n == 8) continue;
    const int iso = ISOmap[n == 9 ? 7 : n];
    table[30 + n] = sgrStepOf(0, 0, 0xF8, static_cast<uint8_t>(iso), 0, kMapForeground, 0);
    const int isoBg = ISOmap[n == 9 ? 0 : n];
    table[40 + n] = sgrStepOf(0, 0, 0x87, static_cast<uint8_t>(isoBg << 4), 0, kMapBackground, 0);
  }
  return table;
}();

// The step of one rendition number (every number from 50 up changes nothing).
inline const SgrStep& sgrStep(int32_t number) {
  const uint32_t n = static_cast<uint32_t>(number);
  return kSgrStepTable[n < kSgrSteps ? n : kSgrSteps - 1];
}

// What the steps of one rendition come to: the flags, and in one word class 0's colour
// byte, the map the last colour step makes and whether a reset was among them.
struct SgrOutcome {
  uint32_t flags, word;
  uint32_t defaultByte;  // class 0's byte in the default map, which a reset takes
  void take(const SgrStep& step) {
    flags = (flags & step.keepFlags) | step.setFlags;
    word = (word & step.keep) | step.add | (defaultByte & step.reset);
  }
  uint32_t byte() const { return word & 0xFF; }
  uint32_t map() const { return (word >> 8) & 0xFF; }
  bool reset() const { return (word >> 16) != 0; }
};

// A rendition's outcome before its first step: the record's attribute and class 0's
// colour in the map in use.
inline SgrOutcome sgrOutcomeStart(const te* t) {
  return {t->attr, sgrWord((EmGetInuseColor(t, 0) >> 24) & 0xFF, kMapSame, 0), (t->defcat[0].colour >> 24) & 0xFF};
}

// Whether a rendition whose text starts with a number takes the colour-mode road of
// steps: the DEC and ANSI variants in colour mode with the colour map in use.
inline bool sgrTakesSteps(const te* t) { return !vtIn(t, kVtGroupSCO) && EmColorMode(t) && !t->nocolormap; }

// The outcome of a rendition's steps applied to the record at once (te.sgrattr, the
// colour map, te.attr and the video layer's attribute, the window brush), as the numbers
// one by one would leave them.
void sgrColourApply(te* t, const SgrOutcome& run);

}  // namespace bv
