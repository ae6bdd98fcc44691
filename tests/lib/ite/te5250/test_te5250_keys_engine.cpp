// The keyboard in the running engine: host records set up the screen, keys go through
// the control as the runtime hands them over, and the records the host receives are
// checked byte for byte, header included.
#include <gtest/gtest.h>

#include "lib/ite/te5250/te5250_keys.h"
#include "te5250_host_fixture.h"

namespace bv::test {
namespace {

using Te5250KeyReplies = Te5250Host;

// A sign-on screen: a monocase user field at row 6 and a non-display password field at
// row 7, both from column 53, the cursor on the user field, then Read MDT Fields.
Bytes signOn() {
  return join({cu(), wtd(0, 0x08), sba(1, 34), ebc("Sign On"), sba(6, 17), ebc("User"), sba(6, 52),
               sf(0x4020, 0x24, 10), sba(7, 17), ebc("Password"), sba(7, 52), sf(0x4000, 0x27, 10),
               {0x13, 6, 53}, {0x04, 0x52, 0x00, 0x00}});
}

void type(CTe5250Ctrl* c, const std::string& text) {
  for (char ch : text) c->ProcessKey(static_cast<unsigned char>(ch));
}

TEST_F(Te5250KeyReplies, SignOnSendsTheModifiedFieldsOnEnter) {
  put(signOn());
  replies();
  type(c_, "quser");
  c_->ProcessKey(key5250::kKeyTab);
  type(c_, "SECRET");
  EXPECT_EQ(row(5), std::string(16, ' ') + "User" + std::string(32, ' ') + "QUSER");
  EXPECT_EQ(row(6), "                Password");  // non-display: nothing shows
  c_->ProcessKey(key5250::kKeyEnterRec);
  EXPECT_EQ(replies(), (std::vector<std::string>{
                           reply(3, join({{0x07, 0x3B, 0xF1, 0x11, 0x06, 0x35}, ebc("QUSER"), {0x11, 0x07, 0x35},
                                          ebc("SECRET")}))}));
  EXPECT_EQ(s()->m_keyboardState, kKbdLocked);
}

// The runtime asks whether the cursor stands in a non-display field before it traces
// a key by value.
TEST_F(Te5250KeyReplies, TheCursorInThePasswordFieldIsInAHiddenField) {
  put(signOn());
  EXPECT_FALSE(s()->CursorInHiddenField()) << "user field";
  c_->ProcessKey(key5250::kKeyTab);
  EXPECT_TRUE(s()->CursorInHiddenField()) << "password field";
  type(c_, "SE");
  EXPECT_TRUE(s()->CursorInHiddenField());
  c_->ProcessKey(key5250::kKeyTab);
  EXPECT_FALSE(s()->CursorInHiddenField()) << "back on the user field";
}

// Each attention key with the reply the host gets; a read of the modified fields is
// pending, the user field holds "AB".
TEST_F(Te5250KeyReplies, AttentionKeysReachTheHostAsTheyShould) {
  struct Case {
    unsigned key;
    std::string expected;
  };
  const Bytes fields = join({{0x11, 0x06, 0x35}, ebc("AB")});
  const Case cases[] = {
      {key5250::kKeyEnterRec, reply(3, join({{0x06, 0x37, 0xF1}, fields}))},
      {key5250::kKeyPf1 + 2, reply(3, join({{0x06, 0x37, 0x33}, fields}))},
      {key5250::kKeyPf1 + 23, reply(3, join({{0x06, 0x37, 0xBC}, fields}))},
      {key5250::kKeyRollUp, reply(3, join({{0x06, 0x37, 0xF5}, fields}))},
      {key5250::kKeyRollDown, reply(3, join({{0x06, 0x37, 0xF4}, fields}))},
      {key5250::kKeyHelp, reply(3, {0x06, 0x37, 0xF3})},
      {key5250::kKeyPrint, reply(3, {0x06, 0x37, 0xF6})},
      {key5250::kKeyClear, reply(3, {0x06, 0x37, 0xBD})},
      {key5250::kKeyAttn, reply(0, {}, 0x40)},
      {key5250::kKeyTestRequest, reply(0, {}, 0x02)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    put(signOn());
    replies();
    type(c_, "AB");
    c_->ProcessKey(c.key);
    EXPECT_EQ(replies(), std::vector<std::string>{c.expected});
  }
}

// The host's error message and its unlock: the message stays until Reset, which
// returns to the state behind it. Without an unlock that is the system wait of Enter.
TEST_F(Te5250KeyReplies, ResetAfterAHostErrorReturnsToTheStateTheHostLeft) {
  put(signOn());
  c_->ProcessKey(key5250::kKeyEnterRec);
  replies();
  ASSERT_EQ(s()->m_keyboardState, kKbdLocked);
  const Bytes message = join({{0x04, 0x21}, ebc("BAD USER")});
  feed(record(kOpOutputOnly, message));
  EXPECT_EQ(s()->m_keyboardState, kKbdOperatorError);
  c_->ProcessKey(key5250::kKeyErrorReset);
  EXPECT_EQ(s()->m_keyboardState, kKbdLocked) << "Reset does not end a system wait";
  feed(record(kOpOutputOnly, message));
  put(wtd(0, 0x08));
  EXPECT_EQ(s()->m_keyboardState, kKbdOperatorError) << "the host's unlock leaves the message to Reset";
  EXPECT_NE(row(23).find("BAD USER"), std::string::npos);
  c_->ProcessKey(key5250::kKeyErrorReset);
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
  type(c_, "a");
  EXPECT_NE(row(5).find("A"), std::string::npos) << row(5);
}

TEST_F(Te5250KeyReplies, RefusedKeyShowsItsCodeUntilReset) {
  put(join({signOn(), {0x04, 0x21}, ebc("HOST MESSAGE")}));
  c_->ProcessKey(key5250::kKeyErrorReset);  // the host's message is an error state too
  replies();
  put(join({wtd(0, 0x08), sba(24, 1), ebc("LAST ROW"), {0x13, 3, 3}}));
  type(c_, "x");  // row 3 holds no field
  EXPECT_EQ(row(23), " 0005");
  EXPECT_EQ(s()->m_keyboardState, kKbdOperatorError);
  EXPECT_EQ(std::string(screen()->statusText), "X II");
  c_->ProcessKey(key5250::kKeyEnterRec);  // refused: nothing goes out
  EXPECT_TRUE(replies().empty());
  c_->ProcessKey(key5250::kKeyHelp);  // Help sends the code
  EXPECT_EQ(replies(), std::vector<std::string>{reply(0, {0x00, 0x05}, 0x01)});
  EXPECT_EQ(s()->m_keyboardState, kKbdErrorHelp);
  type(c_, "x");  // help requested: keys only beep
  EXPECT_EQ(row(23), " 0005");
  // Reset still ends it, or the keyboard would stay dead when the host sends no help.
  c_->ProcessKey(key5250::kKeyErrorReset);
  EXPECT_EQ(row(23), "LAST ROW");
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
  EXPECT_EQ(std::string(screen()->statusText), "");
}

TEST_F(Te5250KeyReplies, AutoEnterAndFieldExitReplies) {
  // An auto-enter field sends Enter with its data even without a read of the host.
  put(join({cu(), wtd(0, 0x08), sba(2, 1), sf(0x4080, 0x20, 2), {0x13, 2, 2}}));
  replies();
  type(c_, "12");
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {0x02, 0x03, 0xF1, 0x11, 0x02, 0x02, 0xF1, 0xF2})});

  // Field Exit right-adjusts a zero-fill field before Enter sends it.
  put(join({cu(), wtd(0, 0x08), sba(3, 1), sf(0x4005, 0x20, 4), sba(4, 1), sf(0x4000, 0x20, 4), {0x13, 3, 2},
            {0x04, 0x52, 0x00, 0x00}}));
  replies();
  type(c_, "7");
  c_->ProcessKey(key5250::kKeyFieldExit);
  EXPECT_EQ(row(2), " 0007");
  c_->ProcessKey(key5250::kKeyEnterRec);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {0x04, 0x02, 0xF1, 0x11, 0x03, 0x02, 0xF0, 0xF0, 0xF0, 0xF7})});
}

TEST_F(Te5250KeyReplies, SystemRequestAndRecordBackspace) {
  put(signOn());
  replies();
  c_->ProcessKey(key5250::kKeySysReq);
  type(c_, "ABC");
  c_->ProcessKey(key5250::kKeyEnterRec);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(0, {0xC1, 0xC2, 0xC3}, 0x04)});
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
  // Home at the home address (the insert-cursor position) sends Record Backspace.
  c_->ProcessKey(key5250::kKeyHome);
  EXPECT_EQ(replies(), std::vector<std::string>{reply(3, {0x06, 0x35, 0xF8})});
}

}  // namespace
}  // namespace bv::test
