// The 3270 keyboard on a formatted screen: each case writes a screen, types keys and
// checks the cursor, the positions typed and what rang or locked.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace bv::test
