// The ANSI/VT family emulation: DEC VT52, VT100, VT220, VT320 and VT420, a plain ANSI
// terminal, the SCO ANSI and AT386 consoles and the Linux console, bound through
// `ansiproc`.
//
// The file group:
//   ansi_parser.cpp    byte intake (UTF-8, printer controller, the state machine), C0 and
//                      C1 controls, ESC finals
//   ansi_print.cpp     printing of characters, one at a time and in runs of text
//   ansi_dispatch.cpp  every ESC and CSI control function by its key (final byte,
//                      intermediate and private marker) and the dispatch of a sequence
//   ansi_screen.cpp    CSI finals that move, erase, edit, scroll, set margins and tabs,
//                      media copy, rectangular areas, VT52 mode, SCO private sequences
//   ansi_modes.cpp     modes, compatibility level, device-control strings, saved cursor,
//                      line sizes, status line
//   ansi_sgr.cpp       graphic rendition and the ISO colours
//   ansi_reports.cpp   reports to the host and their framing
//   ansi_keys.cpp      key strings, SCO key definitions
//   ansi_charsets.cpp  character-set designation and invocation, national replacement
//                      sets, the glyph hooks
//
// The state machine only collects a sequence; what a complete ESC or CSI sequence means
// is decided by the one table of ansi_dispatch.cpp. Designations, VT52 mode and
// device-control strings keep their own states (vtpcontrol, vt52escape, dcstring).
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/te/te/screen.h"
#include "lib/te/te/te.h"

namespace bv {

// Variant bits (`te.variant`) and the groups the handlers test.
enum : uint32_t {
  kVtVT320 = 0x001,
  kVtVT320_7 = 0x002,
  kVtVT220 = 0x004,
  kVtVT220_7 = 0x008,
  kVtVT100 = 0x010,
  kVtVT52 = 0x020,
  kVtANSI = 0x040,
  kVtSCOANSI = 0x080,
  kVtAT386 = 0x100,
  kVtVT420 = 0x200,
  kVtLINUX = 0x400,

  kVtGroupSCO = 0x180,
  kVtGroupVT200 = 0x60F,
  kVtGroupVT200Sets = 0x20F,
  kVtGroupVT300 = 0x603,
  kVtGroupVT220Pair = 0x00C,
  kVtGroupDCS = 0x74F,
  kVtGroupFullED2 = 0x20E,
  kVtGroupDECErase = 0x23F,
};

// Parser states (`te.escstate`).
enum : int32_t {
  kEsGround = 0,
  kEsEscape = 1,
  kEsCsi = 2,
  kEsDesignateG0 = 3,  // to kEsDesignateG3 = 6
  kEsHash = 7,
  kEsSpace = 8,
  kEsOsc = 9,
  kEsVt52Row = 10,  // VT52 ESC Y: the row byte comes next
  kEsVt52Col = 11,  // then the column byte
  kEsScoKey = 20,   // SCO ESC Q function-key definition, 20 to 23
};

extern const emproc_s ansiproc;

inline bool vtIn(const te* t, uint32_t group) { return (t->variant & group) != 0; }
inline bool vtIsVT52(const te* t) { return (t->variant & kVtVT52) != 0; }

uint16_t Vt200GetTCSChar(te* t, uint16_t code);
// The set a byte below 0x80 takes when no single shift is pending, in bits 8 to 11: the
// one GL invokes (the SCO fonts 4 and 5 themselves), or the special graphics in VT52
// graphics mode.
inline uint16_t vtglbits(const te* t) {
  const int g = t->gl;
  // (Branches rather than clamps: printing asks for every run, and the usual answers are
  // always the same.)
  int set = static_cast<unsigned>(g) <= 3 ? t->gsets[g] : (g >= 4 ? g : t->gsets[0]);
  if (vtIsVT52(t) && t->attrx == 2) [[unlikely]]
    set = t->outhook == Vt200GetTCSChar ? 15 : 2;
  if (static_cast<unsigned>(set) > 15) [[unlikely]]
    set = set < 0 ? 0 : 15;
  return static_cast<uint16_t>(set << 8);
}

// Parameters of the collected sequence, read from `te.params` as the text stands: the
// n-th (1-based) signed decimal, 0 when missing; bounded to +-65535. The numbers read
// once at the final byte (`te.pvals`) answer while they are current.
int vtparamread(const te* t, int n);
inline int vtparam(const te* t, int n) {
  constexpr int kCached = static_cast<int>(sizeof(t->pvals) / sizeof(t->pvals[0]));
  if (t->pcount >= 0 && n >= 1 && n <= kCached) return n <= t->pcount ? t->pvals[n - 1] : 0;
  return vtparamread(t, n);
}
// One number of a parameter text as vtparam reads it, from p up to end; p is left on the
// byte that ended it.
int vtreadnumber(const char*& p, const char* end);
// The same with 0 (and anything below 1) counting as 1.
inline int vtcount(const te* t, int n) {
  int v = vtparam(t, n);
  return v < 1 ? 1 : v;
}
// A handler that rewrites `te.params` calls this first, so that vtparam reads the text.
void vtparamtext(te* t);
// Number of parameters in the text (at least 1).
int vtparamcount(const te* t);
// The "?" of a DEC private sequence becomes "0", so that the first parameter reads normally.
inline void vtskipprivate(te* t) {
  vtparamtext(t);
  t->params[0] = '0';
}
// The last byte collected before the final, 0 when none.
int vtintermediate(const te* t);

// Parser (ansi_parser.cpp).
int ansieminit(te* t, const char* name);
void ansiemout(te* t, int ch);
// The same for many bytes: runs of printable text and of parameter bytes take a short road.
void ansiemoutbuf(te* t, const uint8_t* bytes, int count);

// Printing (ansi_print.cpp).
// `te.justprinted`: a printed character's cell is the one the cursor has just left (it
// lies left of the cursor, or under it after a write in the last column): the only cell
// a combining mark joins. Every printing road sets it after its own steps; the screen
// operations forget it wherever anything else places the cursor or changes a cell
// (EmForgetPrinted), so that a mark after a move or an edit has no character of its own
// and is dropped, never joined to a character the host wrote earlier or only pointed at,
// while one after a rendition, a mode, a report or a string still joins its letter.
void ansiout2(te* t, int ch);
// A character two columns wide (a translated code, or the placeholder), in two cells.
void ansioutwide(te* t, int ch);
// A combining mark (Unicode mark) after a printed character: the character becomes its
// precomposed form where the code space has one; otherwise the mark is dropped.
void ansicombine(te* t, uint32_t mark);
// The precomposed Latin letter of a base letter and a combining mark; 0 when there is none.
uint32_t precomposedLetter(uint32_t base, uint32_t mark);
// Printable ASCII bytes, as ansiout2 prints them one by one: ansiprintfits, else
// ansiprintpieces.
void ansiprintpieces(te* t, const uint8_t* bytes, int count);
uint16_t AnsiGetCharSet(te* t, uint16_t ch);
// The usual case of printing text, inline (host output prints a character between two
// sequences more often than anything else): a row of the buffer, nothing pending, no
// single shift, no insert mode, the family's own character-set hook, and a run that ends
// before the last usable column of the row, where it only takes cells, the window's
// glyphs while drawing is on, and a step right. False, with nothing done, for every
// other case.
//
// The conditions come in two parts. Those of the character set and the modes
// (ansiprintroad) change only by controls other than cursor positions and DEC renditions
// (the SCO consoles' renditions choose fonts), so a reader that takes nothing else
// between runs of text asks for them once; ansiprintat takes the rest, at the cursor.
constexpr uint32_t kPrintRoadClosed = ~0u;
// The bits of the set every byte below 0x80 takes (vtglbits), or kPrintRoadClosed where
// text goes the long way whatever the cursor: a single shift, insert mode, another
// character-set hook, or an SCO console.
inline uint32_t ansiprintroad(const te* t) {
  if ((t->insert | t->ss) != 0 || t->outmap != AnsiGetCharSet || vtIn(t, kVtGroupSCO)) [[unlikely]]
    return kPrintRoadClosed;
  return vtglbits(t);
}
// cells[k] = base | bytes[k] for count cells: 16 at a time, each byte widened to its cell
// (the compiler leaves the loop a cell at a time, as the bytes may share the cells'
// memory for all it knows).
[[gnu::always_inline]] inline void ansicellsof(tecell* cells, const uint8_t* bytes, int count, tecell base) {
  int k = 0;
#if defined(__SSE2__)
  static_assert(sizeof(tecell) == 4);
  for (; k + 16 <= count; k += 16) {
    const __m128i zero = _mm_setzero_si128(), with = _mm_set1_epi32(static_cast<int>(base));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    const __m128i low = _mm_unpacklo_epi8(b, zero), high = _mm_unpackhi_epi8(b, zero);
    auto* out = reinterpret_cast<__m128i*>(cells + k);
    _mm_storeu_si128(out, _mm_or_si128(_mm_unpacklo_epi16(low, zero), with));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_unpackhi_epi16(low, zero), with));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_unpacklo_epi16(high, zero), with));
    _mm_storeu_si128(out + 3, _mm_or_si128(_mm_unpackhi_epi16(high, zero), with));
  }
#endif
  for (; k < count; ++k) cells[k] = base | bytes[k];
}
// ansiprintfits with ansiprintroad's answer at hand (not kPrintRoadClosed).
[[gnu::always_inline]] inline bool ansiprintat(te* t, const uint8_t* bytes, int count, uint32_t setbits) {
  const int row = t->row, col = t->col;
  if (t->wrappending != 0 || static_cast<unsigned>(row) >= static_cast<unsigned>(t->bufrows) || col < 0 ||
      !t->rowptr[row] || count >= usableColsAt(t, row, col) - col) [[unlikely]]
    return false;
  tecell* const cells = t->rowptr[row] + col;
  // A wide character cut at either end takes the long road, which blanks its other half.
  if (((cells[0] & kCellWideRight) | (cells[count - 1] & kCellWide)) != 0) [[unlikely]]
    return false;
  // Without a single shift every byte below 0x80 takes the same set.
  const tecell base = setbits | t->attr;
  ansicellsof(cells, bytes, count, base);
  if (t->vidon) EmOutCells(t, cells, count);
  t->col = col + count;
  t->justprinted = true;
  return true;
}
// ansiprintat for one character, with the cursor row's part of its conditions found
// once for a row and kept: a reader whose other steps between characters are renditions
// and cursor positions (neither changes the buffer's rows, their sizes or the margins)
// asks again only where the cursor's row changes. The cells and the cursor as ansiprintat
// leaves them, false where it would be.
class AnsiOneCellRoad {
 public:
  [[gnu::always_inline]] bool print(te* t, uint8_t byte, uint32_t setbits) {
    if (t->row != row_) [[unlikely]] {
      // A row met for the first time takes ansiprintat (cursor motion meets a new row at
      // nearly every character); the second character in a row finds the road.
      if (t->row != seen_) {
        seen_ = t->row;
        return ansiprintat(t, &byte, 1, setbits);
      }
      if (!find(t)) return false;
    }
    const int col = t->col;
    // col at or past end_ is the row's last usable column or beyond it: no room.
    if (t->wrappending != 0 || static_cast<unsigned>(col) >= static_cast<unsigned>(end_)) [[unlikely]]
      return false;
    tecell* const cell = cells_ + col;
    if ((*cell & kCellWideBits) != 0) [[unlikely]]
      return false;
    *cell = setbits | t->attr | byte;
    if (t->vidon) EmOutCells(t, cell, 1);
    t->col = col + 1;
    t->justprinted = true;
    return true;
  }
  // After anything else (text the long way, which may scroll): the row is found again.
  void forget() { row_ = seen_ = -1; }

 private:
  [[gnu::noinline]] bool find(te* t) {
    const int row = t->row;
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(t->bufrows) || !t->rowptr[row]) return false;
    row_ = row;
    cells_ = t->rowptr[row];
    // Up to the right margin: right of it the column is past end_, and ansiprintat takes
    // the character on to the screen's edge.
    end_ = usableCols(t, row) - 1;
    return true;
  }
  int row_ = -1, seen_ = -1, end_ = 0;
  tecell* cells_ = nullptr;
};
inline bool ansiprintfits(te* t, const uint8_t* bytes, int count) {
  const uint32_t setbits = ansiprintroad(t);
  return setbits != kPrintRoadClosed && ansiprintat(t, bytes, count, setbits);
}
inline void ansiprinttext(te* t, const uint8_t* bytes, int count) {
  if (!ansiprintfits(t, bytes, count)) ansiprintpieces(t, bytes, count);
}

// ESC finals (ansi_parser.cpp).
void vt_nel(te* t);
void vt_dcs(te* t);
void vt_scokeydef(te* t);
void vt_ri(te* t);
void vt_hts(te* t);
void vt_backtab(te* t);
void vt_reset(te* t);
void emprstr(te* t, const char* s);

// The handler of a complete ESC (escape set) or CSI sequence, by its key (ansi_dispatch.cpp).
void vtdispatch(te* t, bool escape);
// The final of ESC # or ESC SP (states of their own in the parser).
void vtescfinal(te* t, int inter, int ch);

// Screen controls (ansi_screen.cpp).
void vt_ich(te* t);
void vt_cuu(te* t);
void vt_cud(te* t);
void vt_cuf(te* t);
void vt_cub(te* t);
void vt_cnl(te* t);
void vt_cpl(te* t);
void vt_cha(te* t);
void vt_ed(te* t);
void vt_el(te* t);
void vt_il(te* t);
void vt_dl(te* t);
void vt_dch(te* t);
void vt_su(te* t);
void vt_sd(te* t);
void vt_ech(te* t);
void vt_cbt(te* t);
void vt_hpa(te* t);
void vt_hpr(te* t);
void vt_vpa(te* t);
void vt_vpr(te* t);
void vt_tbc(te* t);
void vt_mc(te* t);
void vt_decstbm(te* t);
void vt_decslrm(te* t);
void vt_scorc(te* t);
void vt_decrqtsr(te* t);
void vt_decrqupss(te* t);
void vt_decrqpsr(te* t);
void vt_decssdt(te* t);
void vt_printcode(te* t);
void vt_deccra(te* t);
void vt_decfra(te* t);
void vt_decera(te* t);
void vt_scocursor(te* t);
void vt_scoblink(te* t);
void vt_scofg(te* t);
void vt_scobg(te* t);
void vt_scorevfg(te* t);
void vt_scorevbg(te* t);
void vt_scoscan(te* t);
// CUP and HVP at these numbers: row and column from 1, 0 or none counting as 1 (inline:
// the whole-read intake places the cursor straight from the numbers it read).
inline void vtcupAt(te* t, int row, int col) { cpos(t, row > 0 ? row - 1 : 0, col > 0 ? col - 1 : 0); }
inline void vtcup(te* t) { vtcupAt(t, vtparam(t, 1), vtparam(t, 2)); }
void vt52escape(te* t, int ch);
void erasedisplay(te* t, int selective);
void eraseline(te* t, int selective);
void insline(te* t, int n);
void delline(te* t, int n);

// Modes, saved cursor, line sizes, device-control strings, status line (ansi_modes.cpp).
void vt_decmode(te* t, int set);
void vt_decsed(te* t);
void vt_decsel(te* t);
void vt_decmc(te* t);
void vtmodes(te* t, int set);
void vtscl(te* t);
void vtsca(te* t);
void vtstatusdisplay(te* t, int select);
void savestat(te* t);
void restorestat(te* t);
void dolattr(te* t, int row);
void vt_decdhltop(te* t);
void vt_decdhlbottom(te* t);
void vt_decswl(te* t);
void vt_decdwl(te* t);
void vt_decaln(te* t);
void dcstring(te* t, int ch);

// Graphic rendition and ISO colours (ansi_sgr.cpp).
void vtsgr(te* t);
// vtsgr for a parameter text of digits and ";" that starts with a digit, its numbers all
// read (te.pcount of them in te.pvals).
void vtsgrnumbers(te* t);
void isofg(te* t, int n, int dflt);
void isobg(te* t, int n, int dflt);
void ansicolor(te* t, int n);

// Reports (ansi_reports.cpp).
void vt_decdsr(te* t);
void vt_decrqm(te* t);
void vt_da(te* t);
void vt_dsr(te* t);
void vtrequestmode(te* t, int dec);
void vt_ident(te* t, int secondary);
void vt3curinforep(te* t);
void vt3tabinforep(te* t);
void vt3termstaterep(te* t);
void sndcsi(te* t, const char* text);
void snddcs(te* t, const char* text);
void sndrep(te* t, int mode, int value, int dec);

// Keyboard (ansi_keys.cpp).
const char* ansiemkey(te* t, int key);
const char* vtkey(te* t, const char* s);
void ansidnfkey(te* t, int ch);

// Character sets (ansi_charsets.cpp; AnsiGetCharSet above).
int vtpcontrol(te* t, int ch);
uint16_t Vt100GetTCSChar(te* t, uint16_t code);
int VTxxxNRCFromTCS(te* t, int code);

}  // namespace bv
