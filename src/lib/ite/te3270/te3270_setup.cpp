// The 3270 session record: models and sizes, the terminal type, entering 3270 mode,
// record assembly, the send buffer, operator status and the field helpers.
#include <algorithm>
#include <array>
#include <iterator>

#include "te3270_keymap.h"
#include "te3270_state.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

constexpr std::array<Te3270Model, 4> kModels = {{
    {1, 24, 80, "IBM-3278-2"},
    {2, 32, 80, "IBM-3278-3"},
    {3, 43, 80, "IBM-3278-4"},
    {4, 27, 132, "IBM-3278-5"},
}};

void OptInit(Te3270State& s) {
  s.localOptions = (1u << 1) | (1u << 5);
  s.tabStops.assign(kDefaultCols > 132 ? kDefaultCols : 132, 0);
  for (size_t c = 0; c < s.tabStops.size(); c += 8) s.tabStops[c] = 1;
  s.homeRow = 0;
  s.leftMargin = 0;
}

void sizeSpace(Te3270State& s) {
  s.bufferSize = s.screenRows * s.screenCols;
  s.host.assign(s.bufferSize, 0);
  s.hostFlags.assign(s.bufferSize, 0);
  s.attrWords.assign(s.bufferSize, 0);
  s.rowChanged.assign(s.screenRows, 0);
}

}  // namespace

const Te3270Model& ModelOf(int model) {
  return model >= 1 && model <= 4 ? kModels[model - 1] : kModels[0];
}

Te3270State::Te3270State() {
  sendBuffer.reserve(kSendBufferSize);
  set_emulation_screen_sizes(*this);
  OptInit(*this);
  InitMapping(*this);
}

void set_emulation_screen_sizes(Te3270State& s) {
  const Te3270Model& m = ModelOf(s.model);
  s.altRows = s.screenRows = m.rows;
  s.altCols = s.screenCols = m.cols;
  sizeSpace(s);
}

std::string get_ttype(Te3270State& s, int model, int extended) {
  s.allowed3270 = 1;
  s.terminalType = ModelOf(model).terminalType;
  if (extended) s.terminalType += "-E";
  return s.terminalType;
}

int emu_changeto(Te3270State& s, int model) {
  if (model < 1 || model > 4) return 0;
  if (model == s.model && model == s.emulation) return 1;
  s.model = s.emulation = model;
  set_emulation_screen_sizes(s);
  init_3270(s);
  return 1;
}

void init_3270(Te3270State& s) {
  s.expectCommand = true;
  s.aid = 0;
  s.pendingRead = Te3270Read::None;
  s.pendingQuery = {};
  s.inbound.clear();
  s.aidPending = false;
  s.insertMode = false;
  s.operatorError = false;
  init_keyboard(s);
  std::fill(std::begin(s.statusFlags), std::end(s.statusFlags), 0u);
  sizeSpace(s);
  OptInit(s);
  s.currentCharAttr = 0;
  s.cursorAddress = s.bufferAddress = 0;
  s.lowestChanged = 0;
  s.highestChanged = -1;
}

void Init3270(Te3270State& s) {
  OptInit(s);
  std::fill(s.host.begin(), s.host.end(), 0);
  std::fill(s.hostFlags.begin(), s.hostFlags.end(), 0);
  std::fill(s.attrWords.begin(), s.attrWords.end(), 0);
  s.lowestChanged = s.bufferSize;
  s.highestChanged = -1;
  s.cursorAddress = s.bufferAddress = 0;
}

void Clear3270(Te3270State& s) {
  std::fill(s.host.begin(), s.host.end(), 0);
  std::fill(s.hostFlags.begin(), s.hostFlags.end(), 0);
  std::fill(s.attrWords.begin(), s.attrWords.end(), 0);
  s.currentCharAttr = 0;
  s.cursorAddress = s.bufferAddress = 0;
  s.lowestChanged = 0;
  s.highestChanged = s.bufferSize - 1;
  std::fill(s.rowChanged.begin(), s.rowChanged.end(), 1);
  s.colourRangesReset = true;
}

int SetIn3270(Te3270State& s, int want, int allowed) {
  if (s.allowed3270 && want && allowed) {
    if (s.in3270) return 0;
    s.in3270 = 1;
    Init3270(s);
    return 1;
  }
  if (!s.in3270) return 0;
  s.in3270 = 0;
  return 2;
}

namespace {

// The TN3270E data header (RFC 2355): data type, request flag, response flag and a
// two-byte sequence number.
constexpr int kTn3270eHeaderLength = 5;
enum : uint8_t {
  kData3270 = 0x00, kDataScs = 0x01, kDataResponse = 0x02, kDataBindImage = 0x03, kDataUnbind = 0x04,
  kDataNvt = 0x05, kDataRequest = 0x06, kDataSscpLu = 0x07, kDataPrintEoj = 0x08,
};
// The response flag of a host record, and that of a response.
enum : uint8_t { kNoResponse = 0x00, kErrorResponse = 0x01, kAlwaysResponse = 0x02 };
enum : uint8_t { kPositiveResponse = 0x00, kNegativeResponse = 0x01 };
// The byte of data a response carries: device end, or the reason of a negative one.
enum : uint8_t { kDeviceEnd = 0x00, kCommandReject = 0x00, kOperationCheck = 0x02 };

const char* dataTypeName(uint8_t type) {
  static constexpr const char* kNames[] = {"3270-DATA", "SCS-DATA", "RESPONSE", "BIND-IMAGE", "UNBIND",
                                           "NVT-DATA", "REQUEST", "SSCP-LU-DATA", "PRINT-EOJ"};
  return type < std::size(kNames) ? kNames[type] : "unknown";
}

// One record of the 3270 data stream, then the reads and queries it asked for.
void hostRecord(Te3270State& s, const uint8_t* bytes, int length) {
  DataFromNetwork(s, bytes, length, 1);
  if (!s.lastError.empty()) TE_Trace(kTraceIbmParse, "tn3270_output: %s\n", s.lastError.c_str());
  FinishHostRecord(s);
}

// With the RESPONSES function agreed a record's header may ask for an answer: a
// positive one after ALWAYS-RESPONSE when the record was taken, a negative one with
// the reason after ALWAYS-RESPONSE or ERROR-RESPONSE when it was not.
void respond(Te3270State& s, const uint8_t* header, Te3270Fault fault) {
  if (!s.tn3270eResponses) return;
  bool failed = fault != Te3270Fault::None;
  if (header[2] != kAlwaysResponse && !(header[2] == kErrorResponse && failed)) return;
  uint8_t flag = failed ? kNegativeResponse : kPositiveResponse;
  uint8_t data = !failed ? kDeviceEnd : fault == Te3270Fault::OperationCheck ? kOperationCheck : kCommandReject;
  const uint8_t response[kTn3270eHeaderLength + 1] = {kDataResponse, 0, flag, header[3], header[4], data};
  TE_Trace(kTraceIbmIo, "tn3270_output: %s response to record %u\n", failed ? "negative" : "positive",
           static_cast<unsigned>(header[3] << 8 | header[4]));
  if (s.tx_record) s.tx_record(response, sizeof response);
}

// A TN3270E record: its header's data type says what it holds. This side is a display
// without BIND-IMAGE or SYSREQ, so only 3270 data is shown; printer data is refused,
// and the other types are never taken for 3270 commands.
void tn3270eRecord(Te3270State& s, const uint8_t* bytes, int length) {
  if (length < kTn3270eHeaderLength) {
    TE_Trace(kTraceIbmParse, "tn3270_output: TN3270E record of %d bytes, shorter than its header: ignored\n", length);
    return;
  }
  const uint8_t* header = bytes;
  switch (header[0]) {
    case kData3270:
      hostRecord(s, bytes + kTn3270eHeaderLength, length - kTn3270eHeaderLength);
      respond(s, header, s.fault);
      return;
    case kDataScs:
      TE_Trace(kTraceIbmParse, "tn3270_output: TN3270E SCS-DATA record refused: this is a display\n");
      respond(s, header, Te3270Fault::CommandReject);
      return;
    default:
      TE_Trace(kTraceIbmParse, "tn3270_output: TN3270E %s record (type %u) of %d bytes ignored\n",
               dataTypeName(header[0]), static_cast<unsigned>(header[0]), length - kTn3270eHeaderLength);
      return;
  }
}

}  // namespace

void tn3270_output(Te3270State& s, const uint8_t* bytes, int length) {
  if (!s.in3270) return;
  if (length > 0 && !s.recordTooLong) {
    if (static_cast<int>(s.record.size()) + length > kMaxRecordLength) {
      // Dropped whole: a tail parsed on its own would be taken for a record of its own.
      TE_Trace(kTraceErrors, "tn3270_output: host record longer than %d bytes dropped\n", kMaxRecordLength);
      s.lastError = "host record too long";
      s.recordTooLong = true;
      s.record.clear();
      s.record.shrink_to_fit();
    } else {
      s.record.insert(s.record.end(), bytes, bytes + length);
    }
  }
  if (!s.rxEOR) return;
  s.rxEOR = false;
  // The record is taken whole whatever it holds: bytes a command leaves unread (after a
  // read command) never join the next record.
  std::vector<uint8_t> record;
  record.swap(s.record);
  if (s.recordTooLong) {
    s.recordTooLong = false;
    return;
  }
  int size = static_cast<int>(record.size());
  if (s.tn3270eActive) {
    tn3270eRecord(s, record.data(), size);
  } else {
    hostRecord(s, record.data(), size);
  }
}

void tn3270_drop_record(Te3270State& s) {
  s.record.clear();
  s.recordTooLong = false;
  s.rxEOR = false;
}

int DataToNetwork(Te3270State& s, const uint8_t* bytes, int size, int endOfRecord) {
  int taken = 0;
  while (taken < size && !s.sendEOR) {
    int room = kSendBufferSize - static_cast<int>(s.sendBuffer.size());
    if (room <= 0) break;
    int n = std::min(room, size - taken);
    s.sendBuffer.insert(s.sendBuffer.end(), bytes + taken, bytes + taken + n);
    taken += n;
    if (taken == size && endOfRecord) {
      s.sendEOR = true;
    } else if (static_cast<int>(s.sendBuffer.size()) < kSendBufferSize) {
      continue;
    } else {
      s.sendEOR = false;
    }
    if (s.tx_send) s.tx_send(s);
  }
  return taken;
}

void FireEvents(Te3270State& s, int type, bool on) {
  if (!on) {
    s.statusText.clear();
    return;
  }
  if (type == kStatusTerminalWait) s.statusText = "X WAIT";
  if (type == kStatusSystemLocked) s.statusText = "X SYSTEM";
}

void SetStatus(Te3270State& s, int type, bool on) {
  if (type < kStatusSystemLocked || type > kStatusInsert) return;
  s.statusFlags[type] = on;
  FireEvents(s, type, on);
}

bool IsAttribute(const Te3270State& s, int p) {
  return p >= 0 && p < s.bufferSize && s.host[p] >= 0xC0 && (s.hostFlags[p] & kHostAttribute);
}

int FieldInc(const Te3270State& s, int p) {
  for (int i = 1; i <= s.bufferSize; ++i) {
    int q = (p + i) % s.bufferSize;
    if (q == p) break;
    if (IsAttribute(s, q)) return q;
  }
  return 0;
}

int FieldDec(const Te3270State& s, int p) {
  for (int i = 1; i < s.bufferSize; ++i) {
    int q = ((p - i) % s.bufferSize + s.bufferSize) % s.bufferSize;
    if (IsAttribute(s, q)) return q;
  }
  return 0;
}

uint8_t FieldAttributes(const Te3270State& s, int p) {
  if (p < 0 || p >= s.bufferSize) return 0;
  int a = IsAttribute(s, p) ? p : FieldDec(s, p);
  return IsAttribute(s, a) ? s.host[a] : 0;
}

void ModifyMdt(Te3270State& s, int p, bool on) {
  if (p < 0 || p >= s.bufferSize) return;
  int a = IsAttribute(s, p) ? p : FieldDec(s, p);
  if (!IsAttribute(s, a)) return;
  s.host[a] = on ? (s.host[a] | kFaModified) : (s.host[a] & ~kFaModified);
}

bool Formatted(const Te3270State& s) {
  for (int p = 0; p < s.bufferSize; ++p)
    if (IsAttribute(s, p)) return true;
  return false;
}

void MarkChanged(Te3270State& s, int p) {
  if (p < 0 || p >= s.bufferSize) return;
  s.lowestChanged = std::min(s.lowestChanged, p);
  s.highestChanged = std::max(s.highestChanged, p);
  s.rowChanged[p / s.screenCols] = 1;
}

void StorePosition(Te3270State& s, int p, uint8_t code, uint8_t flags, uint16_t word) {
  if (p < 0 || p >= s.bufferSize) return;
  if (s.host[p] != code || s.hostFlags[p] != flags || s.attrWords[p] != word) MarkChanged(s, p);
  s.host[p] = code;
  s.hostFlags[p] = flags;
  s.attrWords[p] = word;
}

void MarkAllChanged(Te3270State& s) {
  s.lowestChanged = 0;
  s.highestChanged = s.bufferSize - 1;
  std::fill(s.rowChanged.begin(), s.rowChanged.end(), 1);
}

bool HiddenText(const Te3270State& s) {
  uint8_t field = FieldAttributes(s, 0);
  for (int p = 0; p < s.bufferSize; ++p) {
    if (IsAttribute(s, p)) {
      field = s.host[p];
    } else if (s.host[p] != 0 && (field & kFaDisplayMask) == kFaNonDisplay && field != 0) {
      return true;
    }
  }
  return false;
}

bool CursorInHiddenField(const Te3270State& s) {
  if (!Formatted(s) || s.cursorAddress < 0 || s.cursorAddress >= s.bufferSize) return false;
  return (FieldAttributes(s, s.cursorAddress) & kFaDisplayMask) == kFaNonDisplay;
}

int DecodeAddress(uint8_t b1, uint8_t b2) {
  if (b1 & 0x40) return ((b1 & 0x3F) << 6) | (b2 & 0x3F);
  return ((b1 & 0x3F) << 8) | b2;
}

}  // namespace bv
