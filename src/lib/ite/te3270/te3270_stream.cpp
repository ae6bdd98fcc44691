// The host data stream: one record of commands, write control character, orders, data
// and structured fields applied to the presentation space. Every address, count and
// length the host sends is checked against the buffer and the record: an address
// outside the buffer aborts the write, a truncated order ends the record.
#include <algorithm>

#include "te3270_codes.h"
#include "te3270_state.h"

namespace bv {

namespace {

enum Command : uint8_t {
  kCmdNone, kCmdWrite, kCmdEraseWrite, kCmdEraseWriteAlternate, kCmdEraseAllUnprotected,
  kCmdReadBuffer, kCmdReadModified, kCmdReadModifiedAll, kCmdWriteStructuredField,
};

// Both the channel and the SNA code of every command.
Command commandOf(uint8_t b) {
  switch (b) {
    case 0x01: case 0xF1: return kCmdWrite;
    case 0x05: case 0xF5: return kCmdEraseWrite;
    case 0x0D: case 0x7E: return kCmdEraseWriteAlternate;
    case 0x0F: case 0x6F: return kCmdEraseAllUnprotected;
    case 0x02: case 0xF2: return kCmdReadBuffer;
    case 0x06: case 0xF6: return kCmdReadModified;
    case 0x0E: case 0x6E: return kCmdReadModifiedAll;
    case 0x11: case 0xF3: return kCmdWriteStructuredField;
    default: return kCmdNone;
  }
}

enum Order : uint8_t {
  ORDER_SF = 0x1D, ORDER_SFE = 0x29, ORDER_SBA = 0x11, ORDER_SA = 0x28, ORDER_MF = 0x2C,
  ORDER_IC = 0x13, ORDER_PT = 0x05, ORDER_RA = 0x3C, ORDER_EUA = 0x12, ORDER_GE = 0x08,
  ORDER_YALE = 0x2B,
};

bool isOrder(uint8_t b) {
  switch (b) {
    case ORDER_SF: case ORDER_SFE: case ORDER_SBA: case ORDER_SA: case ORDER_MF: case ORDER_IC:
    case ORDER_PT: case ORDER_RA: case ORDER_EUA: case ORDER_GE: case ORDER_YALE: return true;
    default: return false;
  }
}

enum Wcc : uint8_t { kWccReset = 0x40, kWccAlarm = 0x04, kWccRestore = 0x02, kWccResetMdt = 0x01 };

int highlightOf(uint8_t v) {
  switch (v) {
    case 0xF1: return kHlBlink;
    case 0xF2: return kHlReverse;
    case 0xF4: return kHlUnderscore;
    default: return kHlDefault;
  }
}

int colourOf(uint8_t v) {
  switch (v) {
    case 0xF0: case 0xF8: return 8;
    case 0xF1: return 2;
    case 0xF2: return 3;
    case 0xF3: return 4;
    case 0xF4: return 5;
    case 0xF5: return 6;
    case 0xF6: return 7;
    case 0xF7: case 0xFF: return 9;
    default: return kColorDefault;
  }
}

uint16_t withHighlight(uint16_t w, int code) { return (w & ~kAwHighlight) | (code << 12); }
uint16_t withForeground(uint16_t w, int code) { return (w & ~kAwForeground) | (code << 8); }
uint16_t withBackground(uint16_t w, int code) { return (w & ~kAwBackground) | code; }

// An extended-attribute pair on a word (Set Attribute: the current character word).
// Returns false for the types that only a field can take.
bool applyCharPair(Te3270State& s, uint16_t& word, uint8_t type, uint8_t value) {
  switch (type) {
    case 0x00: s.currentCharAttr = 0; return true;
    case 0x41: word = withHighlight(word, highlightOf(value)); return true;
    case 0x42: word = withForeground(word, colourOf(value)); return true;
    case 0x45: word = withBackground(word, colourOf(value)); return true;
    default: return false;
  }
}

// An extended-attribute pair of Start Field Extended or Modify Field at an attribute
// position p.
void applyFieldPair(Te3270State& s, int p, uint8_t type, uint8_t value) {
  if (applyCharPair(s, s.attrWords[p], type, value)) return;
  if (type == 0xC0) {
    s.host[p] = value | 0xC0;
    s.hostFlags[p] = kHostAttribute;
  } else if (type == 0xC2 && value == 1) {
    s.attrWords[p] = withHighlight(s.attrWords[p], kHlUnderscore);
  }
}

// The host restores the keyboard: whatever inhibited input ends, an operator error
// included, and the AID is reset.
void restoreKeyboard(Te3270State& s) {
  s.aid = 0;
  s.operatorError = false;
  SetStatus(s, kStatusSystemLocked, false);
  ++s.keyboardRestores;
}

class Parser {
 public:
  Parser(Te3270State& s, const uint8_t* b, int n) : s_(s), b_(b), n_(n) {}

  int run();

 private:
  int next(int p) const { return p + 1 < s_.bufferSize ? p + 1 : 0; }
  bool have(int count) const { return i_ + count <= n_; }

  void changed(int p) { MarkChanged(s_, p); }
  void changedAll(int p) {
    s_.lowestChanged = 0;
    s_.highestChanged = std::max(s_.bufferSize - 1, p);
    std::fill(s_.rowChanged.begin(), s_.rowChanged.end(), 1);
  }

  // A character at p: an attribute there is removed (the fields after it change).
  void put(int p, uint8_t code, bool graphic) {
    if (IsAttribute(s_, p)) changedAll(p);
    if (graphic)
      StorePosition(s_, p, code, kHostGraphicEscape, withHighlight(s_.currentCharAttr, kHlGraphicEscape));
    else
      StorePosition(s_, p, code, 0, s_.currentCharAttr);
  }
  void putData(int p, uint8_t byte) {
    bool graphic = s_.graphicEscape;
    s_.graphicEscape = false;
    put(p, graphic ? byte : EbcdicToDisplay(s_.locale, byte), graphic);
  }
  void nullAt(int p) { StorePosition(s_, p, 0, 0, s_.currentCharAttr); }
  // Nulls every character of an unprotected field from p on, wrapping, until stop
  // (the whole buffer when stop is p); the field is followed as the scan crosses
  // attributes, so the pass is linear.
  void eraseUnprotected(int p, int stop) {
    uint8_t field = FieldAttributes(s_, p);
    do {
      if (IsAttribute(s_, p)) {
        field = s_.host[p];
      } else if (!(field & kFaProtected)) {
        nullAt(p);
      }
      p = next(p);
    } while (p != stop);
  }

  // A two-byte address inside the buffer, or -1 (the write is aborted).
  int address() {
    int a = DecodeAddress(b_[i_], b_[i_ + 1]);
    i_ += 2;
    if (a >= s_.bufferSize) {
      s_.lastError = "buffer address " + std::to_string(a) + " outside the buffer";
      s_.fault = Te3270Fault::OperationCheck;
      return -1;
    }
    return a;
  }

  bool erase(Command cmd);
  void eraseAllUnprotected();
  bool orders();  // false: the write was aborted
  void structuredFields();
  void readPartition(const uint8_t* f, int len);

  Te3270State& s_;
  const uint8_t* b_;
  int n_;
  int i_ = 0;
};

bool Parser::erase(Command cmd) {
  if (!s_.fixedSize) {
    int rows = cmd == kCmdEraseWrite ? kDefaultRows : s_.altRows;
    int cols = cmd == kCmdEraseWrite ? kDefaultCols : s_.altCols;
    if (rows != s_.screenRows || cols != s_.screenCols) {
      s_.screenRows = rows;
      s_.screenCols = cols;
      s_.bufferSize = rows * cols;
      s_.host.assign(s_.bufferSize, 0);
      s_.hostFlags.assign(s_.bufferSize, 0);
      s_.attrWords.assign(s_.bufferSize, 0);
      s_.rowChanged.assign(rows, 0);
    }
  }
  Clear3270(s_);
  return true;
}

void Parser::eraseAllUnprotected() {
  s_.cursorAddress = s_.bufferSize;
  uint8_t field = FieldAttributes(s_, 0);
  for (int p = 0; p < s_.bufferSize; ++p) {
    if (IsAttribute(s_, p)) {
      s_.host[p] &= ~kFaModified;
      field = s_.host[p];
    } else if (!(field & kFaProtected)) {
      s_.cursorAddress = std::min(s_.cursorAddress, p);
      nullAt(p);
    }
  }
  if (s_.cursorAddress == s_.bufferSize) s_.cursorAddress = 0;
  restoreKeyboard(s_);
}

bool Parser::orders() {
  while (i_ < n_) {
    uint8_t b = b_[i_];
    if (!isOrder(b)) {
      s_.orderSeen = false;
      int p = s_.bufferAddress;
      while (i_ < n_ && !isOrder(b_[i_])) {
        putData(p, b_[i_++]);
        p = next(p);
      }
      s_.bufferAddress = p;
      continue;
    }
    ++i_;
    bool afterData = !s_.orderSeen;
    s_.orderSeen = true;
    switch (b) {
      case ORDER_SF: {
        if (!have(1)) return true;
        uint8_t a = b_[i_++] | 0xC0;
        int p = s_.bufferAddress;
        if (!(IsAttribute(s_, p) && s_.host[p] == a)) changedAll(p);
        s_.host[p] = a;
        s_.hostFlags[p] = kHostAttribute;
        s_.attrWords[p] &= 0x0FFF;
        s_.bufferAddress = next(p);
        break;
      }
      case ORDER_SFE:
      case ORDER_MF: {
        if (!have(1)) return true;
        int count = b_[i_];
        if (!have(1 + 2 * count)) return true;
        ++i_;
        int p = s_.bufferAddress;
        if (b == ORDER_SFE) {
          changedAll(p);
          s_.host[p] = 0xC0;
          s_.hostFlags[p] = kHostAttribute;
          s_.attrWords[p] = static_cast<uint16_t>(kHlDefault << 12 | kColorDefault << 8 | kColorDefault);
        }
        // Modify Field changes only what its pairs name, and only where a field starts.
        bool field = IsAttribute(s_, p);
        for (int k = 0; k < count; ++k, i_ += 2)
          if (field) applyFieldPair(s_, p, b_[i_], b_[i_ + 1]);
        if (field) changedAll(p);
        s_.bufferAddress = next(p);
        break;
      }
      case ORDER_SBA: {
        if (!have(2)) return true;
        int a = address();
        if (a < 0) return false;
        s_.bufferAddress = a;
        break;
      }
      case ORDER_SA: {
        if (!have(2)) return true;
        uint16_t word = s_.currentCharAttr;
        if (applyCharPair(s_, word, b_[i_], b_[i_ + 1]) && b_[i_] != 0x00) s_.currentCharAttr = word;
        i_ += 2;
        break;
      }
      case ORDER_IC:
        s_.cursorAddress = s_.bufferAddress;
        break;
      case ORDER_PT: {
        // To the first position of the next unprotected field (0 when none follows);
        // directly after data the rest of the current field is nulled first.
        bool fill = afterData;
        int found = 0;
        for (int p = s_.bufferAddress; p < s_.bufferSize; ++p) {
          if (!IsAttribute(s_, p)) {
            if (fill) nullAt(p);
            continue;
          }
          int q = p + 1;
          if (q < s_.bufferSize && !IsAttribute(s_, q) && !(s_.host[p] & kFaProtected)) {
            found = q;
            break;
          }
          fill = false;
        }
        s_.bufferAddress = found;
        break;
      }
      case ORDER_RA: {
        if (!have(3)) return true;
        int stop = address();
        if (stop < 0) return false;
        if (b_[i_] == ORDER_GE) {
          if (!have(2)) return true;
          s_.graphicEscape = true;
          ++i_;
        }
        uint8_t c = b_[i_++];
        int p = s_.bufferAddress;
        bool graphic = s_.graphicEscape;
        do {
          put(p, graphic ? c : EbcdicToDisplay(s_.locale, c), graphic);
          p = next(p);
        } while (p != stop);
        s_.graphicEscape = false;
        s_.bufferAddress = stop;
        break;
      }
      case ORDER_EUA: {
        if (!have(2)) return true;
        int stop = address();
        if (stop < 0) return false;
        eraseUnprotected(s_.bufferAddress, stop);
        s_.bufferAddress = stop;
        break;
      }
      case ORDER_GE:
        s_.graphicEscape = true;
        break;
      case ORDER_YALE:
        if (have(1) && b_[i_] == 0x5B) {
          int used = OptOrder(s_, b_ + i_ + 1, n_ - i_ - 1);
          if (used == 0) return true;
          i_ += 1 + used;
        }
        break;
    }
  }
  return true;
}

// Structured fields: a two-byte length (its own bytes included; 0: the rest of the
// record) and an identifier. A length that runs past the record, or one too short for
// the identifier, ends the processing.
void Parser::structuredFields() {
  while (i_ + 3 <= n_) {
    int len = b_[i_] << 8 | b_[i_ + 1];
    if (len == 0) len = n_ - i_;
    if (len < 3 || len > n_ - i_) {
      s_.lastError = "structured field length " + std::to_string(len) + " does not fit the record";
      s_.fault = Te3270Fault::OperationCheck;
      return;
    }
    const uint8_t* f = b_ + i_;
    switch (f[2]) {
      case 0x01:
        readPartition(f, len);
        break;
      case 0x40:  // Outbound 3270DS: a write to partition 0
        if (len >= 5 && f[3] == 0x00 && (f[4] == 0xF1 || f[4] == 0xF5 || f[4] == 0x7E)) {
          Parser inner(s_, f + 4, len - 4);
          inner.run();
        }
        break;
      default:
        break;
    }
    i_ += len;
  }
}

void Parser::readPartition(const uint8_t* f, int len) {
  if (len < 5) return;
  if (f[4] == 0x02) {
    s_.pendingQuery.all = true;
  } else if (f[4] == 0x03 && len >= 6) {
    if (f[5] == 0x80 || f[5] == 0x40) {
      s_.pendingQuery.all = true;
    } else {
      for (int k = 6; k < len; ++k) s_.pendingQuery.codes.push_back(f[k]);
    }
  }
}

int Parser::run() {
  if (n_ <= 0) return 0;
  i_ = 0;
  s_.orderSeen = false;
  Command cmd = commandOf(b_[i_]);
  switch (cmd) {
    case kCmdNone:
      s_.lastError = "unknown command " + std::to_string(b_[i_]);
      s_.fault = Te3270Fault::CommandReject;
      return n_;
    case kCmdReadBuffer:
    case kCmdReadModified:
    case kCmdReadModifiedAll:
      s_.pendingRead = cmd == kCmdReadBuffer     ? Te3270Read::Buffer
                       : cmd == kCmdReadModified ? Te3270Read::Modified
                                                 : Te3270Read::ModifiedAll;
      if (n_ > 1) s_.lastError = std::to_string(n_ - 1) + " bytes after the read command ignored";
      return 1;
    case kCmdWriteStructuredField:
      ++i_;
      structuredFields();
      s_.expectCommand = true;
      return n_;
    case kCmdEraseAllUnprotected:  // it carries no write control character
      SetStatus(s_, kStatusTerminalWait, false);
      eraseAllUnprotected();
      s_.expectCommand = true;
      return n_;
    default:
      break;
  }
  ++i_;
  SetStatus(s_, kStatusTerminalWait, false);
  s_.orderSeen = true;
  if (cmd == kCmdEraseWrite || cmd == kCmdEraseWriteAlternate) erase(cmd);
  uint8_t wcc = i_ < n_ ? b_[i_++] : 0;
  if ((wcc & kWccReset) && cmd != kCmdWrite) s_.colourRangesReset = true;
  if (wcc & kWccResetMdt)
    for (int p = 0; p < s_.bufferSize; ++p)
      if (IsAttribute(s_, p)) s_.host[p] &= ~kFaModified;
  s_.expectCommand = false;
  s_.graphicEscape = false;
  bool complete = orders();
  s_.graphicEscape = false;
  s_.expectCommand = true;
  if (!complete) return n_;  // aborted: no end-of-write actions
  if (wcc & kWccRestore) restoreKeyboard(s_);
  if (wcc & kWccAlarm) ++s_.alarms;
  return n_;
}

}  // namespace

// Yale local-option sub-orders (the byte after 0x2B 0x5B): returns the bytes used, 0
// when the record ends inside one.
int OptOrder(Te3270State& s, const uint8_t* b, int n) {
  struct Flag { uint8_t code; int option; bool on; };
  static constexpr Flag kFlags[] = {
      {0x61, 0, false}, {0xA0, 0, true},  {0xD5, 1, true},  {0x95, 1, false},
      {0xA9, 2, true},  {0xE9, 2, false}, {0x85, 3, true},  {0xC5, 3, false},
      {0x83, 4, true},  {0xC3, 4, false}, {0xD7, 5, true},  {0x97, 5, false},
      {0xA5, 6, true},  {0xE5, 6, false}, {0xA6, 7, true},  {0xE6, 7, false}};
  if (n < 1) return 0;
  for (const Flag& f : kFlags) {
    if (b[0] != f.code) continue;
    s.localOptions = f.on ? s.localOptions | (1u << f.option) : s.localOptions & ~(1u << f.option);
    return 1;
  }
  if (b[0] != 0xE3) return 1;
  // Tabs: home row, left margin, then up to 28 tab columns.
  if (n < 2) return 0;
  std::fill(s.tabStops.begin(), s.tabStops.end(), 0);
  int row = b[1] - 64;
  if (row < 0 || row > 23) return 2;
  if (n < 3) return 0;
  int margin = b[2] - 64;
  if (margin < 0 || margin > 79) return 3;
  s.homeRow = row;
  s.leftMargin = margin;
  int k = 3;
  while (k < n && k < 3 + 28 && b[k] >= 64 && b[k] <= 195) {
    size_t col = b[k] - 64;
    if (col < s.tabStops.size()) s.tabStops[col] = 1;
    ++k;
  }
  return k;
}

int DataFromNetwork(Te3270State& s, const uint8_t* bytes, int length, int endOfRecord) {
  (void)endOfRecord;
  s.lastError.clear();
  s.fault = Te3270Fault::None;
  if (!bytes || length <= 0) return 0;
  return Parser(s, bytes, length).run();
}

}  // namespace bv
