// The 5250 keyboard over a format table set up directly: data keys under the field format
// words and their operator error codes, Field Exit / Field+ / Field-, Dup and Field Mark,
// mandatory fields, auto-enter, insert and delete, cursor movement, the attention keys,
// system request and help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_keys.h"
#include "lib/ite/te5250/te5250_record.h"

namespace bv {
namespace {

using namespace key5250;

using Bytes = std::vector<uint8_t>;

struct Sent {
  uint8_t flags, opcode;
  Bytes data;
};
struct Read {
  int key, command;
  uint8_t aid, cc1;
};

// Records what the keyboard sends and draws. Its DoRead stands for the data stream: it
// notes the pending key and read command and clears them as the answer does.
class RecordingPort : public CInputPort {
 public:
  CSesStruct* state = nullptr;
  std::vector<Sent> sent;
  std::vector<Read> reads;
  int beeps = 0, renders = 0;
  int caretColumn = 0, caretRow = 0;
  std::vector<uint16_t> echoed;

  void WriteTelapi(uint8_t flags, uint8_t opcode, int length, const uint8_t* data) override {
    sent.push_back({flags, opcode, data ? Bytes(data, data + length) : Bytes{}});
  }
  int DoRead() override {
    reads.push_back({state->m_pendingKey, state->m_readCommand, TnKeyToAid(state->m_pendingKey), state->m_cc1});
    state->m_pendingKey = state->m_readCommand = 0;
    return 1;
  }
  void ProcessCharBuffer(int, int) override { ++renders; }
  void OnMoveCursor(int column, int row) override {
    caretColumn = column;
    caretRow = row;
  }
  void OnRefresh() override {}
  void OnKeypress(uint16_t c, int, int, const ATTRIBDATA&, int, int) override { echoed.push_back(c); }
  void OnBeep() override { ++beeps; }
  void OnInsertOn() override {}
  void OnInsertOff() override {}
};

class Te5250Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = RecordingPort();
    input_.reset();
    session_ = std::make_unique<CSession>(&control_);
    s()->ChangeEmulation();
    port_.state = s();
    input_ = std::make_unique<CInput>(session_.get(), &port_);
  }
  CSesStruct* s() { return session_->GetSession(); }
  CFormatTable& table() { return *s()->m_formatTable; }
  uint8_t* buf() { return s()->m_displayBuffer.data(); }
  int at(int row, int column) { return s()->addressOf(row, column); }

  // An input field whose attribute sits at (row, column), as the host's start field leaves it.
  FormatStruct& field(int row, int column, uint16_t ffw, int length, int8_t edge = 0, int8_t pen = 0) {
    s()->m_lastOrder = kOrderSBA;
    s()->m_bufferAddress = at(row, column);
    std::string error;
    EXPECT_GE(table().AddField(error, static_cast<uint16_t>(0x4000 | ffw), length, 0, 0, edge, pen), 0);
    FormatStruct& f = table().row(table().count() - 1);
    buf()[f.start - 1] = 0x20;
    if (f.start + f.length <= s()->m_lastPosition) buf()[f.start + f.length] = 0x20;
    s()->m_lastOrder = 0;
    return f;
  }
  void ready(int address) {
    s()->Unlock();
    s()->m_bufferAddress = address;
    s()->m_currentField = s()->GetField(address);
  }
  void keys(const std::string& text) {
    for (char c : text) input_->ProcessKey(static_cast<unsigned char>(c));
  }
  void key(unsigned k) { input_->ProcessKey(k); }
  Bytes content(const FormatStruct& f) { return Bytes(buf() + f.start, buf() + f.start + f.length); }
  // The four digits on the error line ("" when no code is shown).
  std::string errorCode() {
    if (s()->m_keyboardState != kKbdOperatorError) return "";
    const uint8_t* row = buf() + at(table().errorRow(), 1);
    std::string code;
    for (int i = 1; i <= 4; ++i) code += static_cast<char>(ebc_asc(row[i]));
    return code;
  }

  CTe5250Ctrl control_;
  std::unique_ptr<CSession> session_;
  RecordingPort port_;
  std::unique_ptr<CInput> input_;
};

TEST(Te5250KeyClasses, AidBytesAndClasses) {
  struct Case {
    unsigned key;
    uint8_t aid;
  };
  const Case cases[] = {{257, 0xF3},  {304, 0xF6},  {1120, 0x31}, {1131, 0x3C}, {1132, 0xB1}, {1143, 0xBC},
                        {1144, 0x6C}, {1145, 0x6E}, {1146, 0x6B}, {1148, 0xBD}, {1169, 0xF1}, {1170, 0x3F},
                        {1171, 0x50}, {1172, 0xF5}, {1173, 0xF4}, {1176, 0xF8}, {1151, 0x00}, {1156, 0x00},
                        {1157, 0x00}};
  for (const Case& c : cases) {
    EXPECT_EQ(TnKeyToAid(c.key), c.aid) << c.key;
    EXPECT_TRUE(IsAidKey(c.key)) << c.key;
    EXPECT_TRUE(IsAidAndAbove(c.key)) << c.key;
  }
  for (unsigned k : {1159u, 1160u, 1161u}) {
    EXPECT_FALSE(IsAidKey(k));
    EXPECT_TRUE(IsAidAndAbove(k));
  }
  EXPECT_TRUE(IsEnterRec(1169));
  EXPECT_TRUE(IsRollUD(1172) && IsRollUD(1173) && !IsRollUD(1174));
  EXPECT_TRUE(IsPfKeys(1120) && IsPfKeys(1143) && !IsPfKeys(1144));
  for (unsigned k : {9u, 276u, 280u, 301u, 304u, 319u, 457u, 1120u, 1176u}) EXPECT_TRUE(IsTnKey(k)) << k;
  for (unsigned k : {65u, 300u, 291u, 1119u, 1177u}) EXPECT_FALSE(IsTnKey(k)) << k;
  EXPECT_FALSE(IsAidKey(1147));  // backtab
}

// Each data key against the rules of its field: the code it draws, or the byte it stores.
TEST_F(Te5250Keys, DataKeysFollowTheShiftType) {
  struct Case {
    uint16_t ffw;
    int offset;  // cursor position in the field
    char key;
    const char* error;
    uint8_t stored;
  };
  const Case cases[] = {
      {0x0000, 0, 'a', "", 0x81},       // alphanumeric
      {0x0020, 0, 'a', "", 0xC1},       // monocase: upper case
      {0x0100, 0, 'b', "", 0x82},       // alphabetic only
      {0x0100, 0, ',', "", 0x6B},
      {0x0100, 0, '-', "", 0x60},
      {0x0100, 0, '7', "0008", 0},
      {0x0300, 0, '5', "", 0xF5},       // numeric only
      {0x0300, 0, '+', "", 0x4E},
      {0x0300, 0, 'x', "0009", 0},
      {0x0500, 0, '3', "", 0xF3},       // digits only
      {0x0500, 0, ' ', "0010", 0},
      {0x0700, 0, '9', "", 0xF9},       // signed numeric
      {0x0700, 0, '-', "0010", 0},
      {0x0700, 5, '1', "0011", 0},      // its sign position
      {0x0600, 0, 'a', "0004", 0},      // input/feature field
      {0x2000, 0, 'a', "0005", 0},      // bypass
  };
  for (const Case& c : cases) {
    SetUp();
    FormatStruct& f = field(3, 10, c.ffw, 6);
    ready(f.start + c.offset);
    keys(std::string(1, c.key));
    SCOPED_TRACE(testing::Message() << "ffw " << std::hex << c.ffw << " key " << c.key);
    EXPECT_EQ(errorCode(), c.error);
    if (*c.error) {
      EXPECT_EQ(buf()[f.start + c.offset], 0x00);  // refused keys change nothing
      EXPECT_FALSE(f.ffw & kFfwMdt);
    } else {
      EXPECT_EQ(buf()[f.start + c.offset], c.stored);
      EXPECT_TRUE(f.ffw & kFfwMdt);
    }
  }
}

TEST_F(Te5250Keys, AnErrorShowsInRedOnTheErrorLineUntilReset) {
  const int row = at(24, 1);
  const Bytes before = {0x22, 0xC8, 0xC9};  // a host message on the error line
  std::copy(before.begin(), before.end(), buf() + row);
  ready(at(5, 5));  // no field here
  keys("a");
  EXPECT_EQ(s()->m_keyboardState, kKbdOperatorError);
  EXPECT_EQ(Bytes(buf() + row, buf() + row + 6), (Bytes{0x28, 0xF0, 0xF0, 0xF0, 0xF5, 0x20}));
  // Only Help and Reset act now; everything else beeps.
  const int beeps = port_.beeps;
  keys("b");
  key(kKeyEnterRec);
  EXPECT_EQ(port_.beeps, beeps + 2);
  EXPECT_TRUE(port_.reads.empty());
  key(kKeyErrorReset);
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
  EXPECT_EQ(Bytes(buf() + row, buf() + row + 3), before);
  EXPECT_EQ(buf()[row + 3], 0x00);
}

TEST_F(Te5250Keys, HelpInTheErrorStateSendsTheCodeAsPackedDigits) {
  FormatStruct& f = field(2, 1, 0x0500, 4);
  ready(f.start);
  keys("x");
  ASSERT_EQ(errorCode(), "0010");
  key(kKeyHelp);
  ASSERT_EQ(port_.sent.size(), 1u);
  EXPECT_EQ(port_.sent[0].flags, kDataFlagHelp);
  EXPECT_EQ(port_.sent[0].opcode, kOpNoOperation);
  EXPECT_EQ(port_.sent[0].data, (Bytes{0x00, 0x10}));
  EXPECT_EQ(s()->m_keyboardState, kKbdErrorHelp);
  EXPECT_EQ(buf()[at(24, 1)], 0x22);
  keys("a");  // help requested: keys only beep
  EXPECT_GE(port_.beeps, 1);
  EXPECT_EQ(buf()[f.start], 0x00);
  // Reset ends the request as it ends the error: a host that sends no help text does
  // not leave the keyboard dead.
  key(kKeyErrorReset);
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
  EXPECT_EQ(buf()[at(24, 1)], 0x00);
  keys("5");
  EXPECT_EQ(buf()[f.start], 0xF5);
}

// An error the host wrote (Write Error Code) is reset to the unlocked state even after an
// earlier operator error interrupted a system request.
TEST_F(Te5250Keys, ResetAfterAHostErrorIgnoresAnOldSystemRequest) {
  FormatStruct& f = field(2, 1, 0, 4);
  ready(f.start);
  s()->m_keyboardState = kKbdLocked;  // system request from a locked keyboard
  key(kKeySysReq);
  key(kKeyPf1);  // 0006, interrupting the system request
  ASSERT_EQ(errorCode(), "0006");
  // The host takes over: a new screen, unlocked, then its own error message.
  s()->m_keyboardState = kKbdLocked;
  s()->RestoreErrorLine();
  ready(f.start);
  key(kKeyTab);
  s()->SaveErrorLine();
  s()->m_keyboardState = kKbdOperatorError;
  key(kKeyErrorReset);
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
}

TEST_F(Te5250Keys, TypingPastTheEndMovesOnOrHoldsTheCaret) {
  FormatStruct& a = field(2, 1, 0x0000, 3);
  FormatStruct& b = field(2, 20, 0x0000, 3);
  ready(a.start);
  keys("abc");  // an ordinary field passes the cursor on
  EXPECT_EQ(s()->m_bufferAddress, b.start);
  EXPECT_EQ(s()->m_currentField, &b);

  SetUp();
  FormatStruct& fer = field(2, 1, kFfwFieldExitRequired, 3);
  FormatStruct& next = field(2, 20, 0x0000, 3);
  ready(fer.start);
  keys("abc");
  EXPECT_EQ(port_.caretColumn, 4);  // the caret stays on the last position typed
  keys("d");
  EXPECT_EQ(errorCode(), "0018");
  key(kKeyErrorReset);
  key(kKeyFieldExit);
  EXPECT_EQ(s()->m_bufferAddress, next.start);
  EXPECT_EQ(content(fer), (Bytes{0x81, 0x82, 0x83}));
}

TEST_F(Te5250Keys, AutoEnterSendsEnterWithoutAPendingRead) {
  FormatStruct& f = field(4, 1, kFfwAutoEnter, 2);
  ready(f.start);
  keys("12");
  ASSERT_EQ(port_.reads.size(), 1u);
  EXPECT_EQ(port_.reads[0].key, static_cast<int>(kKeyEnterRec));
  EXPECT_EQ(port_.reads[0].aid, 0xF1);
  EXPECT_EQ(port_.reads[0].command, 0x52);  // as if the host had asked for the modified fields
  EXPECT_EQ(port_.reads[0].cc1, 0x40);
  EXPECT_EQ(s()->m_bufferAddress, f.start + 1);
  EXPECT_EQ(s()->m_keyboardState, kKbdLocked);

  // A pending read of the host is kept; a forward-edge-trigger field sends its own key;
  // a selector-light-pen auto-enter field sends the auto key.
  struct Case {
    uint16_t ffw;
    int8_t edge, pen;
    unsigned sentKey;
  };
  const Case cases[] = {{0, 1, 0, kKeyEdgeTrigger}, {kFfwAutoEnter, 0, 1, kKeyAuto}};
  for (const Case& c : cases) {
    SetUp();
    FormatStruct& g = field(4, 1, c.ffw, 1, c.edge, c.pen);
    s()->m_readCommand = 0x42;
    ready(g.start);
    keys("z");
    ASSERT_EQ(port_.reads.size(), 1u);
    EXPECT_EQ(port_.reads[0].key, static_cast<int>(c.sentKey));
    EXPECT_EQ(port_.reads[0].command, 0x42);
  }
}

TEST_F(Te5250Keys, FieldExitKeysAdjustAndSign) {
  struct Case {
    uint16_t ffw;
    Bytes before;
    int cursor;
    unsigned key;
    const char* error;
    Bytes after;
  };
  const Case cases[] = {
      // Zero fill: "7" becomes "0007".
      {0x0005, {0xF7, 0, 0, 0}, 1, kKeyFieldExit, "", {0xF0, 0xF0, 0xF0, 0xF7}},
      // Blank fill; the positions from the cursor on are erased first.
      {0x0006, {0xF1, 0xF2, 0xF3, 0xF4}, 2, kKeyFieldExit, "", {0x40, 0x40, 0xF1, 0xF2}},
      {0x0006, {0, 0, 0, 0}, 0, kKeyFieldExit, "", {0x40, 0x40, 0x40, 0x40}},
      // No adjust: only the erase.
      {0x0000, {0xC1, 0xC2, 0xC3, 0xC4}, 1, kKeyFieldPlus, "", {0xC1, 0, 0, 0}},
      // Signed numeric: digits right-adjusted before the sign, which is blank or minus.
      {0x0700, {0xF1, 0xF2, 0, 0}, 2, kKeyFieldMinus, "", {0x40, 0xF1, 0xF2, 0x60}},
      {0x0700, {0xF1, 0xF2, 0, 0x60}, 2, kKeyFieldPlus, "", {0x40, 0xF1, 0xF2, 0x40}},
      // Field Minus in a numeric field zones the last digit negative.
      {0x0305, {0xF4, 0xF2, 0, 0}, 2, kKeyFieldMinus, "", {0xF0, 0xF0, 0xF4, 0xD2}},
      // Refusals.
      {0x0000, {0xC1, 0, 0, 0}, 1, kKeyFieldMinus, "0016", {0xC1, 0, 0, 0}},
      {0x0300, {0xF1, 0xF2, 0xF3, 0x60}, 3, kKeyFieldMinus, "0026", {0xF1, 0xF2, 0xF3, 0x60}},
      {0x0008, {0, 0, 0, 0}, 0, kKeyFieldExit, "0021", {0, 0, 0, 0}},
      {0x0007, {0xC1, 0xC2, 0, 0}, 2, kKeyFieldExit, "0017", {0xC1, 0xC2, 0, 0}},
      // A full mandatory-fill field may be left with Field Exit, its data kept.
      {0x0007, {0xC1, 0xC2, 0xC3, 0xC4}, 3, kKeyFieldExit, "", {0xC1, 0xC2, 0xC3, 0xC4}},
  };
  for (const Case& c : cases) {
    SetUp();
    FormatStruct& f = field(6, 10, c.ffw, 4);
    FormatStruct& next = field(8, 1, 0, 5);
    std::copy(c.before.begin(), c.before.end(), buf() + f.start);
    if (c.before != Bytes(4, 0)) table().SetMDT(&f, 1);
    ready(f.start + c.cursor);
    key(c.key);
    SCOPED_TRACE(testing::Message() << "ffw " << std::hex << c.ffw << " key " << std::dec << c.key);
    EXPECT_EQ(errorCode(), c.error);
    EXPECT_EQ(content(f), c.after);
    if (!*c.error) {
      EXPECT_TRUE(f.ffw & kFfwMdt);
      EXPECT_EQ(s()->m_bufferAddress, next.start);
    }
  }
}

TEST_F(Te5250Keys, DupAndFieldMark) {
  struct Case {
    uint16_t ffw;
    unsigned key;
    const char* error;
    uint8_t mark;
  };
  const Case cases[] = {{kFfwDup, kKeyDup, "", 0x1C}, {kFfwDup, kKeyFieldMark, "", 0x1E}, {0, kKeyDup, "0019", 0},
                        {0, kKeyFieldMark, "0019", 0}};
  for (const Case& c : cases) {
    SetUp();
    FormatStruct& f = field(3, 1, c.ffw, 4);
    FormatStruct& next = field(3, 40, 0, 4);
    buf()[f.start] = 0xC1;
    ready(f.start + 1);
    key(c.key);
    EXPECT_EQ(errorCode(), c.error);
    const Bytes expected = *c.error ? Bytes{0xC1, 0, 0, 0} : Bytes{0xC1, c.mark, c.mark, c.mark};
    EXPECT_EQ(content(f), expected);
    if (!*c.error) {
      EXPECT_EQ(s()->m_bufferAddress, next.start);
    }
  }
}

TEST_F(Te5250Keys, MandatoryFieldsHoldTheScreen) {
  // Enter with a mandatory-enter field not keyed: the cursor goes there and 0021 shows.
  field(2, 1, 0, 4);
  FormatStruct& must = field(3, 1, kFfwMandatoryEnter, 4);
  ready(at(2, 2));
  key(kKeyEnterRec);
  EXPECT_EQ(errorCode(), "0021");
  EXPECT_EQ(s()->m_bufferAddress, must.start);
  EXPECT_TRUE(port_.reads.empty());
  // Once keyed, Enter goes out.
  key(kKeyErrorReset);
  keys("x");
  key(kKeyEnterRec);
  EXPECT_EQ(port_.reads.size(), 1u);

  // A bypass field cannot be keyed, so its mandatory-enter bit never holds the screen.
  SetUp();
  field(2, 1, kFfwBypass | kFfwMandatoryEnter, 4);
  FormatStruct& open = field(3, 1, 0, 4);
  ready(open.start);
  key(kKeyEnterRec);
  EXPECT_EQ(errorCode(), "");
  EXPECT_EQ(port_.reads.size(), 1u);

  // A started mandatory-fill field cannot be left with a null in it; an untouched one can.
  SetUp();
  FormatStruct& fill = field(2, 1, 0x0007, 3);
  FormatStruct& other = field(4, 1, 0, 3);
  ready(fill.start);
  key(kKeyTab);
  EXPECT_EQ(errorCode(), "");
  EXPECT_EQ(s()->m_bufferAddress, other.start);
  ready(fill.start);
  keys("a");
  for (unsigned k : {unsigned(kKeyTab), unsigned(kKeyBacktab), unsigned(kKeyHome), unsigned(kKeyEnterRec), kKeyPf1 + 2}) {
    key(k);
    EXPECT_EQ(errorCode(), "0014") << k;
    key(kKeyErrorReset);
  }
  keys("bc");  // full: the cursor passes on
  EXPECT_EQ(s()->m_bufferAddress, other.start);
}

TEST_F(Te5250Keys, InsertAndDelete) {
  FormatStruct& f = field(5, 1, 0, 5);
  std::copy_n(Bytes{0xC1, 0xC2, 0xC3}.data(), 3, buf() + f.start);
  ready(f.start + 1);
  key(kKeyIns);
  keys("x");
  EXPECT_EQ(content(f), (Bytes{0xC1, 0xA7, 0xC2, 0xC3, 0}));
  EXPECT_EQ(s()->m_bufferAddress, f.start + 2);
  keys("y");  // the last position is taken now
  EXPECT_EQ(content(f), (Bytes{0xC1, 0xA7, 0xA8, 0xC2, 0xC3}));
  keys("z");
  EXPECT_EQ(errorCode(), "0012");
  key(kKeyErrorReset);  // Reset also ends insert mode
  EXPECT_EQ(s()->m_insertMode, 0);
  ready(f.start);
  key(kKeyDel);
  EXPECT_EQ(content(f), (Bytes{0xA7, 0xA8, 0xC2, 0xC3, 0}));
  key(kKeyEraseEOF);
  EXPECT_EQ(content(f), Bytes(5, 0));
  // Outside any field the editing keys are refused.
  ready(at(10, 1));
  key(kKeyDel);
  EXPECT_EQ(errorCode(), "0005");
}

TEST_F(Te5250Keys, CursorSelectAndEraseInput) {
  struct Case {
    uint16_t ffw;
    int8_t pen;
    uint8_t before;
    const char* error;
    uint8_t after;
  };
  const Case cases[] = {
      {0, 1, 0x00, "", 0x6E},                       // anything else becomes ">"
      {0, 1, 0x6E, "", 0x6F},                       // ">" and "?" take turns
      {0, 1, 0x6F, "", 0x6E},
      {kFfwFieldExitRequired, 1, 0x6E, "0036", 0x6E},
      {0, 0, 0x6E, "0037", 0x6E},                   // not a selector field
  };
  for (const Case& c : cases) {
    SetUp();
    FormatStruct& f = field(4, 4, c.ffw, 3, 0, c.pen);
    buf()[f.start] = c.before;
    ready(f.start + 1);
    key(kKeyCursorSelect);
    EXPECT_EQ(errorCode(), c.error);
    EXPECT_EQ(buf()[f.start], c.after);
  }

  // Erase Input nulls every modified input field, keeps their tags and goes home.
  SetUp();
  FormatStruct& a = field(2, 1, 0, 3);
  FormatStruct& b = field(3, 1, 0, 3);
  FormatStruct& guarded = field(4, 1, kFfwBypass, 3);
  for (FormatStruct* f : {&a, &b, &guarded}) std::fill_n(buf() + f->start, 3, 0xC1);
  table().SetMDT(&a, 1);
  table().SetMDT(&guarded, 1);
  s()->m_homeAddress = b.start;
  ready(a.start + 2);
  key(kKeyIns);
  key(kKeyEraseInput);
  EXPECT_EQ(content(a), Bytes(3, 0));
  EXPECT_EQ(content(b), Bytes(3, 0xC1));
  EXPECT_EQ(content(guarded), Bytes(3, 0xC1));
  EXPECT_TRUE(a.ffw & kFfwMdt);
  EXPECT_EQ(s()->m_bufferAddress, b.start);
  key(kKeyFieldExit);  // Field Exit, like the attention keys, leaves insert mode first
  EXPECT_EQ(s()->m_insertMode, 0);
}

TEST_F(Te5250Keys, TabBacktabHomeAndTaps) {
  FormatStruct& a = field(2, 10, 0, 5);
  field(3, 10, kFfwBypass, 5);
  FormatStruct& c = field(4, 10, 0, 5);
  s()->m_homeAddress = a.start;
  ready(a.start + 2);
  key(kKeyTab);
  EXPECT_EQ(s()->m_bufferAddress, c.start);  // bypass fields are skipped
  key(kKeyTab);
  EXPECT_EQ(s()->m_bufferAddress, a.start);  // and it wraps
  key(kKeyBacktab);
  EXPECT_EQ(s()->m_bufferAddress, c.start);
  key(kKeyHome);
  EXPECT_EQ(s()->m_bufferAddress, a.start);
  EXPECT_TRUE(port_.reads.empty());
  key(kKeyHome);  // at home: Record Backspace
  ASSERT_EQ(port_.reads.size(), 1u);
  EXPECT_EQ(port_.reads[0].aid, 0xF8);

  // Without a home address from the host, Home goes to the first input field.
  s()->m_homeAddress = -1;
  s()->Unlock();
  ready(c.start);
  key(kKeyHome);
  EXPECT_EQ(s()->m_bufferAddress, a.start);
  EXPECT_EQ(port_.reads.size(), 1u);

  // A tap on the bottom row puts the cursor there; columns beyond the screen clip.
  input_->MoveCursor(200, 0);
  EXPECT_EQ(s()->m_bufferAddress, at(24, 80));
  input_->MoveCursor(10, 22);
  EXPECT_EQ(s()->m_bufferAddress, at(2, 11));
  EXPECT_EQ(s()->m_currentField, &a);
  input_->MoveCursor(-5, 99);
  EXPECT_EQ(s()->m_bufferAddress, 0);
}

TEST_F(Te5250Keys, CursorKeysWrapOrKeepToInputFields) {
  ready(at(1, 1));
  key(kKeyUp);
  EXPECT_EQ(s()->m_bufferAddress, at(24, 1));
  key(kKeyLeft);
  EXPECT_EQ(s()->m_bufferAddress, at(23, 80));
  key(kKeyRight);
  key(kKeyRight);
  EXPECT_EQ(s()->m_bufferAddress, at(24, 2));

  SetUp();
  FormatStruct& a = field(5, 10, 0, 5);
  FormatStruct& b = field(9, 30, 0, 5);
  table().setCursorRestricted(1);
  ready(a.start + 4);
  key(kKeyRight);  // from a field's last position to the next field
  EXPECT_EQ(s()->m_bufferAddress, b.start);
  key(kKeyLeft);
  EXPECT_EQ(s()->m_bufferAddress, a.start + 4);
  key(kKeyDown);  // the same column below is in no field
  EXPECT_EQ(s()->m_bufferAddress, b.start);
}

TEST_F(Te5250Keys, AttentionKeysSendTheirRecordsOrAids) {
  FormatStruct& f = field(2, 1, 0, 4);
  struct Case {
    unsigned key;
    uint8_t flags;
  };
  // Header flags only, never an AID as well; they act even while the host has the keyboard.
  for (const Case& c : {Case{kKeyAttn, kDataFlagAttention}, Case{kKeyTestRequest, kDataFlagTestRequest}}) {
    for (int state : {kKbdLocked, kKbdUnlocked, kKbdOperatorError}) {
      port_ = RecordingPort();
      port_.state = s();
      ready(f.start);
      s()->m_keyboardState = state;
      key(c.key);
      ASSERT_EQ(port_.sent.size(), 1u);
      EXPECT_EQ(port_.sent[0].flags, c.flags);
      EXPECT_EQ(port_.sent[0].opcode, kOpNoOperation);
      EXPECT_TRUE(port_.sent[0].data.empty());
      EXPECT_TRUE(port_.reads.empty()) << c.key << " in state " << state;
      EXPECT_EQ(s()->m_keyboardState, state);
    }
  }
  const unsigned aidKeys[] = {kKeyEnterRec, kKeyPf1,  kKeyPf1 + 12, kKeyPf24,     kKeyRollUp, kKeyRollDown,
                              kKeyHelp,     kKeyPrint, kKeyClear,   kKeyPa1};
  for (unsigned k : aidKeys) {
    SetUp();
    field(2, 1, 0, 4);
    s()->m_readCommand = 0x52;
    ready(at(2, 2));
    key(k);
    ASSERT_EQ(port_.reads.size(), 1u) << k;
    EXPECT_EQ(port_.reads[0].key, static_cast<int>(k));
    EXPECT_EQ(port_.reads[0].command, 0x52);
    EXPECT_EQ(s()->m_keyboardState, kKbdLocked);  // every AID locks the keyboard
    key('a');                                      // locked: keys only beep
    EXPECT_EQ(port_.beeps, 1);
    EXPECT_EQ(buf()[at(2, 2)], 0x00);
  }
}

TEST_F(Te5250Keys, SystemRequestSendsTheTypedEntry) {
  const int row = at(24, 1);
  buf()[row + 3] = 0xC8;  // something of the host on the error line
  ready(at(1, 1));
  s()->m_keyboardState = kKbdLocked;
  key(kKeySysReq);
  EXPECT_EQ(s()->m_keyboardState, kKbdSystemRequest);
  EXPECT_EQ(buf()[row], 0x34);
  EXPECT_EQ(s()->m_bufferAddress, row + 1);
  key(kKeyPf1);  // other attention keys are refused here
  EXPECT_EQ(errorCode(), "0006");
  key(kKeyErrorReset);  // back to the state before system request
  EXPECT_EQ(s()->m_keyboardState, kKbdLocked);
  EXPECT_EQ(buf()[row + 3], 0xC8);

  key(kKeySysReq);
  keys("ABC");
  key(kKeyEnterRec);
  ASSERT_EQ(port_.sent.size(), 1u);
  EXPECT_EQ(port_.sent[0].flags, kDataFlagSystemRequest);
  EXPECT_EQ(port_.sent[0].opcode, kOpNoOperation);
  EXPECT_EQ(port_.sent[0].data, (Bytes{0xC1, 0xC2, 0xC3}));
  EXPECT_EQ(s()->m_keyboardState, kKbdLocked);
  EXPECT_EQ(buf()[row], 0x00);
  EXPECT_EQ(buf()[row + 3], 0xC8);
  EXPECT_TRUE(port_.reads.empty());

  // An empty entry goes out as the flags alone.
  s()->Unlock();
  key(kKeySysReq);
  key(kKeyEnterRec);
  ASSERT_EQ(port_.sent.size(), 2u);
  EXPECT_TRUE(port_.sent[1].data.empty());
  EXPECT_EQ(s()->m_keyboardState, kKbdUnlocked);
}

// Fields the host adds after the cursor was placed may move the table's rows; the key
// still lands in the field under the cursor.
TEST_F(Te5250Keys, TheFieldUnderTheCursorSurvivesATableThatGrew) {
  FormatStruct& first = field(1, 2, 0, 4);
  ready(first.start);
  const int start = first.start;
  for (int i = 0; i < 40; ++i) field(3 + i / 8, 2 + (i % 8) * 10, 0, 4);
  ASSERT_EQ(table().count(), 41);
  s()->m_bufferAddress = start;  // the defining orders moved it
  keys("a");
  EXPECT_EQ(errorCode(), "");
  EXPECT_EQ(buf()[start], 0x81);
  EXPECT_TRUE(table().row(0).ffw & kFfwMdt);
}

TEST(Te5250RightAdjust, Cases) {
  struct Case {
    Bytes before;
    uint8_t fill;
    Bytes after;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0xF0, {0xF0, 0xF0, 0xF0, 0xF0}},
      {{0xF1, 0, 0, 0xF2}, 0xF0, {0xF1, 0, 0, 0xF2}},  // the last position holds data: unchanged
      {{0xF1, 0, 0xF2, 0}, 0x40, {0x40, 0xF1, 0, 0xF2}},
      {{0xF7, 0, 0, 0}, 0xF0, {0xF0, 0xF0, 0xF0, 0xF7}},
  };
  for (const Case& c : cases) {
    Bytes b = c.before;
    CInput::RightAdjust(b.data(), 0, 3, c.fill);
    EXPECT_EQ(b, c.after);
  }
}

TEST_F(Te5250Keys, NothingHappensBeforeADisplayBuffer) {
  CTe5250Ctrl control;
  CSession bare(&control);
  CInput input(&bare, &port_);
  EXPECT_EQ(input.ProcessKey('a'), 0);
  input.MoveCursor(1, 1);
  EXPECT_TRUE(port_.sent.empty());
}

}  // namespace
}  // namespace bv
