#include "lib/ite/te5250/te5250_record.h"

namespace bv {
namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

bool IsSupportedTn5250Opcode(uint8_t opcode) { return opcode <= kOpMessageLightOff && opcode != 7 && opcode != 9; }

Tn5250HeaderStatus ParseTn5250Header(const uint8_t* data, size_t size, Tn5250Header& out) {
  out = Tn5250Header{};
  if (!data || size < kTn5250HeaderSize) return Tn5250HeaderStatus::kTooShort;
  if (be16(data + 2) != kTn5250RecordType) return Tn5250HeaderStatus::kBadRecordType;
  out.length = be16(data);
  out.reserved = be16(data + 4);
  out.variableLength = data[6];
  out.flags = data[7];
  out.opcode = data[9];
  // A display record has a variable header of 4 (itself, two flag bytes, the opcode); the
  // start-up response has 5.
  const bool startup = out.reserved == kTn5250StartupReserved;
  if (out.variableLength != (startup ? 5 : 4)) return Tn5250HeaderStatus::kBadVariableHeader;
  out.dataOffset = 6 + out.variableLength;
  if (out.length < out.dataOffset) return Tn5250HeaderStatus::kLengthBelowHeader;
  if (out.length > size) return Tn5250HeaderStatus::kLengthPastData;
  out.dataEnd = out.length;
  if (startup) return Tn5250HeaderStatus::kStartupResponse;
  if (!IsSupportedTn5250Opcode(out.opcode)) return Tn5250HeaderStatus::kUnsupportedOpcode;
  return Tn5250HeaderStatus::kOk;
}

const char* Tn5250HeaderStatusText(Tn5250HeaderStatus status) {
  switch (status) {
    case Tn5250HeaderStatus::kOk: return "record";
    case Tn5250HeaderStatus::kStartupResponse: return "start-up response record";
    case Tn5250HeaderStatus::kTooShort: return "record shorter than its header";
    case Tn5250HeaderStatus::kBadRecordType: return "record type is not 12A0";
    case Tn5250HeaderStatus::kBadVariableHeader: return "variable header length is wrong";
    case Tn5250HeaderStatus::kLengthPastData: return "record length is larger than the data received";
    case Tn5250HeaderStatus::kLengthBelowHeader: return "record length does not cover the header";
    case Tn5250HeaderStatus::kUnsupportedOpcode: return "operation code not supported";
  }
  return "record";
}

std::optional<std::vector<uint8_t>> BuildTn5250Header(uint8_t flags, uint8_t opcode, size_t dataLength) {
  if (dataLength > 0xFFFF - kTn5250HeaderSize) return std::nullopt;
  const size_t length = kTn5250HeaderSize + dataLength;
  return std::vector<uint8_t>{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                              0x12, 0xA0, 0x00, 0x00, 0x04, flags, 0x00, opcode};
}

}  // namespace bv
