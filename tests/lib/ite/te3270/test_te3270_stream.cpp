// Host records (hex) applied to a fresh 24 x 80 presentation space, checked against the
// positions, field attributes, cursor and buffer address they must leave.
#include <gtest/gtest.h>

#include <map>

#include "te3270_fixture.h"

namespace bv::test {
namespace {

struct Cell {
  uint8_t host;
  uint8_t flags;
};

struct StreamCase {
  const char* name;
  const char* record;
  std::map<int, Cell> cells;  // positions that must hold these; all others null
  int cursor;
  int bufferAddress;
};

constexpr uint8_t A = kHostAttribute;

// Display codes: A-E 0xA0-0xA4, "1" 0x21, space 0x10.
const StreamCase kCases[] = {
    {"WriteAt12BitAddress", "F1 C3 11 40 C5 C1 C2", {{5, {0xA0, 0}}, {6, {0xA1, 0}}}, 0, 7},
    {"WriteAt14BitAddress", "01 C3 11 00 50 C1", {{80, {0xA0, 0}}}, 0, 81},
    {"EraseWriteChannelCode", "05 C3 C1", {{0, {0xA0, 0}}}, 0, 1},
    {"DataWrapsAtTheEnd", "F1 C3 11 5D 7F C1 C2 C3", {{1919, {0xA0, 0}}, {0, {0xA1, 0}}, {1, {0xA2, 0}}}, 0, 2},
    {"StartField", "F5 C3 1D 60 C1", {{0, {0xE0, A}}, {1, {0xA0, 0}}}, 0, 2},
    {"StartFieldExtended", "F5 C3 29 02 C0 F0 42 F2 C1", {{0, {0xF0, A}}, {1, {0xA0, 0}}}, 0, 2},
    {"InsertCursor", "F5 C3 11 40 4A 13 C1", {{10, {0xA0, 0}}}, 10, 11},
    {"RepeatToAddress", "F5 C3 11 40 42 3C 40 45 C1",
     {{2, {0xA0, 0}}, {3, {0xA0, 0}}, {4, {0xA0, 0}}}, 0, 5},
    {"RepeatWrapsBelowTheCurrentAddress", "F5 C3 11 5D 7E 3C 00 02 C1",
     {{1918, {0xA0, 0}}, {1919, {0xA0, 0}}, {0, {0xA0, 0}}, {1, {0xA0, 0}}}, 0, 2},
    {"RepeatGraphicEscape", "F5 C3 3C 00 01 08 AD", {{0, {0xAD, kHostGraphicEscape}}}, 0, 1},
    {"GraphicEscape", "F5 C3 08 C1 C1", {{0, {0xC1, kHostGraphicEscape}}, {1, {0xA0, 0}}}, 0, 2},
    {"ProgramTabAfterDataNullsTheField",
     "F5 C3 1D 40 C1 C2 C3 1D 40 C4 11 40 42 C5 05",
     {{0, {0xC0, A}}, {1, {0xA0, 0}}, {2, {0xA4, 0}}, {4, {0xC0, A}}, {5, {0xA3, 0}}}, 0, 5},
    {"ProgramTabAfterAnOrderKeepsTheField",
     "F5 C3 1D 40 C1 C2 C3 1D 40 C4 11 40 42 05",
     {{0, {0xC0, A}}, {1, {0xA0, 0}}, {2, {0xA1, 0}}, {3, {0xA2, 0}}, {4, {0xC0, A}}, {5, {0xA3, 0}}}, 0, 5},
    {"ProgramTabSkipsProtectedFields", "F5 C3 1D 60 11 40 45 1D 40 11 40 40 05",
     {{0, {0xE0, A}}, {5, {0xC0, A}}}, 0, 6},
    {"ProgramTabWithoutAnUnprotectedFieldGoesTo0", "F5 C3 1D 60 05", {{0, {0xE0, A}}}, 0, 0},
    {"EraseUnprotectedToAddress",
     "F5 C3 1D 40 C1 C2 1D 60 C3 C4 1D 40 C5 11 40 40 12 40 4D",
     {{0, {0xC0, A}}, {3, {0xE0, A}}, {4, {0xA2, 0}}, {5, {0xA3, 0}}, {6, {0xC0, A}}}, 0, 13},
    {"DataOverAnAttributeRemovesIt", "F5 C3 1D 60 11 40 40 C1", {{0, {0xA0, 0}}}, 0, 1},
    // An address outside the buffer aborts the write: what came before it stands.
    {"SetBufferAddressOutsideAborts", "F5 C2 C1 11 3F FF C2", {{0, {0xA0, 0}}}, 0, 1},
    {"RepeatToAddressOutsideAborts", "F5 C3 C1 3C 7F 7F C2", {{0, {0xA0, 0}}}, 0, 1},
    {"EraseToAddressOutsideAborts", "F5 C3 C1 12 3F FF", {{0, {0xA0, 0}}}, 0, 1},
    // Orders cut off by the record's end write nothing.
    {"TruncatedStartField", "F5 C3 C1 1D", {{0, {0xA0, 0}}}, 0, 1},
    {"TruncatedStartFieldExtended", "F5 C3 C1 29 02 C0 60", {{0, {0xA0, 0}}}, 0, 1},
    {"TruncatedSetBufferAddress", "F5 C3 C1 11 40", {{0, {0xA0, 0}}}, 0, 1},
    {"TruncatedRepeat", "F5 C3 C1 3C 40 45", {{0, {0xA0, 0}}}, 0, 1},
    {"TruncatedRepeatAfterGraphicEscape", "F5 C3 C1 3C 40 45 08", {{0, {0xA0, 0}}}, 0, 1},
    {"TruncatedSetAttribute", "F5 C3 C1 28 42", {{0, {0xA0, 0}}}, 0, 1},
    {"EmptyWrite", "F5", {}, 0, 0},
    {"UnknownCommandIsIgnored", "F4 C3 C1 C2", {}, 0, 0},
    // Whether a record carries a TN3270E header is the negotiation's to say, never the
    // data's: here 0x00 is a command no 3270 knows.
    {"NoTn3270eHeaderGuessedFromTheData", "00 00 00 00 00 F5 C3 C1", {}, 0, 0},
    {"OutboundDataInAStructuredField", "F3 00 08 40 00 F1 C3 C1 C2", {{0, {0xA0, 0}}, {1, {0xA1, 0}}}, 0, 2},
    {"StructuredFieldOfLength0RunsToTheEnd", "F3 00 00 40 00 F1 C3 C1 C2 C3",
     {{0, {0xA0, 0}}, {1, {0xA1, 0}}, {2, {0xA2, 0}}}, 0, 3},
    {"StructuredFieldLongerThanTheRecord", "F3 00 30 40 00 F1 C3 C1", {}, 0, 0},
};

class StreamRecords : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamRecords, LeaveTheExpectedBuffer) {
  const StreamCase& c = GetParam();
  Te3270State s;
  std::vector<uint8_t> r = Hex(c.record);
  EXPECT_EQ(DataFromNetwork(s, r.data(), static_cast<int>(r.size()), 1), static_cast<int>(r.size()));
  ASSERT_EQ(s.bufferSize, 1920);
  for (int p = 0; p < s.bufferSize; ++p) {
    auto it = c.cells.find(p);
    Cell want = it == c.cells.end() ? Cell{0, 0} : it->second;
    EXPECT_EQ(s.host[p], want.host) << "position " << p;
    EXPECT_EQ(s.hostFlags[p], want.flags) << "position " << p;
  }
  EXPECT_EQ(s.cursorAddress, c.cursor);
  EXPECT_EQ(s.bufferAddress, c.bufferAddress);
  EXPECT_TRUE(s.expectCommand);
}

INSTANTIATE_TEST_SUITE_P(Te3270, StreamRecords, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Te3270Stream, ExtendedAttributesOfFieldsAndCharacters) {
  Te3270State s;
  Feed(s, "F5 C3 29 03 C0 60 42 F2 41 F4 28 42 F5 28 45 F1 C1 28 00 00 C2");
  EXPECT_EQ(s.host[0], 0xE0);
  EXPECT_EQ(s.attrWords[0], kHlUnderscore << 12 | 3 << 8 | kColorDefault);
  EXPECT_EQ(s.attrWords[1], 6 << 8 | 2);  // turquoise on blue
  EXPECT_EQ(s.attrWords[2], 0);           // after the reset pair
}

// Modify Field changes what its pairs name and keeps the rest of the field: its
// protection above all.
TEST(Te3270Stream, ModifyFieldKeepsTheProtection) {
  Te3270State s;
  Feed(s, "F5 C3 29 02 C0 60 42 F4 C1");
  Feed(s, "F1 C3 11 40 40 2C 01 41 F2");
  EXPECT_EQ(s.host[0], 0xE0);
  EXPECT_EQ(s.hostFlags[0], kHostAttribute);
  EXPECT_EQ(s.attrWords[0] & kAwForeground, 5 << 8);
  EXPECT_EQ(s.attrWords[0] & kAwHighlight, kHlReverse << 12);
  EXPECT_EQ(s.bufferAddress, 1);
  // A field attribute pair may change it on purpose.
  Feed(s, "F1 C3 11 40 40 2C 01 C0 40");
  EXPECT_EQ(s.host[0], 0xC0);
  // Where no field starts, nothing becomes one.
  Feed(s, "F1 C3 11 40 45 2C 01 C0 60");
  EXPECT_EQ(s.host[5], 0);
  EXPECT_EQ(s.hostFlags[5], 0);
}

TEST(Te3270Stream, RepeatToTheCurrentAddressFillsTheWholeBuffer) {
  Te3270State s;
  Feed(s, "F5 C3 11 40 4A 3C 40 4A C1");
  for (int p = 0; p < s.bufferSize; ++p) ASSERT_EQ(s.host[p], 0xA0) << p;
  EXPECT_EQ(s.bufferAddress, 10);
}

TEST(Te3270Stream, WriteControlCharacter) {
  Te3270State s;
  Feed(s, "F5 C3 1D C1 C1 1D E1");  // two fields with MDT set
  EXPECT_EQ(s.host[0], 0xC1);
  s.keyboardRestores = 0;
  SetStatus(s, kStatusSystemLocked, true);
  Feed(s, "F1 C1");  // reset MDT only
  EXPECT_EQ(s.host[0], 0xC0);
  EXPECT_EQ(s.host[2], 0xE0);
  EXPECT_EQ(s.statusFlags[kStatusSystemLocked], 1u);
  EXPECT_EQ(s.keyboardRestores, 0);
  Feed(s, "F1 C6");  // restore and alarm
  EXPECT_EQ(s.statusFlags[kStatusSystemLocked], 0u);
  EXPECT_EQ(s.statusText, "");
  EXPECT_EQ(s.keyboardRestores, 1);
  EXPECT_EQ(s.alarms, 1);
  // An aborted write performs neither.
  Feed(s, "F1 C6 11 3F FF");
  EXPECT_EQ(s.keyboardRestores, 1);
  EXPECT_EQ(s.alarms, 1);
  EXPECT_FALSE(s.lastError.empty());
}

// Erase All Unprotected has no write control character: the byte after it is not one.
TEST(Te3270Stream, EraseAllUnprotected) {
  for (const char* cmd : {"6F", "0F"}) {
    SCOPED_TRACE(cmd);
    Te3270State s;
    Feed(s, "F5 C3 1D 60 C1 1D C1 C2 C3 1D 60 C4");
    s.keyboardRestores = 0;
    SetStatus(s, kStatusSystemLocked, true);
    Feed(s, cmd);
    EXPECT_EQ(s.host[1], 0xA0);  // protected: kept
    EXPECT_EQ(s.host[2], 0xC0);  // MDT reset
    EXPECT_EQ(s.host[3], 0);
    EXPECT_EQ(s.host[4], 0);
    EXPECT_EQ(s.host[6], 0xA3);
    EXPECT_EQ(s.cursorAddress, 3);
    EXPECT_EQ(s.statusFlags[kStatusSystemLocked], 0u);
    EXPECT_EQ(s.keyboardRestores, 1);
  }
  Te3270State all;
  Feed(all, "F5 C3 1D 60 C1");
  Feed(all, "6F");
  EXPECT_EQ(all.cursorAddress, 0);
  EXPECT_EQ(all.host[1], 0xA0);
}

TEST(Te3270Stream, EraseWriteAlternateSwitchesSize) {
  Te3270State s;
  s.model = 4;
  set_emulation_screen_sizes(s);
  Feed(s, "F5 C3 C1");
  EXPECT_EQ(s.screenRows, 24);
  EXPECT_EQ(s.bufferSize, 1920);
  Feed(s, "7E C3 11 7F 7F C1");  // 12-bit form of 4095
  EXPECT_EQ(s.screenRows, 27);
  EXPECT_EQ(s.screenCols, 132);
  EXPECT_EQ(s.bufferSize, 3564);
  EXPECT_EQ(s.host[0], 0);
  EXPECT_EQ(s.lastError.empty(), false);  // 4095 lies beyond 27 x 132
  Feed(s, "0D C3 11 1B EB C1");  // 14-bit 7147: beyond as well, nothing written
  EXPECT_EQ(s.host[0], 0);
  Feed(s, "0D C3 11 0D EB C1");  // 3563, the last position
  EXPECT_EQ(s.host[3563], 0xA0);
  s.fixedSize = true;
  Feed(s, "F5 C3 C2");
  EXPECT_EQ(s.bufferSize, 3564);
  EXPECT_EQ(s.host[0], 0xA1);
  EXPECT_EQ(s.host[3563], 0);
}

TEST(Te3270Stream, ReadCommandsAndQueries) {
  struct Case { const char* record; Te3270Read read; int consumed; };
  for (Case c : {Case{"F2 F1", Te3270Read::Buffer, 1}, Case{"02", Te3270Read::Buffer, 1},
                 Case{"F6", Te3270Read::Modified, 1}, Case{"06", Te3270Read::Modified, 1},
                 Case{"6E", Te3270Read::ModifiedAll, 1},
                 Case{"00 00 00 00 00 F6", Te3270Read::None, 6}}) {
    Te3270State s;
    EXPECT_EQ(Feed(s, c.record), c.consumed) << c.record;
    EXPECT_EQ(s.pendingRead, c.read) << c.record;
    EXPECT_FALSE(s.tn3270eActive) << c.record;
  }
  Te3270State q;
  Feed(q, "F3 00 05 01 FF 02");
  EXPECT_TRUE(q.pendingQuery.all);
  Te3270State list;
  Feed(list, "11 00 07 01 FF 03 00 86");
  EXPECT_FALSE(list.pendingQuery.all);
  EXPECT_EQ(list.pendingQuery.codes, std::vector<uint8_t>{0x86});
  Te3270State zero;
  Feed(zero, "F3 00 00 01 FF 02");
  EXPECT_TRUE(zero.pendingQuery.all);
  Te3270State shortField;
  Feed(shortField, "F3 00 02 01 FF 02");
  EXPECT_FALSE(shortField.pendingQuery.all);
  EXPECT_FALSE(shortField.lastError.empty());
}

TEST(Te3270Stream, YaleLocalOptions) {
  Te3270State s;
  Feed(s, "F1 C3 2B 5B 95 2B 5B E3 42 44 48 50 2B 5B A9 C1");
  EXPECT_FALSE(s.localOptions & (1u << 1));
  EXPECT_TRUE(s.localOptions & (1u << 2));
  EXPECT_EQ(s.homeRow, 2);
  EXPECT_EQ(s.leftMargin, 4);
  EXPECT_EQ(s.tabStops[8], 1);
  EXPECT_EQ(s.tabStops[16], 1);
  EXPECT_EQ(s.tabStops[0], 0);
  EXPECT_EQ(s.host[0], 0xA0);
  Feed(s, "F1 C3 2B 5B");  // ends inside the order: no crash
}

}  // namespace
}  // namespace bv::test
