// The 5250 data stream fed as host records: what each command and order leaves on the
// screen, the negative responses of malformed records, and the replies to reads.
#include <gtest/gtest.h>

#include "lib/tedebug/trace.h"
#include "support/tempdir.h"
#include "te5250_host_fixture.h"

namespace bv::test {
namespace {

using Stream = Te5250Host;

struct Script {
  const char* what;
  std::vector<Bytes> records;  // data of put/get records, in order
  std::vector<std::pair<int, std::string>> rows;  // row from the top, text shown
};

TEST_F(Stream, RecordScriptsShowTheirScreens) {
  const Script scripts[] = {
      {"clear unit, write to display, SBA, attribute, text",
       {join({cu(), wtd(0, 0x08), sba(1, 2), {0x22}, ebc("Sign On")})},
       {{0, "  Sign On"}, {1, ""}}},
      {"SBA to row 1 column 0 before a start field: the field starts at address 0",
       {join({cu(), wtd(0, 0x08), sba(1, 0), sf(0x4000, 0x20, 5), ebc("ABCDE")})},
       {{0, "ABCDE"}}},
      {"a label and an input field with its ending attribute",
       {join({cu(), wtd(0, 0x08), sba(6, 2), {0x20}, ebc("User"), sba(6, 10), sf(0x4000, 0x24, 10), sba(6, 11),
              ebc("ab")})},
       {{5, "  User    ab"}}},
      {"repeat to address, then erase to address",
       {join({cu(), wtd(0, 0x08), sba(2, 1), {0x02, 2, 5, 0xE7}, sba(2, 2), {0x03, 2, 3, 0x02, 0xFF}})},
       {{1, "X  XX"}}},
      {"transparent data writes an escape byte as a character",
       {join({cu(), wtd(0, 0x08), sba(3, 1), {0x10, 0x00, 0x03, 0xC1, 0x04, 0xC2}})},
       {{2, "A B"}}},
      {"a write extended attribute order takes its two bytes",
       {join({cu(), wtd(0, 0x08), sba(4, 1), {0x12, 0x03, 0x84}, ebc("C")})},
       {{3, "C"}}},
      {"roll up one line between rows 2 and 4: the vacated row keeps its text",
       {join({cu(), wtd(0, 0x08), sba(2, 1), ebc("R2"), sba(3, 1), ebc("R3"), sba(4, 1), ebc("R4")}),
        {0x04, 0x23, 0x01, 2, 4}},
       {{1, "R3"}, {2, "R4"}, {3, "R4"}}},
      {"roll down one line between rows 2 and 4",
       {join({cu(), wtd(0, 0x08), sba(2, 1), ebc("R2"), sba(3, 1), ebc("R3"), sba(4, 1), ebc("R4")}),
        {0x04, 0x23, 0x81, 2, 4}},
       {{1, "R2"}, {2, "R2"}, {3, "R3"}}},
      {"write error code on the last row",
       {join({cu(), wtd(0, 0x08), sba(24, 1), ebc("OLD LINE")}), join({{0x04, 0x21}, ebc("ERROR 0001")})},
       {{23, "ERROR 0001"}}},
      {"start of header moves the error line to row 5",
       {join({cu(), wtd(0, 0x08), {0x01, 0x04, 0x00, 0x00, 0x00, 0x05}}), join({{0x04, 0x21}, ebc("MSG")})},
       {{4, "MSG"}, {23, ""}}},
      {"write error code with an insert cursor order moves only the caret",
       {join({cu(), wtd(0, 0x08)}), join({{0x04, 0x21, 0x13, 3, 3}, ebc("BAD")})},
       {{23, "BAD"}, {2, ""}}},
      {"clear format table keeps the text",
       {join({cu(), wtd(0, 0x08), sba(2, 1), sf(0x4000, 0x20, 5), ebc("KEEP")}), {0x04, 0x50}},
       {{1, " KEEP"}}},
      {"all nulls written show as blanks",
       {join({cu(), wtd(0, 0x08), sba(5, 1), ebc("XYZ"), sba(5, 1), {0x00, 0x00}})},
       {{4, "  Z"}}},
  };
  for (const Script& script : scripts) {
    put(join({cu(), wtd(0, 0x08)}));
    for (const Bytes& r : script.records) put(r);
    for (const auto& [index, text] : script.rows) EXPECT_EQ(row(index), text) << script.what << ", row " << index;
    EXPECT_TRUE(replies().empty()) << script.what;
  }
}

TEST_F(Stream, MalformedRecordsDrawTheirNegativeResponseAndStop) {
  struct Case {
    const char* what;
    Bytes data;
    uint8_t cls, code;
    bool atEnd = false;  // the fault is a record cut short: nothing may follow it
  };
  const Case cases[] = {
      {"unknown command", {0x04, 0x99}, 0x03, 0x01},
      {"unknown order inside write to display", join({wtd(0, 0), {0x05}}), 0x03, 0x01},
      {"clear unit alternate with a parameter other than 00", {0x04, 0x20, 0x80}, 0x03, 0x05},
      {"write structured field other than the query", {0x04, 0xF3, 0x00, 0x05, 0xD9, 0x72, 0x00}, 0x05, 0x11},
      {"SBA cut short", join({wtd(0, 0), {0x11, 0x02}}), 0x05, 0x21, true},
      {"write to display without control characters", {0x04, 0x11, 0x00}, 0x05, 0x21, true},
      {"start field cut short", join({wtd(0, 0), sba(2, 1), {0x1D, 0x40, 0x00, 0x20, 0x00}}), 0x05, 0x21, true},
      {"read command without control characters", {0x04, 0x52, 0x00}, 0x05, 0x21, true},
      {"transparent data longer than the record", join({wtd(0, 0), {0x10, 0x00, 0x09, 0xC1}}), 0x05, 0x21, true},
      {"SBA row past the screen", join({wtd(0, 0), sba(25, 1)}), 0x05, 0x22},
      {"SBA column 0 not before a start field", join({wtd(0, 0), sba(3, 0), ebc("A")}), 0x05, 0x22},
      {"insert cursor column past the screen", join({wtd(0, 0), {0x13, 1, 81}}), 0x05, 0x22},
      {"repeat to address before the buffer address", join({wtd(0, 0), sba(3, 5), {0x02, 3, 1, 0xC1}}), 0x05, 0x23},
      {"erase to address before the buffer address", join({wtd(0, 0), sba(3, 5), {0x03, 3, 1, 0x02, 0xFF}}), 0x05,
       0x23},
      {"start field of length 0", join({wtd(0, 0), sba(2, 1), sf(0x4000, 0x20, 0)}), 0x05, 0x25},
      {"input field past the screen's end", join({wtd(0, 0), sba(24, 70), sf(0x4000, 0x20, 20)}), 0x05, 0x28},
      {"output field past the screen's end", join({wtd(0, 0), sba(24, 70), sf(0, 0x20, 20)}), 0x05, 0x28},
      {"data past the screen's end", join({wtd(0, 0), sba(24, 80), ebc("AB")}), 0x05, 0x2A},
      {"transparent data past the screen's end", join({wtd(0, 0), sba(24, 80), {0x10, 0x00, 0x02, 0xC1, 0xC1}}),
       0x05, 0x2A},
      {"start of header of length 8", join({wtd(0, 0), {0x01, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}}), 0x05, 0x2B},
      {"roll with top row 0", {0x04, 0x23, 0x01, 0, 4}, 0x05, 0x2C},
      {"roll of more lines than the rows", {0x04, 0x23, 0x05, 2, 4}, 0x05, 0x2C},
      {"start field attribute without bit 0x20", join({wtd(0, 0), sba(2, 1), sf(0, 0x10, 5)}), 0x05, 0x30},
      {"a character where a command belongs", ebc("A"), 0x05, 0x31},
  };
  for (const Case& k : cases) {
    put(join({cu(), wtd(0, 0x08)}));
    replies();
    // Whatever follows the fault in the record is not applied.
    put(k.atEnd ? k.data : join({k.data, wtd(0, 0), sba(10, 1), ebc("NOT SHOWN")}));
    EXPECT_EQ(replies(), std::vector<std::string>{negative(k.cls, k.code)}) << k.what;
    EXPECT_EQ(row(9), "") << k.what;
    // The next record is processed as usual.
    put(join({wtd(0, 0), sba(11, 1), ebc("NEXT")}));
    EXPECT_EQ(row(10), "NEXT") << k.what;
    EXPECT_TRUE(replies().empty()) << k.what;
  }
}

TEST_F(Stream, WriteErrorCodeSavesTheRowAndLocksUntilItIsRestored) {
  put(join({cu(), wtd(0, 0x08), sba(24, 1), ebc("OLD LINE")}));
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
  put(join({{0x04, 0x21}, ebc("ERROR 0001")}));
  EXPECT_EQ(row(23), "ERROR 0001");
  EXPECT_EQ(s()->m_keyboardState, kKbdOperatorError);
  EXPECT_STREQ(screen()->statusText, "X II");
  s()->RestoreErrorLine();
  EXPECT_EQ(row(23), "OLD LINE");
}

TEST_F(Stream, InsertCursorSetsHomeAndMoveCursorOnlyTheCursor) {
  put(join({cu(), wtd(0, 0x08), sba(2, 1), sf(0x4000, 0x20, 5), {0x13, 10, 10}}));
  EXPECT_EQ(s()->m_homeAddress, 9 * 80 + 9);
  EXPECT_EQ(caret(), std::make_pair(9, 9));
  put(join({wtd(0, 0x08), {0x14, 12, 1}}));
  EXPECT_EQ(s()->m_homeAddress, 9 * 80 + 9);
  EXPECT_EQ(s()->m_cursorAddress, 11 * 80);
  EXPECT_EQ(caret(), std::make_pair(11, 0));
}

TEST_F(Stream, UnlockWithoutInsertCursorGoesToTheFirstNonBypassField) {
  put(join({cu(), wtd(0, 0x08), sba(3, 5), sf(0x6000, 0x20, 5), sba(6, 10), sf(0x4000, 0x24, 10)}));
  EXPECT_EQ(s()->m_cursorAddress, 5 * 80 + 10);
  EXPECT_EQ(s()->m_homeAddress, 5 * 80 + 10);
  EXPECT_EQ(caret(), std::make_pair(5, 10));
  EXPECT_EQ(s()->m_displayBuffer[5 * 80 + 20], 0x20);  // ending attribute
  ASSERT_EQ(table().count(), 2);
  EXPECT_EQ(table().row(1).start, 5 * 80 + 10);
  // Control character 2 with 0x40 leaves the cursor where it is.
  put(join({wtd(0, 0x48), {0x13, 2, 2}}));
  EXPECT_EQ(caret(), std::make_pair(5, 10));
}

TEST_F(Stream, FieldControlWordsAndFormatWordsReachTheTable) {
  put(join({cu(), wtd(0, 0x08), {0x01, 0x03, 0x00, 0x00, 0x02},
            sba(2, 1), sf(0x4020, 0x20, 5, {0x80, 0x03}),
            sba(3, 1), sf(0x4700, 0x20, 6, {0x84, 0x00, 0x85, 0x01}),
            sba(4, 1), sf(0x5000 | 0x0088 | 0x0007, 0x20, 7, {0x81, 0x02, 0x80, 0x01})}));
  ASSERT_EQ(table().count(), 3);
  EXPECT_EQ(table().resequenceStart(), 2);
  EXPECT_EQ(table().row(0).ffw, 0x4020);
  EXPECT_EQ(table().row(0).nextField, 2);
  EXPECT_EQ(table().row(1).ffw & kFfwShiftMask, kFfwSignedNumeric);
  EXPECT_EQ(table().row(1).transparent, 1);
  EXPECT_EQ(table().row(1).edgeTrigger, 1);
  EXPECT_EQ(table().row(2).lightPen, 1);
  EXPECT_EQ(table().row(2).ffw & kFfwAdjustMask, 7);
  EXPECT_TRUE(table().row(2).ffw & kFfwMandatoryEnter);
  EXPECT_TRUE(table().row(2).ffw & kFfwAutoEnter);
  EXPECT_EQ(table().row(2).nextField, 0);
}

TEST_F(Stream, ControlCharacterOneResetsAndNullsFieldsByItsTopBits) {
  const Bytes screen = join({cu(), wtd(0, 0x08), sba(2, 1), sf(0x6800, 0x20, 3), ebc("BYP"), sba(3, 1),
                             sf(0x4800, 0x20, 3), ebc("MOD"), sba(4, 1), sf(0x4000, 0x20, 3), ebc("OFF")});
  struct Case {
    uint8_t cc1;
    bool bypassMdt, modifiedMdt;
    const char *bypassText, *modifiedText, *offText;
  };
  const Case cases[] = {
      {0x00, true, true, " BYP", " MOD", " OFF"}, {0x20, true, true, " BYP", " MOD", " OFF"},
      {0x40, true, false, " BYP", " MOD", " OFF"}, {0x60, false, false, " BYP", " MOD", " OFF"},
      {0x80, true, true, " BYP", "", " OFF"},      {0xA0, true, false, " BYP", "", ""},
      {0xC0, true, false, " BYP", "", " OFF"},     {0xE0, false, false, " BYP", "", ""},
  };
  for (const Case& k : cases) {
    put(screen);
    put(wtd(k.cc1, 0x08));
    EXPECT_EQ(static_cast<bool>(table().row(0).ffw & kFfwMdt), k.bypassMdt) << std::hex << int(k.cc1);
    EXPECT_EQ(static_cast<bool>(table().row(1).ffw & kFfwMdt), k.modifiedMdt) << std::hex << int(k.cc1);
    EXPECT_EQ(row(1), k.bypassText) << std::hex << int(k.cc1);
    EXPECT_EQ(row(2), k.modifiedText) << std::hex << int(k.cc1);
    EXPECT_EQ(row(3), k.offText) << std::hex << int(k.cc1);
    EXPECT_EQ(table().mdtCount(), int(k.bypassMdt) + int(k.modifiedMdt)) << std::hex << int(k.cc1);
  }
}

TEST_F(Stream, ClearUnitAlternateGivesTheWideScreenAndClearUnitTheNarrowOne) {
  put(join({{0x04, 0x20, 0x00}, wtd(0, 0x08), sba(27, 120), ebc("WIDE")}));
  EXPECT_EQ(c_->GetNumColumns(), 132);
  EXPECT_EQ(c_->GetNumLines(), 27);
  EXPECT_EQ(s()->m_lastPosition, 27 * 132 - 1);
  EXPECT_EQ(table().errorRow(), 27);
  EXPECT_EQ(row(26), std::string(119, ' ') + "WIDE");
  put(join({cu(), wtd(0, 0x08), sba(24, 1), ebc("NARROW")}));
  EXPECT_EQ(c_->GetNumColumns(), 80);
  EXPECT_EQ(c_->GetNumLines(), 24);
  EXPECT_EQ(row(23), "NARROW");
  EXPECT_EQ(row(0), "");
}

TEST_F(Stream, DisplayAttributesColourAndMarkTheCells) {
  put(join({cu(), wtd(0, 0x08), sba(1, 1), {0x21}, ebc("REV"), {0x24}, ebc("UND"), {0x22}, ebc("HI"), {0x27},
            ebc("PWD"), {0x30}, ebc("SEP"), {0x20}}));
  EXPECT_EQ(row(0), " REV UND HI     SEP");
  EXPECT_TRUE(cellAttr(0, 1) & kFwsReverse);
  EXPECT_FALSE(cellAttr(0, 1) & kFwsUnderline);
  EXPECT_TRUE(cellAttr(0, 5) & kFwsUnderline);
  EXPECT_FALSE(cellAttr(0, 5) & kFwsReverse);
  EXPECT_EQ(cellAttr(0, 9), 0);
  struct Colour {
    int column, palette;
  };
  // Green, white, turquoise from the palette; the attribute cells themselves normal green.
  for (const Colour& k : {Colour{1, 10}, Colour{9, 15}, Colour{16, 11}, Colour{0, 10}, Colour{8, 10}}) {
    const FwsRun* run = fws_colorrun(screen(), screen()->rows - 1, k.column);
    ASSERT_NE(run, nullptr) << k.column;
    EXPECT_EQ(run->textColor, c_->GetRGBEntry(k.palette)) << k.column;
  }
  // The hidden text is in the buffer, never on the screen.
  EXPECT_EQ(s()->m_displayBuffer[12], asc_ebc('P'));
}

TEST_F(Stream, ShownAttributesAreLetters) {
  put(join({cu(), wtd(0, 0x08), sba(1, 2), {0x21}, ebc("X")}));
  c_->SetShowAttributes(1);
  EXPECT_EQ(row(0), "`aX");  // address 0 holds the attribute 0x20 of a cleared screen
}

TEST_F(Stream, QueryReplyDescribesTheStation) {
  put({0x04, 0xF3, 0x00, 0x05, 0xD9, 0x70, 0x00});
  Bytes q = {0x00, 0x00, 0x88, 0x00, 0x3A, 0xD9, 0x70, 0x80, 0x06, 0x00, 0x01, 0x01, 0x00};
  q.resize(29, 0x00);
  q.insert(q.end(), {0x01, 0xF3, 0xF1, 0xF7, 0xF9, 0xF0, 0xF0, 0xF2, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x01, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x11});
  q.resize(61, 0x00);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(0, q)});
  EXPECT_FALSE(unterminated_);
}

// ---------------------------------------------------------------------------
// Reads

class Reads : public Te5250Host {
 protected:
  // Field A at row 6 column 11 (4 positions), field B at row 7 column 11 (3 positions).
  void twoFields(uint16_t ffwA = 0x4000, uint16_t ffwB = 0x4000) {
    put(join({cu(), wtd(0, 0x08), sba(6, 10), sf(ffwA, 0x24, 4), sba(7, 10), sf(ffwB, 0x24, 3)}));
  }
  // What typing leaves: the characters in the field and its MDT on.
  void type(int field, const Bytes& text) {
    FormatStruct& f = table().row(field);
    std::copy(text.begin(), text.end(), s()->m_displayBuffer.begin() + f.start);
    table().SetMDT(&f, 1);
    s()->m_bufferAddress = f.start + static_cast<int>(text.size());
  }
};

TEST_F(Reads, ReadMdtFieldsSendsTheModifiedFieldsAfterTheirAddress) {
  twoFields();
  put({0x04, 0x52, 0x00, 0x00});
  EXPECT_TRUE(replies().empty());
  type(0, ebc("AB"));
  press(kKeyEnterRec);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {6, 13, 0xF1, 0x11, 6, 11, 0xC1, 0xC2})});
  EXPECT_EQ(s()->m_readCommand, 0);
  EXPECT_EQ(s()->m_pendingKey, 0);
  // The read does not reset the tags; the host does that with its control characters.
  EXPECT_EQ(table().mdtCount(), 1);
}

TEST_F(Reads, ReadMdtFieldsKeepsInnerNullsAsBlanksAndTheAlternateAsNulls) {
  twoFields();
  type(0, {0xC1, 0x00, 0xC3});
  put({0x04, 0x52, 0x00, 0x00});
  press(kKeyEnterRec);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {6, 14, 0xF1, 0x11, 6, 11, 0xC1, 0x40, 0xC3})});
  put({0x04, 0x82, 0x00, 0x00});
  press(kKeyEnterRec);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {6, 14, 0xF1, 0x11, 6, 11, 0xC1, 0x00, 0xC3})});
}

TEST_F(Reads, ReadInputFieldsSendsEveryFieldWholeOnlyWhenOneIsModified) {
  twoFields();
  put({0x04, 0x42, 0x00, 0x00});
  press(kKeyEnterRec);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {6, 11, 0xF1})});
  type(0, ebc("AB"));
  put({0x04, 0x42, 0x00, 0x00});
  press(kKeyEnterRec);
  EXPECT_EQ(replies(),
            std::vector<std::string>{reply(3, {6, 13, 0xF1, 0xC1, 0xC2, 0x40, 0x40, 0x40, 0x40, 0x40})});
}

TEST_F(Reads, ReadImmediateAnswersAtOnceWithoutHeader) {
  twoFields();
  type(1, ebc("Z"));
  put({0x04, 0x72});
  EXPECT_EQ(replies(), std::vector<std::string>{reply(6, {0x40, 0x40, 0x40, 0x40, 0xE9, 0x40, 0x40})});
  put({0x04, 0x83});
  EXPECT_EQ(replies(), std::vector<std::string>{reply(6, {0x11, 7, 11, 0xE9})});
}

TEST_F(Reads, AKeyWaitingForARead) {
  twoFields();
  type(0, ebc("AB"));
  s()->m_pendingKey = kKeyEnterRec;
  put({0x04, 0x52, 0x00, 0x08});
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {6, 13, 0xF1, 0x11, 6, 11, 0xC1, 0xC2})});
  // Control character 2 of the read unlocks the keyboard after the reply.
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
}

TEST_F(Reads, WhichKeysBringFieldData) {
  struct Case {
    const char* what;
    uint8_t command;
    int key;
    uint8_t maskF1;
    bool data;
    uint8_t aid;
  };
  const Case cases[] = {
      {"enter", 0x52, kKeyEnterRec, 0, true, 0xF1},       {"roll up", 0x52, kKeyRollUp, 0, true, 0xF5},
      {"roll down", 0x52, kKeyRollDown, 0, true, 0xF4},   {"F1", 0x52, kKeyPf1, 0, true, 0x31},
      {"F1 masked", 0x52, kKeyPf1, 1, false, 0x31},       {"F24", 0x52, kKeyPf24, 0, true, 0xBC},
      {"F13", 0x52, kKeyPf1 + 12, 0, true, 0xB1},         {"PA1", 0x52, kKeyPa1, 0, false, 0x6C},
      {"clear", 0x52, kKeyClear, 0, false, 0xBD},         {"help", 0x52, kKeyHelp, 0, false, 0xF3},
      {"print", 0x52, kKeyPrint, 0, false, 0xF6},         {"auto enter", 0x52, kKeyAuto, 0, true, 0x3F},
      {"auto enter, alternate", 0x82, kKeyAuto, 0, false, 0x3F},
      {"record backspace", 0x42, kKeyRecordBackspace, 0, false, 0xF8},
  };
  for (const Case& k : cases) {
    put(join({cu(), wtd(0, 0x08), {0x01, 0x07, 0, 0, 0, 0, 0, 0, k.maskF1}, sba(6, 10), sf(0x4000, 0x24, 4),
              sba(7, 10), sf(0x4000, 0x24, 3)}));
    type(0, ebc("A"));
    put({0x04, k.command, 0x00, 0x00});
    press(k.key);
    Bytes expected = {6, 12, k.aid};
    if (k.data && k.command == 0x42) expected.insert(expected.end(), {0xC1, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40});
    if (k.data && k.command != 0x42) expected.insert(expected.end(), {0x11, 6, 11, 0xC1});
    EXPECT_EQ(replies(), std::vector<std::string>{reply(3, expected)}) << k.what;
  }
}

TEST_F(Reads, SignedNumericDropsTheSignPositionAndMarksTheDigitNegative) {
  struct Case {
    Bytes field;
    Bytes sent;
  };
  const Case cases[] = {
      {{0xF1, 0xF2, 0x60}, {0xF1, 0xD2}},
      {{0xF1, 0xF2, 0x40}, {0xF1, 0xF2}},
      {{0xF1, 0xF5, 0x00}, {0xF1}},  // trailing null dropped first; then the last byte is the sign position
  };
  for (const Case& k : cases) {
    put(join({cu(), wtd(0, 0x08), sba(8, 10), sf(0x4700, 0x20, 3)}));
    type(0, k.field);
    s()->m_bufferAddress = 7 * 80 + 10;
    put({0x04, 0x52, 0x00, 0x00});
    press(kKeyEnterRec);
    EXPECT_EQ(replies(), std::vector<std::string>{reply(3, join({{8, 11, 0xF1, 0x11, 8, 11}, k.sent}))});
  }
}

TEST_F(Reads, TransparentFieldsGoRawAndWhole) {
  put(join({cu(), wtd(0, 0x08), sba(2, 1), sf(0x4000, 0x20, 3, {0x84, 0x00})}));
  type(0, {0x00, 0x11, 0x00});
  s()->m_bufferAddress = 81;
  put({0x04, 0x52, 0x00, 0x00});
  press(kKeyEnterRec);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {2, 2, 0xF1, 0x11, 2, 2, 0x10, 0x00, 0x03, 0x00, 0x11, 0x00})});
}

TEST_F(Reads, AnAttentionKeyWithoutAReadSendsCursorAndAidAlone) {
  twoFields();
  type(0, ebc("AB"));
  press(kKeyPf1 + 2);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {6, 13, 0x33})});
}

TEST_F(Reads, ReadScreenSendsTheBufferAsItIs) {
  put(join({cu(), wtd(0, 0x08), sba(1, 2), ebc("AB")}));
  put({0x04, 0x62});
  const std::vector<std::string> r = replies();
  ASSERT_EQ(r.size(), 1u);
  Bytes screenBytes(1920, 0x00);
  screenBytes[0] = 0x20;
  screenBytes[1] = 0xC1;
  screenBytes[2] = 0xC2;
  EXPECT_EQ(r[0], reply(0, screenBytes));
}

TEST_F(Reads, CancelInviteAnswersAndStopsSending) {
  twoFields();
  feed(record(kOpCancelInvite, {}));
  EXPECT_EQ(replies(), std::vector<std::string>{reply(kOpCancelInvite, {})});
  press(kKeyEnterRec);
  EXPECT_TRUE(replies().empty());
  // An invite-like record allows it again.
  put({0x04, 0x52, 0x00, 0x00});
  press(kKeyEnterRec);
  EXPECT_EQ(replies().size(), 1u);
}

// ---------------------------------------------------------------------------
// Record intake

TEST_F(Stream, ARecordInThreePiecesIsParsedOnceAfterTheLast) {
  const Bytes whole = record(kOpPutGet, join({cu(), wtd(0, 0x08), sba(2, 1), ebc("PIECES")}));
  c_->GotData(whole.data(), 5, 0);
  c_->GotData(whole.data() + 5, 7, 0);
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(c_->HaveReceivedEOR(), 0);
  c_->GotData(whole.data() + 12, static_cast<int>(whole.size()) - 12, 1);
  EXPECT_EQ(row(1), "PIECES");
  EXPECT_EQ(c_->HaveReceivedEOR(), 1);
}

TEST_F(Stream, RecordsThatLieAboutTheirLengthOrRunTooLongAreRefused) {
  put(join({cu(), wtd(0, 0x08), sba(2, 1), ebc("BEFORE")}));
  Bytes longer = record(kOpPutGet, join({wtd(0, 0), sba(2, 1), ebc("AFTER")}));
  longer[1] = static_cast<uint8_t>(longer[1] + 10);  // claims more than arrives
  feed(longer);
  EXPECT_EQ(row(1), "BEFORE");
  // A record past what a record length can say is dropped whole, up to its end.
  Bytes huge = record(kOpPutGet, join({wtd(0, 0), sba(2, 1), ebc("HUGE")}));
  huge.resize(kMaxHostRecord + 10, 0x40);
  feed(huge);
  EXPECT_EQ(row(1), "BEFORE");
  EXPECT_LE(s()->m_recordBuffer.size(), kMaxHostRecord);
  put(join({wtd(0, 0), sba(3, 1), ebc("NEXT")}));
  EXPECT_EQ(row(2), "NEXT");
  EXPECT_TRUE(replies().empty());
}

TEST(Te5250Intake, DataBeforeTheConnectionFirstClearsTheScreen) {
  g_retinaScale = 1.0;
  pgl_s* ctx = wininit(nullptr);
  QuietFrame frame;
  winopen(ctx, nullptr, 900, 600);
  ctx->frame = &frame;
  CTe5250Ctrl* c = CreateTe5250Ctrl(ctx->window).release();
  IbmScreen* r = c->screen();
  fws_puts(r, "JUNK", 4, 0);
  const Bytes whole = record(kOpPutGet, join({wtd(0, 0), sba(3, 1), ebc("HOST")}));
  c->GotData(whole.data(), static_cast<int>(whole.size()), 1);
  EXPECT_EQ(c->GetNumLines(), 24);
  EXPECT_EQ(c->state()->m_keyboardState, kKbdUnlocked);
  EXPECT_EQ(fws_shown(r, 23, 0), ' ');
  EXPECT_EQ(fws_shown(r, 21, 0), 'H');
  c->OnDestroy();
  delete c;
  winfree(ctx);
}

}  // namespace
}  // namespace bv::test

namespace bv::test {
namespace {

// What is typed into a hidden field leaves in the reply and nowhere in the trace: not as
// bytes, not as text.
TEST_F(Reads, HiddenFieldContentNeverReachesTheTrace) {
  TempDir dir;
  const std::string log = dir.file("trace.log");
  TE_Trace_SetOutputFile(log.c_str());
  {
    const ScopedTrace everything(0xFFFFFFFF, kRouteLogFile);
    put(join({cu(), wtd(0, 0x08), sba(6, 10), sf(0x4000, 0x27, 8)}));
    type(0, ebc("PWSECRET"));
    put({0x04, 0x52, 0x00, 0x00});
    press(kKeyEnterRec);
    put({0x04, 0x02});
    put({0x04, 0x62});
    c_->Redraw();
  }
  TE_Trace_SetOutputFile(dir.file("other.log").c_str());
  EXPECT_EQ(replies().size(), 3u);
  const std::string text = readFile(log);
  EXPECT_FALSE(text.empty());
  for (const std::string& needle : {std::string("PWSECRET"), std::string("D7 E6 E2"), std::string("d7 e6 e2"),
                                    std::string("D7E6E2"), std::string("d7e6e2")})
    EXPECT_EQ(text.find(needle), std::string::npos) << needle;
}

}  // namespace
}  // namespace bv::test
