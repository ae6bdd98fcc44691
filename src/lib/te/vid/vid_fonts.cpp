// Font slots of the painting pipeline: loading a slot's face and table, choosing the
// slot of a character, creating the slot's fonts for the line size and weight, and
// resizing them with the window.
#include <cstdlib>
#include <cstring>

#include "lib/tcs/tcs.h"
#include "lib/te/vid/vid.h"
#include "lib/te/vid/vid_internal.h"

namespace bv {
namespace {

bool loaded(const tefontslot& slot) { return slot.face[0] != 0; }

void releaseFonts(te* t, tefontslot& slot) {
  for (auto*& font : slot.fonts) {
    if (!font) continue;
    if (t->curfont == font) t->curfont = nullptr;
    PGL_DeleteObject(static_cast<HGDIOBJ>(font));
    font = nullptr;
  }
}

// Code (index + 512) to Unicode, from the record's tables or the code-page file.
struct UnicodeOfCode {
  explicit UnicodeOfCode(te* t, const char* file) {
    if (t->tcsuni) {
      table = t->tcsuni;
      return;
    }
    uint16_t* unitcs = t->unitcs;
    uint16_t* loadedUni = nullptr;
    if (!unitcs && file && *file) unitcs = loadedUni = static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, file, "Unicode2TCS"));
    if (unitcs) owned = table = TCSBuildReverse(unitcs);
    TCSFreeTbl(loadedUni);
  }
  ~UnicodeOfCode() { TCSFreeTbl(owned); }
  UnicodeOfCode(const UnicodeOfCode&) = delete;
  UnicodeOfCode& operator=(const UnicodeOfCode&) = delete;
  uint16_t operator()(int index) const { return table && index < kTcsReverseCount ? table[index] : 0; }
  uint16_t* table = nullptr;
  uint16_t* owned = nullptr;
};

// The slot's table block: the 608 font bytes of the code-page table, then the Unicode
// character of each font byte (the first code that gives the byte; a byte no code gives
// stands for itself).
uint8_t* buildSlotTable(te* t, const uint8_t* bytes, bool fromFile, const char* file) {
  auto* block = static_cast<uint8_t*>(calloc(1, kVidSlotTableBytes));
  if (!block) return nullptr;
  if (bytes) memcpy(block, bytes, kVidTableBytes);
  // A table read from a file holds 0xFF for the codes it does not map; for a font that
  // means "not this font", so that the next slot is tried.
  if (fromFile)
    for (int i = 0; i < kVidTableBytes; ++i)
      if (block[i] == 0xFF) block[i] = 0;
  UnicodeOfCode uni(t, file);
  uint16_t glyphs[256] = {};
  for (int i = kVidTableBytes - 1; i >= 0; --i)
    if (block[i] && uni(i)) glyphs[block[i]] = uni(i);
  for (int b = 0; b < 256; ++b)
    if (!glyphs[b]) glyphs[b] = static_cast<uint16_t>(b);
  memcpy(block + kVidTableBytes, glyphs, sizeof glyphs);
  return block;
}

}  // namespace

uint16_t vidGlyphOf(te* t, int slot, uint8_t byte) {
  if (slot < 0 || slot >= kVidSlots || !t->fonts[slot].table) return byte;
  uint16_t unit;
  memcpy(&unit, t->fonts[slot].table + kVidTableBytes + 2 * byte, 2);
  return unit;
}

void VidLoadFont(te* t, const char* face, const char* file, const char* table, int slot, int style,
                 int keepwidth) {
  VID_BRIDGE_CALL(t, VidLoadFont, t, face, file, table, slot, style, keepwidth);
  if (slot > kVidFallbackSlot) return;
  if (slot < 0) {
    slot = 0;
    while (slot < kVidFallbackSlot && loaded(t->fonts[slot])) ++slot;
    if (slot >= kVidFallbackSlot) return;  // no free slot
  }
  t->fontpickfor = -1;  // every code's font is chosen again
  if (slot != kVidFallbackSlot && slot + 1 > t->nfonts) t->nfonts = slot + 1;
  tefontslot& s = t->fonts[slot];
  bool wasInUse = t->curslot == slot;
  releaseFonts(t, s);
  TCSFreeTbl(s.table);
  s.table = nullptr;
  if (!face || !*face) {
    s = tefontslot{};
    if (wasInUse) t->curslot = -1;
    return;
  }
  s = tefontslot{};
  s.cellw = 7;
  s.cellh = 13;
  s.style = style;
  snprintf(s.face, sizeof s.face, "%s", face);
  s.keepwidth = keepwidth ? 1 : 0;
  s.unicode = table && strcmp(table, "Unicode Font.cpo") == 0;
  // A table the file lacks: the video table of the record (copied, the slot owns its
  // block).
  auto* bytes = static_cast<uint8_t*>(TCSLoadTbl(kTblOutput, file, table));
  s.table = buildSlotTable(t, bytes ? bytes : t->vidcp, bytes && file && *file, file);
  TCSFreeTbl(bytes);
  if (wasInUse) t->curslot = -1;
}

void vidDeleteFont(te* t, int slot) {
  if (slot >= 0 && slot < kVidSlots) releaseFonts(t, t->fonts[slot]);
}

namespace {

static_assert(kVidVectorSlot < 256 && kVidFallbackSlot < 256, "a font pick keeps its slot in one byte");
static_assert(sizeof(te::fontpick) / sizeof(te::fontpick[0]) == kTcsCount, "one font pick per character code");

// The font of a character code index: line graphics drawn as lines when that is on, else
// the first loaded slot whose table maps the code, else the fallback slot's "?".
uint16_t pickFont(const te* t, int index) {
  const uint8_t graphic = t->vecgraph ? TCStoTERMTCS2(index) : 0;
  if (graphic && T2toGraphics(graphic)) return vidFontPick(kVidVectorSlot, graphic);
  for (int s = 0; s < t->nfonts && s < kVidFallbackSlot; ++s) {
    const tefontslot& f = t->fonts[s];
    if (loaded(f) && f.table && f.table[index]) return vidFontPick(s, f.table[index]);
  }
  return vidFontPick(kVidFallbackSlot, '?');
}

}  // namespace

const uint16_t* vidFontPicks(te* t) {
  if (t->fontpickfor != t->vecgraph) {
    for (int i = 0; i < kTcsCount; ++i) t->fontpick[i] = pickFont(t, i);
    t->fontpickfor = t->vecgraph;
  }
  return t->fontpick;
}

int vidSetInuseFont(te* t, int code) {
  const uint16_t pick = vidFontPicks(t)[vidPickIndex(code)];
  const int slot = vidPickSlot(pick), byte = vidPickByte(pick);
  int bold = (t->physattr & kPhysBold) ? 1 : 0;
  if (slot != t->curslot || bold != t->fontbold || t->curlattr != t->fontlattr || t->fontdirty) {
    vidFlush(t);
    vidDetermineFont(t, slot);
  }
  return byte;
}

void* vidDetermineFont(te* t, int slot) {
  t->fontdirty = 0;
  t->fontbold = (t->physattr & kPhysBold) ? 1 : 0;
  t->fontlattr = t->curlattr;
  if (slot == kVidVectorSlot) {
    t->curslot = kVidVectorSlot;
    return nullptr;
  }
  // A record with no font at all takes the plain terminal font in slot 0.
  if (slot < 0 || slot >= kVidSlots || !loaded(t->fonts[slot])) {
    bool any = false;
    for (const auto& f : t->fonts) any = any || loaded(f);
    if (!any) VidLoadFont(t, "Term", nullptr, "1251", 0, 0, 0);
  }
  if (slot < 0 || slot >= kVidSlots || (!loaded(t->fonts[slot]) && slot != kVidFallbackSlot)) slot = 0;
  t->curslot = slot;
  tefontslot& s = t->fonts[slot];
  int size = vidLineSize(t->curlattr);
  if (size > 2) size = 2;
  int index = size * 2 + t->fontbold;
  if (loaded(s) && !s.fonts[index] && t->dc) {
    pgltagLOGFONT lf;
    lf.lfHeight = vidLineSize(t->curlattr) >= kLineDoubleTop ? 2 * s.cellh : s.cellh;
    lf.lfWidth = size ? 2 * s.cellw : s.cellw;
    lf.lfWeight = t->fontbold ? PGL_FW_BOLD : 400;
    lf.lfCharSet = PGL_SYMBOL_CHARSET;
    lf.lfQuality = size ? 2 : 1;
    lf.lfPitchAndFamily = 4;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", s.face);
    if (lf.lfWidth || lf.lfHeight) {
      if (lf.lfWidth >= lf.lfHeight && !s.keepwidth) lf.lfHeight = lf.lfWidth + 1;
      if (lf.lfHeight < 3 || lf.lfWidth < 3) lf.lfHeight = lf.lfWidth = 4;
      if (s.style == 3 || s.style == 2) lf.lfWeight = PGL_FW_BOLD;
      if (s.style == 3 || s.style == 1) lf.lfItalic = 1;
      s.fonts[index] = PGL_CreateFontIndirect(&lf);
    }
  }
  // A fallback slot without a font keeps the font selected before.
  if (loaded(s) && s.fonts[index]) t->curfont = s.fonts[index];
  int cellw = vidRowCellW(t, t->curlattr);
  if (loaded(s)) t->cellh = s.cellh;
  if (cellw != t->cellw) {
    t->cellw = cellw;
    for (auto& w : t->colw) w = cellw;
    vidcurtype(t, t->curtype);
  }
  t->vposdirty = 1;
  return t->curfont;
}

void vidResizeFonts(te* t, int width, int height) {
  VID_BRIDGE_CALL(t, vidResizeFonts, t, width, height);
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  ttflush(t);
  t->curslot = -1;
  t->basecellw = width;
  t->cellh = height;
  for (int i = 0; i < kVidSlots; ++i) {
    tefontslot& s = t->fonts[i];
    if (!loaded(s) || (s.cellw == width && s.cellh == height)) continue;
    releaseFonts(t, s);
    s.cellw = width;
    s.cellh = height;
    vidDetermineFont(t, i);
  }
  t->curslot = -1;
  int cellw = vidRowCellW(t, t->curlattr);
  if (cellw != t->cellw) {
    t->cellw = cellw;
    for (auto& w : t->colw) w = cellw;
    vidcurtype(t, t->curtype);
  }
  t->vposdirty = 1;
}

void VidLineAttr(te* t, int lineattr) {
  VID_BRIDGE_CALL(t, VidLineAttr, t, lineattr);
  if (lineattr == t->curlattr) return;
  ttflush(t);
  int cellw = vidRowCellW(t, lineattr);
  t->curlattr = lineattr;
  if (cellw != t->cellw) {
    t->cellw = cellw;
    for (auto& w : t->colw) w = cellw;
    vidcurtype(t, t->curtype);
  }
  t->curslot = -1;
  t->vposdirty = 1;
}

}  // namespace bv
