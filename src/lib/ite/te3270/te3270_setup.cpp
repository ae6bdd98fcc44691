// The 3270 session record: models and sizes, the terminal type, entering 3270 mode,
// record assembly, the send buffer, operator status and the field helpers.
#include <algorithm>
#include <array>

#include "te3270_keymap.h"
#include "te3270_state.h"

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

void tn3270_output(Te3270State& s, const uint8_t* bytes, int length) {
  if (!s.in3270 || length <= 0) return;
  if (static_cast<int>(s.record.size()) + length > kMaxRecordLength) {
    s.lastError = "host record too long";
    s.record.clear();
    s.recordConsumed = 0;
    s.rxEOR = false;
    return;
  }
  s.record.insert(s.record.end(), bytes, bytes + length);
  if (!s.rxEOR) return;
  s.rxEOR = false;
  int rest = static_cast<int>(s.record.size()) - s.recordConsumed;
  s.recordConsumed += DataFromNetwork(s, s.record.data() + s.recordConsumed, rest, 1);
  FinishHostRecord(s);
  if (s.recordConsumed >= static_cast<int>(s.record.size())) {
    s.record.clear();
    s.recordConsumed = 0;
  }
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
