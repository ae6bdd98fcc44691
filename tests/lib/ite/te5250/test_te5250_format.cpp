// Session state and the format table: field definition after SBA and after other fields,
// refusals with their negative responses, growth, navigation and resequence walks, the
// error line.
#include <gtest/gtest.h>

#include "lib/ite/te5250/te5250_ctrl.h"

namespace bv {
namespace {

class Te5250Format : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<CSession>(&control_);
    s()->ChangeEmulation();
  }
  CSesStruct* s() { return session_->GetSession(); }
  CFormatTable& table() { return *s()->m_formatTable; }
  // A start field after SBA to (1-based row, column): the attribute goes at that address.
  int fieldAt(int row, int column, uint16_t ffw, int length, int next = 0) {
    s()->m_lastOrder = kOrderSBA;
    s()->m_bufferAddress = s()->addressOf(row, column);
    return table().AddField(error_, ffw, length, next, 0, 0, 0);
  }
  int fieldAfter(uint16_t ffw, int length) {
    s()->m_lastOrder = 0x1D;
    return table().AddField(error_, ffw, length, 0, 0, 0, 0);
  }
  std::string response(uint8_t code) { return CFormatTable::BuildParamError(0x10, 0x05, 0x01, code); }

  CTe5250Ctrl control_;
  std::unique_ptr<CSession> session_;
  std::string error_;
};

TEST_F(Te5250Format, ANewSessionIsSizedToTheModelAndLocked) {
  EXPECT_EQ(s()->m_CurSize.cx, 80);
  EXPECT_EQ(s()->m_CurSize.cy, 24);
  EXPECT_EQ(s()->m_lastPosition, 1919);
  EXPECT_EQ(s()->m_displayBuffer[0], 0x20);
  EXPECT_EQ(s()->m_displayBuffer[1], 0x00);
  EXPECT_EQ(s()->m_recordBuffer.size(), static_cast<size_t>(kRecordBufferSize));
  EXPECT_EQ(s()->m_homeAddress, -1);
  EXPECT_EQ(s()->m_keyboardState, kKbdLocked);
  EXPECT_EQ(table().errorRow(), 24);
  EXPECT_EQ(table().errorField().start, 23 * 80 + 1);
  EXPECT_EQ(table().errorField().length, 79);
  s()->Unlock();
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
  s()->Lock(true);
  EXPECT_EQ(s()->m_keyboardState, kKbdLocked);
}

TEST_F(Te5250Format, FieldPlacementAndResults) {
  // After SBA to row 1 column 1 the attribute is at 0 and the field starts at 1.
  EXPECT_EQ(fieldAt(1, 1, 0x4000, 10), 0);
  EXPECT_EQ(table().row(0).start, 1);
  // A field defined straight after another shares its ending attribute position.
  EXPECT_EQ(fieldAfter(0x4000, 5), 0);
  EXPECT_EQ(table().row(1).start, 12);
  EXPECT_EQ(s()->m_bufferAddress, 11);
  // Reaching exactly the last position answers 2.
  EXPECT_EQ(fieldAt(24, 70, 0x4000, 1919 - 1910 + 1 - 0), 2);
  EXPECT_EQ(table().row(2).start + table().row(2).length - 1, 1919);
  EXPECT_EQ(table().count(), 3);
  // An output-only field is checked but not stored.
  EXPECT_EQ(fieldAt(5, 1, 0, 20), 0);
  EXPECT_EQ(table().count(), 3);
}

TEST_F(Te5250Format, AFieldAtAddressZeroHasNoAttributeBefore) {
  s()->m_lastOrder = kOrderSBA;
  s()->m_bufferAddress = -1;  // SBA to row 1, column 0
  EXPECT_EQ(table().AddField(error_, 0x4000, 4, 0, 0, 0, 0), 1);
  EXPECT_EQ(table().row(0).start, 0);
  EXPECT_EQ(s()->m_bufferAddress, 0);
}

TEST_F(Te5250Format, AFieldAtAddressZeroCannotRunPastTheScreen) {
  for (uint16_t ffw : {uint16_t{0x4000}, uint16_t{0}}) {
    s()->m_lastOrder = kOrderSBA;
    s()->m_bufferAddress = -1;
    error_.clear();
    EXPECT_EQ(table().AddField(error_, ffw, 1921, 0, 0, 0, 0), -1) << ffw;
    EXPECT_EQ(error_, response(0x28)) << ffw;
  }
  EXPECT_EQ(table().count(), 0);
  s()->m_lastOrder = kOrderSBA;
  s()->m_bufferAddress = -1;
  EXPECT_EQ(table().AddField(error_, 0x4000, 1920, 0, 0, 0, 0), 1);
}

TEST_F(Te5250Format, RefusalsCarryTheirNegativeResponses) {
  struct Case {
    const char* what;
    int row, column;
    uint16_t ffw;
    int length;
    uint8_t code;
  };
  ASSERT_EQ(fieldAt(10, 10, 0x4000, 20), 0);
  const Case cases[] = {
      {"length 0", 2, 1, 0x4000, 0, 0x25},
      {"negative length", 2, 1, 0x4000, -3, 0x25},
      {"signed numeric of one position", 2, 1, 0x4700, 1, 0x25},
      {"output field past the end", 24, 70, 0, 50, 0x28},
      {"input field past the end", 24, 70, 0x4000, 50, 0x28},
      {"overlapping an earlier field", 10, 20, 0x4000, 5, 0x26},
      {"before an existing field", 2, 1, 0x4000, 5, 0x26},
  };
  for (const Case& k : cases) {
    error_.clear();
    EXPECT_EQ(fieldAt(k.row, k.column, k.ffw, k.length), -1) << k.what;
    EXPECT_EQ(error_, response(k.code)) << k.what;
  }
  EXPECT_EQ(table().count(), 1);
}

TEST_F(Te5250Format, ARedefinitionChangesOnlyTheFormatWordAndKeepsTheMdtCount) {
  ASSERT_EQ(fieldAt(3, 1, 0x4000 | kFfwMdt, 10), 0);
  EXPECT_EQ(table().mdtCount(), 1);
  EXPECT_EQ(fieldAt(3, 1, 0x4000 | kFfwMonocase, 30), 2);
  EXPECT_EQ(table().count(), 1);
  EXPECT_EQ(table().row(0).length, 10);
  EXPECT_EQ(table().row(0).ffw, 0x4000 | kFfwMonocase);
  EXPECT_EQ(table().mdtCount(), 0);
  table().SetMDT(&table().row(0), 1);
  table().SetMDT(&table().row(0), 1);
  EXPECT_EQ(table().mdtCount(), 1);
}

TEST_F(Te5250Format, TheTableGrowsKeepingItsRowsAndStopsAt256) {
  s()->ChangeEmulation();
  for (int i = 0; i < 256; ++i) {
    s()->m_lastOrder = kOrderSBA;
    s()->m_bufferAddress = i * 7;
    ASSERT_EQ(table().AddField(error_, 0x4000, 5, 0, static_cast<int8_t>(i & 1), 1, 0), 0) << i;
  }
  EXPECT_EQ(table().capacity(), 256);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(table().row(i).nextField, i + 1);
    EXPECT_EQ(table().row(i).transparent, i & 1);
    EXPECT_EQ(table().row(i).edgeTrigger, 1);
  }
  EXPECT_EQ(fieldAt(24, 1, 0x4000, 5), -1);
  EXPECT_EQ(error_, response(0x29));
}

TEST_F(Te5250Format, NavigationWrapsAndSkipsBypassFields) {
  ASSERT_EQ(fieldAt(2, 1, 0x4000, 10), 0);            // 81..90
  ASSERT_EQ(fieldAt(4, 1, 0x4000 | kFfwBypass, 10), 0);  // 241..250
  ASSERT_EQ(fieldAt(6, 1, 0x4000 | kFfwMdt, 10), 0);     // 401..410
  EXPECT_EQ(table().GetField(85), &table().row(0));
  EXPECT_EQ(table().GetField(91), nullptr);
  EXPECT_EQ(table().GetField(0), nullptr);

  table().InitGetNext(85);
  EXPECT_EQ(table().GetNextField(85, 0, 1), &table().row(2));
  EXPECT_EQ(table().GetNextField(85, 0, 1), &table().row(0));  // wraps
  table().InitGetNext(1000);
  EXPECT_EQ(table().GetNextField(1000, 1, 0), &table().row(0));
  table().InitGetNext(405);
  EXPECT_EQ(table().GetNextField(405, 1, 0), &table().row(0));

  table().InitGetPrevious(405);
  EXPECT_EQ(table().GetPreviousField(405, 1), &table().row(0));
  table().InitGetPrevious(85);
  EXPECT_EQ(table().GetPreviousField(85, 0), &table().row(2));  // from the first back to the last
  table().InitGetPrevious(300);
  EXPECT_EQ(table().GetPreviousField(300, 0), &table().row(1));
}

TEST_F(Te5250Format, TheOnlyFieldIsItsOwnNext) {
  ASSERT_EQ(fieldAt(2, 1, 0x4000, 10), 0);
  table().InitGetNext(85);
  EXPECT_EQ(table().GetNextField(85, 0, 0), &table().row(0));
}

TEST_F(Te5250Format, ResequenceWalksFollowTheIndexesAndEndOnLoopsAndBadIndexes) {
  table().setResequenceStart(3);
  // Field numbers: 1 -> none, 2 -> 1, 3 -> 2.
  ASSERT_EQ(fieldAt(2, 1, 0x4000, 5, kNoNextField), 0);
  ASSERT_EQ(fieldAt(3, 1, 0x4000 | kFfwMdt, 5, 1), 0);
  ASSERT_EQ(fieldAt(4, 1, 0x4000, 5, 2), 0);
  table().InitReseqGetNext();
  EXPECT_EQ(table().ReseqGetNextField(0, 0), &table().row(2));
  EXPECT_EQ(table().ReseqGetNextField(0, 0), &table().row(1));
  EXPECT_EQ(table().ReseqGetNextField(0, 0), &table().row(0));
  EXPECT_EQ(table().ReseqGetNextField(0, 0), nullptr);  // index 3: past the table

  table().InitReseqGetNext();
  EXPECT_EQ(table().ReseqGetNextMDTField(1, 0), &table().row(1));
  EXPECT_EQ(table().mdtCount(), 0);
  EXPECT_EQ(table().ReseqGetNextMDTField(1, 0), nullptr);

  // A chain that loops, and one pointing far outside the table, both end.
  table().row(2).nextField = 0;
  table().row(0).nextField = 2;
  table().row(1).nextField = 5000;
  table().InitReseqGetNext();
  int steps = 0;
  while (table().ReseqGetNextField(0, 0) && steps < 100) ++steps;
  EXPECT_EQ(steps, 3);  // no more steps than fields
  table().setResequenceStart(2);
  table().InitReseqGetNext();
  EXPECT_EQ(table().ReseqGetNextField(0, 0), &table().row(1));
  EXPECT_EQ(table().ReseqGetNextField(0, 0), nullptr);
}

TEST_F(Te5250Format, ErrorLineIsSavedWrittenAndRestoredWithinItsRow) {
  uint8_t* row = &s()->m_displayBuffer[23 * 80];
  for (int i = 0; i < 80; ++i) row[i] = static_cast<uint8_t>(0xC1 + i % 9);
  s()->SaveErrorLine();
  EXPECT_EQ(row[0], 0);
  std::vector<uint8_t> longMessage(200, 0xC8);
  s()->WriteErrorLine(longMessage.data(), 200);  // no more than one row
  EXPECT_EQ(row[79], 0xC8);
  EXPECT_EQ(s()->m_displayBuffer[22 * 80 + 79], 0);
  s()->SaveErrorLine();  // the first copy stays
  s()->RestoreErrorLine();
  EXPECT_EQ(row[0], 0xC1);
  EXPECT_EQ(row[79], 0xC1 + 79 % 9);
  s()->RestoreErrorLine();  // nothing saved: nothing happens
  EXPECT_EQ(row[0], 0xC1);
  // An error row the host placed outside the screen changes nothing.
  table().ChangeErrorLine(40, 80);
  s()->WriteErrorLine(longMessage.data(), 80);
  EXPECT_EQ(row[0], 0xC1);
}

TEST_F(Te5250Format, SystemRequestAddressesTheErrorLine) {
  ASSERT_EQ(fieldAt(23, 80, 0x4000, 10), 0);  // 1840..1849
  EXPECT_EQ(s()->GetField(23 * 80 + 3), &table().row(0));
  s()->m_keyboardState = kKbdSystemRequest;
  EXPECT_EQ(s()->GetField(23 * 80 + 3), &table().errorField());
  EXPECT_EQ(s()->GetField(23 * 80), &table().row(0));  // column 1 is not in the error field
}

}  // namespace
}  // namespace bv
