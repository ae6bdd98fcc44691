// ANSI/VT family: graphic rendition (SGR) in the DEC and ANSI dialect and in the SCO
// consoles' dialect, and the ISO colours mapped onto the engine's colour-attribute map.
#include <algorithm>
#include <array>
#include <utility>

#include "lib/te/em/ansi.h"
#include "lib/te/em/ansi_sgr_steps.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

uint32_t classColour(te* t, int cls) { return (EmGetInuseColor(t, static_cast<uint32_t>(cls) << 20) >> 24) & 0xFF; }

template <uint16_t BrightMask>
void mapClasses(te* t, uint32_t byte, int dflt, AttrSteps& steps) {
  writeClasses<BrightMask>(t, byte);
  if (dflt)
    for (int cls = 0; cls < 16; ++cls) t->defcat[cls].colour = t->cat[cls].colour;
  steps.set(EmGetColorBits(t, t->attr));
}

void foreground(te* t, int n, int dflt, AttrSteps& steps) {
  if (n == 9) n = 7;
  if (n < 0 || n > 7) return;
  if (t->nocolormap) return;
  uint32_t byte = (classColour(t, 0) & kSgrKeepForIsoForeground) | static_cast<uint32_t>(ISOmap[n]);
  mapClasses<kBoldClasses>(t, byte, dflt, steps);
}

void background(te* t, int n, int dflt, AttrSteps& steps) {
  if (n == 9) n = 0;
  if (n < 0 || n > 7) return;
  if (t->nocolormap) return;
  uint32_t byte = (classColour(t, 0) & kSgrKeepForIsoBackground) | (static_cast<uint32_t>(ISOmap[n]) << 4);
  mapClasses<kBoldWithoutReverse>(t, byte, dflt, steps);
}

// SGR 30 to 39 and 40 to 49; anything else is not a colour.
void isoColour(te* t, int n, AttrSteps& steps) {
  if (t->nocolormap || n < 30) return;
  if (n <= 39) {
    foreground(t, n - 30, 0, steps);
  } else if (n <= 49) {
    background(t, n - 40, 0, steps);
  }
}

// A colour request (38 and 48 with their numbers), as its step would set it.
void requestedColour(te* t, const SgrColour& c, AttrSteps& steps) {
  if (t->nocolormap || c.target == kSgrNoColour) return;
  const bool background = c.target == kSgrBackground;
  if (c.iso) {
    isoColour(t, (background ? 40 : 30) + c.colour, steps);
  } else if (background) {
    mapClasses<kBoldWithoutReverse>(t, (classColour(t, 0) & kSgrKeepForBackground) | (c.colour << 4u), 0, steps);
  } else {
    mapClasses<kBoldClasses>(t, (classColour(t, 0) & kSgrKeepForForeground) | c.colour, 0, steps);
  }
}

// A rendition's numbers in order, with the colons that join numbers to the one before
// them (the sub-parameters of a colour request).
struct SgrNumbers {
  static constexpr int kMax = sizeof(te::params) + 1;  // every byte a separator
  int32_t value[kMax];
  uint8_t joined[kMax];
  int count = 0;
  bool colons = false;
};

// The numbers of the collected text: those read already (te.pvals), else read from the
// text as vtparam reads each number, with ":" as a separator too.
void sgrNumbers(const te* t, SgrNumbers& out) {
  if (t->pcount > 0) {
    std::copy(t->pvals, t->pvals + t->pcount, out.value);
    out.count = t->pcount;
    return;
  }
  const char* p = t->params;
  const char* const end = t->params + sizeof(t->params);
  bool joined = false;
  for (;;) {
    out.joined[out.count] = joined;
    out.colons |= joined;
    out.value[out.count++] = vtreadnumber(p, end);
    while (p < end && *p && *p != ';' && *p != ':') ++p;
    if (p >= end || !*p || out.count == SgrNumbers::kMax) return;
    joined = *p++ == ':';
  }
}

// ---------------------------------------------------------------------------
// Graphic rendition

void sgrApply(te* t, AttrSteps& steps) {
  if (t->sgrattr == t->attr) {
    steps.finish();
    return;
  }
  uint32_t attr = EmGetColorBits(t, t->sgrattr);
  if (t->features & kFeatKeepEraseProtect) attr = (attr & ~kCellEraseProtect) | (t->attr & kCellEraseProtect);
  steps.finish(attr);
}

void setDefaultAttr(te* t) { EmSetAttr(t, EmGetDefaultAttr(t)); }

// The numbers of one rendition in colour mode, with the colour map in use: the effect
// of its steps one by one (foreground, background and colour-map calls, AttrSteps), found
// without a branch on each number (the host's numbers are as random as its colours) and
// applied once. Every colour step rewrites the whole map from class 0's colour byte, so
// the last one decides the map; te.attr keeps its flags but after a reset and takes its
// class's colour in that map; the window brush follows a step of class 0.
void sgrColourRun(te* t, const int32_t* numbers, const uint8_t* joined, int count) {
  sgrColourApply(t, sgrColourSteps(t, numbers, joined, count));
}

}  // namespace

void sgrColourApply(te* t, const SgrOutcome& run) { sgrColourApplied(t, run); }

namespace {

// DEC and ANSI variants.
void sgrDec(te* t) {
  const char* p = t->params;
  if (*p == 0 || *p == ';') {
    EmResetColorMap(t);
    setDefaultAttr(t);
  }
  if (*p == '<' || *p == '=' || *p == '>') {
    int n = 0;
    for (const char* q = p + 1; *q >= '0' && *q <= '9'; ++q) n = std::min(n * 10 + (*q - '0'), 9999);
    if (n >= 40) {
      n -= 40;
    } else if (n >= 30) {
      n -= 30;
    }
    if (n <= 9) {
      if (*p == '<') {
        isofg(t, n, 1);
      } else {
        isobg(t, n, 1);
      }
    }
    return;
  }
  // Each parameter is a whole number, in every variant: a terminal ignores the ones it
  // does not know, so 42 is a background colour and never underline and 2. The
  // attribute reaches the video layer once, at the end.
  SgrNumbers numbers;
  sgrNumbers(t, numbers);
  const uint8_t* joined = numbers.colons ? numbers.joined : nullptr;
  if (EmColorMode(t) && !t->nocolormap) {
    sgrColourRun(t, numbers.value, joined, numbers.count);
    return;
  }
  AttrSteps steps(t);
  uint32_t flags = t->attr;  // te.sgrattr, which nothing reads before the end
  sgrWalk(
      t, numbers.value, joined, numbers.count,
      [&](int i) {
        const int n = numbers.value[i];
        if (n == 0) {
          EmResetColorMap(t);
          steps.set(EmGetDefaultAttr(t));
          flags = 0;
        } else if (static_cast<unsigned>(n) < kSgrFlags.size()) {
          flags = (flags & ~kSgrFlags[n].clear) | kSgrFlags[n].set;
        } else {
          isoColour(t, n, steps);
        }
        return true;
      },
      [&](int, const SgrColour& c) {
        requestedColour(t, c, steps);
        return true;
      });
  t->sgrattr = flags;
  sgrApply(t, steps);
}

// Every class gets the colour byte; the bold classes with the bright foreground.
void mapAllClasses(te* t, uint32_t byte) {
  for (int cls = 0; cls < 16; ++cls) {
    uint32_t b = isBoldClass(cls) ? (byte | 0x08) : byte;
    EmMapColor(t, static_cast<uint32_t>(cls) << 20, static_cast<int>(b & 0xFF), 0);
  }
}

// The SCO consoles: numeric parameters in order.
void sgrSco(te* t) {
  SgrNumbers numbers;
  sgrNumbers(t, numbers);
  const int count = numbers.count;
  auto param = [&](int i) { return i < count ? numbers.value[i] : 0; };  // 0-based, 0 past the end
  t->sgrattr = 0;
  sgrWalk(
      t, numbers.value, numbers.colons ? numbers.joined : nullptr, count,
      [&](int i) {
        switch (param(i)) {
          case 0:
            setDefaultAttr(t);
            return true;
          case 1:
            t->sgrattr |= kCellBold;
            return true;
          case 2:
            if (!vtIn(t, kVtSCOANSI)) return true;
            setDefaultAttr(t);
            mapAllClasses(t, ((static_cast<uint32_t>(param(i + 2)) << 4) & 0xF0) | (param(i + 1) & 0xF));
            setDefaultAttr(t);
            return false;
          case 3:
            vblink(t, param(i + 1) ? 1 : 0);
            return false;
          case 4:
            t->sgrattr |= kCellUnderline;
            return true;
          case 5:
            vblink(t, 1);
            t->sgrattr |= kCellBlink;
            return true;
          case 7:
            if (vtIn(t, kVtAT386)) {
              t->sgrattr |= kCellReverse;
              return true;
            }
            EmSetAttr(t, EmGetDefDefaultAttr(t));
            if (i != 0) {
              t->sgrattr |= kCellReverse;
              setDefaultAttr(t);
            } else if (count >= 3) {
              uint32_t b = ((static_cast<uint32_t>(param(2)) << 4) & 0xF0) | (param(1) & 0xF);
              EmMapColor(t, kCellReverse, static_cast<int>(b), 0);
              setDefaultAttr(t);
              return false;
            } else if (count == 2) {
              uint32_t b = (classColour(t, 0) & 0xF0) | (param(1) & 0xF);
              EmMapColor(t, kCellReverse, static_cast<int>(b), 0);
              setDefaultAttr(t);
              return false;
            } else {
              t->sgrattr |= kCellReverse;
              setDefaultAttr(t);
            }
            return true;
          case 8:
            t->sgrattr |= kCellInvisible;
            return true;
          case 10:
            t->gl = 0;
            return true;
          case 11:
            t->gl = 4;
            return true;
          case 12:
            t->gl = 5;
            return true;
          default:
            ansicolor(t, param(i));
            return true;
        }
      },
      [&](int, const SgrColour& c) {
        AttrSteps steps(t);
        requestedColour(t, c, steps);
        steps.finish();
        return true;
      });
  if (t->sgrattr) EmSetAttr(t, EmGetColorBits(t, t->sgrattr | t->attr));
}

}  // namespace

// ---------------------------------------------------------------------------
// Control functions this file owns (the dispatch table in ansi_dispatch.cpp names them)

void vtsgr(te* t) {
  if (vtIn(t, kVtGroupSCO)) {
    sgrSco(t);
  } else {
    sgrDec(t);
  }
}

void vtsgrnumbers(te* t) {
  // sgrDec's road for such a text, taken straight.
  if (sgrTakesSteps(t)) [[likely]] {
    sgrColourRun(t, t->pvals, nullptr, t->pcount);
  } else {
    vtsgr(t);
  }
}

// ---------------------------------------------------------------------------
// ISO colours

void ansicolor(te* t, int n) {
  AttrSteps steps(t);
  isoColour(t, n, steps);
  steps.finish();
}

void isofg(te* t, int n, int dflt) {
  AttrSteps steps(t);
  foreground(t, n, dflt, steps);
  steps.finish();
}

void isobg(te* t, int n, int dflt) {
  AttrSteps steps(t);
  background(t, n, dflt, steps);
  steps.finish();
}

}  // namespace bv
