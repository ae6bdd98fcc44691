// The 3270 session record: models and terminal types, model changes, record assembly
// across calls (records taken whole, dropped whole over the limit, TN3270E records by
// their data type), the send buffer and the operator status texts.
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

// A 3270 session record in 3270 mode whose replies and whole records (responses) are
// written down instead of sent.
struct Station {
  Station() {
    s.allowed3270 = 1;
    SetIn3270(s, 1, 1);
    s.tx_send = [this](Te3270State& st) {
      replies.push_back(st.sendBuffer);
      st.sendBuffer.clear();
      st.sendEOR = false;
    };
    s.tx_record = [this](const uint8_t* b, int n) { records.emplace_back(b, b + n); };
  }
  // One call of the receive side: the bytes, and whether a record end follows them.
  void piece(const std::string& hex, bool end) {
    std::vector<uint8_t> b = Hex(hex);
    s.rxEOR = end;
    tn3270_output(s, b.data(), static_cast<int>(b.size()));
  }
  void record(const std::string& hex) { piece(hex, true); }
  Te3270State s;
  std::vector<std::vector<uint8_t>> replies;
  std::vector<std::vector<uint8_t>> records;
};

// Bytes are only collected until the call that ends the record, which may bring none
// (a record end that came alone at the start of a read).
TEST(Te3270Setup, RecordsAreAssembledAcrossCalls) {
  Station t;
  t.piece("F1 C3 11 40", false);
  EXPECT_EQ(t.s.host[0], 0);
  t.piece("40 C1 C2", true);
  EXPECT_EQ(t.s.host[0], 0xA0);
  EXPECT_EQ(t.s.host[1], 0xA1);
  EXPECT_TRUE(t.s.record.empty());

  // A record whose end comes in a call of its own is one record, not the start of the
  // next: "C" written at 0, then "D" at 10 by the next record.
  t.piece("F1 C3 11 40 40 C3", false);
  t.piece("", true);
  EXPECT_EQ(t.s.host[0], 0xA2);
  EXPECT_EQ(t.s.host[1], 0xA1);
  t.record("F1 C3 11 40 4A C4");
  EXPECT_EQ(t.s.host[0], 0xA2);
  EXPECT_EQ(t.s.host[10], 0xA3);
  EXPECT_EQ(t.s.host[2], 0) << "the second record was taken as the first one's tail";
  EXPECT_TRUE(t.replies.empty());
}

// Every record is consumed whole, whatever its command: bytes after a read command are
// dropped, never the start of the next record.
TEST(Te3270Setup, ARecordIsTakenWholeWhateverItsCommand) {
  Station t;
  t.record("F2 C1");
  ASSERT_EQ(t.replies.size(), 1u);  // the read is answered at once: no AID, the cursor, the buffer
  EXPECT_EQ(t.replies[0][0], 0x60);
  EXPECT_TRUE(t.s.record.empty());
  t.record("F1 C3 11 40 40 C4");
  EXPECT_EQ(t.s.host[0], 0xA3);
  EXPECT_EQ(t.s.host[1], 0) << "the stray C1 swallowed the next record";
  EXPECT_EQ(t.replies.size(), 1u);
  t.record("");  // an empty record: nothing to do
  EXPECT_EQ(t.s.host[0], 0xA3);
  EXPECT_EQ(t.replies.size(), 1u);
}

// A record over the size limit is dropped whole, up to its end; the records after it
// are taken as usual.
TEST(Te3270Setup, ARecordOverTheLimitIsDroppedWhole) {
  Station t;
  // A Read Buffer followed by more than the limit: no reply, and no tail taken as a
  // record of its own.
  t.piece("F2", false);
  std::vector<uint8_t> chunk(64 * 1024, 0xF2);
  for (int k = 0; k < 20; ++k) {
    tn3270_output(t.s, chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_LE(t.s.record.size(), static_cast<size_t>(kMaxRecordLength));
  }
  EXPECT_FALSE(t.s.lastError.empty());
  t.piece("F2 F2", false);
  t.piece("F2", true);
  EXPECT_TRUE(t.replies.empty()) << "a part of the dropped record was parsed";
  EXPECT_TRUE(t.s.record.empty());
  t.record("F5 C3 C1");
  EXPECT_EQ(t.s.host[0], 0xA0);
  t.record("F2");
  EXPECT_EQ(t.replies.size(), 1u);
  // Just under the limit is still a record.
  std::vector<uint8_t> big(kMaxRecordLength, 0xC2);
  big[0] = 0xF1;
  big[1] = 0xC3;
  t.s.rxEOR = true;
  tn3270_output(t.s, big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(t.s.host[0], 0xA1);
}

// TN3270E: the header's data type says what a record is. Only 3270 data reaches the
// screen; no other type is taken for 3270 commands. With RESPONSES agreed, the host's
// request flags are answered.
TEST(Te3270Setup, Tn3270eRecordsByTheirDataType) {
  struct Case {
    const char* name;
    bool responses;      // the RESPONSES function agreed
    const char* record;  // header and data
    uint8_t shown;       // display code at position 0 afterwards
    const char* answer;  // the response record sent, or ""
  } cases[] = {
      {"3270-DATA", false, "00 00 00 00 01 F5 C3 C1", 0xA0, ""},
      {"3270-DATA, response not asked for", true, "00 00 00 00 01 F5 C3 C1", 0xA0, ""},
      {"3270-DATA, ALWAYS-RESPONSE", true, "00 00 02 12 FF F5 C3 C1", 0xA0, "02 00 00 12 FF 00"},
      {"3270-DATA, ALWAYS-RESPONSE without RESPONSES", false, "00 00 02 00 01 F5 C3 C1", 0xA0, ""},
      {"3270-DATA, ERROR-RESPONSE, taken", true, "00 00 01 00 07 F5 C3 C1", 0xA0, ""},
      {"3270-DATA, ERROR-RESPONSE, unknown command", true, "00 00 01 00 07 F4 C3 C1", 0, "02 00 01 00 07 00"},
      {"3270-DATA, ALWAYS-RESPONSE, address outside", true, "00 00 02 00 08 F5 C3 11 7F 7F C1", 0,
       "02 00 01 00 08 02"},
      {"SCS-DATA", true, "01 00 00 00 02 C1 C2", 0, ""},
      {"SCS-DATA, ALWAYS-RESPONSE", true, "01 00 02 00 02 C1 C2", 0, "02 00 01 00 02 00"},
      {"RESPONSE (not a Read Buffer)", true, "02 00 00 00 03 00", 0, ""},
      {"BIND-IMAGE", true, "03 00 00 00 00 31 01 03 03 B1 B0 30 00", 0, ""},
      {"UNBIND", true, "04 00 00 00 00 01", 0, ""},
      {"NVT-DATA", true, "05 00 00 00 00 F5 C3 C1 48 49", 0, ""},
      {"REQUEST", true, "06 00 00 00 00 01", 0, ""},
      {"SSCP-LU-DATA", true, "07 00 00 00 00 F5 C3 C1", 0, ""},
      {"PRINT-EOJ", true, "08 00 00 00 00", 0, ""},
      {"unknown type", true, "09 00 02 00 00 F5 C3 C1", 0, ""},
      {"shorter than the header", true, "00 00 02", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station t;
    t.s.tn3270eActive = true;
    t.s.tn3270eResponses = c.responses;
    t.record(c.record);
    EXPECT_EQ(t.s.host[0], c.shown);
    EXPECT_TRUE(t.replies.empty()) << "no record of the host is a read here";
    if (*c.answer) {
      ASSERT_EQ(t.records.size(), 1u);
      EXPECT_EQ(t.records[0], Hex(c.answer));
    } else {
      EXPECT_TRUE(t.records.empty());
    }
    EXPECT_TRUE(t.s.record.empty());
  }
}

// A read asked for with ALWAYS-RESPONSE: the read's reply, then the positive response.
TEST(Te3270Setup, Tn3270eReadIsAnsweredThenResponded) {
  Station t;
  t.s.tn3270eActive = true;
  t.s.tn3270eResponses = true;
  std::vector<std::string> order;
  t.s.tx_send = [&](Te3270State& st) {
    order.push_back("reply");
    st.sendBuffer.clear();
    st.sendEOR = false;
  };
  t.s.tx_record = [&](const uint8_t* b, int n) {
    order.push_back(std::vector<uint8_t>(b, b + n) == Hex("02 00 00 00 09 00") ? "response" : "another record");
  };
  t.record("00 00 02 00 09 F6");
  EXPECT_EQ(order, (std::vector<std::string>{"reply", "response"}));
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
