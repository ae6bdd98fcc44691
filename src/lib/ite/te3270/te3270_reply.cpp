// Replies to the host: Read Buffer, Read Modified and Read Modified All (also the reply
// to an attention key), and the Query Replies a Read Partition asks for. Bytes are
// staged in `inbound` and handed to the send buffer, the last portion as the end of a
// record; the runtime doubles data bytes 0xFF and ends the record with IAC EOR.
#include <algorithm>
#include <array>

#include "te3270_codes.h"
#include "te3270_state.h"

namespace bv {

namespace {

constexpr uint8_t kAidNone = 0x60;
constexpr uint8_t kAidClear = 0x6D;
constexpr uint8_t kAidTestRequest = 0xF0;
constexpr uint8_t kAidSelectorPen = 0x7E;
constexpr uint8_t kAidStructuredField = 0x88;
constexpr uint8_t kOrderSF = 0x1D, kOrderSBA = 0x11, kOrderGE = 0x08;
constexpr uint8_t kCmdReadModifiedAll = 0x6E;

bool shortReadAid(uint8_t aid) { return aid == kAidClear || aid == 0x6C || aid == 0x6E || aid == 0x6B; }

void addAddress(Te3270State& s, int p) {
  AddChar(s, kAddressCodes[(p >> 6) & 0x3F]);
  AddChar(s, kAddressCodes[p & 0x3F]);
}

void add16(Te3270State& s, int v) {
  AddChar(s, static_cast<uint8_t>(v >> 8));
  AddChar(s, static_cast<uint8_t>(v));
}

void addBytes(Te3270State& s, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) AddChar(s, b);
}

// Hands every staged byte on as one record; true when the send buffer took them all.
bool endReply(Te3270State& s) {
  int size = static_cast<int>(s.inbound.size());
  int taken = size ? DataToNetwork(s, s.inbound.data(), size, 1) : size;
  s.inbound.erase(s.inbound.begin(), s.inbound.begin() + taken);
  return s.inbound.empty();
}

// The character at p as the host wrote it: one from the graphic character set goes
// back behind its Graphic Escape.
void addCharacter(Te3270State& s, int p) {
  if (s.hostFlags[p] & kHostGraphicEscape) {
    AddChar(s, kOrderGE);
    AddChar(s, s.host[p]);
  } else {
    AddChar(s, DisplayToEbcdic(s.locale, s.host[p]));
  }
}

// The characters of one field from f up to the next attribute position (or round to
// f). Nulls are not sent: a Read Modified leaves them out wherever they stand.
void addFieldText(Te3270State& s, int f) {
  int p = f;
  do {
    if (IsAttribute(s, p)) break;
    if (s.host[p] != 0) addCharacter(s, p);
    p = p + 1 < s.bufferSize ? p + 1 : 0;
  } while (p != f);
}

}  // namespace

void AddChar(Te3270State& s, uint8_t byte) {
  if (static_cast<int>(s.inbound.size()) >= kSendBufferSize) {
    int taken = DataToNetwork(s, s.inbound.data(), static_cast<int>(s.inbound.size()), 0);
    s.inbound.erase(s.inbound.begin(), s.inbound.begin() + taken);
    // The connection took nothing: the reply is lost rather than memory grown without end.
    if (static_cast<int>(s.inbound.size()) >= 4 * kSendBufferSize) {
      s.lastError = "Buffer Full";
      return;
    }
  }
  s.inbound.push_back(byte);
}

void DoReadModified(Te3270State& s, uint8_t command) {
  s.replyHidden = HiddenText(s);
  bool all = command == kCmdReadModifiedAll;
  uint8_t aid = s.aid ? static_cast<uint8_t>(s.aid) : kAidNone;
  bool testRequest = aid == kAidTestRequest && !all;
  if (testRequest) {
    addBytes(s, {0x01, 0x6C, 0x61, 0x02});
  } else {
    AddChar(s, aid);
  }
  if (!all && shortReadAid(aid)) {
    if (endReply(s)) s.aidPending = false;
    return;
  }
  if (!testRequest) addAddress(s, s.cursorAddress);
  if (Formatted(s)) {
    int first = IsAttribute(s, 0) ? 0 : FieldInc(s, 0);
    int a = first;
    do {
      if ((s.host[a] & 0xC1) == 0xC1) {
        int f = a + 1 < s.bufferSize ? a + 1 : 0;
        AddChar(s, kOrderSBA);
        addAddress(s, f);
        if (!(aid == kAidSelectorPen && !all)) addFieldText(s, f);
      }
      a = FieldInc(s, a);
    } while (a != first);
  } else {
    for (int p = 0; p < s.bufferSize; ++p)
      if (s.host[p] != 0) addCharacter(s, p);
  }
  if (endReply(s)) s.aidPending = false;
}

void DoReadBuffer(Te3270State& s) {
  s.replyHidden = HiddenText(s);
  AddChar(s, s.aid ? static_cast<uint8_t>(s.aid) : kAidNone);
  addAddress(s, s.cursorAddress);
  for (int p = 0; p < s.bufferSize; ++p) {
    if (IsAttribute(s, p)) {
      AddChar(s, kOrderSF);
      AddChar(s, kAddressCodes[s.host[p] & 0x3F]);
    } else {
      addCharacter(s, p);
    }
  }
  if (endReply(s)) s.aidPending = false;
}

void DoWSFQueryList(Te3270State& s, uint8_t set) {
  s.replyHidden = false;
  const int cols = s.altCols, rows = s.altRows, size = s.altRows * s.altCols;
  AddChar(s, kAidStructuredField);
  if (set & kQrUsableArea) {
    addBytes(s, {0x00, 0x17, 0x81, 0x81, 0x03, 0x00});
    add16(s, cols);
    add16(s, rows);
    addBytes(s, {0x00, 0x00, 0x01, 0x00, 0x60, 0x00, 0x01, 0x00, 0x60, 0x0C, 0x1A});
    add16(s, size);
  }
  if (set & kQrAlphanumericPartitions) {
    addBytes(s, {0x00, 0x08, 0x81, 0x84, 0x00});
    add16(s, size);
    AddChar(s, 0x00);
  }
  if (set & kQrCharacterSets)
    addBytes(s, {0x00, 0x1B, 0x81, 0x85, 0x82, 0x00, 0x09, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00,
                 0x10, 0x00, 0x02, 0xB9, 0x00, 0x25, 0x01, 0x10, 0xF1, 0x03, 0xC3, 0x01, 0x36});
  // The count says how many colour pairs follow: eight.
  if (set & kQrColor)
    addBytes(s, {0x00, 0x16, 0x81, 0x86, 0x00, 0x08, 0x00, 0xF4, 0xF1, 0xF1, 0xF2, 0xF2, 0xF3, 0xF3,
                 0xF4, 0xF4, 0xF5, 0xF5, 0xF6, 0xF6, 0xF7, 0xF7});
  if (set & kQrHighlighting) addBytes(s, {0x00, 0x0D, 0x81, 0x87, 0x04, 0x00, 0xF0, 0xF1, 0xF1, 0xF2, 0xF2, 0xF4, 0xF4});
  if (set & kQrReplyModes) addBytes(s, {0x00, 0x07, 0x81, 0x88, 0x00, 0x01, 0x02});
  if (set & kQrImplicitPartition) {
    addBytes(s, {0x00, 0x11, 0x81, 0xA6, 0x00, 0x00, 0x0B, 0x01, 0x00, 0x00, 0x50, 0x00, 0x18});
    add16(s, cols);
    add16(s, rows);
  }
  if (set & kQrSummary) addBytes(s, {0x00, 0x0C, 0x81, 0x80, 0x80, 0x81, 0x84, 0x85, 0x86, 0x87, 0x88, 0xA6});
  endReply(s);
}

void SendToIBM(Te3270State& s) {
  if (s.aidPending) DoReadModified(s, 0x06);
}

void Home(Te3270State& s) {
  int start = std::min(s.homeRow * s.screenCols, s.bufferSize - 1);
  if (!Formatted(s)) {
    s.cursorAddress = start;
    return;
  }
  for (int i = 0; i < s.bufferSize; ++i) {
    int p = (start + i) % s.bufferSize;
    if (!IsAttribute(s, p) && !(FieldAttributes(s, p) & kFaProtected)) {
      s.cursorAddress = p;
      return;
    }
  }
  s.cursorAddress = 0;
}

void FinishHostRecord(Te3270State& s) {
  // The Query Reply codes a Query List may name, and the reply each one selects.
  static constexpr std::array<std::pair<uint8_t, uint8_t>, 7> kQueryCodes = {{
      {0x80, kQrSummary}, {0x81, kQrUsableArea}, {0x85, kQrCharacterSets}, {0x86, kQrColor},
      {0x87, kQrHighlighting}, {0x88, kQrReplyModes}, {0xA6, kQrImplicitPartition},
  }};
  switch (s.pendingRead) {
    case Te3270Read::Buffer: DoReadBuffer(s); break;
    case Te3270Read::Modified: DoReadModified(s, 0x06); break;
    case Te3270Read::ModifiedAll: DoReadModified(s, kCmdReadModifiedAll); break;
    case Te3270Read::None: break;
  }
  s.pendingRead = Te3270Read::None;
  if (s.pendingQuery.all || !s.pendingQuery.codes.empty()) {
    uint8_t set = s.pendingQuery.all ? kQrAll : 0;
    for (uint8_t code : s.pendingQuery.codes)
      for (const auto& [c, bit] : kQueryCodes)
        if (c == code) set |= bit;
    s.pendingQuery = {};
    DoWSFQueryList(s, set);
  }
  if (s.keyboardRestores > 0) {
    s.keyboardRestores = 0;
    TerminalIn(s);
  }
}

}  // namespace bv
