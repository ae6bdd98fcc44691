// The TN5250 record header: well-formed records, every refusal, outbound headers and
// random records.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lib/ite/te5250/te5250_record.h"

namespace bv {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Te5250Record, HeadersAreCheckedBeforeTheirData) {
  struct Case {
    const char* what;
    Bytes record;
    Tn5250HeaderStatus status;
    uint8_t opcode;
    size_t dataOffset, dataEnd;
  };
  const Case cases[] = {
      {"clear unit and write to display",
       {0x00, 0x10, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03, 0x04, 0x40, 0x04, 0x11, 0x00, 0x18},
       Tn5250HeaderStatus::kOk, 3, 10, 16},
      {"header only", {0x00, 0x0A, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x0A}, Tn5250HeaderStatus::kOk, 10, 10, 10},
      {"bytes after the record are not its data",
       {0x00, 0x0B, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x04, 0xFF, 0xEF},
       Tn5250HeaderStatus::kOk, 1, 10, 11},
      {"start-up response",
       {0x00, 0x0F, 0x12, 0xA0, 0x90, 0x00, 0x05, 0x60, 0x06, 0x00, 0x20, 0xC9, 0xF9, 0xF0, 0xF2},
       Tn5250HeaderStatus::kStartupResponse, 0, 11, 15},
      {"nine bytes", {0x00, 0x09, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00}, Tn5250HeaderStatus::kTooShort, 0, 0, 0},
      {"record type 3270", {0x00, 0x0A, 0x12, 0xA1, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03}, Tn5250HeaderStatus::kBadRecordType, 0, 0, 0},
      {"variable header 6", {0x00, 0x0A, 0x12, 0xA0, 0x00, 0x00, 0x06, 0x00, 0x00, 0x03}, Tn5250HeaderStatus::kBadVariableHeader, 3, 0, 0},
      {"length past the data", {0x00, 0x40, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03, 0x04}, Tn5250HeaderStatus::kLengthPastData, 3, 10, 0},
      {"length 0xFFFF", {0xFF, 0xFF, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03}, Tn5250HeaderStatus::kLengthPastData, 3, 10, 0},
      {"length inside the header", {0x00, 0x04, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03}, Tn5250HeaderStatus::kLengthBelowHeader, 3, 10, 0},
      {"opcode 7", {0x00, 0x0A, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x07}, Tn5250HeaderStatus::kUnsupportedOpcode, 7, 10, 10},
      {"opcode 13", {0x00, 0x0A, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x0D}, Tn5250HeaderStatus::kUnsupportedOpcode, 13, 10, 10},
  };
  for (const Case& k : cases) {
    Tn5250Header h;
    EXPECT_EQ(ParseTn5250Header(k.record.data(), k.record.size(), h), k.status) << k.what;
    EXPECT_EQ(h.opcode, k.opcode) << k.what;
    EXPECT_EQ(h.dataOffset, k.dataOffset) << k.what;
    EXPECT_EQ(h.dataEnd, k.dataEnd) << k.what;
  }
  Tn5250Header h;
  EXPECT_EQ(ParseTn5250Header(nullptr, 20, h), Tn5250HeaderStatus::kTooShort);
}

TEST(Te5250Record, SupportedOpcodes) {
  for (int op = 0; op < 256; ++op)
    EXPECT_EQ(IsSupportedTn5250Opcode(static_cast<uint8_t>(op)), op <= 12 && op != 7 && op != 9) << op;
}

TEST(Te5250Record, OutboundHeadersParseBack) {
  for (size_t dataLength : {size_t{0}, size_t{3}, size_t{0xFFFF - 10}}) {
    auto header = BuildTn5250Header(kDataFlagAttention, kOpPutGet, dataLength);
    ASSERT_TRUE(header) << dataLength;
    Bytes record = *header;
    record.resize(record.size() + dataLength, 0x40);
    Tn5250Header h;
    ASSERT_EQ(ParseTn5250Header(record.data(), record.size(), h), Tn5250HeaderStatus::kOk) << dataLength;
    EXPECT_EQ(h.flags, kDataFlagAttention);
    EXPECT_EQ(h.opcode, kOpPutGet);
    EXPECT_EQ(h.dataEnd - h.dataOffset, dataLength);
  }
  EXPECT_FALSE(BuildTn5250Header(0, kOpPutGet, 0xFFFF - 9));
}

// Random records, mostly with a valid type and variable header so the length checks are
// reached: an accepted record's data always lies within what arrived.
TEST(Te5250Record, RandomRecordsStayWithinTheirBytes) {
  std::mt19937 rng(5250);
  for (int i = 0; i < 20000; ++i) {
    Bytes record(rng() % 40);
    for (uint8_t& b : record) b = static_cast<uint8_t>(rng());
    if (record.size() >= 10 && rng() % 4) {
      record[2] = 0x12;
      record[3] = 0xA0;
      record[4] = rng() % 8 ? 0x00 : 0x90;
      record[5] = 0x00;
      record[6] = record[4] ? 5 : 4;
      record[0] = 0;
      record[1] = static_cast<uint8_t>(rng() % 48);
    }
    Tn5250Header h;
    const Tn5250HeaderStatus status = ParseTn5250Header(record.data(), record.size(), h);
    if (status == Tn5250HeaderStatus::kOk || status == Tn5250HeaderStatus::kStartupResponse) {
      ASSERT_LE(h.dataOffset, h.dataEnd);
      ASSERT_LE(h.dataEnd, record.size());
      ASSERT_EQ(h.dataEnd, h.length);
    }
  }
}

}  // namespace
}  // namespace bv
