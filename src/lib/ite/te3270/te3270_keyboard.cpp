// The 3270 keyboard: key codes to the bytes of a terminal keyboard (matched by the key
// map of te3270_keymap into key-table rows), and the functions of those rows on the
// presentation space: typing (overwrite and insert), duplicate and field mark, cursor
// movement, tab, back tab, new line, delete, erase to end of field, erase input, insert
// mode, reset and the attention keys.
//
// The keyboard locks in two ways. An attention key locks it ("X SYSTEM") until the host
// restores it; keys typed meanwhile wait in keyInput and run at the restore. A refused
// key (a protected position, a non-numeric character in a numeric field, an insert
// into a full field) rings the bell and locks it until Reset; keys typed then are
// dropped. A numeric field is checked when the key runs, against the field the cursor
// is in then, not when a key typed ahead was queued.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "te3270_codes.h"
#include "te3270_keymap.h"
#include "te3270_state.h"

namespace bv {

namespace {

enum class Fn : uint8_t {
  Character, Dup, FieldMark, Attention, Reset, EraseInput, EraseEof, Delete, Insert, Tab, BackTab,
  NewLine, Home, Up, Down, Right, Left, ErasePrevious, Bell,
};

// The keyboard functions of the key table's function codes; any other function rings.
Fn functionOf(uint8_t function) {
  static constexpr std::pair<uint8_t, Fn> kFunctions[] = {
      {kKfCharacter, Fn::Character}, {kKfSpace, Fn::Character},   {kKfDup, Fn::Dup},
      {kKfFieldMark, Fn::FieldMark}, {kKfAttention, Fn::Attention}, {kKfReset, Fn::Reset},
      {kKfEraseInput, Fn::EraseInput}, {kKfEraseEof, Fn::EraseEof}, {kKfDelete, Fn::Delete},
      {kKfInsert, Fn::Insert},       {kKfTab, Fn::Tab},           {kKfBackTab, Fn::BackTab},
      {kKfNewLine, Fn::NewLine},     {kKfHome, Fn::Home},         {kKfUp, Fn::Up},
      {kKfDown, Fn::Down},           {kKfRight, Fn::Right},       {kKfLeft, Fn::Left},
      {kKfErasePrevious, Fn::ErasePrevious},
  };
  for (const auto& [code, fn] : kFunctions)
    if (code == function) return fn;
  return Fn::Bell;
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
uint8_t displayCodeOf(int locale, int c) {
  uint8_t e = AsciiToEbcdic(locale, static_cast<uint8_t>(c));
  if (c == ' ') return 0x10;
  return e ? EbcdicToDisplay(locale, e) : 0;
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

}  // namespace

bool AcceptKeystroke(Te3270State& s, int row) {
  const Te3270KeyRow& key = KeyTableRow(row);
  const Fn fn = functionOf(key.function);
  // The character a character key types; the space row types a space.
  const int code = key.function == kKfSpace ? ' ' : key.code;
  if (s.statusFlags[kStatusSystemLocked]) return false;
  if (s.aidPending) {
    SendToIBM(s);
    if (s.aidPending) return false;
  }
  // Only Reset gets past an operator error; it also ends insert mode, as it does
  // whenever it is pressed.
  if (s.operatorError) {
    if (fn != Fn::Reset) {
      ++s.bells;
      return true;
    }
    s.operatorError = false;
    s.statusText.clear();
  }
  int before = s.cursorAddress;
  bool ok = true;
  switch (fn) {
    case Fn::Character: {
      uint8_t d = displayCodeOf(s.locale, code);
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
    case Fn::Attention: attention(s, key.code); break;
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
  }
  if (!ok) refuse(s);
  if (s.cursorAddress != before) MarkChanged(s, before);
  return true;
}

// Each queued byte is a key-table row: 127 and a value x the row x + 195 (a character of
// 0x80 or more), 32 the space row, any other byte its own row. A key the keyboard cannot
// take yet stops the run; it and the keys after it stay queued.
bool TerminalIn(Te3270State& s) {
  size_t done = 0;
  while (done < s.keyInput.size()) {
    uint8_t b = s.keyInput[done];
    size_t used = 1;
    int row = b;
    if (b == 127) {
      if (done + 1 >= s.keyInput.size()) break;  // never queued alone
      row = s.keyInput[done + 1] + kKeyRowFerase;
      used = 2;
    } else if (b == ' ') {
      row = s.spaceKey;
    }
    if (!AcceptKeystroke(s, row)) break;
    done += used;
  }
  s.keyInput.erase(s.keyInput.begin(), s.keyInput.begin() + static_cast<long>(done));
  return s.keyInput.empty();
}

namespace {

// Key codes of the shared key-code space that the keyboard handles without the key map.
enum : int {
  kKeyHome = 280, kKeyBackspace = 319, kKeyAttn = 1151, kKeyTestRequest = 1156, kKeySysReq = 1157,
};

struct KeySequence {
  int code;
  const char* bytes;
};

// The bytes of a terminal keyboard each key sends; the key map binds them to functions.
// Backspace (319) sends ^U or ^H by the backspace setting; Erase (1166) always sends ^U,
// the destructive backspace (ferase).
constexpr KeySequence kSequences[] = {
    {276, "\x0B"},    {277, "\x0A"},    {278, "\x0C"},    {279, "\x08"},    {300, "\x1B "},   {301, "\x7F"},
    {1120, "\x1B" "1"}, {1121, "\x1B" "2"}, {1122, "\x1B" "3"}, {1123, "\x1B" "4"}, {1124, "\x1B" "5"},
    {1125, "\x1B" "6"}, {1126, "\x1B" "7"}, {1127, "\x1B" "8"}, {1128, "\x1B" "9"}, {1129, "\x1B" "0"},
    {1130, "\x1B-"},  {1131, "\x1B="},  {1132, "\x1B!"},  {1133, "\x1B@"},  {1134, "\x1B#"},  {1135, "\x1B$"},
    {1136, "\x1B%"},  {1137, "\x1B^"},  {1138, "\x1B&"},  {1139, "\x1B*"},  {1140, "\x1B("},  {1141, "\x1B)"},
    {1142, "\x1B_"},  {1143, "\x1B+"},  {1144, "\x10" "1"}, {1145, "\x10" "2"}, {1146, "\x10" "3"},
    {1147, "\x02"},   {1148, "\x1A"},   {1149, "\x17"},   {1150, "\x05"},   {1152, "\x16"},   {1153, "\x0E"},
    {1162, "\x1E"},   {1163, "\x1C"},   {1164, "\x07"},   {1166, "\x15"},   {1167, "\x01t"},  {1174, "\x14"},
};

}  // namespace

void tn3270_input(Te3270State& s, int keyCode, bool destructiveBackspace) {
  if (keyCode < 0) return;
  // Keys with a row of their own but no sequence are queued as that row, so they keep
  // their place among the keys typed ahead.
  switch (keyCode) {
    case kKeyAttn: s.breakWanted = true; return;  // at once, even while the host has the keyboard
    case kKeyHome: QueueKeyRow(s, kKeyRowHome); return;
    case kKeyTestRequest: case kKeySysReq: QueueKeyRow(s, kKeyRowTestRequest); return;
    case kKeyBackspace: {
      const uint8_t bs = destructiveBackspace ? 0x15 : 0x08;
      DataFromTerminal(s, &bs, 1);
      return;
    }
    default: break;
  }
  for (const KeySequence& k : kSequences) {
    if (k.code != keyCode) continue;
    DataFromTerminal(s, reinterpret_cast<const uint8_t*>(k.bytes), static_cast<int>(std::char_traits<char>::length(k.bytes)));
    return;
  }
  if (keyCode > 0xFF) {
    // A key this keyboard does not have: its low byte would type a stray character.
    ++s.bells;
    return;
  }
  const uint8_t byte = static_cast<uint8_t>(keyCode);
  DataFromTerminal(s, &byte, 1);
}

}  // namespace bv
