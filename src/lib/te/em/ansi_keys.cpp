// ANSI/VT family: the host strings of keys per variant and keyboard mode and the SCO
// function-key definitions.
#include <algorithm>
#include <cstring>

#include "lib/tcs/tcs.h"
#include "lib/te/em/ansi.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"

namespace bv {
namespace {

// Key codes of the engine's key-code space.
enum : int {
  kKeyF1 = 256,
  kKeyF20 = 275,
  kKeyUp = 276,
  kKeyDown = 277,
  kKeyRight = 278,
  kKeyLeft = 279,
  kKeyHome = 280,
  kKeyPad0 = 281,
  kKeyPadEnter = 294,
  kKeyPageDown = 295,
  kKeyPageUp = 296,
  kKeyCtrlHome = 297,
  kKeyEnd = 298,
  kKeyCtrlEnd = 299,
  kKeyInsert = 300,
  kKeyDelete = 301,
  kKeyCtrlRight = 302,
  kKeyCtrlLeft = 303,
  kKeyShiftTab = 305,
  kKeyCtrlPageUp = 306,
  kKeyCtrlPageDown = 307,
  kKeyCtrlBackspace = 308,
  kKeyCtrlEnter = 309,
  kKeyCtrlEscape = 310,
  kKeyCtrlPadMinus = 311,
  kKeyCtrlPadPlus = 312,
  kKeyPadStar = 314,
  kKeyPadPlus = 315,
  kKeyPadSlash = 316,
  kKeyBackspace = 319,
  kKeyPadFive = 324,
  kKeyShiftF1 = 329,
  kKeyCtrlF1 = 349,
  kKeyAltF1 = 369,
  kKeyCtrlShiftF1 = 389,
  kKeyAltA = 409,
  kKeyAlt1 = 435,
  kKeyAlt0 = 444,
  kKeyAltMinus = 445,
  kKeyAltEquals = 446,
};

#define ESC "\x1b"

const char* const vt10pf[4] = {ESC "OP", ESC "OQ", ESC "OR", ESC "OS"};
const char* const vt22pf[15] = {ESC "[17~", ESC "[18~", ESC "[19~", ESC "[20~", ESC "[21~",
                                ESC "[23~", ESC "[24~", ESC "[25~", ESC "[26~", ESC "[28~",
                                ESC "[29~", ESC "[31~", ESC "[32~", ESC "[33~", ESC "[34~"};
const char* const vt420pf[15] = {ESC "[17~", ESC "[18~", ESC "[19~", ESC "[20~", ESC "[21~",
                                 ESC "[29~", ESC "[24~", ESC "[25~", ESC "[26~", ESC "[28~",
                                 ESC "[29~", ESC "[31~", ESC "[32~", ESC "[33~", ESC "[34~"};
const char* const linuxpf[10] = {ESC "[[A", ESC "[[B", ESC "[[C", ESC "[[D", ESC "[[E",
                                 ESC "[17~", ESC "[18~", ESC "[19~", ESC "[20~", ESC "[21~"};
const char* const anappcur[4] = {ESC "OA", ESC "OB", ESC "OC", ESC "OD"};
const char* const anstdcur[4] = {ESC "[A", ESC "[B", ESC "[C", ESC "[D"};
const char* const anappkey[14] = {ESC "Op", ESC "Oq", ESC "Or", ESC "Os", ESC "Ot", ESC "Ou", ESC "Ov",
                                  ESC "Ow", ESC "Ox", ESC "Oy", ESC "Om", ESC "Ol", ESC "On", ESC "OM"};
const char* const anstdkey[14] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-", ",", ".", "\r"};
const char* const vt22edit[6] = {ESC "[1~", ESC "[2~", ESC "[3~", ESC "[4~", ESC "[5~", ESC "[6~"};
const char* const scopf[48] = {
    ESC "[M", ESC "[N", ESC "[O", ESC "[P", ESC "[Q", ESC "[R", ESC "[S", ESC "[T", ESC "[U", ESC "[V", ESC "[W", ESC "[X",
    ESC "[Y", ESC "[Z", ESC "[a", ESC "[b", ESC "[c", ESC "[d", ESC "[e", ESC "[f", ESC "[g", ESC "[h", ESC "[i", ESC "[j",
    ESC "[k", ESC "[l", ESC "[m", ESC "[n", ESC "[o", ESC "[p", ESC "[q", ESC "[r", ESC "[s", ESC "[t", ESC "[u", ESC "[v",
    ESC "[w", ESC "[x", ESC "[y", ESC "[z", ESC "[@", ESC "[[", ESC "[\\", ESC "[]", ESC "[^", ESC "[_", ESC "[`", ESC "[{"};
// home, page up, end, page down, keypad five, insert, delete, shift-tab
const char* const scoedit[8] = {ESC "[H", ESC "[I", ESC "[F", ESC "[G", ESC "[E", ESC "[L", "\x7f", ESC "[Z"};
const char* const at386pf[24] = {
    ESC "OP", ESC "OQ", ESC "OR", ESC "OS", ESC "OT", ESC "OU", ESC "OV", ESC "OW", ESC "OX", ESC "OY", ESC "OZ", ESC "OA",
    ESC "Op", ESC "Oq", ESC "Or", ESC "Os", ESC "Ot", ESC "Ou", ESC "Ov", ESC "Ow", ESC "Ox", ESC "Oy", ESC "Oz", ESC "Oa"};
const char* const at386edit[8] = {ESC "[H", ESC "[V", ESC "[Y", ESC "[U", ESC "[E", ESC "[@", "\x7f", "\x1d"};
const char* const vt52pf[4] = {ESC "P", ESC "Q", ESC "R", ESC "S"};
const char* const vt52cur[4] = {ESC "A", ESC "B", ESC "C", ESC "D"};
const char* const vt52key[14] = {ESC "?p", ESC "?q", ESC "?r", ESC "?s", ESC "?t", ESC "?u", ESC "?v",
                                 ESC "?w", ESC "?x", ESC "?y", ESC "?m", ESC "?l", ESC "?n", ESC "?M"};

#undef ESC

bool between(int key, int first, int last) { return key >= first && key <= last; }

// Return, as a character of the code space or as its byte.
bool isReturn(int key) { return key == '\r' || key == kTcsFirst + '\r'; }

// What Return sends: CR, and CR LF in new-line mode (LNM). The numeric keypad's Enter
// sends the same.
const char* returnString(const te* t) { return t->lnm ? "\r\n" : "\r"; }

// The numeric keypad in numeric mode.
const char* numericKeypad(const te* t, int key) {
  return key == kKeyPadEnter ? returnString(t) : anstdkey[key - kKeyPad0];
}

const char* prgkey(te* t, int index) {
  if (index < 0 || index >= kTePrgKeys) return nullptr;
  return t->prgkeys[index];
}

// Position of an editing key in the SCO tables, -1 for none.
int scoEditIndex(int key) {
  switch (key) {
    case kKeyHome: return 0;
    case kKeyPageUp: return 1;
    case kKeyEnd: return 2;
    case kKeyPageDown: return 3;
    case kKeyPadFive: return 4;
    case kKeyInsert: return 5;
    case kKeyDelete: return 6;
    case kKeyShiftTab: return 7;
    default: return -1;
  }
}

// Position of an editing key in `vt22edit` (Find, Insert, Remove, Select, Prev, Next).
int decEditIndex(int key) {
  switch (key) {
    case kKeyHome: return 0;
    case kKeyInsert: return 1;
    case kKeyDelete: return 2;
    case kKeyEnd: return 3;
    case kKeyPageUp: return 4;
    case kKeyPageDown: return 5;
    default: return -1;
  }
}

const char* cursorKey(te* t, int key, bool eightBit) {
  const char* s = (t->cursorapp ? anappcur : anstdcur)[key - kKeyUp];
  return eightBit ? vtkey(t, s) : s;
}

const char* keypadKey(te* t, int key, bool eightBit) {
  int i = key - kKeyPad0;
  if (!t->keypadapp) return numericKeypad(t, key);
  return eightBit ? vtkey(t, anappkey[i]) : anappkey[i];
}

const char* vt200Key(te* t, int key) {
  bool linux = vtIn(t, kVtLINUX);
  bool vt420 = vtIn(t, kVtVT420);
  if (between(key, kKeyF1, kKeyF1 + 3) && !linux) return vtkey(t, vt10pf[key - kKeyF1]);
  int f = key - kKeyF1 + 1;
  if (between(f, 6, 20) && !vt420 && !linux) {
    if (const char* s = prgkey(t, f - 1)) return s;
    return vtkey(t, vt22pf[f - 6]);
  }
  if (between(f, 5, 10) && vt420) {
    if (const char* s = prgkey(t, f - 1)) return s;
    return vtkey(t, vt420pf[f - 5]);
  }
  if (between(f, 1, 10) && linux) return vtkey(t, linuxpf[f - 1]);
  if (between(key, kKeyCtrlF1, kKeyCtrlF1 + 9)) {
    int cf = key - kKeyCtrlF1 + 1;
    if (const char* s = prgkey(t, cf + 9)) return s;
    return vtkey(t, vt22pf[cf + 4]);
  }
  if (between(key, kKeyUp, kKeyLeft)) return cursorKey(t, key, true);
  if (between(key, kKeyPad0, kKeyPadEnter)) return keypadKey(t, key, true);
  int e = decEditIndex(key);
  if (e >= 0) return vtkey(t, vt22edit[e]);
  return defkey(t, key);
}

const char* vt100Key(te* t, int key) {
  bool ansi = vtIn(t, kVtANSI);
  if (!ansi && between(key, kKeyF1, kKeyF1 + 3)) return vt10pf[key - kKeyF1];
  if (ansi && between(key, kKeyF1, kKeyF1 + 9)) {
    if (const char* s = prgkey(t, key - kKeyF1)) return s;
    return scopf[key - kKeyF1];
  }
  if (between(key, kKeyUp, kKeyLeft)) return cursorKey(t, key, false);
  if (between(key, kKeyPad0, kKeyPadEnter)) return keypadKey(t, key, false);
  if (ansi) {
    int e = scoEditIndex(key);
    if (e >= 0) return scoedit[e];
  }
  return defkey(t, key);
}

const char* vt52Key(te* t, int key) {
  if (between(key, kKeyUp, kKeyLeft)) return vt52cur[key - kKeyUp];
  if (between(key, kKeyF1, kKeyF1 + 3)) return vt52pf[key - kKeyF1];
  if (between(key, kKeyPad0, kKeyPadEnter)) return t->keypadapp ? vt52key[key - kKeyPad0] : numericKeypad(t, key);
  if (key == kKeyDelete) return "\x7f";
  return defkey(t, key);
}

const char* oneByte(te* t, int byte) {
  t->ansikeystr[0] = static_cast<char>(byte);
  t->ansikeystr[1] = 0;
  return t->ansikeystr;
}

const char* scoKey(te* t, int key) {
  int index = -1;
  if (between(key, kKeyF1, kKeyF1 + 11)) index = key - kKeyF1;
  if (between(key, kKeyShiftF1, kKeyShiftF1 + 11)) index = 12 + key - kKeyShiftF1;
  if (between(key, kKeyCtrlF1, kKeyCtrlF1 + 11)) index = 24 + key - kKeyCtrlF1;
  if (between(key, kKeyCtrlShiftF1, kKeyCtrlShiftF1 + 11)) index = 36 + key - kKeyCtrlShiftF1;
  if (index >= 0) {
    if (const char* s = prgkey(t, index)) return s;
    return scopf[index];
  }
  if (between(key, kKeyUp, kKeyLeft)) return anstdcur[key - kKeyUp];
  if (between(key, kKeyPad0, kKeyPadEnter)) return numericKeypad(t, key);
  static const struct {
    int key, byte;
  } kSingle[] = {{kKeyCtrlEscape, 0x80},   {kKeyCtrlEnter, 0x81},    {kKeyCtrlHome, 0x82},
                 {kKeyCtrlPageUp, 0x83},   {kKeyCtrlEnd, 0x85},      {kKeyCtrlPageDown, 0x86},
                 {kKeyCtrlPadMinus, 0x87}, {kKeyCtrlPadPlus, 0x88},  {kKeyCtrlLeft, 0x89},
                 {kKeyCtrlRight, 0x8A}};
  for (const auto& s : kSingle)
    if (s.key == key) return oneByte(t, s.byte);
  int e = scoEditIndex(key);
  if (e >= 0) return scoedit[e];
  return defkey(t, key);
}

const char* altKey(te* t, char c) {
  t->ansikeystr[0] = 0x1B;
  t->ansikeystr[1] = 'n';
  t->ansikeystr[2] = c;
  t->ansikeystr[3] = 0;
  return t->ansikeystr;
}

const char* at386Key(te* t, int key) {
  int index = -1;
  if (between(key, kKeyF1, kKeyF1 + 11)) index = key - kKeyF1;
  if (between(key, kKeyCtrlF1, kKeyCtrlF1 + 11)) index = key - kKeyCtrlF1;
  if (between(key, kKeyAltF1, kKeyAltF1 + 11)) index = key - kKeyAltF1;
  if (between(key, kKeyShiftF1, kKeyShiftF1 + 11)) index = 12 + key - kKeyShiftF1;
  if (between(key, kKeyCtrlShiftF1, kKeyCtrlShiftF1 + 11)) index = 12 + key - kKeyCtrlShiftF1;
  if (index >= 0) {
    if (const char* s = prgkey(t, index)) return s;
    return at386pf[index];
  }
  if (between(key, kKeyUp, kKeyLeft)) return anstdcur[key - kKeyUp];
  if (between(key, kKeyPad0, kKeyPadEnter)) return numericKeypad(t, key);
  if (between(key, kKeyAltA, kKeyAltA + 25)) return altKey(t, static_cast<char>('a' + key - kKeyAltA));
  if (between(key, kKeyAlt1, kKeyAlt1 + 8)) return altKey(t, static_cast<char>('1' + key - kKeyAlt1));
  if (key == kKeyAlt0) return altKey(t, '0');
  if (key == kKeyAltMinus) return altKey(t, '-');
  if (key == kKeyAltEquals) return altKey(t, '=');
  int e = scoEditIndex(key);
  if (e >= 0) return at386edit[e];
  return defkey(t, key);
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys

const char* ansiemkey(te* t, int key) {
  switch (key) {
    case kKeyCtrlBackspace: return "\x7f";
    case kKeyPadStar: return "*";
    case kKeyPadPlus: return "+";
    case kKeyPadSlash: return "/";
    case kKeyBackspace: return t->bsdel ? "\x7f" : "\b";
    default: break;
  }
  // Without new-line mode Return takes the road of any character.
  if (isReturn(key) && t->lnm) return returnString(t);
  if (vtIsVT52(t)) return vt52Key(t, key);
  if (vtIn(t, kVtSCOANSI)) return scoKey(t, key);
  if (vtIn(t, kVtAT386)) return at386Key(t, key);
  if (vtIn(t, kVtGroupVT200)) return vt200Key(t, key);
  return vt100Key(t, key);
}

const char* vtkey(te* t, const char* s) {
  if (!t->send8bit || !s || s[0] != 0x1B || !s[1]) return s;
  size_t n = strlen(s);
  if (n > sizeof(t->key8bit) - 1) return s;
  t->key8bit[0] = static_cast<char>((s[1] & 0x1F) | 0x80);
  memcpy(t->key8bit + 1, s + 2, n - 1);  // the rest and its NUL
  return t->key8bit;
}

void ansidnfkey(te* t, int ch) {
  ch &= 0xFF;
  switch (t->escstate) {
    case kEsScoKey:
      if (ch >= '0' && ch <= '_') {
        t->keyindex = ch - 0x30;
        t->escstate = kEsScoKey + 1;
      } else {
        t->escstate = 0;
      }
      return;
    case kEsScoKey + 1:
      t->escarg = ch;
      t->parmp = 0;
      t->params[0] = 0;
      t->escstate = kEsScoKey + 2;
      return;
    default:
      break;
  }
  if (ch == t->escarg) {
    if (t->keyindex >= 0 && t->keyindex < kTePrgKeys) {
      int n = std::clamp(t->parmp, 0, static_cast<int>(sizeof(t->params)) - 1);
      t->params[n] = 0;
      setprgkey(t, t->keyindex, t->params);
    }
    t->keyindex = -1;
    t->escstate = 0;
    t->parmp = 0;
    t->params[0] = 0;
    return;
  }
  if (t->escstate == kEsScoKey + 2 && ch == '^') {
    t->escstate = kEsScoKey + 3;
    return;
  }
  int stored = t->escstate == kEsScoKey + 3 ? ch - 0x20 : ch;
  t->escstate = kEsScoKey + 2;
  if (t->parmp >= 0 && t->parmp < static_cast<int>(sizeof(t->params)) - 1) {
    t->params[t->parmp++] = static_cast<char>(stored);
    t->params[t->parmp] = 0;
  }
}

}  // namespace bv
