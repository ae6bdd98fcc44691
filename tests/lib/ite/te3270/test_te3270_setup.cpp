// The 3270 session record: models and terminal types, model changes, record assembly
// across calls, the send buffer and the operator status texts.
#include <gtest/gtest.h>

#include "te3270_fixture.h"

namespace bv::test {
namespace {

TEST(Te3270Setup, ModelsGiveTheirSizesAndTerminalTypes) {
  struct Case { int model; int rows, cols; const char* type; };
  for (Case c : {Case{1, 24, 80, "IBM-3278-2"}, Case{2, 32, 80, "IBM-3278-3"},
                 Case{3, 43, 80, "IBM-3278-4"}, Case{4, 27, 132, "IBM-3278-5"},
                 Case{9, 24, 80, "IBM-3278-2"}, Case{0, 24, 80, "IBM-3278-2"}}) {
    SCOPED_TRACE(c.model);
    Te3270State s;
    EXPECT_EQ(get_ttype(s, c.model, 0), c.type);
    EXPECT_EQ(s.allowed3270, 1);
    s.model = c.model;
    set_emulation_screen_sizes(s);
    EXPECT_EQ(s.altRows, c.rows);
    EXPECT_EQ(s.altCols, c.cols);
    EXPECT_EQ(s.bufferSize, c.rows * c.cols);
    EXPECT_EQ(s.host.size(), static_cast<size_t>(c.rows * c.cols));
  }
  Te3270State s;
  EXPECT_EQ(get_ttype(s, 3, 1), "IBM-3278-4-E");
}

TEST(Te3270Setup, ChangeToAModel) {
  Te3270State s;
  s.host[5] = 0xA0;
  EXPECT_EQ(emu_changeto(s, 1), 1);  // already current: nothing re-initialised
  EXPECT_EQ(s.host[5], 0xA0);
  EXPECT_EQ(emu_changeto(s, 5), 0);
  EXPECT_EQ(emu_changeto(s, 0), 0);
  EXPECT_EQ(s.model, 1);
  EXPECT_EQ(emu_changeto(s, 4), 1);
  EXPECT_EQ(s.bufferSize, 27 * 132);
  EXPECT_EQ(s.host[5], 0);
}

TEST(Te3270Setup, EnteringAndLeaving3270Mode) {
  Te3270State s;
  EXPECT_EQ(SetIn3270(s, 1, 1), 0);  // not allowed yet
  s.allowed3270 = 1;
  EXPECT_EQ(SetIn3270(s, 1, 1), 1);
  EXPECT_EQ(SetIn3270(s, 1, 1), 0);
  EXPECT_EQ(SetIn3270(s, 0, 1), 2);
  EXPECT_EQ(SetIn3270(s, 0, 1), 0);
}

// Bytes are only collected until the call that ends the record; what a parse leaves
// (the bytes after a read command) waits for the next end of record.
TEST(Te3270Setup, RecordsAreAssembledAcrossCalls) {
  Te3270State s;
  s.allowed3270 = 1;
  SetIn3270(s, 1, 1);
  std::vector<uint8_t> a = Hex("F1 C3 11 40"), b = Hex("40 C1 C2");
  tn3270_output(s, a.data(), static_cast<int>(a.size()));
  EXPECT_EQ(s.host[0], 0);
  s.rxEOR = true;
  tn3270_output(s, b.data(), static_cast<int>(b.size()));
  EXPECT_EQ(s.host[0], 0xA0);
  EXPECT_EQ(s.host[1], 0xA1);
  EXPECT_TRUE(s.record.empty());

  std::vector<uint8_t> c = Hex("F2 F1 C3 C3");
  s.rxEOR = true;
  tn3270_output(s, c.data(), static_cast<int>(c.size()));
  // The read is answered at once: no AID, the cursor, then the buffer.
  ASSERT_GE(s.sendBuffer.size(), 3u);
  EXPECT_EQ(s.sendBuffer[0], 0x60);
  EXPECT_TRUE(s.sendEOR);
  EXPECT_EQ(s.recordConsumed, 1);
  s.rxEOR = true;
  tn3270_output(s, c.data() + 3, 0);  // nothing new: stays collected
  EXPECT_EQ(s.record.size(), 4u);
  uint8_t tail = 0xC4;
  tn3270_output(s, &tail, 1);
  EXPECT_EQ(s.host[2], 0xA2);  // the Write after the read, continued
  EXPECT_EQ(s.host[3], 0xA3);
  EXPECT_TRUE(s.record.empty());
}

TEST(Te3270Setup, AnEndlessRecordIsDroppedNotCollected) {
  Te3270State s;
  s.allowed3270 = 1;
  SetIn3270(s, 1, 1);
  std::vector<uint8_t> chunk(64 * 1024, 0xC1);
  for (int k = 0; k < 20; ++k) tn3270_output(s, chunk.data(), static_cast<int>(chunk.size()));
  EXPECT_LE(s.record.size(), static_cast<size_t>(kMaxRecordLength));
  EXPECT_FALSE(s.lastError.empty());
}

TEST(Te3270Setup, SendBufferHandsOverFullBuffersThenTheRecordEnd) {
  Te3270State s;
  std::vector<std::pair<size_t, bool>> sends;
  s.tx_send = [&](Te3270State& st) {
    sends.emplace_back(st.sendBuffer.size(), st.sendEOR);
    st.sendBuffer.clear();
    st.sendEOR = false;
  };
  std::vector<uint8_t> data(3000, 0x7D);
  EXPECT_EQ(DataToNetwork(s, data.data(), 3000, 1), 3000);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0], std::make_pair(size_t{2048}, false));
  EXPECT_EQ(sends[1], std::make_pair(size_t{952}, true));
  EXPECT_EQ(DataToNetwork(s, data.data(), 0, 1), 0);

  // A connection that takes nothing: the buffer fills and the rest is refused.
  Te3270State stuck;
  EXPECT_EQ(DataToNetwork(stuck, data.data(), 3000, 1), 2048);
  EXPECT_EQ(DataToNetwork(stuck, data.data(), 10, 1), 0);
}

TEST(Te3270Setup, StatusTexts) {
  Te3270State s;
  SetStatus(s, kStatusSystemLocked, true);
  EXPECT_EQ(s.statusText, "X SYSTEM");
  SetStatus(s, kStatusTerminalWait, true);
  EXPECT_EQ(s.statusText, "X WAIT");
  FireEvents(s, kStatusInsert, true);
  EXPECT_EQ(s.statusText, "X WAIT");
  FireEvents(s, kStatusInsert, false);
  EXPECT_EQ(s.statusText, "");
}

}  // namespace
}  // namespace bv::test
