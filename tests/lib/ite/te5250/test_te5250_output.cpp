// What the 5250 control puts on the character-cell screen: colour runs across row ends,
// code-page tables loaded from a file, the clear-screen record and text at a position.
#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "te5250_host_fixture.h"

namespace bv::test {
namespace {

using Output = Te5250Host;

TEST_F(Output, ARunPastTheRowEndIsColouredOnBothRows) {
  // 100 red cells from row 1 column 50: 31 on row 1, 69 on row 2.
  put(join({cu(), wtd(0, 0x08), sba(1, 49), {0x28}, Bytes(100, 0xC1), {0x20}}));
  const int top = screen()->rows - 1;
  const FwsRun* first = fws_colorrun(screen(), top, 49);
  const FwsRun* second = fws_colorrun(screen(), top - 1, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->column, 49);
  EXPECT_EQ(first->colorLength, 31);
  EXPECT_EQ(second->column, 0);
  EXPECT_EQ(second->colorLength, 69);
  EXPECT_EQ(first->textColor, c_->GetRGBEntry(12));
  EXPECT_EQ(second->textColor, c_->GetRGBEntry(12));
  const FwsRun* after = fws_colorrun(screen(), top - 1, 70);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->textColor, c_->GetRGBEntry(10));
  EXPECT_EQ(row(1), std::string(69, 'A'));
}

TEST_F(Output, ACodePageTableFromTheFileTranslatesTheScreen) {
  TempDir dir;
  // 0xC1 and 0xC2 both show B: the way back from B takes the lower code, 0xC1.
  const std::string path = dir.write("ibm.dat", "[TEST.unicode]\n193=66\n194=66\n64=32\n");
  EXPECT_EQ(c_->SetEmInCP(path.c_str(), "TEST.unicode"), 0);
  ASSERT_NE(s()->m_inverse, nullptr);
  EXPECT_EQ(s()->m_inverse[66], 193);
  put(join({cu(), wtd(0, 0x08), sba(2, 1), {0xC1, 0x40, 0xC2}}));
  EXPECT_EQ(row(1), "B B");
  // A section that is not there, or a name without the ending, leaves the built-in tables.
  EXPECT_EQ(c_->SetEmInCP(path.c_str(), "OTHER.unicode"), -1);
  EXPECT_EQ(s()->m_codePage, nullptr);
  EXPECT_EQ(c_->SetEmInCP(path.c_str(), "TEST"), -1);
  put(join({cu(), wtd(0, 0x08), sba(2, 1), {0xC1, 0x40, 0xC2}}));
  EXPECT_EQ(row(1), "A B");
  EXPECT_EQ(c_->SetEmInCP(nullptr, "TEST.unicode"), -1);
}

TEST_F(Output, ClsLeavesAnEmptyUnlockedScreenAndDisplayAttrWritesAtItsPlace) {
  put(join({cu(), wtd(0, 0x08), sba(5, 1), ebc("OLD"), sba(6, 1), sf(0x4000, 0x20, 5)}));
  s()->m_keyboardState = kKbdLocked;
  EXPECT_EQ(c_->Cls(), 0);
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(table().count(), 0);
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
  EXPECT_EQ(c_->GetNumLines(), 24);
  c_->DisplayAttr(0x22, 3, 10, "Banner");
  EXPECT_EQ(row(2), std::string(10, ' ') + "Banner");
  EXPECT_EQ(s()->m_displayBuffer[2 * 80 + 9], 0x22);
  EXPECT_TRUE(replies().empty());
}

TEST_F(Output, TheWideModelConnectsAtItsOwnSize) {
  c_->SetEmulation(23);
  EXPECT_EQ(c_->GetEmulation(), 23);
  c_->OnConnect();
  EXPECT_EQ(c_->GetNumColumns(), 132);
  EXPECT_EQ(c_->GetNumLines(), 27);
  EXPECT_EQ(caret(), std::make_pair(0, 0));
}

}  // namespace
}  // namespace bv::test
