// ANSI/VT family: graphic rendition in colour mode as a table of steps, for the
// rendition's handler (ansi_sgr.cpp) and for the intake, which takes the steps of a
// rendition whole in its read as it reads the numbers (ansi_parser.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "lib/te/em/ansi.h"
#include "lib/te/te/palette.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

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
// its number; the flags, the byte, the map and the reset mark share one 64-bit word
// (SgrOutcome::bits: the flags in its low half, sgrWord in its high one), so that a step
// is one mask and one addition to it. The default byte belongs to the record, so a reset
// takes the byte to 0 and sets `kept` to all ones, which every later step masks with its
// keep: the byte the steps leave is then (default & kept) | byte, found once at the end.
enum : uint8_t { kMapSame = 0, kMapDefault = 1, kMapForeground = 2, kMapBackground = 3 };
constexpr uint32_t sgrWord(uint32_t byte, uint32_t map, uint32_t reset, uint32_t kept) {
  return byte | (map << 8) | (reset << 16) | (kept << 24);
}
constexpr uint64_t sgrBits(uint32_t word, uint32_t flags) { return static_cast<uint64_t>(word) << 32 | flags; }
struct SgrStep {
  uint64_t keep = ~uint64_t{0}, add = 0;  // flags, and the word's byte, map, reset mark and kept
  bool opensColour = false;               // 38, 48 and 58: no step, a colour request
};
constexpr SgrStep sgrStepOf(uint32_t clear, uint32_t set, uint8_t keep, uint8_t add, uint8_t reset, uint8_t map,
                            uint8_t keepMap) {
  return {sgrBits(sgrWord(keep, keepMap, 0xFF, keep), ~clear), sgrBits(sgrWord(add, map, reset, reset), set)};
}
// What an ISO colour keeps of class 0's colour byte (background in the high nibble,
// foreground in the low one; bit 3 of each the bright half): a foreground colour keeps
// the background and its own brightness, a background colour keeps the foreground whole
// and its own brightness. A colour by its index keeps only the other half.
inline constexpr uint8_t kSgrKeepForIsoForeground = 0xF8, kSgrKeepForIsoBackground = 0x8F;
inline constexpr uint8_t kSgrKeepForForeground = 0xF0, kSgrKeepForBackground = 0x0F;
// 38 (foreground), 48 (background) and 58 (the underline's colour) open a colour request
// (SgrColour below).
constexpr bool sgrOpensColour(int32_t n) { return n == 38 || n == 48 || n == 58; }

inline constexpr int kSgrSteps = 64;  // every number from 50 up changes nothing
inline constexpr std::array<SgrStep, kSgrSteps> kSgrStepTable = [] {
  std::array<SgrStep, kSgrSteps> table{};
  table[0] = sgrStepOf(0xFFFFFFFFu, 0, 0, 0, 0xFF, kMapDefault, 0);
  for (int n = 1; n < 30; ++n) table[n] = sgrStepOf(kSgrFlags[n].clear, kSgrFlags[n].set, 0xFF, 0, 0, kMapSame, 0xFF);
  // 39 and 49: the default foreground (white) and background (black); 38 and 48 open a
  // colour request (SgrColour) and are no step of their own. A foreground keeps the
  // brightness of both halves, a background the whole foreground.
  for (int n = 0; n <= 9; ++n) {
    if (n == 8) continue;
    const int iso = ISOmap[n == 9 ? 7 : n];
    table[30 + n] = sgrStepOf(0, 0, kSgrKeepForIsoForeground, static_cast<uint8_t>(iso), 0, kMapForeground, 0);
    const int isoBg = ISOmap[n == 9 ? 0 : n];
    table[40 + n] = sgrStepOf(0, 0, kSgrKeepForIsoBackground, static_cast<uint8_t>(isoBg << 4), 0, kMapBackground, 0);
  }
  for (int n = 0; n < kSgrSteps; ++n) table[n].opensColour = sgrOpensColour(n);
  return table;
}();

// The step of one rendition number (every number from 50 up changes nothing).
inline const SgrStep& sgrStep(int32_t number) {
  const uint32_t n = static_cast<uint32_t>(number);
  return kSgrStepTable[n < kSgrSteps ? n : kSgrSteps - 1];
}

// The step number of a rendition number of at most two digits, straight from its text:
// indexed by the low halves of its first two bytes, the first one's high. A digit's half
// is its value; ";" and "m", which end a number, give 11 and 13, so that one digit and
// its end, or an empty number (0), index their own entries.
inline constexpr std::array<uint8_t, 256> kSgrTextSteps = [] {
  std::array<uint8_t, 256> table{};
  for (int first = 0; first < 16; ++first)
    for (int second = 0; second < 16; ++second) {
      const int n = first > 9 ? 0 : second > 9 ? first : first * 10 + second;
      table[first << 4 | second] = static_cast<uint8_t>(n < kSgrSteps ? n : kSgrSteps - 1);
    }
  return table;
}();
inline const SgrStep& sgrStepOfText(const uint8_t* text) {
  uint16_t two;
  std::memcpy(&two, text, sizeof two);
  // The two halves side by side in the second byte of the product: first << 4 | second.
  const uint32_t index = ((two & 0x0F0Fu) * 0x1001u >> 8) & 0xFF;
  return kSgrStepTable[kSgrTextSteps[index]];
}

// A number of at most three digits straight from its text, as kSgrTextSteps reads two:
// indexed by the low halves of its first three bytes, the first one's highest.
inline constexpr std::array<uint16_t, 4096> kSgrThreeDigits = [] {
  std::array<uint16_t, 4096> table{};
  for (int first = 0; first < 16; ++first)
    for (int second = 0; second < 16; ++second)
      for (int third = 0; third < 16; ++third)
        table[first << 8 | second << 4 | third] = static_cast<uint16_t>(
            first > 9 ? 0 : second > 9 ? first : third > 9 ? first * 10 + second : first * 100 + second * 10 + third);
  return table;
}();
inline uint32_t sgrNumberOfText(const uint8_t* text) {
  uint32_t three;
  std::memcpy(&three, text, sizeof three);
  // The three halves side by side in bits 16 to 27 of the product: first << 8 | second << 4 | third.
  return kSgrThreeDigits[((three & 0x0F0F0Fu) * 0x1001001u >> 16) & 0xFFF];
}

// ---------------------------------------------------------------------------
// Colour requests

// A rendition's colour request: 38 (foreground), 48 (background) or 58 (the underline's
// colour, which no cell shows) with ;5;N (the 256-colour palette) or ;2;R;G;B, or the same
// joined by colons (38:5:N, 38:2::R:G:B, 38:2:R:G:B). Its numbers are one request and
// never renditions of their own. The colour is an ISO colour (palette entries 0 to 7, as
// 30 to 37 and 40 to 47 take them) or the colour index nearest to it in the record's map.
enum : uint8_t { kSgrNoColour, kSgrForeground, kSgrBackground };
struct SgrColour {
  int used;        // the numbers the request takes, its own included
  uint8_t target;  // kSgrNoColour: nothing changes (58, or a request cut short or out of range)
  bool iso;        // colour is an ISO colour 0 to 7, else a colour index 0 to 15
  uint8_t colour;
};

// Whether a rendition whose text starts with a number takes the colour-mode road of
// steps: the DEC and ANSI variants in colour mode with the colour map in use.
inline bool sgrTakesSteps(const te* t) { return !vtIn(t, kVtGroupSCO) && EmColorMode(t) && !t->nocolormap; }

// The record's palette table (EmPaletteMap), looked at once per rendition at most, and
// only where a request names an entry above 15; and, asked once for a run of renditions,
// cursor positions and text (none of which changes it), whether renditions take the
// road of steps (sgrTakesSteps).
class SgrPalette {
 public:
  explicit SgrPalette(te* t) : t_(t), steps_(sgrTakesSteps(t)) {}
  te* record() const { return t_; }
  bool takesSteps() const { return steps_; }
  uint8_t operator[](int n) {
    if (!map_) map_ = EmPaletteMap(t_);
    return map_[n];
  }

 private:
  te* t_;
  const uint8_t* map_ = nullptr;
  bool steps_;
};

// The colour index of palette entry n (8 to 255): the bright eight, then the nearest
// entry of the record's map.
inline uint8_t sgrPaletteIndex(SgrPalette& palette, int n) {
  return n < 16 ? static_cast<uint8_t>(ISOmap[n - 8] | 8) : palette[n];
}

// The colour of palette entry n (0 to 255) in a request for target.
inline SgrColour sgrPaletteColour(SgrPalette& palette, uint8_t target, int n, int used) {
  if (n < 8) return {used, target, true, static_cast<uint8_t>(n)};
  return {used, target, false, sgrPaletteIndex(palette, n)};
}

// The colour request at v[i] of a rendition's count numbers. joined[k] is set where a
// colon joins v[k] to the number before it (nullptr: no colon in the text); a number with
// numbers joined to it is one request, whatever it is (one that opens no colour changes
// nothing).
inline SgrColour sgrColourAt(SgrPalette& palette, const int32_t* v, const uint8_t* joined, int i, int count) {
  const uint8_t target = v[i] == 38 ? kSgrForeground : (v[i] == 48 ? kSgrBackground : kSgrNoColour);
  // The usual form first: 38;5;N or 48;5;N, no colons.
  if (!joined && i + 2 < count && v[i + 1] == 5 && static_cast<uint32_t>(v[i + 2]) <= 255) [[likely]]
    return sgrPaletteColour(palette, target, v[i + 2], 3);
  int group = 1;
  if (joined)
    while (i + group < count && joined[i + group]) ++group;
  const int32_t* args = v + i + 1;  // the selector, then its numbers
  const bool colons = group > 1;
  const int have = colons ? group - 1 : count - i - 1;
  const int32_t selector = have > 0 ? args[0] : -1;
  // Without colons the request takes its selector and the numbers the selector names, as
  // many of them as there are.
  auto take = [&](int wanted) { return colons ? group : 1 + (have < wanted ? have : wanted); };
  SgrColour c{take(1), kSgrNoColour, false, 0};
  auto inByte = [](int32_t n) { return n >= 0 && n <= 255; };
  if (selector == 5) {
    c.used = take(2);
    if (have < 2 || !inByte(args[1])) return c;
    return sgrPaletteColour(palette, target, args[1], c.used);
  } else if (selector == 2) {
    c.used = take(4);
    // 38:2::R:G:B names a colour space before the three (none here); 38:2:R:G:B does not.
    const int32_t* rgb = colons && have >= 5 ? args + 2 : args + 1;
    if (have < 4 || !inByte(rgb[0]) || !inByte(rgb[1]) || !inByte(rgb[2])) return c;
    c.target = target;
    c.colour = static_cast<uint8_t>(
        EmNearestColour(palette.record(), static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[2])));
  }
  return c;
}

// Walks a rendition's count numbers: number(i) for a number that is a rendition of its
// own, colour(i, request) for a colour request and the numbers it takes; either returns
// false to end the walk.
template <class Number, class Colour>
inline void sgrWalk(te* t, const int32_t* v, const uint8_t* joined, int count, Number&& number, Colour&& colour) {
  SgrPalette palette(t);
  for (int i = 0; i < count;) {
    if (sgrOpensColour(v[i]) || (joined && i + 1 < count && joined[i + 1])) {
      const SgrColour c = sgrColourAt(palette, v, joined, i, count);
      if (!colour(i, c)) return;
      i += c.used;
    } else {
      if (!number(i)) return;
      ++i;
    }
  }
}

// The step of a colour request.
inline constexpr std::array<std::array<SgrStep, 16>, 2> kSgrIndexSteps = [] {
  std::array<std::array<SgrStep, 16>, 2> table{};
  for (int index = 0; index < 16; ++index) {
    table[0][index] = sgrStepOf(0, 0, kSgrKeepForForeground, static_cast<uint8_t>(index), 0, kMapForeground, 0);
    table[1][index] = sgrStepOf(0, 0, kSgrKeepForBackground, static_cast<uint8_t>(index << 4), 0, kMapBackground, 0);
  }
  return table;
}();
inline const SgrStep& sgrIsoColourStep(bool background, int iso) { return kSgrStepTable[(background ? 40 : 30) + iso]; }
inline const SgrStep& sgrColourStep(const SgrColour& c) {
  static constexpr SgrStep kNothing{};
  if (c.target == kSgrNoColour) return kNothing;
  const bool background = c.target == kSgrBackground;
  if (c.iso) return sgrIsoColourStep(background, c.colour);
  return kSgrIndexSteps[background][c.colour];
}
// The steps of palette entries 0 to 15, which name the same colours in every record:
// the ISO colours, then the bright eight by their indexes.
inline constexpr std::array<std::array<SgrStep, 16>, 2> kSgrLowPaletteSteps = [] {
  std::array<std::array<SgrStep, 16>, 2> table{};
  for (int background = 0; background < 2; ++background)
    for (int n = 0; n < 16; ++n)
      table[background][n] = n < 8 ? kSgrStepTable[(background ? 40 : 30) + n]
                                   : kSgrIndexSteps[background][ISOmap[n - 8] | 8];
  return table;
}();
// The step of the usual request, 38;5;N or 48;5;N, for palette entry n (0 to 255).
inline const SgrStep& sgrPaletteStep(SgrPalette& palette, bool background, int n) {
  if (n < 16) return kSgrLowPaletteSteps[background][n];
  return kSgrIndexSteps[background][palette[n]];
}

// What the steps of one rendition come to: the flags, and in one word class 0's colour
// byte, the map the last colour step makes and whether a reset was among them.
struct SgrOutcome {
  uint64_t bits;         // the flags, and the word above them (sgrBits)
  uint32_t defaultByte;  // class 0's byte in the default map, which a reset takes
  void take(const SgrStep& step) { bits = (bits & step.keep) | step.add; }
  uint32_t flags() const { return static_cast<uint32_t>(bits); }
  uint32_t word() const { return static_cast<uint32_t>(bits >> 32); }
  uint32_t byte() const { return (word() & 0xFF) | (defaultByte & (word() >> 24)); }
  uint32_t map() const { return (word() >> 8) & 0xFF; }
  bool reset() const { return ((word() >> 16) & 0xFF) != 0; }
};

// A rendition's outcome before its first step: the record's attribute and class 0's
// colour in the map in use.
inline SgrOutcome sgrOutcomeStart(const te* t) {
  return {sgrBits(sgrWord((EmGetInuseColor(t, 0) >> 24) & 0xFF, kMapSame, 0, 0), t->attr),
          (t->defcat[0].colour >> 24) & 0xFF};
}

// The outcome of a rendition's numbers as steps, from the record as it stands.
inline SgrOutcome sgrColourSteps(te* t, const int32_t* v, const uint8_t* joined, int count) {
  SgrOutcome run = sgrOutcomeStart(t);
  sgrWalk(
      t, v, joined, count,
      [&](int i) {
        run.take(sgrStep(v[i]));
        return true;
      },
      [&](int, const SgrColour& c) {
        run.take(sgrColourStep(c));
        return true;
      });
  return run;
}

// The colour map's classes.
constexpr bool isBoldClass(int cls) { return (cls & 1) != 0; }
constexpr bool isBoldOnlyMix(int cls) { return (cls & 1) && !(cls & 8); }  // bold without reverse

// The classes that take the bright foreground, one bit per class: every bold class, or
// the bold classes without reverse.
constexpr uint16_t classMask(bool (*bright)(int)) {
  uint16_t mask = 0;
  for (int cls = 0; cls < 16; ++cls)
    if (bright(cls)) mask = static_cast<uint16_t>(mask | (1u << cls));
  return mask;
}

constexpr uint16_t kBoldClasses = classMask(isBoldClass);
constexpr uint16_t kBoldWithoutReverse = classMask(isBoldOnlyMix);

// Maps every class to a colour byte (the classes of BrightMask get bit 3 added): the
// effect of one EmMapColor per class, with the current attribute set again once after.
// The mask is a constant, so each class's store is decided when compiling.
template <uint16_t BrightMask>
[[gnu::always_inline]] inline void writeClasses(te* t, uint32_t byte) {
  const uint32_t normal = (byte & 0xFF) << 24, bright = ((byte | 0x08) & 0xFF) << 24;
  [&]<int... Cls>(std::integer_sequence<int, Cls...>) {
    ((t->cat[Cls].colour = (BrightMask >> Cls) & 1 ? bright : normal), ...);
  }(std::make_integer_sequence<int, 16>{});
}

// The outcome of a rendition's steps applied to the record at once (te.sgrattr, the
// colour map, te.attr and the video layer's attribute, the window brush), as the numbers
// one by one would leave them. sgrColourApplied is the same inline, for a caller that
// takes it in the same call as the steps.
void sgrColourApply(te* t, const SgrOutcome& run);
[[gnu::always_inline]] inline void sgrColourApplied(te* t, const SgrOutcome& run) {
  const uint32_t attr0 = t->attr;
  const uint32_t flags = run.flags();
  t->sgrattr = flags;
  const uint32_t map = run.map();
  if (map == kMapSame) {
    // No colour step: the flags in the map in use.
    if (flags == attr0) return;
    uint32_t attr = (flags & 0xFFFFFF) | EmGetInuseColor(t, flags);
    if (t->features & kFeatKeepEraseProtect) attr = (attr & ~kCellEraseProtect) | (attr0 & kCellEraseProtect);
    EmSetAttr(t, attr);
    return;
  }
  if (t->vidon) ttflush(t);  // text collected so far keeps the attribute it was written with
  switch (map) {
    case kMapDefault: EmResetColorMap(t); break;
    case kMapForeground: writeClasses<kBoldClasses>(t, run.byte()); break;
    default: writeClasses<kBoldWithoutReverse>(t, run.byte()); break;
  }
  // The flags' colours in the new map.
  uint32_t attr = (flags & 0xFFFFFF) | EmGetInuseColor(t, flags);
  const bool keepsEraseProtect = (t->features & kFeatKeepEraseProtect) != 0;
  // Only an erase protection kept from before and the window brush look at te.attr as
  // the steps leave it (with a host's random renditions, a window-less record need not
  // work it out).
  if (keepsEraseProtect || EmTakesBrush(t)) [[unlikely]] {
    const bool reset = run.reset();
    const uint32_t keepEraseProtect = keepsEraseProtect ? kCellEraseProtect : 0;
    const uint32_t keep = reset ? (attr0 & keepEraseProtect) : (attr0 & 0xFFFFFF);
    const uint32_t stepped = (keep | EmGetInuseColor(t, keep)) & ~kCellLowMask;
    t->attr = stepped;
    attr = (attr & ~keepEraseProtect) | (stepped & keepEraseProtect);
    // One brush, as the steps and EmSetAttr would leave it: the attribute's where it is
    // of class 0, else that of the map's class 0 where a step was of class 0.
    if (EmTakesBrush(t)) {
      const bool brush = reset || !(attr0 & kCellClassMask);
      if (!(attr & kCellClassMask)) {
        vidSetClassBrush(t, t->rgbmap[(attr >> 28) & 0xF]);
      } else if (brush) {
        vidSetClassBrush(t, t->rgbmap[(stepped >> 28) & 0xF]);
      }
    }
  }
  EmSetColorAndAttr(t, attr);
}

}  // namespace bv
