// The records that carry screen content back to the host: the answer to a read command
// or an attention key, the query reply, and the save-screen payload with the restore
// that reads it back.
#include <algorithm>
#include <cstring>

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/ite/te5250/te5250_stream.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

constexpr uint8_t kRunEscape = 0x11;
constexpr uint8_t kEbcdicBlank = 0x40;
constexpr uint8_t kEbcdicMinus = 0x60;
constexpr uint8_t kAidQueryReply = 0x88;

void put16(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void putRowColumn(std::vector<uint8_t>& out, int address, int columns, int last) {
  address = std::clamp(address, 0, last);
  out.push_back(static_cast<uint8_t>(address / columns + 1));
  out.push_back(static_cast<uint8_t>(address % columns + 1));
}

// Reads the save-screen payload; every read past its end fails the whole restore.
class PayloadReader {
 public:
  PayloadReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  uint8_t u8() {
    if (p_ >= end_) {
      ok_ = false;
      return 0;
    }
    return *p_++;
  }
  int u16() { return u8() << 8 | u8(); }
  int s16() { return static_cast<int16_t>(static_cast<uint16_t>(u16())); }
  const uint8_t* take(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* at = p_;
    p_ += n;
    return at;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

enum : uint8_t { kSaveScreenChanged = 0x01, kSaveCursorRestricted = 0x02, kSaveMaySend = 0x04 };
enum : uint8_t { kSaveTransparent = 0x01, kSaveEdgeTrigger = 0x02, kSaveLightPen = 0x04 };
enum : uint8_t { kNrClassData = 0x05, kNrPrematureEnd = 0x21, kNrStructuredField = 0x11, kNrRestoreData = 0x27 };

bool validReadCommand(int command) {
  return command == 0 || command == kCmdReadInputFields || command == kCmdReadMdtFields ||
         command == kCmdReadImmediate || command == kCmdReadMdtAlternate || command == kCmdReadImmediateAlternate;
}

}  // namespace

// ---------------------------------------------------------------------------
// Run-length code

void CDataStream::Compress(const uint8_t* source, int first, int last, std::vector<uint8_t>& out) {
  for (int i = first; i <= last;) {
    const uint8_t b = source[i];
    int run = 1;
    while (i + run <= last && source[i + run] == b && run < 255) ++run;
    // The escape byte itself is always coded, so a decoder never mistakes it for a run.
    if (run >= 4 || b == kRunEscape) {
      out.insert(out.end(), {kRunEscape, b, static_cast<uint8_t>(run)});
    } else {
      out.insert(out.end(), static_cast<size_t>(run), b);
    }
    i += run;
  }
}

bool CDataStream::Uncompress(const uint8_t* in, size_t count, std::vector<uint8_t>& out, size_t limit) {
  for (size_t i = 0; i < count;) {
    if (in[i] != kRunEscape) {
      if (out.size() >= limit) return false;
      out.push_back(in[i++]);
      continue;
    }
    if (i + 2 >= count) return false;
    const uint8_t b = in[i + 1], n = in[i + 2];
    if (n == 0 || out.size() + n > limit) return false;
    out.insert(out.end(), n, b);
    i += 3;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Read replies

bool CDataStream::isDataKey(int key, bool alternate) const {
  if (key == kKeyEnterRec || key == kKeyRollUp || key == kKeyRollDown) return true;
  if (!alternate && (key == kKeyAuto || key == kKeyEdgeTrigger)) return true;
  if (key >= kKeyPf1 && key <= kKeyPf24)
    return !(S()->m_formatTable->commandKeyMask() & (1u << (key - kKeyPf1)));
  return false;
}

int CDataStream::DoRead() {
  CSesStruct* s = S();
  CFormatTable& table = *s->m_formatTable;
  const int key = s->m_pendingKey;
  const int command = s->m_readCommand;
  const int aid = std::max(0, AidOfKey(key));
  const int columns = s->m_CurSize.cx;

  enum class Fields { kNone, kAll, kModified };
  Fields fields = Fields::kNone;
  bool nullsAsBlanks = true;
  bool header = true;
  uint8_t opcode = kOpPutGet;
  switch (command) {
    case kCmdReadInputFields:
      // Nothing modified: cursor and AID only.
      if (isDataKey(key, false) && table.mdtCount() > 0) fields = Fields::kAll;
      break;
    case kCmdReadMdtFields:
      if (isDataKey(key, false)) fields = Fields::kModified;
      break;
    case kCmdReadMdtAlternate:
      if (isDataKey(key, true)) fields = Fields::kModified;
      nullsAsBlanks = false;
      break;
    case kCmdReadImmediate:
      fields = Fields::kAll;
      header = false;
      opcode = kOpReadImmediate;
      break;
    case kCmdReadImmediateAlternate:
      fields = Fields::kModified;
      nullsAsBlanks = false;
      header = false;
      opcode = kOpReadImmediate;
      break;
    default:
      break;
  }

  std::vector<uint8_t> out;
  if (header) {
    putRowColumn(out, s->m_bufferAddress, columns, s->m_lastPosition);
    out.push_back(static_cast<uint8_t>(aid));
  }
  if (fields != Fields::kNone) {
    const bool modified = fields == Fields::kModified;
    table.InitReseqGetNext();
    while (FormatStruct* f = modified ? table.ReseqGetNextMDTField(0, 0) : table.ReseqGetNextField(0, 0)) {
      const uint8_t* d = s->m_displayBuffer.data() + f->start;
      if (f->transparent) {
        if (modified) {
          out.push_back(kOrderSBA);
          putRowColumn(out, f->start, columns, s->m_lastPosition);
          out.push_back(kOrderTD);
          put16(out, f->length);
        }
        out.insert(out.end(), d, d + f->length);
        continue;
      }
      if (modified) {
        out.push_back(kOrderSBA);
        putRowColumn(out, f->start, columns, s->m_lastPosition);
      }
      int n = f->length;
      if (modified)
        while (n > 0 && d[n - 1] == 0) --n;
      const size_t first = out.size();
      for (int i = 0; i < n; ++i) out.push_back(d[i] == 0 && nullsAsBlanks ? kEbcdicBlank : d[i]);
      // A signed-numeric field's sign position is not sent; a minus there marks the last
      // digit negative.
      if ((f->ffw & kFfwShiftMask) == kFfwSignedNumeric && out.size() > first) {
        const uint8_t sign = out.back();
        out.pop_back();
        if (sign == kEbcdicMinus && out.size() > first) out.back() = static_cast<uint8_t>((out.back() & 0x0F) | 0xD0);
      }
    }
  }
  WriteTelapi(kDataFlagNone, opcode, static_cast<int>(out.size()), out.data());
  const uint8_t cc1 = s->m_cc1, cc2 = s->m_cc2;
  s->m_pendingKey = 0;
  s->m_cc1 = s->m_cc2 = 0;
  s->m_readCommand = 0;
  if (header && command) {
    ProcessCC1(cc1);
    ProcessCC2(cc2);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Query

int CDataStream::ProcessWSF() {
  CSesStruct* s = S();
  if (!follow(5)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  static const uint8_t kQuery[5] = {0x00, 0x05, 0xD9, 0x70, 0x00};
  for (size_t i = 0; i < 5; ++i)
    if (at(i + 1) != kQuery[i]) return NegativeResponse(kNrClassData, kNrStructuredField);
  s->m_parsePosition += 5;
  sendQueryReply();
  return 1;
}

void CDataStream::sendQueryReply() {
  // Device type and model in EBCDIC digits and letters, by terminal index.
  struct Device {
    uint8_t type[4], model[3];
    uint8_t sizes;  // 0x10 24 x 80 only, 0x30 also 27 x 132; 0x01 colour
  };
  static const Device kDevices[3] = {
      {{0xF5, 0xF5, 0xF5, 0xF5}, {0xC3, 0xF0, 0xF1}, 0x11},  // 5555 C01
      {{0xF3, 0xF4, 0xF7, 0xF7}, {0xF0, 0xC6, 0xC3}, 0x31},  // 3477 FC
      {{0xF3, 0xF1, 0xF7, 0xF9}, {0xF0, 0xF0, 0xF2}, 0x11},  // 3179 2
  };
  const int index = m_control->terminalIndex();
  const Device& device = kDevices[index >= 0 && index <= 2 ? index : kDefaultTerminalIndex];
  std::vector<uint8_t> r(61, 0);
  r[2] = kAidQueryReply;
  r[3] = 0x00;
  r[4] = 0x3A;
  r[5] = 0xD9;
  r[6] = 0x70;
  r[7] = 0x80;
  r[8] = 0x06;  // controller hardware class: another 5250 emulator
  r[9] = 0x00;
  r[10] = 0x01;  // controller code level
  r[11] = 0x01;
  r[29] = 0x01;  // display station
  std::copy_n(device.type, 4, r.begin() + 30);
  std::copy_n(device.model, 3, r.begin() + 34);
  r[37] = 0x02;  // keyboard
  r[44] = 0x01;  // 256 input fields
  r[49] = 0x7F;
  r[50] = device.sizes;
  WriteTelapi(kDataFlagNone, kOpNoOperation, static_cast<int>(r.size()), r.data());
}

// ---------------------------------------------------------------------------
// Save and restore

int CDataStream::ProcessSaveScreen() {
  CSesStruct* s = S();
  CFormatTable& table = *s->m_formatTable;
  std::vector<uint8_t> p = {kOrderESC, kCmdRestoreScreen, 0, 0};
  put16(p, s->m_CurSize.cx);
  put16(p, s->m_CurSize.cy);
  put16(p, s->m_bufferAddress);
  put16(p, s->m_homeAddress);
  put16(p, s->m_pendingKey);
  put16(p, s->m_readCommand);
  p.push_back(s->m_cc1);
  p.push_back(s->m_cc2);
  p.push_back(static_cast<uint8_t>(s->m_keyboardState));
  p.push_back(static_cast<uint8_t>(s->m_savedKeyboardState));
  p.push_back(static_cast<uint8_t>((s->m_screenChanged ? kSaveScreenChanged : 0) |
                                   (table.cursorRestricted() ? kSaveCursorRestricted : 0) |
                                   (s->m_maySend ? kSaveMaySend : 0)));
  p.push_back(static_cast<uint8_t>(table.errorRow()));
  p.push_back(static_cast<uint8_t>(table.resequenceStart()));
  const uint32_t mask = table.commandKeyMask();
  p.insert(p.end(), {static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask)});
  // The fields in table order; the count takes two bytes, as a table may hold 256.
  put16(p, table.count());
  for (int i = 0; i < table.count(); ++i) {
    const FormatStruct& f = table.row(i);
    put16(p, f.start);
    put16(p, f.length);
    put16(p, f.ffw);
    put16(p, f.nextField);  // up to 256: the end of a chain of 256 fields
    p.push_back(static_cast<uint8_t>((f.transparent ? kSaveTransparent : 0) | (f.edgeTrigger ? kSaveEdgeTrigger : 0) |
                                     (f.lightPen ? kSaveLightPen : 0)));
  }
  // The saved error line and the display buffer, each after its 2-byte compressed length.
  const auto putCompressed = [&](const std::vector<uint8_t>& source) {
    const size_t at = p.size();
    put16(p, 0);
    if (!source.empty()) Compress(source.data(), 0, static_cast<int>(source.size()) - 1, p);
    const size_t n = p.size() - at - 2;
    p[at] = static_cast<uint8_t>(n >> 8);
    p[at + 1] = static_cast<uint8_t>(n);
  };
  putCompressed(s->m_errorLineSaved ? s->m_savedErrorLine : std::vector<uint8_t>{});
  putCompressed(s->m_displayBuffer);
  const size_t length = p.size() - 4;
  p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
  WriteTelapi(kDataFlagNone, kOpSaveScreen, static_cast<int>(p.size()), p.data());
  s->m_parsePosition = s->m_recordEnd - 1;
  return 1;
}

int CDataStream::ProcessRestoreScreen() {
  CSesStruct* s = S();
  if (!follow(2)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  const size_t length = static_cast<size_t>(at(1) << 8 | at(2));
  if (length == 0 || !follow(2 + length)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  PayloadReader in(buf() + s->m_parsePosition + 3, length);

  // Everything is read and checked before any of the session changes.
  const int columns = in.u16(), rows = in.u16();
  const bool knownSize = (columns == 80 && rows == 24) || (columns == 132 && rows == 27);
  const int last = columns * rows - 1;
  const int bufferAddress = in.s16(), home = in.s16();
  int pendingKey = in.u16();
  const int readCommand = in.u16();
  const uint8_t cc1 = in.u8(), cc2 = in.u8();
  const int keyboard = in.u8(), savedKeyboard = in.u8();
  const uint8_t flags = in.u8();
  const int errorRow = in.u8(), reseqStart = in.u8();
  const uint32_t mask = static_cast<uint32_t>(in.u8()) << 16 | static_cast<uint32_t>(in.u8()) << 8 | in.u8();
  const int count = in.u16();
  std::vector<FormatStruct> fields;
  bool valid = in.ok() && knownSize && bufferAddress >= -1 && bufferAddress <= last + 1 && home >= -1 && home <= last &&
               validReadCommand(readCommand) && keyboard >= kKbdLocked && keyboard <= kKbdSystemRequest &&
               savedKeyboard >= kKbdLocked && savedKeyboard <= kKbdSystemRequest && errorRow >= 1 && errorRow <= rows &&
               count <= kMaxInputFields;
  int end = -1;
  for (int i = 0; valid && i < count; ++i) {
    FormatStruct f;
    f.start = in.u16();
    f.length = in.u16();
    f.ffw = static_cast<uint16_t>(in.u16());
    f.nextField = in.s16();
    const uint8_t fieldFlags = in.u8();
    f.transparent = (fieldFlags & kSaveTransparent) ? 1 : 0;
    f.edgeTrigger = (fieldFlags & kSaveEdgeTrigger) ? 1 : 0;
    f.lightPen = (fieldFlags & kSaveLightPen) ? 1 : 0;
    // Fields come in screen order, inside the screen, apart from each other.
    valid = in.ok() && f.ffw != 0 && f.length >= 1 && f.start > end && f.start + f.length - 1 <= last &&
            !(f.length == 1 && (f.ffw & kFfwShiftMask) == kFfwSignedNumeric);
    end = f.start + f.length - 1;
    fields.push_back(f);
  }
  std::vector<uint8_t> errorLine, display;
  if (valid) {
    const int k = in.u16();
    const uint8_t* code = in.take(static_cast<size_t>(k));
    valid = in.ok() && (k == 0 || (Uncompress(code, static_cast<size_t>(k), errorLine, static_cast<size_t>(columns)) &&
                                   errorLine.size() == static_cast<size_t>(columns)));
  }
  if (valid) {
    const int m = in.u16();
    const uint8_t* code = in.take(static_cast<size_t>(m));
    valid = in.ok() && m > 0 && Uncompress(code, static_cast<size_t>(m), display, static_cast<size_t>(last) + 1) &&
            display.size() == static_cast<size_t>(last) + 1;
  }
  if (!valid) {
    TE_Trace(kTraceIbmParse, "%s: restore data not valid\n", "ProcessRestoreScreen");
    return NegativeResponse(kNrClassData, kNrRestoreData);
  }
  // A pending key the station does not know counts as none.
  if (pendingKey != 0 && AidOfKey(pendingKey) < 0) pendingKey = 0;

  s->m_CurSize = {columns, rows};
  s->ChangeEmulation();
  m_control->OnEraseScreen();
  m_control->OnResizeTE();
  s->m_displayBuffer = std::move(display);
  CFormatTable& table = *s->m_formatTable;
  table.ClearTable(errorRow);
  table.setResequenceStart(reseqStart);
  table.setCommandKeyMask(mask);
  table.setCursorRestricted((flags & kSaveCursorRestricted) ? 1 : 0);
  for (const FormatStruct& f : fields) {
    s->m_lastOrder = kOrderSBA;
    s->m_bufferAddress = f.start - 1;
    std::string error;
    if (table.AddField(error, f.ffw, f.length, 0, f.transparent, f.edgeTrigger, f.lightPen) >= 0)
      table.row(table.count() - 1).nextField = f.nextField;
  }
  s->m_lastOrder = 0;
  table.ChangeErrorLine(errorRow, columns);
  s->m_cursorAddress = std::clamp(bufferAddress, 0, last);
  s->m_bufferAddress = s->m_cursorAddress;
  s->m_homeAddress = home;
  s->m_pendingKey = pendingKey;
  s->m_readCommand = readCommand;
  s->m_cc1 = cc1;
  s->m_cc2 = cc2;
  s->m_keyboardState = keyboard;
  if (keyboard == kKbdUnlocked) m_control->OnUnlock();
  else m_control->OnLock(true);
  s->m_savedKeyboardState = savedKeyboard;
  s->m_maySend = (flags & kSaveMaySend) ? 1 : 0;
  s->m_currentField = s->GetField(s->m_cursorAddress);
  s->m_savedErrorLine = std::move(errorLine);
  s->m_errorLineSaved = !s->m_savedErrorLine.empty();
  CPoint cursor{s->m_cursorAddress % columns + 1, s->m_cursorAddress / columns + 1};
  m_control->OnMoveCursor(&cursor);
  // The whole buffer is drawn at the record's end.
  s->m_screenChanged = 1;
  s->m_parsePosition = s->m_recordEnd - 1;
  return 1;
}

}  // namespace bv
