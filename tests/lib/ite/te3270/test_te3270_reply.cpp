// Replies to the host: what an attention key and the host's read commands and queries
// leave in the send buffer, record by record.
#include <gtest/gtest.h>

#include "lib/ite/te3270/te3270_codes.h"
#include "te3270_fixture.h"

namespace bv::test {
namespace {

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// A session in 3270 mode whose replies are collected as records.
class Te3270Reply : public ::testing::Test {
 protected:
  void SetUp() override { start(1); }
  void start(int model) {
    s = Te3270State();
    emu_changeto(s, model);
    s.allowed3270 = 1;
    SetIn3270(s, 1, 1);
    s.tx_send = [this](Te3270State& st) {
      pending.insert(pending.end(), st.sendBuffer.begin(), st.sendBuffer.end());
      st.sendBuffer.clear();
      if (st.sendEOR) {
        records.push_back(HexOf(pending));
        pending.clear();
        st.sendEOR = false;
      }
    };
  }
  // One whole host record through record assembly, as the runtime passes it.
  void host(const std::string& hex) {
    std::vector<uint8_t> r = Hex(hex);
    s.rxEOR = true;
    tn3270_output(s, r.data(), static_cast<int>(r.size()));
  }
  void keys(const std::string& text) {
    for (unsigned char c : text) tn3270_input(s, c);
  }
  Te3270State s;
  std::vector<uint8_t> pending;
  std::vector<std::string> records;
};

// Row 2 column 10 of 80 columns: data position 170, address C2 6A.
TEST_F(Te3270Reply, EnterSendsTheCursorAndTheModifiedField) {
  host("F5 C3 11 C2 69 1D 40 13 11 C2 6F 1D 60");
  keys("AB");
  tn3270_input(s, 13);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "7D C2 6C 11 C2 6A C1 C2");
  EXPECT_EQ(s.statusText, "X SYSTEM");
  EXPECT_FALSE(s.aidPending);
}

// The short reads, and the same AIDs under Read Modified All (both its codes).
TEST_F(Te3270Reply, ShortReadsAndReadModifiedAll) {
  struct Case {
    int key;
    const char* hostAfter;  // a read the host sends after the key, or ""
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {1144, "", {"6C"}},
      {1145, "", {"6E"}},
      {1146, "", {"6B"}},
      {1148, "", {"6D"}},
      {1144, "6E", {"6C", "6C 40 C3 11 40 C2 C1"}},
      {1144, "0E", {"6C", "6C 40 C3 11 40 C2 C1"}},
      {1144, "F6", {"6C", "6C"}},
      {1125, "", {"F6 40 C3 11 40 C2 C1"}},
      {1143, "", {"4C 40 C3 11 40 C2 C1"}},
  };
  for (const Case& c : cases) {
    SetUp();
    records.clear();
    host("F5 C3 11 40 C1 1D 40 13");
    keys("A");
    tn3270_input(s, c.key);
    if (*c.hostAfter) host(c.hostAfter);
    EXPECT_EQ(records, c.want) << "key " << c.key << " then " << c.hostAfter;
  }
}

// Nulls inside a field are not sent, wherever they stand; a field of nulls sends its
// address alone.
TEST_F(Te3270Reply, ReadModifiedLeavesOutNulls) {
  host("F5 C3 1D 41 C1 C2 11 40 C5 C3 11 40 4A 1D 41 11 40 50 1D 60");
  host("F6");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "60 40 40 11 40 C1 C1 C2 C3 11 40 4B");
}

TEST_F(Te3270Reply, ReadModifiedOfAnUnformattedScreenSendsEveryCharacter) {
  host("F5 C3 11 40 C2 C1 40 C2 11 C1 40 C3");
  host("F6");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "60 40 40 C1 40 C2 C3");
}

TEST_F(Te3270Reply, ReadBuffer) {
  host("F2");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Hex(records[0]).size(), 1u + 2 + 1920);
  records.clear();
  host("F5 C3 1D 60 C1 11 40 C5 13");
  host("02");
  ASSERT_EQ(records.size(), 1u);
  std::vector<uint8_t> r = Hex(records[0]);
  ASSERT_EQ(r.size(), 1u + 2 + 1 + 1920);
  EXPECT_EQ(HexOf({r.begin(), r.begin() + 8}), "60 40 C5 1D 60 C1 00 00");
}

// SysReq's test-request read has no AID and no cursor address, but the modified
// fields keep their Set Buffer Address orders.
TEST_F(Te3270Reply, TestRequestReadKeepsTheFieldAddresses) {
  host("F5 C3 11 40 40 1D 40 13 11 40 4A 1D 60");
  keys("a");
  tn3270_input(s, 1156);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "01 6C 61 02 11 40 C1 81");
}

// Characters written after Graphic Escape go back to the host behind it, in Read Buffer
// and Read Modified alike.
TEST_F(Te3270Reply, GraphicEscapeCharactersGoBackBehindTheirEscape) {
  host("F5 C3 1D C1 C1 08 C5 08 A2 C2");
  host("F6");
  host("F2");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "60 40 40 11 40 C1 C1 08 C5 08 A2 C2");
  EXPECT_EQ(records[1].substr(0, 35), "60 40 40 1D C1 C1 08 C5 08 A2 C2 00");
}

// EBCDIC 0xFF (eight-ones) is a character like any other, in every national set: it
// goes back to the host as 0xFF in Read Buffer and Read Modified, and the character
// that stands for it (U+009F) types it.
TEST_F(Te3270Reply, EightOnesGoesBackAsItself) {
  for (int locale : {kIbmLocaleUS, kIbmLocaleGerman, kIbmLocaleFrench, kIbmLocaleUK}) {
    SCOPED_TRACE(locale);
    start(1);
    s.locale = locale;
    records.clear();
    host("F5 C3 1D C1 C1 FF F0 FF 11 40 4A 1D 40 13");
    host("F2");
    host("F6");
    keys("1\x9F" "2");
    tn3270_input(s, 13);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].substr(0, 47), "60 40 4B 1D C1 C1 FF F0 FF 00 00 00 00 00 1D 40");
    EXPECT_EQ(records[1], "60 40 4B 11 40 C1 C1 FF F0 FF");
    EXPECT_EQ(records[2], "7D 40 4E 11 40 C1 C1 FF F0 FF 11 40 4B F1 FF F2");
  }
}

TEST_F(Te3270Reply, QueryRepliesOnModel2) {
  start(2);
  host("F3 00 05 01 FF 02");
  ASSERT_EQ(records.size(), 1u);
  const std::string& r = records[0];
  EXPECT_EQ(r.substr(0, 2), "88");
  EXPECT_NE(r.find("00 17 81 81 03 00 00 50 00 20 00 00 01 00 60 00 01 00 60 0C 1A 0A 00"), std::string::npos) << r;
  EXPECT_NE(r.find("00 08 81 84 00 0A 00 00"), std::string::npos) << r;
  // The Color reply counts the eight pairs it carries.
  EXPECT_NE(r.find("00 16 81 86 00 08 00 F4 F1 F1"), std::string::npos) << r;
  EXPECT_NE(r.find("00 11 81 A6 00 00 0B 01 00 00 50 00 18 00 50 00 20"), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.size() - 35), "00 0C 81 80 80 81 84 85 86 87 88 A6");
}

TEST_F(Te3270Reply, QueryListAnswersOnlyWhatItNames) {
  host("F3 00 07 01 FF 03 00 86");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "88 00 16 81 86 00 08 00 F4 F1 F1 F2 F2 F3 F3 F4 F4 F5 F5 F6 F6 F7 F7");
  records.clear();
  host("F3 00 08 01 FF 03 00 81 99");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(0, 14), "88 00 17 81 81");
  EXPECT_EQ(Hex(records[0]).size(), 1u + 0x17);
}

// A reply longer than the send buffer goes out in pieces, the last one ending the record.
TEST_F(Te3270Reply, LongRepliesArriveWhole) {
  start(4);
  host("7E C3 3C 00 00 C1");
  host("F2");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Hex(records[0]).size(), 1u + 2 + 27 * 132);
}

}  // namespace
}  // namespace bv::test
