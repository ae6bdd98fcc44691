// The 3270 keyboard: key codes to keyboard functions, and the functions on the
// presentation space: typing (overwrite and insert), duplicate and field mark, cursor
// movement, tab, back tab, new line, delete, erase to end of field, erase input, insert
// mode, reset and the attention keys.
//
// The keyboard locks in two ways. An attention key locks it ("X SYSTEM") until the host
// restores it; keys typed meanwhile wait in keyInput and run at the restore. A refused
// key (a protected position, a non-numeric character in a numeric field, an insert
// into a full field) rings the bell and locks it until Reset; keys typed then are
// dropped.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "te3270_codes.h"
#include "te3270_state.h"

namespace bv {

namespace {

enum class Fn : uint8_t {
  None, Character, Dup, FieldMark, Attention, Reset, EraseInput, EraseEof, Delete, Insert, Tab, BackTab,
  NewLine, Home, Up, Down, Right, Left, ErasePrevious, Break, Bell,
};

struct KeyFunction {
  int code;
  Fn fn;
  uint8_t aid;
};

// Key codes of the shared key-code space; Enter and Tab arrive as the characters 13 and 9.
constexpr int kKeyBackspace = 319;
constexpr int kKeyPf1 = 1120;
constexpr uint8_t kPfAids[24] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C,
                                 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C};
constexpr KeyFunction kKeys[] = {
    {13, Fn::Attention, 0x7D},  {9, Fn::Tab, 0},         {276, Fn::Up, 0},          {277, Fn::Down, 0},
    {278, Fn::Right, 0},        {279, Fn::Left, 0},      {280, Fn::Home, 0},        {300, Fn::Insert, 0},
    {301, Fn::Delete, 0},       {127, Fn::Delete, 0},    {1144, Fn::Attention, 0x6C}, {1145, Fn::Attention, 0x6E},
    {1146, Fn::Attention, 0x6B}, {1147, Fn::BackTab, 0}, {1148, Fn::Attention, 0x6D}, {1149, Fn::EraseInput, 0},
    {1150, Fn::EraseEof, 0},    {1151, Fn::Break, 0},    {1153, Fn::NewLine, 0},    {1156, Fn::Attention, 0xF0},
    {1157, Fn::Attention, 0xF0}, {1162, Fn::FieldMark, 0}, {1163, Fn::Dup, 0},      {1164, Fn::Bell, 0},
    {1166, Fn::None, 0},        {1167, Fn::Bell, 0},     {1174, Fn::Reset, 0},
};

KeyFunction functionOf(int code, bool destructiveBackspace) {
  if (code == kKeyBackspace) return {code, destructiveBackspace ? Fn::ErasePrevious : Fn::Left, 0};
  if (code >= kKeyPf1 && code < kKeyPf1 + 24) return {code, Fn::Attention, kPfAids[code - kKeyPf1]};
  for (const KeyFunction& k : kKeys)
    if (k.code == code) return k;
  if (code >= 0x20 && code <= 0xFF && code != 0x7F) return {code, Fn::Character, 0};
  return {code, Fn::Bell, 0};
}

int next(const Te3270State& s, int p) { return p + 1 < s.bufferSize ? p + 1 : 0; }
int previous(const Te3270State& s, int p) { return p > 0 ? p - 1 : s.bufferSize - 1; }

bool protectedAt(const Te3270State& s, int p) {
  return IsAttribute(s, p) || (FieldAttributes(s, p) & kFaProtected);
}

// The last position of the field holding p: before the next attribute, round the
// buffer (the last position of the buffer on an unformatted screen).
int fieldEnd(const Te3270State& s, int p) {
  if (!Formatted(s)) return s.bufferSize - 1;
  int q = p;
  while (!IsAttribute(s, next(s, q)) && next(s, q) != p) q = next(s, q);
  return q;
}

void addHost(Te3270State& s, int p, uint8_t code) { StorePosition(s, p, code, 0, s.currentCharAttr); }

void refuse(Te3270State& s) {
  ++s.bells;
  s.operatorError = true;
  s.statusText = "X SYSTEM";
}

void Tab(Te3270State& s) {
  int a = s.cursorAddress;
  for (int i = 0; i < s.bufferSize; ++i) {
    a = next(s, a);
    if (!IsAttribute(s, a)) continue;
    int f = next(s, a);
    if (!IsAttribute(s, f) && !(s.host[a] & kFaProtected)) {
      s.cursorAddress = f;
      return;
    }
  }
  s.cursorAddress = 0;
}

void BackTab(Te3270State& s) {
  int p = s.cursorAddress;
  for (int i = 0; i < s.bufferSize; ++i) {
    p = previous(s, p);
    int before = previous(s, p);
    if (!IsAttribute(s, p) && IsAttribute(s, before) && !(s.host[before] & kFaProtected)) {
      s.cursorAddress = p;
      return;
    }
  }
  s.cursorAddress = 0;
}

// Shifts the field's characters from `from` on left so that they start at p; the
// positions freed at the field's end become null.
void Delete(Te3270State& s, int p, int from) {
  std::vector<int> field;  // the positions from p to the field's end
  int end = fieldEnd(s, p);
  for (int q = p;; q = next(s, q)) {
    field.push_back(q);
    if (q == end) break;
  }
  size_t shift = static_cast<size_t>((from - p + s.bufferSize) % s.bufferSize);
  for (size_t i = 0; i < field.size(); ++i) addHost(s, field[i], i + shift < field.size() ? s.host[field[i + shift]] : 0);
  ModifyMdt(s, p, true);
}

void EraseEndOfField(Te3270State& s) {
  int end = fieldEnd(s, s.cursorAddress);
  for (int p = s.cursorAddress;; p = next(s, p)) {
    addHost(s, p, 0);
    if (p == end) break;
  }
  ModifyMdt(s, s.cursorAddress, true);
}

void EraseInput(Te3270State& s) {
  if (!Formatted(s)) {
    for (int p = 0; p < s.bufferSize; ++p) addHost(s, p, 0);
  } else {
    uint8_t field = FieldAttributes(s, 0);
    for (int p = 0; p < s.bufferSize; ++p) {
      if (IsAttribute(s, p)) {
        field = s.host[p];
        if (!(field & kFaProtected)) s.host[p] &= ~kFaModified;
      } else if (!(field & kFaProtected)) {
        addHost(s, p, 0);
      }
    }
  }
  Home(s);
}

// The first character position of an unprotected field from the start of the next row.
void NewLine(Te3270State& s) {
  int start = (s.cursorAddress / s.screenCols + 1) * s.screenCols % s.bufferSize;
  if (!Formatted(s)) {
    s.cursorAddress = start;
    return;
  }
  for (int i = 0; i < s.bufferSize; ++i) {
    int p = (start + i) % s.bufferSize;
    if (!protectedAt(s, p)) {
      s.cursorAddress = p;
      return;
    }
  }
  s.cursorAddress = 0;
}

// Types one display code at the cursor; false when the key was refused.
bool OneCharacter(Te3270State& s, uint8_t code, bool insert) {
  int p = s.cursorAddress;
  if (protectedAt(s, p)) return false;
  if (insert && s.host[p] != 0) {
    // Room is a null between the cursor and the field's end: the characters up to it
    // move right by one.
    int end = fieldEnd(s, p);
    int hole = -1;
    for (int q = p;; q = next(s, q)) {
      if (s.host[q] == 0) {
        hole = q;
        break;
      }
      if (q == end) break;
    }
    if (hole < 0) return false;
    for (int q = hole; q != p; q = previous(s, q)) {
      int from = previous(s, q);
      StorePosition(s, q, s.host[from], 0, s.attrWords[from]);
    }
  }
  addHost(s, p, code);
  ModifyMdt(s, p, true);
  int n = next(s, p);
  if (IsAttribute(s, n)) {
    if ((s.host[n] & (kFaProtected | kFaNumeric)) == (kFaProtected | kFaNumeric)) {
      s.cursorAddress = n;
      Tab(s);
      return true;
    }
    n = next(s, n);
  }
  s.cursorAddress = n;
  return true;
}

// The display code a character key types (0: none).
uint8_t displayCodeOf(int c) {
  uint8_t e = AsciiToEbcdic(static_cast<uint8_t>(c));
  if (c == ' ') return 0x10;
  return e ? EbcdicToDisplay(e) : 0;
}

bool numericRefuses(const Te3270State& s, int c) {
  if (!(FieldAttributes(s, s.cursorAddress) & kFaNumeric) || !Formatted(s)) return false;
  if (c >= '0' && c <= '9') return false;
  return c != '-' && c != '.' && c != ',' && c != '$';
}

void attention(Te3270State& s, uint8_t aid) {
  if (aid == 0x6D) {
    Clear3270(s);
    MarkAllChanged(s);
  }
  SetStatus(s, kStatusTerminalWait, true);
  if (s.insertMode) SetStatus(s, kStatusInsert, false);
  s.insertMode = false;
  SetStatus(s, kStatusSystemLocked, true);
  s.aid = aid;
  s.aidPending = true;
  SendToIBM(s);
}

// One key; false when the keyboard is locked by the host and the key must wait.
bool AcceptKeystroke(Te3270State& s, int code, bool destructiveBackspace) {
  KeyFunction k = functionOf(code, destructiveBackspace);
  if (k.fn == Fn::Break) {
    s.breakWanted = true;
    return true;
  }
  if (s.statusFlags[kStatusSystemLocked]) return false;
  if (s.aidPending) {
    SendToIBM(s);
    if (s.aidPending) return false;
  }
  // Only Reset gets past an operator error; it also ends insert mode, as it does
  // whenever it is pressed.
  if (s.operatorError) {
    if (k.fn != Fn::Reset) {
      ++s.bells;
      return true;
    }
    s.operatorError = false;
    s.statusText.clear();
  }
  int before = s.cursorAddress;
  bool ok = true;
  switch (k.fn) {
    case Fn::Character: {
      uint8_t d = displayCodeOf(code);
      if (d == 0) {
        ++s.bells;
        break;
      }
      ok = !numericRefuses(s, code) && OneCharacter(s, d, s.insertMode);
      break;
    }
    case Fn::Dup:
      ok = OneCharacter(s, 0xC0, s.insertMode);
      if (ok) Tab(s);
      break;
    case Fn::FieldMark: ok = OneCharacter(s, 0xC1, s.insertMode); break;
    case Fn::Attention: attention(s, k.aid); break;
    case Fn::Reset:
      if (s.insertMode) SetStatus(s, kStatusInsert, false);
      s.insertMode = false;
      break;
    case Fn::Insert:
      s.insertMode = !s.insertMode;
      SetStatus(s, kStatusInsert, s.insertMode);
      break;
    case Fn::EraseEof:
      ok = !protectedAt(s, s.cursorAddress);
      if (ok) EraseEndOfField(s);
      break;
    case Fn::Delete:
      ok = !protectedAt(s, s.cursorAddress);
      if (ok) Delete(s, s.cursorAddress, next(s, s.cursorAddress));
      break;
    case Fn::ErasePrevious: {
      int p = previous(s, s.cursorAddress);
      ok = !protectedAt(s, p);
      if (ok) {
        s.cursorAddress = p;
        Delete(s, p, next(s, p));
      }
      break;
    }
    case Fn::EraseInput: EraseInput(s); break;
    case Fn::Tab: Tab(s); break;
    case Fn::BackTab: BackTab(s); break;
    case Fn::Home: Home(s); break;
    case Fn::NewLine: NewLine(s); break;
    case Fn::Up: s.cursorAddress = (s.cursorAddress + s.bufferSize - s.screenCols) % s.bufferSize; break;
    case Fn::Down: s.cursorAddress = (s.cursorAddress + s.screenCols) % s.bufferSize; break;
    case Fn::Right: s.cursorAddress = next(s, s.cursorAddress); break;
    case Fn::Left: s.cursorAddress = previous(s, s.cursorAddress); break;
    case Fn::Bell: ++s.bells; break;
    case Fn::None: case Fn::Break: break;
  }
  if (!ok) refuse(s);
  if (s.cursorAddress != before) MarkChanged(s, before);
  return true;
}

}  // namespace

bool TerminalIn(Te3270State& s) {
  size_t done = 0;
  while (done < s.keyInput.size()) {
    uint16_t key = s.keyInput[done];
    if (!AcceptKeystroke(s, key & 0x7FFF, key & 0x8000)) break;
    ++done;
  }
  s.keyInput.erase(s.keyInput.begin(), s.keyInput.begin() + static_cast<long>(done));
  return s.keyInput.empty();
}

int Te3270KeyAlias(const std::string& name) {
  static constexpr std::pair<const char*, int> kAliases[] = {
      {"eraseeof", 1150}, {"eraseinput", 1149}, {"insert", 300}, {"delete", 301}, {"fieldmark", 1162},
  };
  for (const auto& [alias, code] : kAliases)
    if (name == alias) return code;
  return -1;
}

void tn3270_input(Te3270State& s, int keyCode, bool destructiveBackspace) {
  constexpr size_t kKeyInputSize = 1024;
  if (keyCode < 0 || keyCode > 0x7FFF) return;
  if (s.keyInput.size() >= kKeyInputSize) {
    ++s.bells;  // the type-ahead buffer is full: the key is dropped
    return;
  }
  s.keyInput.push_back(static_cast<uint16_t>(keyCode | (destructiveBackspace ? 0x8000 : 0)));
  TerminalIn(s);
}

}  // namespace bv
