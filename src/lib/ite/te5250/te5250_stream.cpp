#include "lib/ite/te5250/te5250_stream.h"

#include <algorithm>
#include <cstring>

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_keys.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

// Negative-response classes and codes.
enum : uint8_t {
  kNrClassCommand = 0x03,
  kNrClassData = 0x05,
  kNrCommandNotValid = 0x01,
  kNrClearUnitAlternateParameter = 0x05,
  kNrStructuredField = 0x11,
  kNrPrematureEnd = 0x21,
  kNrAddress = 0x22,
  kNrAddressBefore = 0x23,
  kNrFieldLength = 0x25,
  kNrWritePastEnd = 0x2A,
  kNrSohLength = 0x2B,
  kNrRoll = 0x2C,
  kNrFieldAttribute = 0x30,
  kNrEscapeMissing = 0x31,
};

bool isAttributeByte(uint8_t b) { return (b & 0xE0) == 0x20; }

// Bytes of the data stream that are written as characters.
bool isDataByte(uint8_t b) {
  return (b > 0x1F && b != 0xFF) || b == 0x00 || b == 0x0E || b == 0x0F || b == 0x1C || b == 0x1E;
}

}  // namespace

// One table of AID bytes serves the keyboard and the read replies.
int AidOfKey(int key) { return key > 0 && IsAidKey(static_cast<unsigned>(key)) ? TnKeyToAid(static_cast<unsigned>(key)) : -1; }

CDataStream::CDataStream(CSession* session) : m_session(session), m_control(session->GetEventTarget()) {}

// ---------------------------------------------------------------------------
// Records out

int CDataStream::WriteTelapi(uint8_t flags, uint8_t opcode, int length, const uint8_t* data) {
  CSesStruct* s = S();
  if (m_control->IsNotAnEmulator() || !s->m_maySend || length < 0) return 0;
  std::optional<std::vector<uint8_t>> record = BuildTn5250Header(flags, opcode, static_cast<size_t>(length));
  if (!record) {
    TE_Trace(kTraceErrors, "%s: record of %d bytes is too long to send\n", "WriteTelapi", length);
    return 0;
  }
  if (length > 0) record->insert(record->end(), data, data + length);
  // Replies carry what was typed into the fields, hidden ones included: the trace shows
  // their size only.
  TE_Trace(kTraceIbmIo, "\n\nSENDING PACKET\nFlag: %x\nOpcode: %x\nLength: %i\n", flags, opcode, length);
  m_control->SendOut(record->data(), static_cast<int>(record->size()), 0, 1);
  return 1;
}

int CDataStream::NegativeResponse(uint8_t cls, uint8_t code) {
  const uint8_t data[4] = {0x10, cls, 0x01, code};
  TE_Trace(kTraceIbmParse, "Negative response %02X %02X %02X %02X\n", data[0], data[1], data[2], data[3]);
  WriteTelapi(kDataFlagError, kOpNoOperation, 4, data);
  return 0;
}

// ---------------------------------------------------------------------------
// Records in

void CDataStream::DoReadMessage(int8_t complete) {
  if (!complete) return;
  CSesStruct* s = S();
  const size_t received = s->m_parsePosition;
  s->m_parsePosition = 0;
  Tn5250Header h;
  const Tn5250HeaderStatus status = ParseTn5250Header(s->m_recordBuffer.data(), received, h);
  if (status != Tn5250HeaderStatus::kOk) {
    if (status == Tn5250HeaderStatus::kUnsupportedOpcode) {
      TE_Trace(kTraceIbmParse, "Got Unsupported Opcode: %d\n", h.opcode);
    } else {
      TE_Trace(kTraceIbmParse, "%s: %s (%zu bytes) skipped\n", "DoReadMessage", Tn5250HeaderStatusText(status),
               received);
    }
    return;
  }
  TE_Trace(kTraceIbmIo,
           "\n\nRECEIVED A PACKET\nHEADER == \n\tm_length: %d\n\tm_RecordType: %4x\n\tm_res1: %4x\n"
           "\tm_varLength: %4x\n\tm_flags: %4x\n\tm_Opcode: %4x\n",
           h.length, kTn5250RecordType, h.reserved, h.variableLength, h.flags, h.opcode);
  s->m_parsePosition = h.dataOffset;
  s->m_recordEnd = h.dataEnd;
  s->Lock(true);
  switch (h.opcode) {
    case kOpNoOperation:
      break;
    case kOpOutputOnly:
      s->Lock(true);
      ProcessData(0);
      break;
    case kOpCancelInvite: {
      s->m_maySend = 1;
      WriteTelapi(kDataFlagNone, kOpCancelInvite, 0, nullptr);
      s->m_maySend = 0;
      s->m_readCommand = 0;
      s->m_cc1 = s->m_cc2 = 0;
      s->Lock(true);
      break;
    }
    case kOpMessageLightOn:
      m_control->OnMessageOn();
      ProcessData(0);
      break;
    case kOpMessageLightOff:
      m_control->OnMessageOff();
      ProcessData(0);
      break;
    default:  // invite, put/get, save, restore, read immediate, read screen
      s->m_maySend = 1;
      s->Unlock();
      ProcessData(0);
      break;
  }
  s->m_parsePosition = 0;
  s->m_recordEnd = 0;
  if (s->m_screenChanged) {
    s->m_screenChanged = 0;
    s->ProcessCharBuffer(0, s->m_lastPosition);
    m_control->OnRefresh();
  }
}

int CDataStream::ProcessData(int8_t nested) {
  CSesStruct* s = S();
  int result = 1;
  while (s->m_parsePosition < s->m_recordEnd) {
    const uint8_t b = buf()[s->m_parsePosition];
    if (b == kOrderESC) {
      if (nested) break;  // the escape belongs to the outer loop
      result = ProcessCommand();
    } else if (!nested) {
      // Outside a write to display only commands may stand.
      TE_Trace(kTraceIbmParse, "Got byte %x at %zx where a command was expected\n", b, s->m_parsePosition);
      result = NegativeResponse(kNrClassData, kNrEscapeMissing);
    } else if (isDataByte(b)) {
      if (s->m_bufferAddress < 0 || s->m_bufferAddress > s->m_lastPosition) {
        TE_Trace(kTraceIbmParse, "Bad byte was %x\n", b);
        result = NegativeResponse(kNrClassData, kNrWritePastEnd);
      } else {
        s->m_displayBuffer[static_cast<size_t>(s->m_bufferAddress++)] = b;
        s->m_screenChanged = 1;
      }
    } else if (b == 0xFF) {
      TE_Trace(kTraceIbmParse, "ENTERED 0xFF\n");
    } else {
      switch (b) {
        case kOrderSOH: result = ProcessSOH(); break;
        case kOrderRA: result = ProcessRA(); break;
        case kOrderEA: result = ProcessEA(); break;
        case kOrderTD: result = ProcessTD(); break;
        case kOrderSBA: result = ProcessSBA(); break;
        case kOrderWEA: result = ProcessWEA(); break;
        case kOrderIC: result = ProcessIC(); break;
        case kOrderMC: result = ProcessMC(); break;
        case kOrderSF: result = ProcessSF(); break;
        default:
          TE_Trace(kTraceIbmParse, "Got Unsupported order byte %x at %zx\n", b, s->m_parsePosition);
          result = NegativeResponse(kNrClassCommand, kNrCommandNotValid);
          break;
      }
      if (result) s->m_lastOrder = b;
    }
    if (!result) break;
    ++s->m_parsePosition;
  }
  s->m_lastOrder = 0;
  // A failure ends the record: the outer loop sees the end.
  if (!result) s->m_parsePosition = s->m_recordEnd;
  return result;
}

int CDataStream::rowColumn() const {
  return S()->addressOf(at(1), at(2));
}

// ---------------------------------------------------------------------------
// Orders

int CDataStream::ProcessSBA() {
  CSesStruct* s = S();
  if (!follow(2)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  const int row = at(1), column = at(2);
  TE_Trace(kTraceIbmParse, "%s: SBA to %d %d\n", "ProcessSBA", row, column);
  // Row 1 column 0 just before a start field lets the field start at address 0.
  if (row == 1 && column == 0 && follow(3) && at(3) == kOrderSF) {
    s->m_bufferAddress = -1;
  } else if (const int address = rowColumn(); address >= 0) {
    s->m_bufferAddress = address;
  } else {
    TE_Trace(kTraceIbmParse, "%s: SBA error row = %d col = %d session->m_CurSize = {%d,%d}\n", "ProcessSBA", row,
             column, s->m_CurSize.cy, s->m_CurSize.cx);
    return NegativeResponse(kNrClassData, kNrAddress);
  }
  s->m_parsePosition += 2;
  return 1;
}

int CDataStream::ProcessIC() {
  CSesStruct* s = S();
  if (!follow(2)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  const int address = rowColumn();
  if (address < 0) return NegativeResponse(kNrClassData, kNrAddress);
  s->m_bufferAddress = s->m_cursorAddress = s->m_homeAddress = address;
  s->m_parsePosition += 2;
  return 1;
}

int CDataStream::ProcessMC() {
  CSesStruct* s = S();
  if (!follow(2)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  const int address = rowColumn();
  if (address < 0) return NegativeResponse(kNrClassData, kNrAddress);
  s->m_bufferAddress = s->m_cursorAddress = address;
  s->m_parsePosition += 2;
  return 1;
}

int CDataStream::ProcessRA() {
  CSesStruct* s = S();
  s->m_screenChanged = 1;
  if (!follow(3)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  const int target = rowColumn();
  if (target < 0) return NegativeResponse(kNrClassData, kNrAddress);
  if (target < s->m_bufferAddress) return NegativeResponse(kNrClassData, kNrAddressBefore);
  if (s->m_bufferAddress < 0) return NegativeResponse(kNrClassData, kNrWritePastEnd);
  const uint8_t c = at(3);
  const int from = s->m_bufferAddress, columns = s->m_CurSize.cx;
  TE_Trace(kTraceIbmParse, "%s: Repeating 0x%02x at %d (%d %d) %d times \n", "ProcessRA", c, from,
           from ? from / columns + 1 : 0, from ? from % columns + 1 : 0, target - from + 1);
  std::fill(s->m_displayBuffer.begin() + from, s->m_displayBuffer.begin() + target + 1, c);
  s->m_bufferAddress = target + 1;
  s->m_parsePosition += 3;
  return 1;
}

int CDataStream::ProcessEA() {
  CSesStruct* s = S();
  s->m_screenChanged = 1;
  if (!follow(3)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  const int target = rowColumn();
  if (target < 0) return NegativeResponse(kNrClassData, kNrAddress);
  const int types = at(3);  // counts itself
  if (types < 2 || types > 5 || !follow(3 + static_cast<size_t>(types) - 1))
    return NegativeResponse(kNrClassData, kNrPrematureEnd);
  if (target < s->m_bufferAddress) return NegativeResponse(kNrClassData, kNrAddressBefore);
  if (s->m_bufferAddress < 0) return NegativeResponse(kNrClassData, kNrWritePastEnd);
  std::fill(s->m_displayBuffer.begin() + s->m_bufferAddress, s->m_displayBuffer.begin() + target + 1, 0);
  s->m_bufferAddress = target + 1;
  s->m_parsePosition += 3 + static_cast<size_t>(types) - 1;
  return 1;
}

int CDataStream::ProcessTD() {
  CSesStruct* s = S();
  s->m_screenChanged = 1;
  if (!follow(2)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  const int n = at(1) << 8 | at(2);
  if (!follow(2 + static_cast<size_t>(n)) && n > 0) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  if (s->m_bufferAddress < 0 || s->m_bufferAddress + n - 1 > s->m_lastPosition)
    return NegativeResponse(kNrClassData, kNrWritePastEnd);
  TE_Trace(kTraceIbmParse, "%s: Transparent Data %d bytes at %d %d \n", "ProcessTD", n, 0, 0);
  const uint8_t* data = buf() + s->m_parsePosition + 3;
  for (int i = 0; i < n; ++i, ++s->m_bufferAddress)
    if (data[i] != 0xFF) s->m_displayBuffer[static_cast<size_t>(s->m_bufferAddress)] = data[i];
  s->m_parsePosition += 2 + static_cast<size_t>(n);
  return 1;
}

// Extended attributes (primary attribute, colour, ideographic) have no place in the
// display buffer; the order is checked and taken.
int CDataStream::ProcessWEA() {
  if (!follow(2)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  S()->m_parsePosition += 2;
  return 1;
}

int CDataStream::ProcessSOH() {
  CSesStruct* s = S();
  s->Lock(true);
  if (!follow(1)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  const int length = at(1);
  if (length < 1 || length > 7) return NegativeResponse(kNrClassData, kNrSohLength);
  if (!follow(1 + static_cast<size_t>(length))) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  s->m_bufferAddress = 0;
  s->m_cursorAddress = s->m_homeAddress = -1;
  s->m_currentField = nullptr;
  s->m_keyboardState = kKbdLocked;
  const size_t position = s->m_parsePosition;
  ProcessCFT();
  CFormatTable& table = *s->m_formatTable;
  uint8_t b[7] = {};
  for (int i = 0; i < length; ++i) b[i] = buf()[position + 2 + static_cast<size_t>(i)];
  table.setCursorRestricted((b[0] & 0x10) ? 1 : 0);
  table.setResequenceStart(b[2]);
  // An error row of 0 or past the screen leaves the error line on the last row.
  if (b[3] != 0 && b[3] <= s->m_CurSize.cy) table.ChangeErrorLine(b[3], s->m_CurSize.cx);
  table.setCommandKeyMask(static_cast<uint32_t>(b[4]) << 16 | static_cast<uint32_t>(b[5]) << 8 | b[6]);
  s->m_parsePosition = position + 1 + static_cast<size_t>(length);
  return 1;
}

int CDataStream::ProcessSF() {
  CSesStruct* s = S();
  s->Lock(true);
  if (!follow(3)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  s->m_screenChanged = 1;
  size_t q = 1;  // offset from the order byte
  uint16_t ffw = 0;
  int nextField = 0;
  int8_t transparent = 0, edgeTrigger = 0, lightPen = 0;
  if (at(1) & 0x40) {
    if (!follow(5)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
    ffw = static_cast<uint16_t>(at(1) << 8 | at(2));
    q = 3;
    while (at(q) & 0x80) {
      if (!follow(q + 4)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
      const uint8_t kind = at(q), value = at(q + 1);
      if (kind == 0x80) nextField = value;
      else if (kind == 0x81 && (value == 0x02 || value == 0x03)) lightPen = 1;
      else if (kind == 0x84) transparent = 1;
      else if (kind == 0x85 && value == 0x01) edgeTrigger = 1;
      q += 2;
    }
  }
  const uint8_t attribute = at(q);
  const int length = at(q + 1) << 8 | at(q + 2);
  if (!isAttributeByte(attribute)) return NegativeResponse(kNrClassData, kNrFieldAttribute);
  std::string error;
  const int r = s->m_formatTable->AddField(error, ffw, length, nextField, transparent, edgeTrigger, lightPen);
  if (r < 0) {
    const auto code = static_cast<uint8_t>(error.size() == 4 ? static_cast<uint8_t>(error[3]) : uint8_t{kNrFieldLength});
    return NegativeResponse(kNrClassData, code);
  }
  std::vector<uint8_t>& d = s->m_displayBuffer;
  if (r == 0 || r == 2) {
    d[static_cast<size_t>(s->m_bufferAddress)] = attribute;
    ++s->m_bufferAddress;
  }
  // The ending attribute, unless the field reaches the screen's last position.
  const int end = s->m_bufferAddress + length;
  if ((r == 0 || r == 1) && end <= s->m_lastPosition) d[static_cast<size_t>(end)] = 0x20;
  s->m_parsePosition += q + 2;
  return 1;
}

// ---------------------------------------------------------------------------
// Commands

int CDataStream::ProcessCommand() {
  CSesStruct* s = S();
  if (!follow(1)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  ++s->m_parsePosition;
  const uint8_t command = buf()[s->m_parsePosition];
  TE_Trace(kTraceIbmParse, "Command %x\n", command);
  switch (command) {
    case kCmdSaveScreen: return ProcessSaveScreen();
    case kCmdWriteToDisplay: return ProcessWTD();
    case kCmdRestoreScreen: return ProcessRestoreScreen();
    case kCmdClearUnitAlternate: return ProcessCUAlt();
    case kCmdWriteErrorCode: return ProcessWriteError();
    case kCmdRoll: return ProcessROLL();
    case kCmdClearUnit: return ProcessCU();
    case kCmdClearFormatTable: return ProcessCFT();
    case kCmdWriteStructuredField: return ProcessWSF();
    case kCmdReadScreen:
    case kCmdReadScreenPrint:
      answerReadScreen();
      return 1;
    case kCmdReadInputFields:
    case kCmdReadMdtFields:
    case kCmdReadMdtAlternate:
      if (!follow(2)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
      s->m_readCommand = command;
      s->m_cc1 = at(1);
      s->m_cc2 = at(2);
      s->m_parsePosition += 2;
      if (s->m_pendingKey) DoRead();
      return 1;
    case kCmdReadImmediate:
    case kCmdReadImmediateAlternate:
      s->m_readCommand = command;
      s->m_cc1 = s->m_cc2 = 0;
      DoRead();
      return 1;
    default:
      TE_Trace(kTraceIbmParse, "Got unsupported command %x\n", command);
      return NegativeResponse(kNrClassCommand, kNrCommandNotValid);
  }
}

int CDataStream::ProcessWTD() {
  CSesStruct* s = S();
  if (!follow(2)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  const uint8_t cc1 = at(1), cc2 = at(2);
  s->m_parsePosition += 3;
  s->m_screenChanged = 1;
  ProcessCC1(cc1);
  if (!ProcessData(1)) return 0;
  ProcessCC2(cc2);
  // The outer loop steps onto the escape (or the end) next.
  --s->m_parsePosition;
  return 1;
}

void CDataStream::resetFields(bool allMdt, bool resetMdt, int nullWhich) {
  CSesStruct* s = S();
  CFormatTable& table = *s->m_formatTable;
  table.InitReseqGetNext();
  while (FormatStruct* f = table.ReseqGetNextField(0, 0)) {
    const bool bypass = f->ffw & kFfwBypass;
    const bool mdt = f->ffw & kFfwMdt;
    // nullWhich: 0 none, 1 non-bypass fields with the MDT on, 2 every non-bypass field.
    const bool toNull = !bypass && (nullWhich == 2 || (nullWhich == 1 && mdt));
    if (toNull) std::fill_n(s->m_displayBuffer.begin() + f->start, f->length, 0);
    if (resetMdt && (allMdt || !bypass)) table.SetMDT(f, 0);
  }
}

void CDataStream::ProcessCC1(uint8_t cc1) {
  CSesStruct* s = S();
  if (cc1 == 0) return;
  s->m_pendingKey = 0;
  s->Lock(true);
  switch (cc1 & 0xE0) {
    case 0x40: resetFields(false, true, 0); break;
    case 0x60: resetFields(true, true, 0); break;
    case 0x80: resetFields(false, false, 1); break;
    case 0xA0: resetFields(false, true, 2); break;
    case 0xC0: resetFields(false, true, 1); break;
    case 0xE0: resetFields(true, true, 2); break;
    default: break;
  }
}

void CDataStream::ProcessCC2(uint8_t cc2) {
  CSesStruct* s = S();
  if ((cc2 & 0x08) && !(cc2 & 0x40)) {
    int first = 0;
    CFormatTable& table = *s->m_formatTable;
    for (int i = 0; i < table.count(); ++i) {
      if (!(table.row(i).ffw & kFfwBypass)) {
        first = table.row(i).start;
        break;
      }
    }
    if (s->m_cursorAddress == -1) s->m_cursorAddress = s->m_homeAddress = first;
    if (s->m_homeAddress == -1) s->m_homeAddress = first;
    s->m_bufferAddress = s->m_cursorAddress;
    s->m_currentField = s->GetField(s->m_bufferAddress);
    const int columns = s->m_CurSize.cx;
    CPoint point{s->m_cursorAddress % columns + 1, s->m_cursorAddress / columns + 1};
    m_control->OnMoveCursor(&point);
  }
  if (cc2 & 0x04) m_control->OnBeep();
  if (cc2 & 0x08) {
    s->m_pendingKey = 0;
    s->Unlock();
  }
  if (cc2 & 0x02) {
    if (cc2 & 0x01) m_control->OnMessageOn();
    else m_control->OnMessageOff();
  }
}

void CDataStream::clearUnit(int columns, int rows, bool keepLocalSize) {
  CSesStruct* s = S();
  m_control->OnEraseScreen();
  if (s->m_CurSize.cx == columns && s->m_CurSize.cy == rows) {
    s->InitCharBuffer();
    s->m_bufferAddress = 0;
    s->m_cursorAddress = s->m_homeAddress = -1;
    s->m_currentField = nullptr;
    s->m_keyboardState = kKbdLocked;
    s->m_savedErrorLine.clear();
    s->m_errorLineSaved = false;
    s->m_formatTable->ClearTable(rows);
    s->m_formatTable->ChangeErrorLine(rows, columns);
  } else if (!keepLocalSize || !m_control->IsNotAnEmulator()) {
    s->m_CurSize = {columns, rows};
    s->ChangeEmulation();
    m_control->OnResizeTE();
  }
  s->m_screenChanged = 1;
  CPoint home{1, 1};
  m_control->OnMoveCursor(&home);
}

// Clear unit gives the 24 x 80 screen every model starts with; clear unit alternate the
// 27 x 132 one.
int CDataStream::ProcessCU() {
  clearUnit(80, 24, true);
  return 1;
}

int CDataStream::ProcessCUAlt() {
  if (!follow(1)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  if (at(1) != 0x00) return NegativeResponse(kNrClassCommand, kNrClearUnitAlternateParameter);
  ++S()->m_parsePosition;
  clearUnit(132, 27, false);
  return 1;
}

int CDataStream::ProcessCFT() {
  CSesStruct* s = S();
  s->Lock(true);
  s->m_insertMode = 0;
  m_control->OnInsertOff();
  s->m_lastOrder = 0;
  s->m_readCommand = 0;
  s->m_pendingKey = 0;
  s->m_cc1 = s->m_cc2 = 0;
  s->m_savedErrorLine.clear();
  s->m_errorLineSaved = false;
  s->m_formatTable->ClearTable(s->m_CurSize.cy);
  s->m_formatTable->ChangeErrorLine(s->m_CurSize.cy, s->m_CurSize.cx);
  s->m_currentField = nullptr;
  s->m_cursorAddress = -1;
  s->m_screenChanged = 1;
  return 1;
}

int CDataStream::ProcessWriteError() {
  CSesStruct* s = S();
  if (!follow(1)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  s->m_screenChanged = 1;
  ++s->m_parsePosition;
  if (at(0) == kOrderIC) {
    if (!follow(2)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
    const int address = rowColumn();
    if (address >= 0 && m_control->screen()) {
      const int columns = s->m_CurSize.cx;
      CPoint point{address % columns + 1, address / columns + 1};
      m_control->OnMoveCursor(&point);
    }
    s->m_parsePosition += 3;
  }
  std::vector<uint8_t> message;
  while (s->m_parsePosition < s->m_recordEnd && at(0) != kOrderESC) {
    if (static_cast<int>(message.size()) < s->m_CurSize.cx) message.push_back(at(0));
    ++s->m_parsePosition;
  }
  s->SaveErrorLine();
  s->WriteErrorLine(message.data(), static_cast<int>(message.size()));
  if (!s->inError()) s->m_errorFrom = s->m_keyboardState;
  s->m_keyboardState = kKbdOperatorError;
  m_control->OnLock(false);
  s->m_pendingKey = 0;
  --s->m_parsePosition;
  return 1;
}

int CDataStream::ProcessROLL() {
  CSesStruct* s = S();
  if (!follow(3)) return NegativeResponse(kNrClassData, kNrPrematureEnd);
  s->m_screenChanged = 1;
  const uint8_t direction = at(1);
  const int top = at(2), bottom = at(3), lines = direction & 0x1F;
  if (top == 0 || bottom > s->m_CurSize.cy || bottom <= top || bottom - top < lines)
    return NegativeResponse(kNrClassData, kNrRoll);
  const int columns = s->m_CurSize.cx;
  uint8_t* d = s->m_displayBuffer.data();
  const auto rowAt = [&](int row) { return d + static_cast<size_t>(row - 1) * columns; };
  if (direction & 0x80) {  // down: the vacated rows at the top keep what they held
    for (int row = bottom; row - lines >= top; --row) memmove(rowAt(row), rowAt(row - lines), columns);
  } else {
    for (int row = top; row + lines <= bottom; ++row) memmove(rowAt(row), rowAt(row + lines), columns);
  }
  s->m_parsePosition += 3;
  return 1;
}

void CDataStream::answerReadScreen() {
  const CSesStruct* s = S();
  WriteTelapi(kDataFlagNone, kOpNoOperation, static_cast<int>(s->m_displayBuffer.size()), s->m_displayBuffer.data());
}

}  // namespace bv
