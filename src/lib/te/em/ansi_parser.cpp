// ANSI/VT family: variant table, byte intake and the state machine that collects control
// sequences, C0 and C1 controls and ESC finals.
#include <cctype>
#include <cstring>
#include <strings.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/pgl/pgl.h"
#include "lib/te/em/ansi.h"
#include "lib/te/em/ansi_sgr_steps.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

struct Variant {
  const char* name;
  const char* termname;
  uint32_t bit;
  uint32_t features;
};

const Variant emlist[] = {
    {"linux", "linux", kVtLINUX, 0x436},    {"vt420", "vt420", kVtVT420, 0xC36},
    {"vt320", "vt320", kVtVT320, 0x436},    {"vt320-7", "vt320", kVtVT320_7, 0x436},
    {"vt220", "vt220", kVtVT220, 0x436},    {"vt220-7", "vt220", kVtVT220_7, 0x436},
    {"vt100", "vt100", kVtVT100, 0x412},    {"vt52", "vt52", kVtVT52, 0x412},
    {"ansi", "ansi", kVtANSI, 0x402},       {"scoansi", "ansi", kVtSCOANSI, 0x445},
    {"at386", "AT386", kVtAT386, 0x445},    {"", nullptr, 0, 0}};

constexpr int kParamsLast = static_cast<int>(sizeof(te::params)) - 1;

// A sequence's parameter or intermediate byte; past the end it overwrites the last
// position, so the buffer never grows.
void collect(te* t, int ch) {
  int p = t->parmp;
  if (p < 0) p = 0;
  if (p > kParamsLast - 1) p = kParamsLast - 1;
  t->params[p] = static_cast<char>(ch);
  t->parmp = p + 1;
}

void startSequence(te* t, int state) {
  t->parmp = 0;
  t->params[0] = 0;
  t->escstate = state;
}

bool printerControllerOn(const te* t) {
  int s = t->prnsel;
  return s >= 0 && s < kTePrnSlots && t->prn[s].state == kPrnPrinting;
}

// ---------------------------------------------------------------------------
// UTF-8

// The character a finished sequence stands for: a translated code, or "?" when the code
// page has none for it; 0 for nothing.
int utf8Char(te* t, uint32_t value) {
  if (value == 0) return 0;
  if (value <= 0xFFFF && t->unitcs && t->unitcs[value] > 0) return t->unitcs[value] | kCellTranslated;
  return '?';
}

// Feeds one byte through the decoder. Returns the byte to handle (itself for bytes
// below 0x80), a translated code, '?' for a broken or unknown character, or -1 when the
// byte only continued a sequence; *columns is the character's width (0 for a combining
// mark, 2 for a wide character, else 1). A sequence cut short yields its "?" through
// *broken and the byte that cut it is handled afresh, so one damaged character never
// swallows the next.
int utf8Feed(te* t, int ch, bool* broken, int* columns) {
  *broken = false;
  *columns = 1;
  if (t->u8need) {
    if ((ch & 0xC0) == 0x80) {
      t->u8value = (t->u8value << 6) | (ch & 0x3F);
      if (--t->u8need) return -1;
      uint32_t v = t->u8value;
      static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      int len = t->u8len >= 2 && t->u8len <= 4 ? t->u8len : 2;
      if (v < kMin[len] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return '?';
      const int width = mk_wcwidth(v);  // -1 (a control of the C1 range) prints as one
      *columns = width == 0 || width == 2 ? width : 1;
      int c = utf8Char(t, v);
      return c ? c : -1;
    }
    t->u8need = 0;
    *broken = true;
  }
  if (ch < 0x80) return ch;
  if (ch >= 0xC2 && ch <= 0xDF) {
    t->u8need = 1, t->u8len = 2, t->u8value = ch & 0x1F;
    return -1;
  }
  if (ch >= 0xE0 && ch <= 0xEF) {
    t->u8need = 2, t->u8len = 3, t->u8value = ch & 0x0F;
    return -1;
  }
  if (ch >= 0xF0 && ch <= 0xF4) {
    t->u8need = 3, t->u8len = 4, t->u8value = ch & 0x07;
    return -1;
  }
  // A byte that starts no sequence stands for the character of its own value.
  int c = utf8Char(t, static_cast<uint32_t>(ch));
  return c ? c : -1;
}

// A whole UTF-8 character of two to four bytes at the start of bytes (count of them
// there), in ground state with nothing in progress, printed as ansiemout prints it after
// its last byte, with the decoder's state left as that leaves it. The bytes it took, or 0
// when the character is not whole here or not a valid one: the byte road then takes it
// and shows what is wrong.
int wholeUtf8(te* t, const uint8_t* bytes, int count) {
  const int lead = bytes[0];
  int length;
  uint32_t v;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, v = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, v = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, v = lead & 0x07;
  } else {
    return 0;
  }
  if (count < length) return 0;
  for (int k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (bytes[k] & 0x3F);
  }
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[length] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
  t->u8value = v;
  t->u8len = length;
  const int width = mk_wcwidth(v);
  if (width == 0)
    ansicombine(t, v);
  else
    width == 2 ? ansioutwide(t, utf8Char(t, v)) : ansiout2(t, utf8Char(t, v));
  return length;
}

// ---------------------------------------------------------------------------
// Printer controller

void sendHeld(te* t, const char* held) {
  for (const char* p = held; *p; ++p) tprint(t, static_cast<unsigned char>(*p));
}

void endPrinterController(te* t) {
  t->escstate = 0;
  t->pcstate = 0;
  setprint(t, kPrnStop);
}

// Printer-controller mode: bytes go to the printer only, until its ending sequence.
void printerController(te* t, int ch) {
  for (;;) {
    switch (t->pcstate) {
      case 0:
        if (ch == 0x1B) {
          t->pcstate = 1;
        } else if (ch == 0x9B && t->c1mode == 2 && !vtIsVT52(t)) {
          t->pcstate = 2;
          t->escarg = 0x9B;
        } else {
          tprint(t, ch);
        }
        return;
      case 1:
        if (ch == 'X' && vtIsVT52(t)) {
          endPrinterController(t);
        } else if (ch == '[' && !vtIsVT52(t)) {
          t->pcstate = 2;
          t->escarg = '[';
        } else {
          tprint(t, 0x1B);
          tprint(t, ch);
          t->pcstate = 0;
        }
        return;
      case 2:
        if (ch == '4' || ch == '6' || ch == '8') {
          t->pcstate = 3;
          t->finalstate = ch;
          return;
        }
        sendHeld(t, t->escarg == 0x9B ? "\x9b" : "\x1b[");
        t->pcstate = 0;
        continue;  // the byte again from state 0
      case 3:
        if (ch == 'i') {
          endPrinterController(t);
          return;
        }
        sendHeld(t, t->escarg == 0x9B ? "\x9b" : "\x1b[");
        tprint(t, t->finalstate);
        t->pcstate = 0;
        continue;
      default:
        t->pcstate = 0;
        continue;
    }
  }
}

// ---------------------------------------------------------------------------
// Parameters

constexpr int kNumberMax = 65535;
constexpr int kCachedNumbers = static_cast<int>(sizeof(te::pvals) / sizeof(te::pvals[0]));

// One parameter as vtparam reads it: blanks and tabs skipped, an optional "-", digits up
// to the first other byte, bounded to +-65535. *p is left on the byte that ended it.
int readNumber(const char*& p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  int v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    if (v < kNumberMax) v = v * 10 + (*p - '0');
    ++p;
  }
  if (v > kNumberMax) v = kNumberMax;
  return negative ? -v : v;
}

// Reads the first parameters of the collected text once, for vtparam.
void readNumbers(te* t) {
  int last = t->parmp < 0 ? 0 : (t->parmp > kParamsLast ? kParamsLast : t->parmp);
  t->params[last] = 0;
  const char* p = t->params;
  const char* end = t->params + sizeof(t->params);
  int n = 0;
  for (;;) {
    int v = readNumber(p, end);
    if (n == kCachedNumbers) {
      // More than the cache holds: vtparam reads the text.
      t->pcount = -1;
      return;
    }
    t->pvals[n++] = v;
    while (p < end && *p && *p != ';') {
      // Numbers joined by colons (a rendition's colour request): read from the text.
      if (*p == ':') {
        t->pcount = -1;
        return;
      }
      ++p;
    }
    if (p >= end || !*p) break;
    ++p;
  }
  t->pcount = n;
}

// The numbers of a parameter text of digits and ";" as its bytes arrive, for a sequence
// collected whole in one read; anything else leaves the reading to readNumbers. They go
// straight to te.pvals, which nothing reads before te.pcount says they are there.
class NumberReader {
 public:
  NumberReader(te* t, bool fromStart) : values_(t->pvals), ok_(fromStart) {}
  void take(int ch) {
    if (ch >= '0' && ch <= '9') {
      if (value_ < kNumberMax) value_ = value_ * 10 + (ch - '0');
    } else if (ch == ';' && count_ < kCachedNumbers - 1) {
      values_[count_++] = value_ > kNumberMax ? kNumberMax : value_;
      value_ = 0;
    } else {
      ok_ = false;
    }
  }
  // The text lost a byte (the buffer was full): readNumbers reads what is left of it.
  void cutShort() { ok_ = false; }
  // Sets te.pcount; false when readNumbers must read the text.
  bool done(te* t) {
    if (!ok_) return false;
    values_[count_++] = value_ > kNumberMax ? kNumberMax : value_;
    t->pcount = count_;
    return true;
  }

 private:
  int32_t* values_;
  bool ok_;
  int value_ = 0, count_ = 0;
};

// ---------------------------------------------------------------------------
// Controls

void doTab(te* t) {
  // A tab stops at the right margin, also from right of it (the step there is its own).
  int last = usableCols(t, t->row) - 1;
  // At the last column only the SCO console moves on: to the next line, below.
  if (t->col >= last && !vtIn(t, kVtSCOANSI)) return;
  if (vtIsVT52(t)) {
    int target = (t->col / 8 + 1) * 8;
    if (target > last) target = last;
    tecell* cells = t->rowptr[t->row];
    EmForgetPrinted(t);
    for (; t->col < target; ++t->col) {
      EmPutCell(t, cells, t->attr | kCellBlank);
    }
    return;
  }
  int target = last;
  for (int c = t->col + 1; c <= last && c < kTeMaxCols; ++c) {
    if (t->tabs[c]) {
      target = c;
      break;
    }
  }
  if (vtIn(t, kVtSCOANSI) && target == last && !t->tabs[last]) {
    t->col = 0;
    dowrap(t, 1);
    cgoto(t);
    return;
  }
  // The pending wrap survives a tab.
  uint8_t pending = t->wrappending;
  t->col = target;
  cgoto(t);
  t->wrappending = pending;
}

void lineFeed(te* t) {
  if (t->lnm) t->col = lineStartCol(t);
  t->wrappending = 0;
  newline(t);
}

void c0control(te* t, int ch) {
  switch (ch) {
    case 0x07:
      if (t->escstate == kEsOsc) {
        t->escstate = 0;
      } else {
        vbell(t);
      }
      return;
    case 0x08:
      // At the row's start it only ends a waiting wrap.
      if (t->col <= lineStartCol(t)) {
        EmCursorPlaced(t);
        return;
      }
      cstep(t, t->col - 1, 8);
      if (t->destbs) {
        EmPutCell(t, t->rowptr[t->row], t->attr | kCellBlank);
        VidOutChar(t, 8);
      }
      return;
    case 0x09:
      doTab(t);
      return;
    case 0x0A:
    case 0x0B:
      lineFeed(t);
      return;
    case 0x0C:
      if (vtIn(t, kVtGroupSCO)) {
        if (!t->regionset) {
          vclear(t);
        } else {
          int row = t->row, col = t->col;
          for (int r = t->top; r <= t->bottom; ++r) vclreol(t, r, 0);
          t->row = row, t->col = col;
          cgoto(t);
        }
      } else {
        lineFeed(t);
      }
      return;
    case 0x0D: {
      const int start = lineStartCol(t);
      if (start == 0 && t->col != 0) {
        cstep(t, 0, 13);
      } else {
        t->col = start;
        cgoto(t);
      }
      return;
    }
    case 0x0E:
      t->gl = 1;
      return;
    case 0x0F:
      t->gl = 0;
      return;
    case 0x18:
      t->escstate = 0;
      t->dcsstate = 0;
      return;
    case 0x1A:
      t->escstate = 0;
      t->dcsstate = 0;
      ansiout2(t, 0x12B0);  // the light-shade block, already translated
      return;
    case 0x1B:
      if (vtIn(t, kVtSCOANSI) && t->escstate != 0) {
        t->escstate = 0;
        return;
      }
      // An ESC while a device-control introducer is collected abandons it.
      if (t->dcsstate == 1) t->dcsstate = 0;
      startSequence(t, kEsEscape);
      return;
    case 0x1D:
      if (vtIn(t, kVtAT386)) vt_backtab(t);
      return;
    default:
      return;
  }
}

// Bytes 0x20 to 0x7F and the C1 bytes not obeyed: printed in ground state, otherwise the
// final of the sequence in progress.
void finalByte(te* t, int ch);
void dispatch(te* t, int ch, int state);

void c1control(te* t, int ch) {
  bool obeyed = t->c1mode == 2 && (!vtIn(t, kVtSCOANSI) || ch == 0x9B);
  if (!obeyed || ch == 0x80) {
    finalByte(t, ch);
    return;
  }
  switch (ch) {
    case 0x84:
      newline(t);
      return;
    case 0x85:
      vt_nel(t);
      return;
    case 0x88:
      vt_hts(t);
      return;
    case 0x8D:
      vt_ri(t);
      return;
    case 0x8E:
      t->ss = 3;
      return;
    case 0x8F:
      t->ss = 4;
      return;
    case 0x90:
      startSequence(t, kEsEscape);
      t->dcsstate = 1;
      return;
    case 0x9B:
      startSequence(t, kEsCsi);
      return;
    case 0x9C:
      // String terminator: ends an operating-system command.
      if (t->escstate == kEsOsc) t->escstate = 0;
      return;
    default:
      return;
  }
}

void intermediateByte(te* t, int ch) {
  if (t->escstate == kEsGround) {
    ansiout2(t, ch);
    return;
  }
  if (vtIsVT52(t)) {
    vt52escape(t, ch);
    return;
  }
  if (t->escstate > kEsCsi) {
    finalByte(t, ch);
    return;
  }
  t->escarg = 0;
  if (t->dcsstate == 0) {
    switch (ch) {
      case ' ': t->escstate = kEsSpace; return;
      case '#': t->escstate = kEsHash; return;
      case '(': t->escstate = kEsDesignateG0; return;
      case ')': t->escstate = kEsDesignateG0 + 1; return;
      case '*': t->escstate = kEsDesignateG0 + 2; return;
      case '+': t->escstate = kEsDesignateG0 + 3; return;
      default: break;
    }
  }
  collect(t, ch);
}

void parameterByte(te* t, int ch) {
  if (t->escstate == kEsGround) {
    ansiout2(t, ch);
    return;
  }
  if (vtIsVT52(t)) {
    vt52escape(t, ch);
    return;
  }
  if (t->escstate == kEsCsi || (t->escstate == kEsEscape && t->dcsstate == 1)) {
    collect(t, ch);
    return;
  }
  finalByte(t, ch);
}

void finalByte(te* t, int ch) {
  int state = t->escstate;
  if (state == kEsGround) {
    if (ch != 0x7F) ansiout2(t, ch);
    return;
  }
  if (vtIsVT52(t) && state != kEsOsc) {
    vt52escape(t, ch);
    return;
  }
  if (state == kEsEscape && ch == '[') {
    startSequence(t, kEsCsi);
    return;
  }
  if (state == kEsEscape && ch == ']') {
    t->escstate = kEsOsc;
    return;
  }
  if (state == kEsOsc) return;  // the command's text is dropped
  if (state >= kEsDesignateG0 && state < kEsHash) {
    t->escstate = vtpcontrol(t, ch);
    return;
  }
  if (state == kEsHash || state == kEsSpace) {
    t->escstate = 0;
    if (state == kEsHash) {
      // Whatever follows ESC #, the window's cursor is placed and its output flushed. The
      // host's cursor stays as it is: a wrap waiting after the last column still waits
      // (a change of the row's size keeps it), and only a mark's character is forgotten.
      EmForgetPrinted(t);
      VidPos(t, t->row, t->col);
      vidsync(t);
    }
    vtescfinal(t, state == kEsHash ? '#' : ' ', ch);
    return;
  }
  if (state != kEsEscape && state != kEsCsi) {
    t->escstate = 0;
    return;
  }
  readNumbers(t);
  dispatch(t, ch, state);
}

// The final byte ends the sequence being collected: the state its handler reads.
void endSequence(te* t, int ch, int state) {
  t->final = ch;
  int p = t->parmp < 0 ? 0 : (t->parmp > kParamsLast ? kParamsLast : t->parmp);
  t->params[p] = 0;
  t->finalstate = state;
  t->escstate = 0;
}

// The final byte of an ESC or CSI sequence whose numbers are read (te.pcount): the
// handler of the sequence.
void dispatch(te* t, int ch, int state) {
  endSequence(t, ch, state);
  // The handlers read the numbers from te.pvals; one that rewrites the text reads it again.
  if (t->dcsstate == 1) {
    dcstring(t, ch);
  } else {
    vtdispatch(t, state == kEsEscape);
  }
  t->pcount = -1;
}

// The final byte of a control sequence whose numbers are read, outside a device-control
// string. Cursor positioning and graphic rendition, the most frequent sequences, go
// straight to their handlers (numbers only: no "?" or "=" that would send them
// elsewhere); neither starts a string, a character or the printer controller.
void dispatchRead(te* t, int ch) {
  if (ch != 'H' && ch != 'f' && ch != 'm') {
    dispatch(t, ch, kEsCsi);
    return;
  }
  endSequence(t, ch, kEsCsi);
  if (ch == 'm') {
    vtsgr(t);
  } else {
    vtcup(t);
  }
  t->pcount = -1;
}

// The decimal number of the first `digits` bytes at p (at most 4, all digits), read from
// the four bytes there without a branch on its length: the digits moved to the top of a
// word (zeros above the first stand for leading zeros), then combined pairwise, bytes
// into pairs, pairs into four. The bytes after the digits take no part: a byte can
// borrow only from the bytes after it.
inline uint32_t fourDigitsAt(const uint8_t* p, int digits) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(word - 0x30303030u) << (32 - 8 * digits));  // 0 for none
  v = ((v & 0x0F0F0F0Fu) * 2561) >> 8;
  return ((v & 0x00FF00FFu) * 6553601) >> 16;
}

// One bit for each of the 16 bytes at p that is not a decimal digit, the first byte's
// lowest.
inline uint32_t nonDigits(const uint8_t* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
  return ~static_cast<uint32_t>(_mm_movemask_epi8(digit)) & 0xFFFFu;
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(static_cast<uint8_t>(p[i] - '0') > 9) << i;
  return bits;
#endif
}

// One bit for each of the 16 bytes at p that is `byte`, the first byte's lowest.
inline uint32_t bytesEqual(const uint8_t* p, char byte) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))));
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(p[i] == static_cast<uint8_t>(byte)) << i;
  return bits;
#endif
}

// One bit for each of the 16 bytes at p that is ";", the first byte's lowest.
inline uint32_t semicolons(const uint8_t* p) { return bytesEqual(p, ';'); }

// The end of the run of printable ASCII (0x20 to 0x7E) in bytes[from, count) that starts
// at or before `from`: 16 bytes looked at at once while the read holds them.
inline int printableEnd(const uint8_t* bytes, int from, int count) {
  int end = from;
#if defined(__SSE2__)
  for (; end + 16 <= count; end += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + end));
    // As signed bytes the printable ones are those above 0x1F and below 0x7F.
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(printable));
    if (bits != 0xFFFFu) return end + __builtin_ctz(~bits);
  }
#endif
  while (end < count && bytes[end] >= 0x20 && bytes[end] < 0x7F) ++end;
  return end;
}

// The bytes of a control sequence's text that the whole-read road looks at together
// (with the four after them that a number's read may touch): one look of 16 bytes, and a
// second where the first holds no final byte.
constexpr int kLook = 16;
constexpr int kWindow = 2 * kLook;
static_assert(kWindow < static_cast<int>(sizeof(te::params)));

// A text whose final byte is at p[last] copied to te.params in one move of fixed size:
// the look or looks that hold it, which the read holds.
inline void copyLooks(te* t, const uint8_t* p, int last) {
  if (last < kLook) [[likely]] {
    std::memcpy(t->params, p, kLook);
  } else {
    std::memcpy(t->params, p, kWindow);
  }
}

// The end of wholeSequence, its numbers in te.pvals: the final byte at p[length] checked,
// the record left as byte-by-byte intake leaves it, and the sequence dispatched. Fixed:
// the parameter text is shorter than kWindow bytes and the read holds the looks that
// hold it (copyLooks).
template <bool Fixed>
int endWholeSequence(te* t, const uint8_t* p, const uint8_t* end, int length, int n) {
  const int ch = p[length];
  if (ch < 0x40 || ch > 0x7E) return 0;
  // A short text is copied in one move of fixed size where the read holds the bytes.
  constexpr int kShort = kWindow;
  if (Fixed) {
    copyLooks(t, p, length);
  } else if (length > kParamsLast - 1) {
    return 0;
  } else if (length < kShort && end - p >= kShort) {
    std::memcpy(t->params, p, kShort);
  } else {
    std::memcpy(t->params, p, static_cast<size_t>(length));
  }
  t->parmp = length;
  t->pcount = n;
  if (ch != 'H' && ch != 'f' && ch != 'm') {
    dispatch(t, ch, kEsCsi);
    return -(length + 1);
  }
  // endSequence, for a text whose length is known to fit.
  t->params[length] = 0;
  t->final = ch;
  t->finalstate = kEsCsi;
  t->escstate = 0;
  if (ch == 'm') {
    // A text that starts with a number has no reset of its own before the numbers.
    if (length > 0 && p[0] != ';') {
      vtsgrnumbers(t);
    } else {
      vtsgr(t);
    }
  } else {
    // vtcup with the numbers at hand.
    vtcupAt(t, t->pvals[0], n > 1 ? t->pvals[1] : 0);
  }
  t->pcount = -1;
  return length + 1;
}

// The record as byte-by-byte intake leaves it after a control sequence whose text ends
// with its final byte at p[last], the looks at p that hold it in the read.
inline void keepWholeText(te* t, const uint8_t* p, int last) {
  copyLooks(t, p, last);
  t->params[last] = 0;
  t->parmp = last;
  t->final = p[last];
  t->finalstate = kEsCsi;
  t->escstate = 0;
}

// wholeRendition's long way, for a text with a colour request in another form than
// 38;5;N or 48;5;N: its numbers read into a scratch list (nothing reads them after a
// rendition, so they never reach te.pvals) and walked as the rendition's handler walks
// them. The bytes used, or 0 for a number of more than four digits.
[[gnu::noinline]] int wholeRenditionWalked(te* t, const uint8_t* p, uint32_t stops, int last) {
  int32_t numbers[kWindow];
  int count = 0, start = 0;
  for (;;) {
    const int stop = __builtin_ctz(stops);
    if (stop - start > 4) return 0;
    numbers[count++] = static_cast<int32_t>(fourDigitsAt(p + start, stop - start));
    if (stop == last) break;
    stops &= stops - 1;
    start = stop + 1;
  }
  const SgrOutcome run = sgrColourSteps(t, numbers, nullptr, count);
  keepWholeText(t, p, last);
  sgrColourApply(t, run);
  return last + 1;
}

// The steps of a rendition's numbers, read from the text at p whose final byte is at
// p[last], taken into run as each number is read; with Requests, a colour request
// 38;5;N or 48;5;N as one step (N of at most four digits, an empty one 0), looked for
// only at a number whose second byte has a bit in `requests` (an 8 before a ";"). 1 when
// done, 0 for a number of more than four digits, -1 for another colour request.
template <bool Requests>
[[gnu::always_inline]] inline int renditionSteps(const uint8_t* p, uint32_t stops, int last, uint32_t requests,
                                                 SgrPalette& palette, SgrOutcome& outcome) {
  // Kept in registers: stored through the reference at each step, the steps would be
  // stored again before each read of the text, which may alias them.
  SgrOutcome run = outcome;
  int start = 0;
  for (;;) {
    if constexpr (Requests) {
      if ((requests >> (start + 1)) & 1) {
        // "38;5;" or "48;5;" from the number's start (none of these bytes the final, so
        // the entry's number ends at the third stop from here, at or before the final).
        uint32_t head;
        std::memcpy(&head, p + start, sizeof head);
        constexpr uint32_t kTail = '8' << 8 | ';' << 16 | static_cast<uint32_t>('5') << 24;  // "?8;5", first byte lowest
        const uint32_t first = head & 0xFF;
        if ((head & 0xFFFFFF00u) == kTail && (first == '3' || first == '4') && p[start + 4] == ';') {
          const uint32_t rest = stops & (stops - 1), afterFive = rest & (rest - 1);
          const int entryStart = start + 5, entryStop = __builtin_ctz(afterFive);
          const int digits = entryStop - entryStart;
          const uint32_t entry = digits <= 3 ? sgrNumberOfText(p + entryStart)
                                 : digits == 4 ? fourDigitsAt(p + entryStart, digits) : 256;
          if (entry > 255) return -1;
          run.take(sgrPaletteStep(palette, first == '4', static_cast<int>(entry)));
          if (entryStop == last) break;
          stops = afterFive & (afterFive - 1);
          start = entryStop + 1;
          continue;
        }
      }
    }
    const int stop = __builtin_ctz(stops), digits = stop - start;
    if (digits > 4) return 0;
    // A number of one or two digits, the usual kind, is looked up by its text.
    const SgrStep& step = digits <= 2 ? sgrStepOfText(p + start)
                                      : sgrStep(static_cast<int32_t>(fourDigitsAt(p + start, digits)));
    if (Requests && step.opensColour) return -1;
    run.take(step);
    if (stop == last) break;
    stops &= stops - 1;
    start = stop + 1;
  }
  outcome = run;
  return 1;
}

// wholeRendition for a text with colour requests (`requests` as there), out of the
// intake's loop and with the outcome applied in the same call: inlined there, it changes
// how the compiler lays out the loop's road for text, which then takes more instructions.
[[gnu::noinline]] int wholeRenditionWithRequests(te* t, const uint8_t* p, uint32_t stops, int last,
                                                 uint32_t requests, SgrPalette& palette) {
  SgrOutcome run = sgrOutcomeStart(t);
  const int done = renditionSteps<true>(p, stops, last, requests, palette, run);
  if (done <= 0) return done == 0 ? 0 : wholeRenditionWalked(t, p, stops, last);
  keepWholeText(t, p, last);
  sgrColourApplied(t, run);
  return last + 1;
}

// A rendition in colour mode whose text (a number first) ends at p[last] with its "m",
// the looks at p holding it, `stops` the bits of its bytes that are not digits: each
// number's step taken as it is read (renditionSteps; any colour request but the usual
// form sends the whole text to wholeRenditionWalked), the record left as byte-by-byte
// intake leaves it, and the outcome applied once. The bytes used, or 0 for a number of
// more than four digits (the long way).
[[gnu::always_inline]] inline int wholeRendition(te* t, const uint8_t* p, uint32_t stops, int last,
                                                 SgrPalette& palette) {
  // A request's number ends in 8 and a ";" follows it: where no 8 is followed by a ";"
  // of the text, each number is a step of its own.
  uint32_t eights = bytesEqual(p, '8');
  if (last >= kLook) eights |= bytesEqual(p + kLook, '8') << kLook;
  const uint32_t requests = eights & (stops >> 1) & ((1u << (last - 1)) - 1);
  if (requests != 0) return wholeRenditionWithRequests(t, p, stops, last, requests, palette);
  SgrOutcome run = sgrOutcomeStart(t);
  if (renditionSteps<false>(p, stops, last, 0, palette, run) == 0) return 0;
  keepWholeText(t, p, last);
  sgrColourApply(t, run);
  return last + 1;
}

// A cursor position ("H" or "f") of at most two numbers, its text ending at p[last], the
// kWindow bytes at p holding it, `stops` as for wholeRendition: the row and column read
// straight from the text, the record left as byte-by-byte intake leaves it, and the
// cursor placed. The bytes used, or 0 for a number of more than four digits.
int wholeCursorPosition(te* t, const uint8_t* p, uint32_t stops, int last) {
  const int first = __builtin_ctz(stops);
  const int colStart = first + 1, colDigits = last - colStart;  // none where first is last
  if (first > 4 || colDigits > 4) return 0;
  const int row = static_cast<int>(fourDigitsAt(p, first));
  const int col = first == last ? 0 : static_cast<int>(fourDigitsAt(p + colStart, colDigits));
  keepWholeText(t, p, last);
  vtcupAt(t, row, col);
  return last + 1;
}

// wholeSequence where the looks at p (copyLooks) hold the final byte, the first bit of
// `finals`, and `stops` has a bit for each byte of them that is not a digit.
inline int wholeSequenceLooked(te* t, SgrPalette& palette, const uint8_t* p, const uint8_t* end, uint32_t stops,
                               uint32_t finals) {
  const int last = __builtin_ctz(finals);
  const int ch = p[last];
  if (ch == 'm') {
    if (last > 0 && p[0] != ';' && palette.takesSteps()) return wholeRendition(t, p, stops, last, palette);
  } else if (ch == 'H' || ch == 'f') {
    // One or two numbers: the final is the first stop or the one after it.
    if (__builtin_ctz(stops) == last || __builtin_ctz(stops & (stops - 1)) == last)
      return wholeCursorPosition(t, p, stops, last);
  }
  // Each number takes one bit up to the final's: no more of them than te.pvals holds.
  if (__builtin_popcount(stops & ((2u << last) - 1)) > kCachedNumbers) return 0;
  // The numbers go straight to te.pvals, which nothing reads before te.pcount says they
  // are there.
  int n = 0, start = 0;
  for (;;) {
    const int stop = __builtin_ctz(stops);
    if (stop - start > 4) return 0;  // a longer number goes the long way, which bounds it
    t->pvals[n++] = static_cast<int32_t>(fourDigitsAt(p + start, stop - start));
    if (p[stop] != ';') return endWholeSequence<true>(t, p, end, stop, n);
    stops &= stops - 1;
    start = stop + 1;
  }
}

// A control sequence that lies whole in the read from p (after ESC [) to end, its
// parameter text digits and ";" only (at most kCachedNumbers numbers of at most five
// digits, four where the numbers are found at once; a text the buffer holds): read in
// one pass, the record left as byte-by-byte intake leaves it, and dispatched. The bytes
// used after ESC [, the final included, negative when the sequence was one that may have
// changed what the short roads take for granted (any but a cursor position or a
// rendition); 0 when the sequence is not of that kind, and nothing is changed then.
int wholeSequence(te* t, SgrPalette& palette, const uint8_t* p, const uint8_t* end) {
  if (end - p >= kLook + 8) {
    // Where the read holds the looks of 16 bytes and the 8 bytes after them: the ends of
    // the numbers found at once, and no branch on how long each number is (as random as
    // the host's numbers are, it would be mispredicted about once a sequence). A
    // parameter text longer than kWindow - 1 bytes goes the long way.
    uint32_t stops = nonDigits(p);
    // The final byte: the first of them that is not ";".
    uint32_t finals = stops & ~semicolons(p);
    if (finals == 0 && end - p >= kWindow + 8) {
      // A longer text, such as a rendition with colour requests.
      const uint32_t high = nonDigits(p + kLook);
      stops |= high << kLook;
      finals = (high & ~semicolons(p + kLook)) << kLook;
      if (finals == 0) return 0;
    }
    if (finals != 0) return wholeSequenceLooked(t, palette, p, end, stops, finals);
  }
  constexpr int kDigits = 5;  // a longer number goes the long way, which bounds it
  int32_t* const values = t->pvals;
  int n = 0;
  const uint8_t* q = p;
  for (;;) {
    const uint8_t* const start = q;
    uint32_t value = 0;
    for (;; ++q) {
      if (q == end) return 0;
      const uint32_t digit = static_cast<uint32_t>(*q) - '0';
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    if (q - start > kDigits) return 0;
    values[n++] = static_cast<int32_t>(value < kNumberMax ? value : kNumberMax);
    if (*q != ';') break;
    if (n == kCachedNumbers) return 0;
    ++q;
  }
  return endWholeSequence<false>(t, p, end, static_cast<int>(q - p), n);
}

// A rendition whose text came over more than one read, at its final byte: taken by the
// whole-read road from a copy of the text collected in te.params, as if it had come
// whole. False where that road does not take it; nothing is changed then.
bool renditionCollected(te* t) {
  const int length = t->parmp;
  if (length <= 0 || length >= kWindow || t->params[0] == ';' || !sgrTakesSteps(t)) return false;
  uint8_t text[kWindow + 8] = {};  // the looks and the bytes after them that a read may touch
  std::memcpy(text, t->params, static_cast<size_t>(length));
  text[length] = 'm';
  // Digits and ";" only: the final is the first byte that is neither.
  const uint32_t stops = nonDigits(text) | nonDigits(text + kLook) << kLook;
  const uint32_t finals = stops & ~(semicolons(text) | semicolons(text + kLook) << kLook);
  SgrPalette palette(t);
  return __builtin_ctz(finals) == length && wholeRendition(t, text, stops, length, palette) > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

int vtparamread(const te* t, int n) {
  const char* p = t->params;
  const char* end = t->params + sizeof(t->params);
  for (int i = 1; i < n; ++i) {
    while (p < end && *p && *p != ';') ++p;
    if (p >= end || !*p) return 0;
    ++p;
  }
  return readNumber(p, end);
}

int vtreadnumber(const char*& p, const char* end) { return readNumber(p, end); }

void vtparamtext(te* t) { t->pcount = -1; }

int vtparamcount(const te* t) {
  if (t->pcount > 0) return t->pcount;  // read once already
  int n = 1;
  for (const char* p = t->params; *p && p < t->params + sizeof(t->params); ++p) n += *p == ';';
  return n;
}

int vtintermediate(const te* t) {
  int p = t->parmp < 0 ? 0 : (t->parmp > kParamsLast ? kParamsLast : t->parmp);
  return p > 0 ? static_cast<unsigned char>(t->params[p - 1]) : 0;
}

// ---------------------------------------------------------------------------
// Entry points

int ansieminit(te* t, const char* name) {
  if (name) {
    const Variant* v = emlist;
    for (; v->termname; ++v)
      if (strcasecmp(name, v->name) == 0) break;
    if (v->termname) {
      t->termname = v->termname;
      t->variant = v->bit;
      t->features = v->features;
    } else if (!t->variant) {
      return -1;
    }
  }
  // Parser and mode state of the family starts from nothing.
  t->escstate = 0;
  t->dcsstate = 0;
  t->dcsfinal = 0;
  t->c1mode = 0;
  t->send8bit = 0;
  t->pcstate = 0;
  t->escarg = 0;
  t->keyindex = -1;
  t->keypadapp = t->cursorapp = 0;
  t->lnm = t->kam = 0;
  t->nrcmode = 0;
  t->udklock = 0;
  t->cursorvis = 1;
  t->u8need = 0;
  t->justprinted = false;
  t->attrx = 0;
  t->savecol = t->saverow = t->saveorgrow = 0;

  t->prff = 1;
  t->gl = 0;
  t->gr = 1;
  t->savegl = 0;
  t->ss = 0;
  t->savess = 0;
  t->outmap = AnsiGetCharSet;
  t->outhook = Vt100GetTCSChar;
  t->gsets[0] = 0;
  t->gsets[1] = t->gsets[2] = t->gsets[3] = 2;
  if (vtIn(t, kVtVT320_7 | kVtVT220_7)) t->c1mode = 1;
  if (vtIn(t, kVtVT320 | kVtVT220)) {
    t->c1mode = 2;
    t->send8bit = 1;
  }
  if (vtIn(t, kVtGroupVT200Sets)) {
    t->maskparcopy = 0;
    t->nrcmode = t->charset != 0;
    t->outhook = Vt200GetTCSChar;
    t->gsets[0] = t->charset >= 0 && t->charset <= 13 ? t->charset : 0;
    t->gsets[1] = t->gsets[2] = t->gsets[3] = 14;
    t->top = 0;
    t->bottom = t->rows - 1;
  }
  if (vtIn(t, kVtSCOANSI | kVtLINUX)) {
    t->c1mode = 2;
    t->maskparcopy = 0;
  }
  if (vtIn(t, kVtAT386)) t->maskparcopy = 0;
  // Without left and right margin mode the margins are the whole width.
  t->left = 0;
  t->right = t->cols - 1;
  return 0;
}

void ansiemout(te* t, int ch) {
  ch &= 0xFF;
  // The common case first: printable ASCII in ground state.
  if (ch >= 0x20 && ch < 0x7F && (t->escstate | t->dcsstate | t->u8need) == 0 && !printerControllerOn(t)) {
    ansiout2(t, ch);
    return;
  }
  // Next most common: a parameter byte of a control sequence.
  if (ch >= 0x30 && ch <= 0x3F && t->escstate == kEsCsi && (t->dcsstate | t->u8need) == 0 &&
      !printerControllerOn(t)) {
    collect(t, ch);
    return;
  }
  // In printer-controller mode the host's bytes go to the printer as they came: the
  // print job decodes UTF-8 itself, so a character beyond ASCII is printed, not dropped.
  if (t->mbmode && (ch >= 0x80 || t->u8need) && !printerControllerOn(t)) {
    bool broken = false;
    bool multibyte = ch >= 0x80;
    int columns = 1;
    int c = utf8Feed(t, ch, &broken, &columns);
    if (broken && t->escstate == kEsGround && t->dcsstate < 2) ansiout2(t, '?');
    if (c < 0) return;
    ch = c;
    if (multibyte) {
      // A decoded character is printed in ground state and dropped inside a sequence. It
      // takes the columns a host counts for it: a combining mark none (it joins the
      // character before it), a wide character two.
      if (t->escstate != kEsGround || t->dcsstate >= 2 || printerControllerOn(t)) return;
      if (columns == 0)
        ansicombine(t, t->u8value);
      else
        columns == 2 ? ansioutwide(t, ch) : ansiout2(t, ch);
      return;
    }
  }
  if (t->maskparcopy) ch &= 0x7F;
  if (t->dcsstate > 1) {
    dcstring(t, ch);
    return;
  }
  if (t->escstate >= kEsScoKey) {
    ansidnfkey(t, ch);
    return;
  }
  if (printerControllerOn(t)) {
    printerController(t, ch);
    return;
  }
  if (t->gl > 3 && t->escstate == kEsGround && ch != 0x1B) {
    ansiout2(t, ch);
    return;
  }
  switch (ch >> 4) {
    case 0x0:
    case 0x1: c0control(t, ch); return;
    case 0x2: intermediateByte(t, ch); return;
    case 0x3: parameterByte(t, ch); return;
    case 0x8:
    case 0x9: c1control(t, ch); return;
    default: finalByte(t, ch); return;
  }
}

void ansiemoutbuf(te* t, const uint8_t* bytes, int count) {
  // No device-control string, UTF-8 sequence or printer controller in progress: what the
  // short roads below take for granted. Printing text changes none of them.
  auto isPlain = [t] { return (t->dcsstate | t->u8need) == 0 && !printerControllerOn(t); };
  bool plain = isPlain();
  int i = 0;
  while (i < count) {
    int ch = bytes[i];
    if (plain && t->escstate == kEsGround && ((ch >= 0x20 && ch < 0x7F) || ch == 0x1B)) {
      // Runs of printable ASCII and whole control sequences, one after the other while
      // the sequences are cursor positions and renditions, which change none of the
      // states above.
      int used = 0;
      uint32_t setbits = ansiprintroad(t);  // the same until the long road prints
      // The palette table, looked at once per run by its first colour request (nothing in
      // such a run changes te.rgbmap).
      SgrPalette palette(t);
      AnsiOneCellRoad oneCell;
      for (;;) {
        if (ch >= 0x20 && ch < 0x7F) {
          // A run of printable ASCII. One character between two sequences, the most
          // frequent run, takes the cells' road for one cell.
          int end = i + 1;
          bool printed;
          const bool beforeEscape = end < count && bytes[end] == 0x1B;
          if (beforeEscape) {
            printed = setbits != kPrintRoadClosed && oneCell.print(t, bytes[i], setbits);
          } else {
            end = printableEnd(bytes, end, count);
            printed = setbits != kPrintRoadClosed && ansiprintat(t, bytes + i, end - i, setbits);
          }
          if (!printed) {
            ansiprintpieces(t, bytes + i, end - i);
            setbits = ansiprintroad(t);
            oneCell.forget();
          }
          i = end;
          if (beforeEscape) {
            ch = 0x1B;  // known: the checks below for other bytes fall away
          } else {
            if (i == count) return;
            ch = bytes[i];
          }
        }
        if (ch >= 0xC2 && t->mbmode) {
          // A UTF-8 character whole in this read, between runs of text: printed the long
          // way, after which the road's conditions are asked again.
          const int taken = wholeUtf8(t, bytes + i, count - i);
          if (taken == 0) break;
          setbits = ansiprintroad(t);
          oneCell.forget();
          if ((i += taken) == count) return;
          ch = bytes[i];
          continue;
        }
        if ((ch == '\r' || ch == '\n') && t->gl <= 3) [[unlikely]] {
          // A line end, as below: nothing the run takes for granted changes, but a scroll
          // moves the rows.
          c0control(t, ch);
          oneCell.forget();
          if (++i == count) return;
          ch = bytes[i];
          continue;
        }
        if (ch != 0x1B || i + 1 == count || bytes[i + 1] != '[' || vtIsVT52(t)) break;
        used = wholeSequence(t, palette, bytes + i + 2, bytes + count);
        if (used <= 0) break;
        if ((i += 2 + used) == count) return;
        ch = bytes[i];
      }
      if (used < 0) {
        // Another sequence, dispatched: it may have changed them.
        i += 2 - used;
        plain = isPlain();
        continue;
      }
      if (ch == 0x1B && i + 1 < count && bytes[i + 1] == '[' && !vtIsVT52(t)) {
        // Not whole in this read, or not of digits and ";" only: collected below.
        startSequence(t, kEsCsi);
        i += 2;
        if (i == count) return;
        ch = bytes[i];
      }
    }
    if (plain && t->escstate == kEsCsi) {
      // The parameter bytes of a control sequence, and its final byte. Numbers and ";"
      // only, all in this read, are read as they come.
      NumberReader numbers(t, t->parmp == 0);
      int p = t->parmp < 0 ? 0 : t->parmp;
      while (ch >= 0x30 && ch <= 0x3F) {
        if (p > kParamsLast - 1) {  // the last position is overwritten
          p = kParamsLast - 1;
          numbers.cutShort();
        }
        t->params[p++] = static_cast<char>(ch);
        numbers.take(ch);
        if (++i == count) break;
        ch = bytes[i];
      }
      t->parmp = p;
      if (i == count) return;
      if (ch < 0x40 || ch > 0x7E) {
        ansiemout(t, ch);
      } else if (numbers.done(t)) {
        dispatchRead(t, ch);
        if (ch == 'H' || ch == 'f' || ch == 'm') {
          ++i;
          continue;  // the short roads stay open without a new look
        }
      } else if (ch == 'm' && renditionCollected(t)) {
        ++i;
        continue;
      } else {
        finalByte(t, ch);
      }
    } else if ((ch == '\r' || ch == '\n') && plain && t->escstate == kEsGround && t->gl <= 3) {
      // A line end in ground state, where ansiemout's other cases cannot hold (an SCO
      // console's graphic font, gl above 3, prints controls as characters).
      c0control(t, ch);
    } else if (ch >= 0xC2 && plain && t->escstate == kEsGround && t->mbmode) {
      // A UTF-8 character whole in this read: decoded at once, not a byte at a time.
      const int used = wholeUtf8(t, bytes + i, count - i);
      if (used > 0) {
        i += used;
        plain = isPlain();
        continue;
      }
      ansiemout(t, ch);
    } else {
      ansiemout(t, ch);
    }
    ++i;
    plain = isPlain();
  }
}

int ansiemblk(te* t, int code) {
  (void)t, (void)code;
  return 0;
}

// ---------------------------------------------------------------------------
// ESC finals (the dispatch table in ansi_dispatch.cpp names them)

void vt_nel(te* t) {
  t->col = lineStartCol(t);
  newline(t);
  cgoto(t);  // a scroll on the last row moves the window's row only, not its column
}

void vt_dcs(te* t) {
  if (vtIn(t, kVtGroupDCS)) {
    startSequence(t, kEsEscape);
    t->dcsstate = 1;
  }
}

void vt_scokeydef(te* t) {
  if (vtIn(t, kVtGroupSCO)) t->escstate = kEsScoKey;
}

void vt_reset(te* t) {
  // The reset binds the session's own variant again, so VT52 mode, designations and
  // the family's modes all return to their start.
  EmReset(t, t->active_emulation);
  vclear(t);
}

void vt_ri(te* t) {
  if (onStatusLine(t)) return;
  bool atTop = t->regionset ? t->row == t->top : t->row == 0;
  if (atTop) {
    int row = t->row, col = t->col;
    insline(t, 1);
    t->row = row, t->col = col;
    cgoto(t);
  } else if (t->row > 0) {
    --t->row;
    cgoto(t);
  }
}

void vt_hts(te* t) {
  if (t->col >= 0 && t->col < kTeMaxCols) t->tabs[t->col] = 1;
}

void vt_backtab(te* t) {
  int c = t->col - 1;
  while (c > 0 && !(c < kTeMaxCols && t->tabs[c])) --c;
  t->col = c < 0 ? 0 : c;
  cgoto(t);
}

void emprstr(te* t, const char* s) {
  int slot = t->prnsel >= 0 && t->prnsel < kTePrnSlots ? t->prnsel : 0;
  if (t->prn[slot].type == 6) return;
  for (; s && *s; ++s) tprint(t, static_cast<unsigned char>(*s));
}

const emproc_s ansiproc = {ansiemout, ansiemkey, ansiemblk, ansieminit, ansiemoutbuf};

}  // namespace bv
