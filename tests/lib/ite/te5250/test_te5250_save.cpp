// Save screen and restore screen: the run-length code, restoring what was saved for
// random screens, and payloads whose lengths or contents lie.
#include <gtest/gtest.h>

#include <random>

#include "te5250_host_fixture.h"

namespace bv::test {
namespace {

TEST(Te5250Compress, RunsEscapesAndShortRuns) {
  struct Case {
    const char* what;
    Bytes source, code;
  };
  const Case cases[] = {
      {"300 equal bytes: a full run and the rest", Bytes(300, 0x40), {0x11, 0x40, 0xFF, 0x11, 0x40, 0x2D}},
      {"three equal bytes stay as they are", {0xC1, 0xC1, 0xC1}, {0xC1, 0xC1, 0xC1}},
      {"four equal bytes are a run", {0xC1, 0xC1, 0xC1, 0xC1}, {0x11, 0xC1, 0x04}},
      {"a lone escape byte", {0x11}, {0x11, 0x11, 0x01}},
      {"two escape bytes are one coded run", {0xC1, 0x11, 0x11, 0xC2}, {0xC1, 0x11, 0x11, 0x02, 0xC2}},
      {"255 bytes 0xFF: the count is 0xFF too", Bytes(255, 0xFF), {0x11, 0xFF, 0xFF}},
      {"mixed", {0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0xC1}, {0x11, 0x00, 0x05, 0x20, 0xC1}},
  };
  for (const Case& k : cases) {
    Bytes code;
    CDataStream::Compress(k.source.data(), 0, static_cast<int>(k.source.size()) - 1, code);
    EXPECT_EQ(hex(code), hex(k.code)) << k.what;
    Bytes back;
    EXPECT_TRUE(CDataStream::Uncompress(code.data(), code.size(), back, k.source.size())) << k.what;
    EXPECT_EQ(hex(back), hex(k.source)) << k.what;
  }
}

TEST(Te5250Compress, DecodingStopsAtCutRunsZeroCountsAndTheLimit) {
  const Bytes cut = {0xC1, 0x11, 0x40};
  const Bytes zero = {0x11, 0x40, 0x00};
  const Bytes big = {0x11, 0x40, 0xFF, 0xC1};
  Bytes out;
  EXPECT_FALSE(CDataStream::Uncompress(cut.data(), cut.size(), out, 100));
  out.clear();
  EXPECT_FALSE(CDataStream::Uncompress(zero.data(), zero.size(), out, 100));
  out.clear();
  EXPECT_FALSE(CDataStream::Uncompress(big.data(), big.size(), out, 255));
  EXPECT_LE(out.size(), 255u);
  out.clear();
  EXPECT_TRUE(CDataStream::Uncompress(big.data(), big.size(), out, 256));
}

class SaveRestore : public Te5250Host {
 protected:
  // The data of the save-screen reply to a save-screen command.
  Bytes save() {
    put({0x04, 0x02});
    EXPECT_EQ(sent_.size(), 1u);
    if (sent_.empty()) return {};
    Bytes r = sent_.back();
    sent_.clear();
    EXPECT_EQ(r[9], kOpSaveScreen);
    return Bytes(r.begin() + 10, r.end());
  }

  struct Snapshot {
    int columns, rows;
    Bytes display, errorLine;
    bool errorSaved;
    std::vector<std::string> fields;
    int bufferAddress, home, pendingKey, readCommand, cc1, cc2, keyboard, savedKeyboard, maySend;
    int errorRow, reseqStart, restricted;
    uint32_t mask;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() {
    Snapshot n{};
    n.columns = s()->m_CurSize.cx;
    n.rows = s()->m_CurSize.cy;
    n.display = s()->m_displayBuffer;
    n.errorLine = s()->m_savedErrorLine;
    n.errorSaved = s()->m_errorLineSaved;
    for (int i = 0; i < table().count(); ++i) {
      const FormatStruct& f = table().row(i);
      n.fields.push_back(std::to_string(f.start) + "," + std::to_string(f.length) + "," + std::to_string(f.ffw) + "," +
                         std::to_string(f.nextField) + "," + std::to_string(f.transparent) +
                         std::to_string(f.edgeTrigger) + std::to_string(f.lightPen));
    }
    n.bufferAddress = s()->m_bufferAddress;
    n.home = s()->m_homeAddress;
    n.pendingKey = s()->m_pendingKey;
    n.readCommand = s()->m_readCommand;
    n.cc1 = s()->m_cc1;
    n.cc2 = s()->m_cc2;
    n.keyboard = s()->m_keyboardState;
    n.savedKeyboard = s()->m_savedKeyboardState;
    n.maySend = s()->m_maySend;
    n.errorRow = table().errorRow();
    n.reseqStart = table().resequenceStart();
    n.restricted = table().cursorRestricted();
    n.mask = table().commandKeyMask();
    return n;
  }

  // A random screen: size, bytes with runs and escape bytes, fields, addresses and state.
  void randomScreen(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    put(pick(3) == 0 ? Bytes{0x04, 0x20, 0x00} : cu());
    const int last = s()->m_lastPosition;
    Bytes& d = s()->m_displayBuffer;
    for (int i = 0; i <= last;) {
      const int run = pick(4) == 0 ? 1 + pick(400) : 1;
      static const uint8_t kBytes[] = {0x00, 0x11, 0xFF, 0x20, 0x22, 0x40, 0xC1, 0xF0, 0x0E, 0x0F};
      const uint8_t b = pick(3) == 0 ? static_cast<uint8_t>(rng()) : kBytes[pick(10)];
      for (int k = 0; k < run && i <= last; ++k) d[static_cast<size_t>(i++)] = b;
    }
    CFormatTable& t = table();
    t.ClearTable(s()->m_CurSize.cy);
    t.setResequenceStart(pick(4) == 0 ? 1 + pick(5) : 0);
    const int wanted = pick(10) == 0 ? 256 : pick(40);
    for (int start = 1 + pick(3), n = 0; n < wanted && start <= last; ++n) {
      int length = 1 + pick(wanted == 256 ? 3 : 60);
      uint16_t ffw = static_cast<uint16_t>(0x4000 | (rng() & 0x3FFF));
      if ((ffw & kFfwShiftMask) == kFfwSignedNumeric && length == 1) length = 2;
      if (start + length - 1 > last) break;
      s()->m_lastOrder = kOrderSBA;
      s()->m_bufferAddress = start - 1;
      std::string error;
      ASSERT_GE(t.AddField(error, ffw, length, 0, pick(2), pick(2), pick(2)), 0);
      t.row(t.count() - 1).nextField = pick(258) - 1;
      start += length + 1 + pick(3);
    }
    s()->m_lastOrder = 0;
    t.setCommandKeyMask(rng());
    t.setCursorRestricted(pick(2));
    const int errorRow = 1 + pick(s()->m_CurSize.cy);
    t.ChangeErrorLine(errorRow, s()->m_CurSize.cx);
    if (pick(2)) {
      s()->m_savedErrorLine.assign(static_cast<size_t>(s()->m_CurSize.cx), 0x11);
      for (auto& b : s()->m_savedErrorLine)
        if (pick(3) == 0) b = static_cast<uint8_t>(rng());
      s()->m_errorLineSaved = true;
    }
    s()->m_bufferAddress = pick(last + 1);
    s()->m_homeAddress = pick(5) == 0 ? -1 : pick(last + 1);
    static const int kKeys[] = {0, kKeyEnterRec, kKeyPf1 + 4, kKeyRollUp, kKeyHelp};
    s()->m_pendingKey = kKeys[pick(5)];
    static const int kReads[] = {0, 0x42, 0x52, 0x82, 0x72, 0x83};
    s()->m_readCommand = kReads[pick(6)];
    s()->m_cc1 = static_cast<uint8_t>(rng());
    s()->m_cc2 = static_cast<uint8_t>(rng());
    s()->m_keyboardState = pick(5);
    s()->m_savedKeyboardState = pick(5);
  }
};

TEST_F(SaveRestore, RestoringASavedScreenGivesTheSameScreen) {
  std::mt19937 rng(5250);
  for (int round = 0; round < 60; ++round) {
    randomScreen(rng);
    const Bytes payload = save();
    const Snapshot before = snapshot();  // as the save record left it
    ASSERT_FALSE(payload.empty());
    ASSERT_EQ(payload[0], 0x04);
    ASSERT_EQ(payload[1], 0x12);
    ASSERT_EQ(static_cast<size_t>(payload[2] << 8 | payload[3]), payload.size() - 4);
    // Something else is shown in between; then the host sends the payload back.
    put(join({cu(), wtd(0, 0x08), sba(1, 1), ebc("OTHER"), sba(3, 1), sf(0x4000, 0x20, 9)}));
    put(payload);
    EXPECT_TRUE(replies().empty()) << round;
    const Snapshot after = snapshot();
    EXPECT_EQ(after.columns, before.columns) << round;
    EXPECT_EQ(after.display, before.display) << round;
    EXPECT_EQ(after.fields, before.fields) << round;
    EXPECT_EQ(after.errorLine, before.errorLine) << round;
    EXPECT_EQ(after.bufferAddress, before.bufferAddress) << round;
    EXPECT_EQ(after.home, before.home) << round;
    EXPECT_EQ(after.pendingKey, before.pendingKey) << round;
    EXPECT_EQ(after.readCommand, before.readCommand) << round;
    EXPECT_EQ(after.keyboard, before.keyboard) << round;
    EXPECT_TRUE(after == before) << round;
    EXPECT_EQ(c_->GetNumColumns(), before.columns) << round;
  }
}

TEST_F(SaveRestore, ARunOf255OrMoreBytes0xFFKeepsItsCountByte0xFF) {
  put(join({cu(), wtd(0, 0x08), sba(2, 1), {0x02, 6, 1, 0xFF}}));
  const Bytes payload = save();
  const Bytes run = {0x11, 0xFF, 0xFF};
  EXPECT_NE(std::search(payload.begin(), payload.end(), run.begin(), run.end()), payload.end());
  put(join({cu(), wtd(0, 0x08)}));
  put(payload);
  EXPECT_EQ(s()->m_displayBuffer[80 + 300], 0xFF);
  EXPECT_EQ(s()->m_displayBuffer[80 + 320], 0xFF);
}

TEST_F(SaveRestore, PayloadsThatLieAreRefusedAndChangeNothing) {
  put(join({cu(), wtd(0, 0x08), sba(2, 1), sf(0x4000, 0x20, 5), sba(4, 1), sf(0x4800, 0x20, 10), sba(9, 9),
            ebc("SAVED")}));
  const Bytes good = save();
  // Offsets inside the payload: 4 columns, 6 rows, 8 buffer address, 22 resequence
  // start, 26 field count, 28 the first field's start, then its length.
  const int fields = 28, displayLength = 28 + 2 * 9 + 2;  // 9 bytes a field, no saved error line
  struct Case {
    const char* what;
    int offset;
    std::vector<uint8_t> bytes;
    uint8_t code;
    int cut = 0;  // bytes taken off the end
  };
  const Case cases[] = {
      {"length larger than the record", 2, {0x7F, 0xFF}, 0x21},
      {"payload cut short", 0, {}, 0x27, 5},
      {"81 columns", 4, {0x00, 0x51}, 0x27},
      {"25 rows", 6, {0x00, 0x19}, 0x27},
      {"buffer address past the screen", 8, {0x30, 0x00}, 0x27},
      {"300 fields", 26, {0x01, 0x2C}, 0x27},
      {"overlapping fields", fields + 9, {0x00, 0x52}, 0x27},
      {"field past the screen", fields + 2, {0x10, 0x00}, 0x27},
      {"a field of length 0", fields + 2, {0x00, 0x00}, 0x27},
      {"display image longer than the screen", displayLength, {0x10, 0x00}, 0x27},
      {"display image of length 0", displayLength, {0x00, 0x00}, 0x27},
      {"error line that decodes to too much", displayLength - 2, {0x00, 0x03}, 0x27},
  };
  put(join({cu(), wtd(0, 0x08), sba(9, 9), ebc("STAYS")}));
  replies();
  const Snapshot kept = snapshot();
  for (const Case& k : cases) {
    Bytes bad = good;
    std::copy(k.bytes.begin(), k.bytes.end(), bad.begin() + k.offset);
    if (k.cut) {
      bad.resize(bad.size() - static_cast<size_t>(k.cut));
      bad[2] = static_cast<uint8_t>((bad.size() - 4) >> 8);
      bad[3] = static_cast<uint8_t>(bad.size() - 4);
    }
    put(bad);
    EXPECT_EQ(replies(), std::vector<std::string>{negative(0x05, k.code)}) << k.what;
    EXPECT_TRUE(snapshot() == kept) << k.what;
    EXPECT_EQ(row(8), "        STAYS") << k.what;
  }
  put(good);
  EXPECT_EQ(row(8), "        SAVED");
  EXPECT_EQ(table().count(), 2);
}

}  // namespace
}  // namespace bv::test
