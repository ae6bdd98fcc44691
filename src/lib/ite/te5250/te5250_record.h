// The TN5250 record header: every 5250 record a host sends or receives starts with a
// 10-byte header (length, record type 0x12A0, reserved, variable-header length 4, flags,
// reserved, operation code). ParseTn5250Header checks one received record before any of
// its data is read; BuildTn5250Header makes the header of an outbound record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bv {

constexpr uint16_t kTn5250RecordType = 0x12A0;
constexpr int kTn5250HeaderSize = 10;
constexpr uint16_t kTn5250StartupReserved = 0x9000;  // the start-up response record

// Flags (DataFlags).
enum : uint8_t {
  kDataFlagNone = 0x00,
  kDataFlagError = 0x80,
  kDataFlagAttention = 0x40,
  kDataFlagSystemRequest = 0x04,
  kDataFlagTestRequest = 0x02,
  kDataFlagHelp = 0x01,
};

// Operation codes (Opcodes).
enum : uint8_t {
  kOpNoOperation = 0,
  kOpInvite = 1,
  kOpOutputOnly = 2,
  kOpPutGet = 3,
  kOpSaveScreen = 4,
  kOpRestoreScreen = 5,
  kOpReadImmediate = 6,
  kOpReadScreen = 8,
  kOpCancelInvite = 10,
  kOpMessageLightOn = 11,
  kOpMessageLightOff = 12,
};

enum class Tn5250HeaderStatus {
  kOk,
  kStartupResponse,  // a well-formed start-up response record (a display skips it)
  kTooShort,         // fewer bytes than a header
  kBadRecordType,
  kBadVariableHeader,
  kLengthPastData,     // the length claims more bytes than arrived
  kLengthBelowHeader,  // the length does not even cover the header
  kUnsupportedOpcode,
};

struct Tn5250Header {
  uint16_t length = 0;      // header and data
  uint16_t reserved = 0;
  uint8_t variableLength = 0;
  uint8_t flags = 0;
  uint8_t opcode = 0;
  size_t dataOffset = 0;    // first data byte
  size_t dataEnd = 0;       // one past the record's last byte
};

// Checks the record at data (size bytes received). On kOk and kStartupResponse the header
// is filled and [dataOffset, dataEnd) lies within the received bytes.
Tn5250HeaderStatus ParseTn5250Header(const uint8_t* data, size_t size, Tn5250Header& out);
bool IsSupportedTn5250Opcode(uint8_t opcode);
const char* Tn5250HeaderStatusText(Tn5250HeaderStatus status);

// The header of an outbound record with dataLength bytes of data; none when the record
// would not fit the 16-bit length.
std::optional<std::vector<uint8_t>> BuildTn5250Header(uint8_t flags, uint8_t opcode, size_t dataLength);

}  // namespace bv
