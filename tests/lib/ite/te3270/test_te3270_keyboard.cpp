// The 3270 keyboard on a formatted screen: each case writes a screen, types keys and
// checks the cursor, the positions typed and what rang or locked.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "te3270_fixture.h"

namespace bv::test {
namespace {

// Key codes of the shared key-code space.
enum : int {
  kUp = 276, kDown = 277, kRight = 278, kLeft = 279, kHome = 280, kIns = 300, kDel = 301, kBs = 319,
  kPf1 = 1120, kBackTab = 1147, kClear = 1148, kEraseInput = 1149, kEraseEof = 1150, kAttn = 1151,
  kNewLine = 1153, kFieldMark = 1162, kDup = 1163, kReset = 1174, kEnter = 13, kTab = 9,
};

// A key list: characters of a text and key codes.
struct Keys {
  std::vector<int> codes;
  Keys(std::initializer_list<int> k) : codes(k) {}
  Keys(const char* text) {
    for (const char* p = text; *p; ++p) codes.push_back(static_cast<unsigned char>(*p));
  }
};

struct KeyCase {
  const char* name;
  const char* screen;                  // host record
  std::vector<Keys> keys;
  int cursor;                          // after the keys
  std::map<int, uint8_t> cells;        // display codes that must stand there
  int bells = 0;
  bool locked = false;                 // an operator error holds the keyboard
};

// Screen A: protected "HELLO" field at 0, unprotected field at 10 (data 11-19), autoskip
// field (protected numeric) at 20, unprotected numeric field at 30 (data 31-39),
// protected field at 40 to the end. Cursor at 11.
const char* kScreenA =
    "F5 C3 1D 60 C8 C5 D3 D3 D6 11 40 4A 1D 40 13 11 40 D4 1D F0 11 40 5E 1D 50 11 C1 C8 1D 60";

// Display codes: A-C 0xA0-0xA2, X 0xB7, digits 0x20-0x29, space 0x10.
const KeyCase kKeyCases[] = {
    {"TypingOverwritesAndMoves", kScreenA, {"ABC"}, 14, {{11, 0xA0}, {12, 0xA1}, {13, 0xA2}}},
    {"LastPositionBeforeAnAutoskipFieldTabsOn", kScreenA, {"ABCDEFGHI"}, 31, {{19, 0xA8}}},
    {"TabAndBackTab", kScreenA, {{kTab}}, 31, {}},
    {"TabWrapsToTheFirstUnprotectedField", kScreenA, {{kTab, kTab}}, 11, {}},
    {"BackTabFromInsideAFieldGoesToItsStart", kScreenA, {"AB", {kBackTab}}, 11, {}},
    {"BackTabFromAFieldStartGoesToThePreviousField", kScreenA, {{kTab, kBackTab}}, 11, {}},
    {"HomeGoesToTheFirstUnprotectedField", kScreenA, {{kTab, kHome}}, 11, {}},
    {"LeftAtZeroGoesToTheLastPosition", "F5 C3", {{kLeft}}, 1919, {}},
    {"UpOnTheFirstRowGoesToTheLastRow", "F5 C3 11 40 45 13", {{kUp}}, 1845, {}},
    {"DownAndRight", "F5 C3", {{kDown, kRight}}, 81, {}},
    {"NumericFieldTakesDigits", kScreenA, {{kTab}, "12.-"}, 35, {{31, 0x21}, {32, 0x22}}},
    {"NumericFieldRefusesLettersAndLocks", kScreenA, {{kTab}, "1A2"}, 32, {{31, 0x21}}, 2, true},
    {"ProtectedPositionRingsAndLocks", kScreenA, {{kLeft}, "A"}, 10, {}, 1, true},
    {"ResetUnlocksAfterAnError", kScreenA, {{kLeft}, "A", {kReset, kRight}, "B"}, 12, {{11, 0xA1}}, 1},
    {"InsertShiftsUpToTheFirstNull", kScreenA, {"ABC", {kHome, kIns}, "X"}, 12,
     {{11, 0xB7}, {12, 0xA0}, {13, 0xA1}, {14, 0xA2}}},
    // Reset ends insert mode as well as the error: Q overwrites.
    {"ResetAfterAnInsertOverflowEndsInsertMode", kScreenA, {"ABCDEFGHI", {kHome, kIns}, "X", {kReset}, "Q"}, 12,
     {{11, 0xB0}, {12, 0xA1}}, 1},
    {"InsertIntoAFullFieldRingsAndChangesNothing", kScreenA, {"ABCDEFGHI", {kHome, kIns}, "X"}, 11,
     {{11, 0xA0}, {18, 0xA7}, {19, 0xA8}}, 1, true},
    // Spaces the host wrote are characters: with no null left the insert is refused.
    {"InsertIntoAFieldEndingInSpacesIsRefused",
     "F5 C3 1D 40 C1 40 40 1D 60 11 40 41 13", {{kIns}, "X"}, 1, {{1, 0xA0}, {2, 0x10}, {3, 0x10}}, 1, true},
    {"DeleteShiftsTheRestOfTheFieldLeft", kScreenA, {"ABC", {kHome, kDel}}, 11, {{11, 0xA1}, {12, 0xA2}, {13, 0x00}}},
    {"EraseEofNullsToTheFieldEnd", kScreenA, {"ABC", {kHome, kRight, kEraseEof}}, 12, {{11, 0xA0}, {12, 0x00}, {13, 0x00}}},
    {"EraseInputNullsEveryUnprotectedField", kScreenA, {"AB", {kTab}, "12", {kEraseInput}}, 11,
     {{11, 0x00}, {31, 0x00}, {1, 0xA7}}},
    {"DupWritesItsCodeAndTabs", kScreenA, {{kDup}}, 31, {{11, 0xC0}}},
    {"FieldMarkWritesItsCode", kScreenA, {{kFieldMark}}, 12, {{11, 0xC1}}},
    {"ErasePreviousAtAFieldStartRings", kScreenA, {{kBs}}, 11, {}, 1, true},
    {"NewLineSkipsAProtectedField", kScreenA, {{kNewLine}}, 11, {}},
    {"NewLineToTheNextRowsField",
     "F5 C3 1D 40 11 C1 50 1D 60 11 C2 60 1D 40", {{kNewLine}}, 161, {}},
    // A field from 1918 round to 4: typing goes on at position 0.
    {"FieldWrapsPastTheLastPosition", "F5 C3 11 5D 7D 1D 40 11 40 45 1D 60 11 5D 7E 13", {"ABC"}, 1,
     {{1918, 0xA0}, {1919, 0xA1}, {0, 0xA2}}},
    {"UnformattedScreenTakesAnything", "F5 C3", {"AB", {kNewLine}, "C"}, 81, {{0, 0xA0}, {1, 0xA1}, {80, 0xA2}}},
};

class Te3270Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Te3270Keys, Run) {
  const KeyCase& c = GetParam();
  Te3270State s;
  s.allowed3270 = 1;
  SetIn3270(s, 1, 1);
  Feed(s, c.screen);
  for (const Keys& k : c.keys)
    for (int code : k.codes) tn3270_input(s, code, code == kBs);
  EXPECT_EQ(s.cursorAddress, c.cursor);
  for (const auto& [p, code] : c.cells) EXPECT_EQ(s.host[p], code) << "position " << p;
  EXPECT_EQ(s.bells, c.bells);
  EXPECT_EQ(s.operatorError, c.locked);
  if (c.locked) {
    EXPECT_EQ(s.statusText, "X SYSTEM");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Te3270Keys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Typing sets the field's modified tag; a key on a locked keyboard changes nothing.
TEST(Te3270Keyboard, TypingSetsTheModifiedTag) {
  Te3270State s;
  s.allowed3270 = 1;
  SetIn3270(s, 1, 1);
  Feed(s, kScreenA);
  EXPECT_EQ(s.host[10] & kFaModified, 0);
  tn3270_input(s, 'A');
  EXPECT_EQ(s.host[10] & kFaModified, kFaModified);
  EXPECT_EQ(s.host[0] & kFaModified, 0);
}

// After an attention key the keyboard waits for the host: keys typed meanwhile are kept
// and run when a write restores the keyboard.
TEST(Te3270Keyboard, KeysTypedWhileTheHostHasTheKeyboardRunAtTheRestore) {
  Te3270State s;
  s.allowed3270 = 1;
  SetIn3270(s, 1, 1);
  int sent = 0;
  s.tx_send = [&](Te3270State& st) {
    sent += st.sendEOR;
    st.sendBuffer.clear();
    st.sendEOR = false;
  };
  Feed(s, kScreenA);
  tn3270_input(s, kEnter);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(s.statusText, "X SYSTEM");
  tn3270_input(s, 'Z');
  tn3270_input(s, kEnter);
  EXPECT_EQ(s.host[11], 0);
  EXPECT_EQ(sent, 1) << "a second attention waits too";
  std::vector<uint8_t> restore = Hex("F1 C2");
  s.rxEOR = true;
  tn3270_output(s, restore.data(), static_cast<int>(restore.size()));
  EXPECT_EQ(s.host[11], 0xB9);
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(s.statusText, "X SYSTEM");
}

// A keyboard restore from the host (the write control character's bit, or Erase All
// Unprotected) ends an operator error as well: typing goes on without Reset.
TEST(Te3270Keyboard, AHostRestoreEndsAnOperatorError) {
  for (const char* restore : {"F1 C2", "6F", "0F"}) {
    Te3270State s;
    s.allowed3270 = 1;
    SetIn3270(s, 1, 1);
    Feed(s, kScreenA);
    tn3270_input(s, 279);  // left, onto the attribute
    tn3270_input(s, 'A');
    ASSERT_TRUE(s.operatorError);
    Feed(s, restore);
    EXPECT_FALSE(s.operatorError) << restore;
    EXPECT_EQ(s.statusText, "") << restore;
    s.cursorAddress = 11;
    tn3270_input(s, 'B');
    EXPECT_EQ(s.host[11], 0xA1) << restore;
  }
}

// Screen A has no hidden field; a non-display field (0x4C) holds the cursor only while
// the cursor is inside it.
TEST(Te3270Keyboard, CursorInHiddenField) {
  Te3270State s;
  s.allowed3270 = 1;
  SetIn3270(s, 1, 1);
  EXPECT_FALSE(CursorInHiddenField(s)) << "unformatted";
  Feed(s, "F5 C3 1D 40 11 40 4A 1D 4C 11 40 54 1D 60 11 40 41 13");
  EXPECT_FALSE(CursorInHiddenField(s));
  tn3270_input(s, kTab);
  EXPECT_EQ(s.cursorAddress, 11);
  EXPECT_TRUE(CursorInHiddenField(s));
  tn3270_input(s, 'A');
  EXPECT_TRUE(CursorInHiddenField(s));
  tn3270_input(s, kTab);
  EXPECT_FALSE(CursorInHiddenField(s));
}

TEST(Te3270Keyboard, ClearClearsTheScreenAndAttnAsksForABreak) {
  Te3270State s;
  s.allowed3270 = 1;
  SetIn3270(s, 1, 1);
  Feed(s, kScreenA);
  tn3270_input(s, kClear);
  EXPECT_FALSE(Formatted(s));
  EXPECT_EQ(s.cursorAddress, 0);
  EXPECT_EQ(s.aid, 0x6D);
  tn3270_input(s, kAttn);
  EXPECT_TRUE(s.breakWanted) << "the break goes even while the host has the keyboard";
}

// The key path through the key map: each key code becomes the bytes of a terminal
// keyboard, the map turns them into a key-table row, the row's function runs.

Te3270State Screen(const char* record = kScreenA) {
  Te3270State s;
  s.allowed3270 = 1;
  SetIn3270(s, 1, 1);
  Feed(s, record);
  return s;
}

// Every attention key sends its AID: PF18 arrives as ESC "^" ('\E\^' in the map).
TEST(Te3270KeyMapPath, AttentionKeysSendTheirAid) {
  const std::pair<int, int> kAids[] = {
      {kEnter, 0x7D}, {kClear, 0x6D}, {1144, 0x6C}, {1145, 0x6E}, {1146, 0x6B}, {1156, 0xF0}, {1157, 0xF0},
      {1120, 0xF1},   {1128, 0xF9},   {1129, 0x7A}, {1130, 0x7B}, {1131, 0x7C}, {1132, 0xC1}, {1137, 0xC6},
      {1140, 0xC9},   {1141, 0x4A},   {1142, 0x4B}, {1143, 0x4C},
  };
  for (const auto& [code, aid] : kAids) {
    Te3270State s = Screen();
    tn3270_input(s, code);
    EXPECT_EQ(s.aid, aid) << code;
    EXPECT_TRUE(s.statusFlags[kStatusSystemLocked]) << code;
    EXPECT_FALSE(s.sendBuffer.empty()) << code;
    EXPECT_EQ(s.bells, 0) << code;
    EXPECT_TRUE(s.keyInput.empty()) << code;
  }
}

// Typed ahead while the host has the keyboard: the queue holds key-table rows ("A" as
// 65, a space as 32, a character of 0x80 or more as 127 and its value less 128, PF1 as
// its row) and runs them, in order, at the restore.
TEST(Te3270KeyMapPath, TypeAheadQueuesRowsAndRunsThemAtTheRestore) {
  Te3270State s = Screen();
  tn3270_input(s, kEnter);
  for (int code : {int{'A'}, int{' '}, 0xC9, int{kTab}, int{kHome}, int{'B'}}) tn3270_input(s, code);
  EXPECT_EQ(s.keyInput, (std::vector<uint8_t>{65, 32, 127, 0xC9 - 128, 133, 186, 66}));
  EXPECT_EQ(s.host[11], 0) << "nothing typed yet";
  std::vector<uint8_t> restore = Hex("F1 C2");
  s.rxEOR = true;
  tn3270_output(s, restore.data(), static_cast<int>(restore.size()));
  EXPECT_TRUE(s.keyInput.empty());
  EXPECT_EQ(s.host[12], 0x10) << "the space row types a space";
  EXPECT_NE(s.host[13], 0) << "E acute";
  // Tab went to 31, Home back to 11, where B replaced A: Home keeps its place among the
  // keys typed ahead.
  EXPECT_EQ(s.host[11], 0xA1);
  EXPECT_EQ(s.host[31], 0);
  EXPECT_EQ(s.cursorAddress, 12);
  EXPECT_EQ(s.bells, 0);
}

// Backspace sends ^U (erase the previous character) with destructive backspace, else ^H
// (cursor left); the Erase key (1166) and a typed 0x80 reach the FERASE row as well.
TEST(Te3270KeyMapPath, BackspaceAndByte0x80) {
  struct Case {
    const char* name;
    std::function<void(Te3270State&)> key;
    int cursor;
    uint8_t at13;
  };
  const Case kCases[] = {
      {"destructive", [](Te3270State& s) { tn3270_input(s, kBs, true); }, 13, 0x00},
      {"cursor left", [](Te3270State& s) { tn3270_input(s, kBs, false); }, 13, 0xA2},
      {"0x80", [](Te3270State& s) { tn3270_input(s, 0x80); }, 13, 0x00},
      {"erase", [](Te3270State& s) { tn3270_input(s, 1166); }, 13, 0x00},
  };
  for (const Case& c : kCases) {
    Te3270State s = Screen();
    for (char ch : std::string("ABC")) tn3270_input(s, ch);
    c.key(s);
    EXPECT_EQ(s.cursorAddress, c.cursor) << c.name;
    EXPECT_EQ(s.host[13], c.at13) << c.name;
    EXPECT_EQ(s.host[12], 0xA1) << c.name;
    EXPECT_EQ(s.bells, 0) << c.name;
  }
}

// Keys whose bytes the map does not bind ring the bell and type nothing, and the key
// after them types as usual: master reset (^G), erase field (^A t, its "t" dropped with
// it), ESC followed by a key without an ESC sequence, and key codes above 255 without a
// sequence (321 would otherwise type its low byte 0x41, "A"). The map's names without a
// row (^X ^R ^S ^Q ^C) do nothing, quietly; reshow (^V, the redisplay key) repaints.
TEST(Te3270KeyMapPath, UnboundKeys) {
  struct Case {
    std::vector<int> keys;
    int bells;
  };
  const Case kCases[] = {
      {{1164}, 1},  {{1167}, 1}, {{7}, 1},  {{27, 'Q'}, 1}, {{321}, 1}, {{256}, 1}, {{1165}, 1}, {{0x7FFF}, 1},
      {{0x18}, 0},  {{0x12}, 0}, {{0x13}, 0}, {{0x11}, 0}, {{0x03}, 0}, {{1152}, 0},
  };
  for (const Case& c : kCases) {
    Te3270State s = Screen();
    for (int k : c.keys) tn3270_input(s, k);
    EXPECT_EQ(s.bells, c.bells) << c.keys[0];
    EXPECT_EQ(s.host[11], 0) << c.keys[0];
    EXPECT_FALSE(s.operatorError) << c.keys[0];
    EXPECT_FALSE(s.inSequence) << c.keys[0];
    tn3270_input(s, 'Z');
    EXPECT_EQ(s.host[11], 0xB9) << c.keys[0] << ": the next key types";
  }
  Te3270State s = Screen();
  s.lowestChanged = s.bufferSize;
  s.highestChanged = -1;
  tn3270_input(s, 1152);
  EXPECT_EQ(s.lowestChanged, 0) << "reshow repaints the whole screen";
  EXPECT_EQ(s.highestChanged, s.bufferSize - 1);
}

// The queue keeps 5 of its 100 bytes free: 95 keys typed ahead fit, the next rings and
// is dropped; a character of 0x80 or more needs two bytes.
TEST(Te3270KeyMapPath, FullQueueRingsAndDropsTheKey) {
  Te3270State s = Screen();
  tn3270_input(s, kEnter);
  for (int i = 0; i < 94; ++i) tn3270_input(s, 'A');
  tn3270_input(s, 0xC9);
  EXPECT_EQ(s.bells, 1) << "two bytes do not fit in one";
  EXPECT_EQ(s.keyInput.size(), 94u);
  tn3270_input(s, 'B');
  EXPECT_EQ(s.bells, 1);
  tn3270_input(s, 'C');
  tn3270_input(s, 1120);
  EXPECT_EQ(s.bells, 3);
  EXPECT_EQ(s.keyInput.size(), 95u);
  EXPECT_EQ(s.keyInput.back(), 'B');
}

}  // namespace
}  // namespace bv::test
