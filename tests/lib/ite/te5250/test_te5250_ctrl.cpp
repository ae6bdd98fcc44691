// The 5250 control's life cycle and the operations the session runtime calls on it.
#include <gtest/gtest.h>

#include "../fws/fws_fixture.h"
#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"

namespace bv {
namespace {

class Te5250Ctrl : public ::testing::Test {
 protected:
  void SetUp() override {
    g_retinaScale = 1.0;
    ctx_ = wininit(nullptr);
    winopen(ctx_, nullptr, 800, 600);
    ctx_->frame = &frame_;
  }
  void TearDown() override {
    if (control_) {
      control_->OnDestroy();
      delete control_;
    }
    winfree(ctx_);
  }
  CTe5250Ctrl* create() {
    control_ = CreateTe5250Ctrl(ctx_->window).release();
    EXPECT_NE(control_, nullptr);
    return control_;
  }

  test::QuietFrame frame_;
  pgl_s* ctx_ = nullptr;
  CTe5250Ctrl* control_ = nullptr;
};

TEST_F(Te5250Ctrl, CreationMakesAFocusedRecordSizedToTheDefaultModel) {
  CTe5250Ctrl* c = create();
  ASSERT_NE(c, nullptr);
  IbmScreen* r = c->screen();
  EXPECT_EQ(r->hasFocus, 1);
  EXPECT_EQ(r->hwnd, ctx_->window);
  EXPECT_EQ(r->selCurrentX, -1);
  EXPECT_EQ(c->terminalIndex(), 2);
  EXPECT_EQ(c->GetEmulation(), 22);
  EXPECT_EQ(c->GetNumColumns(), 80);
  EXPECT_EQ(c->GetNumLines(), 24);
  EXPECT_GT(c->GetCharSize().cx, 0);
  EXPECT_FALSE(c->GetIsConnected());
  EXPECT_EQ(c->HaveReceivedEOR(), 0);
  EXPECT_EQ(c->IsNotAnEmulator(), 0);
}

TEST_F(Te5250Ctrl, WithoutAWindowNothingIsCreatedAndTheQueriesAnswerTheirDefaults) {
  EXPECT_EQ(CreateTe5250Ctrl(nullptr), nullptr);
  CTe5250Ctrl c;
  EXPECT_EQ(c.OnCreate(nullptr), 0);
  EXPECT_EQ(c.screen(), nullptr);
  EXPECT_EQ(c.GetNumColumns(), 0);
  EXPECT_EQ(c.GetNumLines(), 0);
  EXPECT_EQ(c.GetCaretCol(), 1);
  EXPECT_EQ(c.ScreenHash(), "");
  EXPECT_EQ(c.ProcessKey('A'), 0);
  EXPECT_THROW(c.NewFgc(0), std::logic_error);
  c.OnDestroy();  // harmless without a record
}

TEST_F(Te5250Ctrl, EmulationNumbersSelectTheTerminalModel) {
  CTe5250Ctrl* c = create();
  ASSERT_NE(c, nullptr);
  struct Case {
    int set, index, emulation, columns, rows;
  };
  const Case cases[] = {
      {23, 1, 23, 132, 27},
      {24, 0, 24, 80, 24},
      {99, 0, 24, 80, 24},  // not an emulation: ignored
      {22, 2, 22, 80, 24},
  };
  for (const Case& k : cases) {
    c->SetEmulation(k.set);
    EXPECT_EQ(c->terminalIndex(), k.index) << k.set;
    EXPECT_EQ(c->GetEmulation(), k.emulation) << k.set;
    EXPECT_EQ(c->GetNumColumns(), k.columns) << k.set;
    EXPECT_EQ(c->GetNumLines(), k.rows) << k.set;
    EXPECT_EQ(c->state()->m_displayBuffer.size(), static_cast<size_t>(k.columns * k.rows)) << k.set;
    EXPECT_EQ(c->state()->m_lastPosition, k.columns * k.rows - 1) << k.set;
  }
  // An index the runtime writes unchecked falls back to the default model's size.
  c->setTerminalIndex(7);
  EXPECT_EQ(c->GetEmulation(), 22);
}

TEST_F(Te5250Ctrl, PropertiesKeepWhatIsSetAndRefuseWhatIsNotAValue) {
  CTe5250Ctrl* c = create();
  ASSERT_NE(c, nullptr);
  for (int type : {0, 4, 8}) {
    EXPECT_EQ(c->SetConnectionType(type), 0);
    EXPECT_EQ(c->GetConnectionType(), type);
  }
  EXPECT_EQ(c->SetConnectionType(5), -1);
  EXPECT_EQ(c->GetConnectionType(), 8);
  c->SetLastError(-7);
  EXPECT_EQ(c->GetLastError(), -7);
  c->SetShowAttributes(1);
  EXPECT_EQ(c->GetShowAttributes(), 1);
  c->setDestructiveBackspace(1);
  c->OnDestructiveBackspaceChanged();
  EXPECT_EQ(c->screen()->destructiveBackspace, 1);
  c->SetFontSmoothing(2);
  EXPECT_EQ(c->GetFontSmoothing(), 2);
  EXPECT_EQ(c->screen()->screenFont.lfQuality, 3);
}

TEST_F(Te5250Ctrl, LockAndUnlockShowOnTheStatusLine) {
  CTe5250Ctrl* c = create();
  ASSERT_NE(c, nullptr);
  c->OnLock(true);
  EXPECT_STREQ(c->screen()->statusText, "X SYSTEM");
  c->OnLock(false);
  EXPECT_STREQ(c->screen()->statusText, "X II");
  c->OnUnlock();
  EXPECT_STREQ(c->screen()->statusText, "");
}

TEST_F(Te5250Ctrl, ColourSettingsFollowTheAttributeFamilies) {
  CTe5250Ctrl* c = create();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->SetFGColorWithColor(10, 11), 0);
  for (int a : {0x20, 0x21, 0x24, 0x25}) EXPECT_EQ(c->GetFGColor(a), 11) << a;
  EXPECT_EQ(c->GetFGColor(0x22), 15);
  EXPECT_EQ(c->screen()->fgColors[0], 11u);  // the status text follows the green family

  EXPECT_EQ(c->SetFGColor(0x22, 15), 0);  // unchanged
  EXPECT_EQ(c->SetFGColor(0x40, 3), -1);  // not an attribute
  EXPECT_EQ(c->SetFGColor(0x22, 19), -1);  // not a palette entry
  EXPECT_EQ(c->SetFGColor(0x22, 3), 0);
  EXPECT_EQ(c->GetFGColor(0x22), 3);
  EXPECT_EQ(c->screen()->fgColors[0], static_cast<uint32_t>(-1));

  EXPECT_EQ(c->SetBGColor(0x20, 4), 0);
  EXPECT_EQ(c->GetBGColor(0x20), 4);
  EXPECT_EQ(c->GetBGColor(0x1F), 4);  // the normal attribute carries the screen background
  EXPECT_EQ(c->GetBGColor(0x21), 0);
  EXPECT_EQ(c->SetBGColor(0x1E, 4), -1);

  EXPECT_EQ(c->SetBGColorWithColor(2), 0);
  for (int a = 0x1F; a <= 0x3F; ++a) EXPECT_EQ(c->GetBGColor(a), 2) << a;
  EXPECT_EQ(c->screen()->bgColors[0], 2u);

  EXPECT_EQ(c->SetTextAttribute(0x20, kAttrUnderline), 0);
  EXPECT_EQ(c->GetTextAttribute(0x20), static_cast<int>(kAttrUnderline));
  EXPECT_EQ(c->SetTextAttribute(0x50, 0), -1);
  EXPECT_EQ(c->GetTextAttribute(0x50), -1);
}

TEST_F(Te5250Ctrl, DisplayNlWritesTheTextAndMovesToTheNextLine) {
  CTe5250Ctrl* c = create();
  ASSERT_NE(c, nullptr);
  IbmScreen* r = c->screen();
  EXPECT_EQ(c->GetCaretRow(), 24);  // the caret starts on the bottom line
  c->CaretPos(0, r->maxRow, 0);
  EXPECT_EQ(c->GetCaretRow(), 1);
  EXPECT_EQ(c->GetCaretCol(), 1);
  c->DisplayNL("abc");
  const size_t top = static_cast<size_t>(r->maxRow) * kFwsStride;
  EXPECT_EQ(r->cells[top] & 0xFF, 'a');
  EXPECT_EQ(r->cells[top + 2] & 0xFF, 'c');
  EXPECT_EQ(c->GetCaretRow(), 2);
  EXPECT_EQ(c->GetCaretCol(), 1);
}

TEST_F(Te5250Ctrl, ScreenHashNamesTheFieldLayout) {
  CTe5250Ctrl* c = create();
  ASSERT_NE(c, nullptr);
  c->state()->m_displayBuffer[0] = 0;  // a new screen holds one attribute at address 0
  c->state()->m_displayBuffer[80] = 0x20;
  c->state()->m_displayBuffer[160] = 0x22;
  // md5("0 801 160")
  EXPECT_EQ(c->ScreenHash(), "2dbc3c11a71368528c84c3ad8b505d35");
  EXPECT_EQ(c->ScreenHash(), c->ScreenHash());
}

}  // namespace
}  // namespace bv
