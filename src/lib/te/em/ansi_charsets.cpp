// ANSI/VT family: character-set designation and invocation, the national replacement
// sets and the glyph hooks.
#include <algorithm>

#include "lib/te/em/ansi.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"

namespace bv {
namespace {

// National replacement sets

// The 12 positions a national set replaces.
constexpr uint8_t NRCSChar[12] = {0x23, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// Replacements (codes of the PC character table) of sets 1 to 13.
constexpr uint8_t NRCSSets[13][12] = {
    {0x9C, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E},  // 1 United Kingdom
    {0x9C, 0x25, 0x98, 0xAB, 0xB3, 0x5E, 0x5F, 0x60, 0x22, 0x9F, 0xAC, 0x27},  // 2 Dutch
    {0x23, 0x40, 0x8E, 0x99, 0x8F, 0x9A, 0x5F, 0x82, 0x84, 0x94, 0x86, 0x81},  // 3 Finnish
    {0x9C, 0x85, 0xF8, 0x87, 0x15, 0x5E, 0x5F, 0x60, 0x82, 0x97, 0x8A, 0x22},  // 4 French
    {0x23, 0x85, 0x83, 0x87, 0x88, 0x8C, 0x5F, 0x93, 0x82, 0x97, 0x8A, 0x96},  // 5 French Canadian
    {0x23, 0x15, 0x8E, 0x99, 0x9A, 0x5E, 0x5F, 0x60, 0x84, 0x94, 0x81, 0xE1},  // 6 German
    {0x9C, 0x15, 0xF8, 0x87, 0x82, 0x5E, 0x5F, 0x97, 0x85, 0x95, 0x8A, 0x8D},  // 7 Italian
    {0x23, 0x40, 0x92, 0xED, 0x8F, 0x5E, 0x5F, 0x60, 0x91, 0xED, 0x86, 0x7E},  // 8 Norwegian/Danish
    {0x23, 0x40, 0x41, 0x80, 0x4F, 0x5E, 0x5F, 0x60, 0x61, 0x87, 0x6F, 0x7E},  // 9 Portuguese
    {0x9C, 0x15, 0xAD, 0xA5, 0xA8, 0x5E, 0x5F, 0x60, 0x60, 0xF8, 0xA4, 0x87},  // 10 Spanish
    {0x23, 0x90, 0x8E, 0x99, 0x8F, 0x9A, 0x5F, 0x82, 0x84, 0x94, 0x86, 0x81},  // 11 Swedish
    {0x97, 0x85, 0x82, 0x87, 0x88, 0x8C, 0x8A, 0x93, 0x84, 0x94, 0x81, 0x96},  // 12 Swiss
    {0x23, 0x40, 0x92, 0xED, 0x8F, 0x5E, 0x5F, 0x60, 0x22, 0x9F, 0xAC, 0x27},  // 13
};

int nrcPosition(int byte) {
  for (int i = 0; i < 12; ++i)
    if (NRCSChar[i] == byte) return i;
  return -1;
}

constexpr uint16_t kMissingGlyph = 0x23F;

uint16_t fromTable(const uint16_t* table, int index) { return table ? table[index & 0xFF] : kMissingGlyph; }

uint16_t hostByte(te* t, int byte) {
  byte &= 0xFF;
  return t->incp ? t->incp[byte] : static_cast<uint16_t>(0x200 + byte);
}

// Designation with eight-bit sets (the VT200 numbering). -1: ignored.
int designateVt200(te* t, int ch) {
  if (t->escarg == 1) {
    if (ch == '6') return t->nrcmode ? 9 : -1;
    if (ch == '5') return t->nrcmode ? -1 : 14;
    return -1;
  }
  switch (ch) {
    case '0':
    case '2':
    case '>': return 15;
    case '1':
    case 'B': return std::clamp(t->charset, 0, 13);
    case '<': return 14;
    case 'A': return t->nrcmode ? 1 : 14;
    default: break;
  }
  if (!t->nrcmode) return -1;
  switch (ch) {
    case '4': return 2;
    case '5':
    case 'C': return 3;
    case '6':
    case 'E':
    case '`': return 8;
    case '7':
    case 'H': return 11;
    case '9':
    case 'Q': return 5;
    case '=': return 12;
    case 'K': return 6;
    case 'R': return 4;
    case 'Y': return 7;
    case 'Z': return 10;
    default: return -1;
  }
}

// Designation without eight-bit sets (the VT100 numbering). -1: ignored.
int designateVt100(int ch) {
  switch (ch) {
    case '1':
    case '<':
    case 'B': return 0;
    case '0':
    case '2': return 2;
    case 'A': return 1;
    default: return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Designation (states 3 to 6 of the parser)

int vtpcontrol(te* t, int ch) {
  int state = t->escstate;
  if (state >= kEsDesignateG0 && state <= kEsDesignateG0 + 3) {
    bool eightBit = (t->features & kFeatEightBitSets) != 0;
    if (eightBit && ch == '%') {
      t->escarg = 1;
      return state;
    }
    int set = eightBit ? designateVt200(t, ch) : designateVt100(ch);
    t->escarg = 0;
    if (set >= 0) t->gsets[state - kEsDesignateG0] = set;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Character sets

uint16_t AnsiGetCharSet(te* t, uint16_t ch) {
  if (ch & kCellTranslated) return ch;
  int byte = ch & 0xFF;
  if (!(byte & 0x80) && t->ss != 3 && t->ss != 4) return static_cast<uint16_t>(byte | vtglbits(t));
  int set;
  if (t->ss == 3 || t->ss == 4) {
    set = t->gsets[t->ss - 1];
    t->ss = 0;
  } else {
    int g = ((t->features & kFeatEightBitSets) && (byte & 0x80)) ? t->gr : t->gl;
    set = g >= 4 ? g : t->gsets[std::clamp(g, 0, 3)];
  }
  // VT52 graphics mode shows the special graphics set.
  if (vtIsVT52(t) && t->attrx == 2 && !(byte & 0x80)) set = t->outhook == Vt200GetTCSChar ? 15 : 2;
  return static_cast<uint16_t>(byte | (std::clamp(set, 0, 15) << 8));
}

uint16_t Vt100GetTCSChar(te* t, uint16_t code) {
  int set = (code >> 8) & 0xF;
  int byte = code & 0xFF;
  switch (set) {
    case 1:
      if (byte == '#') return fromTable(t->vt100sgcp, 0x7D);
      break;
    case 2:
    case 15:  // the special graphics of the eight-bit numbering (Linux designates so)
      if (byte >= 0x5F && byte <= 0x7F) return fromTable(t->vt100sgcp, byte);
      break;
    case 14:
      return byte >= 0x20 && byte < 0x80 ? fromTable(t->decmncp, byte) : hostByte(t, byte);
    case 4:
      return t->altcp[0] ? t->altcp[0][byte] : hostByte(t, byte);
    case 5:
      return t->altcp[1] ? t->altcp[1][byte ^ 0x80] : hostByte(t, byte ^ 0x80);
    default:
      break;
  }
  return hostByte(t, byte);
}

uint16_t Vt200GetTCSChar(te* t, uint16_t code) {
  int set = (code >> 8) & 0xF;
  int byte = code & 0xFF;
  if (byte & 0x80) return fromTable(t->decmncp, byte & 0x7F);
  if (byte < 0x20) return kMissingGlyph;
  if (set == 0) return static_cast<uint16_t>(0x200 + byte);
  if (set >= 1 && set <= 13) {
    int pos = nrcPosition(byte);
    return static_cast<uint16_t>(0x200 + (pos >= 0 ? NRCSSets[set - 1][pos] : byte));
  }
  if (set == 14) return fromTable(t->decmncp, byte);
  if (set == 15) return fromTable(t->decsgcp, byte);
  return kMissingGlyph;
}

int VTxxxNRCFromTCS(te* t, int code) {
  if (!t->nrcmode) return code;
  int set = t->gsets[0];
  int row = set >= 1 && set <= 13 ? set - 1 : 0;
  for (int i = 0; i < 12; ++i)
    if (NRCSSets[row][i] == (code & 0xFF)) return NRCSChar[i];
  return code;
}

}  // namespace bv
