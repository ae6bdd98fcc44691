#include "lib/ite/te5250/te5250_keys.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>
#include <cwctype>

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/tcs/tcs.h"
#include "lib/tedebug/trace.h"

namespace bv {

using namespace key5250;

namespace {

constexpr uint8_t kNull = 0x00;
constexpr uint8_t kShiftOut = 0x0E;
constexpr uint8_t kShiftIn = 0x0F;
constexpr uint8_t kEbcBlank = 0x40;
constexpr uint8_t kEbcZero = 0xF0;
constexpr uint8_t kEbcMinus = 0x60;
constexpr uint8_t kEbcPlus = 0x4E;
constexpr uint8_t kEbcPeriod = 0x4B;
constexpr uint8_t kEbcGreater = 0x6E;
constexpr uint8_t kEbcQuestion = 0x6F;
constexpr uint8_t kDupMark = 0x1C;
constexpr uint8_t kFieldMark = 0x1E;
constexpr uint8_t kErrorAttribute = 0x28;      // red
constexpr uint8_t kNormalAttribute = 0x20;
constexpr uint8_t kHelpAttribute = 0x22;       // white
constexpr uint8_t kSysReqAttribute = 0x34;     // turquoise underlined: an entry area
constexpr uint8_t kReadMdtFields = 0x52;

// Shift and edit types of the field format word.
enum : uint16_t {
  kShiftAlphaOnly = 0x0100,
  kShiftNumericOnly = 0x0300,
  kShiftDigitsOnly = 0x0500,
  kShiftFeature = 0x0600,
};
// Adjust types.
enum : uint16_t { kAdjustZeroFill = 5, kAdjustBlankFill = 6, kMandatoryFill = 7 };

uint16_t shiftOf(const FormatStruct& f) { return f.ffw & kFfwShiftMask; }
uint16_t adjustOf(const FormatStruct& f) { return f.ffw & kFfwAdjustMask; }
bool isNumericField(const FormatStruct& f) {
  const uint16_t t = shiftOf(f);
  return t == kShiftNumericOnly || t == kShiftDigitsOnly || t == kFfwSignedNumeric;
}
bool isDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned c) {
  if (c < 128) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return std::iswalpha(static_cast<wint_t>(c)) != 0;
}
bool isEbcDigit(uint8_t b) { return b >= 0xF0 && b <= 0xF9; }

struct AidEntry {
  unsigned first, last;
  uint8_t aid;  // of the first code; a range counts up from it
};
// Attention keys and their AID bytes.
constexpr AidEntry kAids[] = {
    {kKeyHelp, kKeyHelp, 0xF3},
    {kKeyPrint, kKeyPrint, 0xF6},
    {kKeyPf1, kKeyPf1 + 11, 0x31},
    {kKeyPf1 + 12, kKeyPf24, 0xB1},
    {kKeyPa1, kKeyPa1, 0x6C},
    {kKeyPa2, kKeyPa2, 0x6E},
    {kKeyPa3, kKeyPa3, 0x6B},
    {kKeyClear, kKeyClear, 0xBD},
    {kKeyEnterRec, kKeyEnterRec, 0xF1},
    {kKeyAuto, kKeyAuto, 0x3F},
    {kKeyEdgeTrigger, kKeyEdgeTrigger, 0x50},
    {kKeyRollUp, kKeyRollUp, 0xF5},
    {kKeyRollDown, kKeyRollDown, 0xF4},
    {kKeyRecordBackspace, kKeyRecordBackspace, 0xF8},
};

// Operator error codes.
constexpr const char* kErrFeatureField = "0004";
constexpr const char* kErrProtected = "0005";
constexpr const char* kErrAfterSysReq = "0006";
constexpr const char* kErrAlphaOnly = "0008";
constexpr const char* kErrNumericOnly = "0009";
constexpr const char* kErrDigitsOnly = "0010";
constexpr const char* kErrSignPosition = "0011";
constexpr const char* kErrInsertNoRoom = "0012";
constexpr const char* kErrMandatoryFill = "0014";
constexpr const char* kErrFieldMinus = "0016";
constexpr const char* kErrFillKeyInvalid = "0017";
constexpr const char* kErrPastFieldEnd = "0018";
constexpr const char* kErrDupNotAllowed = "0019";
constexpr const char* kErrMandatoryEnter = "0021";
constexpr const char* kErrFieldMinusEntry = "0026";
constexpr const char* kErrCursorSelectFer = "0036";
constexpr const char* kErrNotSelectorField = "0037";

}  // namespace

// ---- key classes ----

uint8_t IsEnterRec(unsigned key) { return key == kKeyEnterRec; }
uint8_t IsRollUD(unsigned key) { return key == kKeyRollUp || key == kKeyRollDown; }
uint8_t IsPfKeys(unsigned key) { return key >= kKeyPf1 && key <= kKeyPf24; }

uint8_t IsAidKey(unsigned key) {
  return key == kKeyHelp || key == kKeyPrint || (key >= kKeyPf1 && key <= kKeyPa3) || key == kKeyClear ||
         key == kKeyAttn || key == kKeyTestRequest || key == kKeySysReq || (key >= kKeyEnterRec && key <= kKeyRollDown) ||
         key == kKeyRecordBackspace;
}

uint8_t IsAidAndAbove(unsigned key) {
  return IsAidKey(key) || key == kKeyFieldPlus || key == kKeyFieldMinus || key == kKeyFieldExit;
}

uint8_t IsTnKey(unsigned key) {
  return key == kKeyTab || (key >= kKeyUp && key <= kKeyHome) || key == kKeyDel || key == kKeyPrint || key == kKeyBs ||
         key == 457 || (key >= kKeyPf1 && key <= kKeyRecordBackspace);
}

uint8_t TnKeyToAid(unsigned key) {
  for (const AidEntry& e : kAids)
    if (key >= e.first && key <= e.last) return static_cast<uint8_t>(e.aid + (key - e.first));
  if (key == kKeyAttn || key == kKeyTestRequest || key == kKeySysReq) {
    TE_Trace(kTraceKeys, "TnKeyToAID() AID key: %x does not have an AID code.\n", key);
    return 0;
  }
  TE_Trace(kTraceKeys | kTraceErrors, "TnKeyToAID() nKey: %x is not an AID key\n", key);
  return 0;
}

// ---- CInput ----

CInput::CInput(CSession* session, CInputPort* port) : m_session(session), m_port(port) {}
CInput::~CInput() = default;

CTe5250Ctrl* CInput::GetEventTarget() const { return m_session ? m_session->GetEventTarget() : nullptr; }

int CInput::ProcessKey(unsigned key) {
  CSesStruct* st = s();
  if (!st || st->m_displayBuffer.empty() || !st->m_formatTable) return 0;
  // The host may have rebuilt the format table since the current field was taken.
  if (st->m_currentField && st->m_currentField != &table().errorField() && !inTable(st->m_currentField))
    st->m_currentField = st->GetField(st->m_bufferAddress);
  // Only an error still showing remembers the state it interrupted.
  if (!st->inError()) st->m_errorFrom = kKbdUnlocked;
  if (st->m_keyboardState == kKbdSystemRequest) return processSystemRequestKey(key);
  // Attention and Test Request travel as header flags in any state; neither is an AID.
  if (key == kKeyAttn) {
    m_port->WriteTelapi(kDataFlagAttention, kOpNoOperation, 0, nullptr);
    return 1;
  }
  if (key == kKeyTestRequest) {
    m_port->WriteTelapi(kDataFlagTestRequest, kOpNoOperation, 0, nullptr);
    return 1;
  }
  if (key == kKeySysReq && (st->m_keyboardState == kKbdLocked || st->m_keyboardState == kKbdUnlocked)) {
    enterSystemRequest();
    return 1;
  }
  switch (st->m_keyboardState) {
    case kKbdLocked:
      m_port->OnBeep();
      return 1;
    case kKbdErrorHelp:
      // Reset ends a help request as it ends the error, so a host that answers with no
      // help text does not leave the keyboard dead.
      if (key == kKeyErrorReset) DoErrorReset();
      else m_port->OnBeep();
      return 1;
    case kKbdOperatorError:
      if (key == kKeyHelp) DoErrorHelp();
      else if (key == kKeyErrorReset) DoErrorReset();
      else m_port->OnBeep();
      return 1;
    case kKbdUnlocked:
      return processUnlockedKey(key);
    default:
      TE_Trace(kTraceKeys, "Got Past switch\n");
      return 0;
  }
}

int CInput::processUnlockedKey(unsigned key) {
  CSesStruct* st = s();
  if (st->m_insertMode && IsAidAndAbove(key)) {
    st->m_insertMode = 0;
    m_port->OnInsertOff();
  }
  if (bypassOrNone(st->m_currentField) && !IsTnKey(key)) {
    OperatorError(kErrProtected);
    return 1;
  }
  if (IsAidKey(key)) {
    DoAid(key);
    return 1;
  }
  if (dispatchEditKey(key)) return 1;
  switch (key) {
    case kKeyKpMinus: DoTextKey('-'); break;
    case kKeyKpStar: DoTextKey('*'); break;
    case kKeyKpPlus: DoTextKey('+'); break;
    case kKeyKpSlash: DoTextKey('/'); break;
    default: DoTextKey(key); break;
  }
  return 1;
}

// The editing and movement keys shared by the unlocked and the system-request states.
bool CInput::dispatchEditKey(unsigned key) {
  switch (key) {
    case kKeyTab: DoTab(); return true;
    case kKeyUp: DoCursorUp(); return true;
    case kKeyDown: DoCursorDown(); return true;
    case kKeyRight: DoCursorRight(); return true;
    case kKeyLeft: DoCursorLeft(); return true;
    case kKeyHome: DoHome(); return true;
    case kKeyIns:
      s()->m_insertMode = !s()->m_insertMode;
      if (s()->m_insertMode) m_port->OnInsertOn();
      else m_port->OnInsertOff();
      return true;
    case kKeyDel: DoDelete(); return true;
    case kKeyBs: DoBackspace(); return true;
    case kKeyBacktab: DoBackTab(); return true;
    case kKeyEraseEOF: DoEraseEOF(); return true;
    default: break;
  }
  if (s()->m_keyboardState == kKbdSystemRequest) return false;
  switch (key) {
    case kKeyEraseInput: DoEraseInput(); return true;
    case kKeyCursorSelect: DoCursorSelect(); return true;
    case kKeyFieldPlus:
    case kKeyFieldMinus:
    case kKeyFieldExit: DoFieldExits(key); return true;
    case kKeyFieldMark:
    case kKeyDup: DoDuplicates(key); return true;
    case kKeyErrorReset: DoErrorReset(); return true;
    default: return false;
  }
}

// ---- system request ----

void CInput::enterSystemRequest() {
  CSesStruct* st = s();
  st->m_savedKeyboardState = st->m_keyboardState;
  st->m_keyboardState = kKbdSystemRequest;
  if (st->m_savedKeyboardState == kKbdLocked) GetEventTarget()->OnUnlock();
  const FormatStruct& e = table().errorField();
  st->SaveErrorLine();
  const uint8_t entry = kSysReqAttribute;
  st->WriteErrorLine(&entry, 1);
  m_port->ProcessCharBuffer(e.start - 1, fieldEnd(e));
  setCursor(e.start);
}

void CInput::leaveSystemRequest() {
  CSesStruct* st = s();
  st->m_keyboardState = st->m_savedKeyboardState;
  if (st->m_keyboardState == kKbdLocked) st->Lock(true);
  st->RestoreErrorLine();
  const FormatStruct& e = table().errorField();
  m_port->ProcessCharBuffer(e.start - 1, fieldEnd(e));
  setCursor(homeAddress());
}

// The entry of the error line goes out up to its last non-null byte, inner nulls as blanks.
void CInput::sendSystemRequest() {
  const FormatStruct& e = table().errorField();
  const uint8_t* bytes = s()->m_displayBuffer.data() + e.start;
  int used = e.length;
  while (used > 0 && bytes[used - 1] == kNull) --used;
  std::vector<uint8_t> entry(bytes, bytes + used);
  std::replace(entry.begin(), entry.end(), kNull, kEbcBlank);
  m_port->WriteTelapi(kDataFlagSystemRequest, kOpNoOperation, used, entry.empty() ? nullptr : entry.data());
}

int CInput::processSystemRequestKey(unsigned key) {
  if (key == kKeyEnterRec) {
    sendSystemRequest();
    leaveSystemRequest();
    return 1;
  }
  if (key == kKeyErrorReset) {
    leaveSystemRequest();
    return 1;
  }
  if (IsAidAndAbove(key)) {
    OperatorError(kErrAfterSysReq);
    return 1;
  }
  if (dispatchEditKey(key)) return 1;
  if (IsTnKey(key)) {
    m_port->OnBeep();
    return 1;
  }
  DoTextKey(key);
  return 1;
}

// ---- operator errors ----

void CInput::OperatorError(const char* code) {
  CSesStruct* st = s();
  TE_Trace(kTraceKeys, "OperatorError %s\n", code);
  // A refused key locks the keyboard as input inhibited, not as a host wait; Reset
  // returns to the state the error interrupted.
  if (!st->inError()) st->m_errorFrom = st->m_keyboardState;
  st->Lock(false);
  st->m_keyboardState = kKbdOperatorError;
  st->SaveErrorLine();
  uint8_t message[6] = {kErrorAttribute, 0, 0, 0, 0, kNormalAttribute};
  for (int i = 0; i < 4; ++i) message[1 + i] = asc_ebc(static_cast<uint8_t>(code[i]));
  st->WriteErrorLine(message, sizeof message);
  const int row = table().errorRow();
  m_port->ProcessCharBuffer((row - 1) * columns(), row * columns() - 1);
  m_port->OnRefresh();
}

void CInput::DoErrorReset() {
  CSesStruct* st = s();
  if (st->m_insertMode) {
    st->m_insertMode = 0;
    m_port->OnInsertOff();
  }
  if (!st->inError()) return;
  if (st->m_errorFrom == kKbdSystemRequest) {
    st->m_errorFrom = kKbdUnlocked;
    leaveSystemRequest();
    return;
  }
  // Back to the state the error interrupted: a system wait the host has not ended goes on.
  if (st->m_errorFrom == kKbdLocked) {
    st->m_keyboardState = kKbdLocked;
  } else {
    st->m_keyboardState = kKbdUnlocked;
    GetEventTarget()->OnUnlock();
  }
  st->RestoreErrorLine();
  const int row = table().errorRow();
  m_port->ProcessCharBuffer((row - 1) * columns(), row * columns() - 1);
  showCaret(st->m_bufferAddress);
}

void CInput::DoErrorHelp() {
  CSesStruct* st = s();
  const int start = (table().errorRow() - 1) * columns();
  if (start < 0 || start + 5 > static_cast<int>(st->m_displayBuffer.size())) return;
  uint8_t* row = st->m_displayBuffer.data() + start;
  row[0] = kHelpAttribute;
  m_port->ProcessCharBuffer(start, start + columns() - 1);
  if (!isEbcDigit(row[1])) return;
  st->m_keyboardState = kKbdErrorHelp;
  const uint8_t packed[2] = {static_cast<uint8_t>((row[1] & 0x0F) << 4 | (row[2] & 0x0F)),
                             static_cast<uint8_t>((row[3] & 0x0F) << 4 | (row[4] & 0x0F))};
  m_port->WriteTelapi(kDataFlagHelp, kOpNoOperation, 2, packed);
}

// ---- attention keys ----

void CInput::DoAid(unsigned key) {
  CSesStruct* st = s();
  if (IsEnterRec(key) || IsPfKeys(key)) {
    if (mustStillFill(st->m_currentField)) {
      OperatorError(kErrMandatoryFill);
      return;
    }
    // A mandatory-enter field not yet keyed takes the cursor; a bypass field cannot be
    // keyed, so it never holds the screen.
    table().InitReseqGetNext();
    while (FormatStruct* f = table().ReseqGetNextField(0, 1)) {
      if ((f->ffw & kFfwMandatoryEnter) && !(f->ffw & kFfwMdt)) {
        setCursor(f->start);
        OperatorError(kErrMandatoryEnter);
        return;
      }
    }
  }
  st->Lock(true);
  st->m_pendingKey = static_cast<int32_t>(key);
  TE_Trace(kTraceKeys, "Got Aid key %x\n", key);
  m_port->DoRead();
}

// A field whose end the typing passed: auto-enter and forward-edge-trigger fields send
// their key, the others hold the caret or pass on to the next input field.
void CInput::afterFieldEnd(FormatStruct* field, bool holdCaret, int typedAt) {
  CSesStruct* st = s();
  if ((field->ffw & kFfwAutoEnter) || field->edgeTrigger) {
    setCursor(fieldEnd(*field));
    autoEnter(field);
    return;
  }
  const bool signedNumeric = shiftOf(*field) == kFfwSignedNumeric;
  const uint16_t adjust = adjustOf(*field);
  if (holdCaret || (field->ffw & kFfwFieldExitRequired) || signedNumeric || adjust == kAdjustZeroFill ||
      adjust == kAdjustBlankFill) {
    // The buffer address moves on while the caret stays; data keys are then refused.
    st->m_bufferAddress = signedNumeric ? fieldEnd(*field) : fieldEnd(*field) + 1;
    showCaret(typedAt);
    return;
  }
  FormatStruct* next = nextInputField(fieldEnd(*field));
  setCursor(next ? next->start : fieldEnd(*field));
}

void CInput::autoEnter(const FormatStruct* field) {
  CSesStruct* st = s();
  if (st->m_readCommand == 0) {  // as if the host had asked for the modified fields
    st->m_readCommand = kReadMdtFields;
    st->m_cc1 = 0x40;
    st->m_cc2 = 0x00;
  }
  if (field->ffw & kFfwAutoEnter) DoAid(field->lightPen ? kKeyAuto : kKeyEnterRec);
  else DoAid(kKeyEdgeTrigger);
}

// ---- text ----

void CInput::DoTextKey(unsigned key) {
  CSesStruct* st = s();
  FormatStruct* field = st->m_currentField;
  const int at = st->m_bufferAddress;
  if (st->m_keyboardState == kKbdSystemRequest &&
      (!field || field != &table().errorField() || at < field->start || at > fieldEnd(*field))) {
    OperatorError(kErrProtected);
    return;
  }
  if (bypassOrNone(field)) {
    OperatorError(kErrProtected);
    return;
  }
  if (at > fieldEnd(*field) || at < field->start) {
    TE_Trace(kTraceKeys, "Entered eof for fer\n");
    OperatorError(kErrPastFieldEnd);
    return;
  }
  if (shiftOf(*field) == kShiftFeature) {
    OperatorError(kErrFeatureField);
    return;
  }
  unsigned c = key;
  if (c & 0x4000) c &= 0x3FFF;
  else if (c >= 256 && c <= 454) return;
  else if (c >= static_cast<unsigned>(kTcsFirst) && c <= static_cast<unsigned>(kTcsLast)) c &= ~0x200u;  // a translated character

  const uint16_t shift = shiftOf(*field);
  const bool signedNumeric = shift == kFfwSignedNumeric;
  if (shift == kShiftAlphaOnly && !(isLetter(c) || c == ' ' || c == ',' || c == '-' || c == '.')) {
    OperatorError(kErrAlphaOnly);
    return;
  }
  if ((shift == kShiftDigitsOnly || signedNumeric) && !isDigit(c)) {
    OperatorError(kErrDigitsOnly);
    return;
  }
  if (signedNumeric && at == fieldEnd(*field)) {
    OperatorError(kErrSignPosition);
    return;
  }
  if (shift == kShiftNumericOnly && !(isDigit(c) || c == ' ' || c == '+' || c == ',' || c == '.' || c == '-')) {
    OperatorError(kErrNumericOnly);
    return;
  }

  if ((field->ffw & kFfwMonocase) && c <= 127) c = static_cast<unsigned>(toupper(static_cast<int>(c)));
  const uint16_t code = uni_cp(st->m_inverse, static_cast<uint16_t>(c));
  const bool inDbcs = StartOfDBCS(at) != 0;
  const int width = inDbcs ? 2 : code <= 0xFF ? 1 : 4;
  const int last = fieldEnd(*field);
  int typedAt = at;

  if (st->m_insertMode) {
    uint8_t* buf = st->m_displayBuffer.data();
    bool room = at + width - 1 <= last;
    for (int i = 0; room && i < width; ++i) room = buf[last - i] == kNull;
    if (!room) {
      OperatorError(kErrInsertNoRoom);
      return;
    }
    InsertCharacterIntoField(inDbcs || width > 1, width, code, at);
    setMdt(field);
    ProcessField(field);
  } else {
    int pos = at;
    const uint8_t under = st->m_displayBuffer[pos];
    if (under == kShiftOut || under == kShiftIn) ++pos;
    if (pos + width - 1 > last) return;  // does not fit: dropped
    setMdt(field);
    uint8_t* buf = st->m_displayBuffer.data();
    if (width == 1) {
      buf[pos] = static_cast<uint8_t>(code);
    } else if (width == 2) {
      buf[pos] = static_cast<uint8_t>(code >> 8);
      buf[pos + 1] = static_cast<uint8_t>(code);
    } else {
      buf[pos] = kShiftOut;
      buf[pos + 1] = static_cast<uint8_t>(code >> 8);
      buf[pos + 2] = static_cast<uint8_t>(code);
      buf[pos + 3] = kShiftIn;
    }
    ProcessField(field);
    typedAt = width == 4 ? pos + 1 : pos;
    st->m_bufferAddress = pos;
  }
  const int advance = width == 4 ? 3 : width;
  const int next = st->m_bufferAddress + advance;

  ATTRIBDATA colours;
  const uint8_t attribute = attributeAt(typedAt);
  st->ConvertAttribute(attribute, colours);
  const uint16_t shown = IsNonDisplay5250Attribute(attribute) ? ' ' : static_cast<uint16_t>(c);
  m_port->OnKeypress(shown, typedAt % columns() + 1, typedAt / columns() + 1, colours, width > 1, width);

  const int end = signedNumeric ? last : last + 1;
  if (next >= end) {
    afterFieldEnd(field, st->m_keyboardState == kKbdSystemRequest, typedAt);
    return;
  }
  setCursor(next);
}

void CInput::InsertCharacterIntoField(bool dbcs, int width, uint16_t code, int address) {
  CSesStruct* st = s();
  FormatStruct* field = st->m_currentField;
  if (!field) return;
  uint8_t* buf = st->m_displayBuffer.data();
  const int last = fieldEnd(*field);
  const bool traced = !IsNonDisplay5250Attribute(attributeAt(field->start));
  if (traced) TE_Trace_Data(kTraceKeys, "Field Before", buf + field->start, field->length);
  std::memmove(buf + address + width, buf + address, static_cast<size_t>(last - address - width + 1));
  if (width == 1) {
    buf[address] = static_cast<uint8_t>(code);
  } else if (width == 2 || !dbcs) {
    buf[address] = static_cast<uint8_t>(code >> 8);
    buf[address + 1] = static_cast<uint8_t>(code);
  } else {
    buf[address] = kShiftOut;
    buf[address + 1] = static_cast<uint8_t>(code >> 8);
    buf[address + 2] = static_cast<uint8_t>(code);
    buf[address + 3] = kShiftIn;
  }
  if (traced) TE_Trace_Data(kTraceKeys, "Field After", buf + field->start, field->length);
}

// ---- cursor movement ----

bool CInput::mustStillFill(const FormatStruct* f) const {
  // Only a field the operator has started must be filled before it is left.
  if (!f || adjustOf(*f) != kMandatoryFill || !(f->ffw & kFfwMdt) || f == &table().errorField()) return false;
  const uint8_t* buf = s()->m_displayBuffer.data();
  return std::find(buf + f->start, buf + f->start + f->length, kNull) != buf + f->start + f->length;
}

bool CInput::refuseLeavingUnfilled() {
  if (!mustStillFill(s()->m_currentField)) return false;
  OperatorError(kErrMandatoryFill);
  return true;
}

FormatStruct* CInput::nextInputField(int address) {
  table().InitGetNext(address);
  return table().GetNextField(address, 0, 1);
}

FormatStruct* CInput::previousInputField(int address) {
  table().InitGetPrevious(address);
  return table().GetPreviousField(address, 1);
}

// The home address, or where the keyboard would place the cursor when the host set none.
int CInput::homeAddress() {
  const int home = s()->m_homeAddress;
  if (home >= 0 && home <= s()->m_lastPosition) return home;
  FormatStruct* first = nextInputField(-1);
  return first ? first->start : 0;
}

void CInput::showCaret(int address) {
  m_port->OnMoveCursor(address % columns() + 1, address / columns() + 1);
  m_port->OnRefresh();
}

void CInput::setCursor(int address) {
  CSesStruct* st = s();
  address = std::clamp(address, 0, st->m_lastPosition);
  st->m_bufferAddress = address;
  st->m_currentField = st->GetField(address);
  showCaret(address);
}

// Up (-1) or down (1) a row in the same column, the top and bottom rows wrapping to each
// other; with the cursor kept to input fields, a column outside them goes to the start of
// the previous or next input field.
void CInput::moveVertically(int direction) {
  CSesStruct* st = s();
  const int at = st->m_bufferAddress;
  const int size = st->m_lastPosition + 1;
  const int target = ((at + direction * columns()) % size + size) % size;
  const FormatStruct* cur = st->m_currentField;
  if (cur && !(target >= cur->start && target <= fieldEnd(*cur)) && refuseLeavingUnfilled()) return;
  if (!table().cursorRestricted()) return setCursor(target);
  const FormatStruct* f = table().GetField(target);
  if (f && !(f->ffw & kFfwBypass)) return setCursor(target);
  if (FormatStruct* other = direction < 0 ? previousInputField(at) : nextInputField(at)) setCursor(other->start);
}

void CInput::DoCursorUp() { moveVertically(-1); }
void CInput::DoCursorDown() { moveVertically(1); }

void CInput::DoCursorRight() {
  CSesStruct* st = s();
  const int at = st->m_bufferAddress;
  const FormatStruct* cur = st->m_currentField;
  const bool leaving = !cur || at >= fieldEnd(*cur);
  if (cur && leaving && refuseLeavingUnfilled()) return;
  if (table().cursorRestricted() && leaving) {
    FormatStruct* next = nextInputField(at);
    if (next) setCursor(next->start);
    return;
  }
  setCursor(at >= st->m_lastPosition ? 0 : DBCSAdjust(at + 1, 1));
}

void CInput::DoCursorLeft() {
  CSesStruct* st = s();
  const int at = st->m_bufferAddress;
  const FormatStruct* cur = st->m_currentField;
  const bool leaving = !cur || at <= cur->start;
  if (cur && leaving && refuseLeavingUnfilled()) return;
  if (table().cursorRestricted() && leaving) {
    FormatStruct* prev = previousInputField(at);
    if (prev) setCursor(fieldEnd(*prev));
    return;
  }
  setCursor(at <= 0 ? st->m_lastPosition : DBCSAdjust(at - 1, -1));
}

void CInput::DoTab() {
  if (refuseLeavingUnfilled()) return;
  if (FormatStruct* next = nextInputField(s()->m_bufferAddress)) setCursor(next->start);
}

void CInput::DoBackTab() {
  if (refuseLeavingUnfilled()) return;
  if (FormatStruct* prev = previousInputField(s()->m_bufferAddress)) setCursor(prev->start);
}

void CInput::DoHome() {
  CSesStruct* st = s();
  if (st->m_keyboardState == kKbdSystemRequest) return setCursor(table().errorField().start);
  if (refuseLeavingUnfilled()) return;
  const int home = homeAddress();
  if (st->m_bufferAddress == home) return DoAid(kKeyRecordBackspace);
  setCursor(home);
}

void CInput::DoBackspace() {
  CSesStruct* st = s();
  const int at = st->m_bufferAddress;
  const FormatStruct* cur = st->m_currentField;
  if (cur && at > cur->start && at <= fieldEnd(*cur) + 1) {
    const int step = StartOfDBCS(at - 1) && at - 2 > StartOfDBCS(at - 1) ? 2 : 1;
    setCursor(std::min(at - step, fieldEnd(*cur)));
  } else {
    if (refuseLeavingUnfilled()) return;
    FormatStruct* prev = previousInputField(at);
    if (!prev) return;
    setCursor(fieldEnd(*prev));
  }
  DoDelete();
}

// ---- editing ----

bool CInput::inTable(const FormatStruct* field) const {
  for (int i = 0; i < table().count(); ++i)
    if (&table().row(i) == field) return true;
  return false;
}

void CInput::setMdt(FormatStruct* field) { table().SetMDT(field, 1); }

void CInput::DoDelete() {
  CSesStruct* st = s();
  FormatStruct* field = st->m_currentField;
  if (bypassOrNone(field)) return OperatorError(kErrProtected);
  const int at = st->m_bufferAddress;
  const int last = fieldEnd(*field);
  if (at < field->start || at > last) return;
  setMdt(field);
  uint8_t* buf = st->m_displayBuffer.data();
  if (buf[at] == kShiftOut || buf[at] == kShiftIn) return;
  const bool traced = !IsNonDisplay5250Attribute(attributeAt(field->start));
  if (traced) TE_Trace_Data(kTraceKeys, "DoDelete Before", buf + field->start, field->length);
  const int width = StartOfDBCS(at) ? std::min(2, last - at + 1) : 1;
  std::memmove(buf + at, buf + at + width, static_cast<size_t>(last - at + 1 - width));
  std::fill(buf + last - width + 1, buf + last + 1, kNull);
  // A shift-out directly followed by its shift-in encloses nothing and goes.
  for (int i = field->start; i < last; ++i) {
    if (buf[i] == kShiftOut && buf[i + 1] == kShiftIn) {
      std::memmove(buf + i, buf + i + 2, static_cast<size_t>(last - i - 1));
      buf[last - 1] = buf[last] = kNull;
    }
  }
  if (traced) TE_Trace_Data(kTraceKeys, "DoDelete After", buf + field->start, field->length);
  ProcessField(field);
  showCaret(at);
}

void CInput::DoEraseEOF() {
  CSesStruct* st = s();
  FormatStruct* field = st->m_currentField;
  if (bypassOrNone(field)) return OperatorError(kErrProtected);
  const int at = std::max(st->m_bufferAddress, field->start);
  if (at <= fieldEnd(*field)) std::fill(st->m_displayBuffer.begin() + at, st->m_displayBuffer.begin() + fieldEnd(*field) + 1, kNull);
  setMdt(field);
  ProcessField(field);
  showCaret(st->m_bufferAddress);
}

void CInput::DoEraseInput() {
  CSesStruct* st = s();
  for (int i = 0; i < table().count(); ++i) {
    FormatStruct& f = table().row(i);
    if ((f.ffw & kFfwBypass) || !(f.ffw & kFfwMdt)) continue;
    std::fill(st->m_displayBuffer.begin() + f.start, st->m_displayBuffer.begin() + fieldEnd(f) + 1, kNull);
    ProcessField(&f);
  }
  setCursor(homeAddress());
}

void CInput::RightAdjust(uint8_t* bytes, int first, int last, uint8_t fill) {
  int lastData = last;
  while (lastData >= first && bytes[lastData] == kNull) --lastData;
  if (lastData < first) {
    std::fill(bytes + first, bytes + last + 1, fill);
    return;
  }
  if (lastData == last) return;
  const int shift = last - lastData;
  std::memmove(bytes + first + shift, bytes + first, static_cast<size_t>(lastData - first + 1));
  std::fill(bytes + first, bytes + first + shift, kNull);
  for (int i = first; i <= last && bytes[i] == kNull; ++i) bytes[i] = fill;
}

void CInput::DoFieldExits(unsigned key) {
  CSesStruct* st = s();
  FormatStruct* field = st->m_currentField;
  if (bypassOrNone(field)) return OperatorError(kErrProtected);
  const uint16_t shift = shiftOf(*field);
  const bool minus = key == kKeyFieldMinus;
  const int at = st->m_bufferAddress;
  const int last = fieldEnd(*field);
  uint8_t* buf = st->m_displayBuffer.data();
  if (minus && !isNumericField(*field)) return OperatorError(kErrFieldMinus);
  if ((field->ffw & kFfwMandatoryEnter) && !(field->ffw & kFfwMdt)) {
    setCursor(field->start);
    return OperatorError(kErrMandatoryEnter);
  }
  // Inside a started mandatory-fill field, the exit keys wait until it is full.
  const bool fillStarted = adjustOf(*field) == kMandatoryFill && at > field->start;
  if (fillStarted && mustStillFill(field)) return OperatorError(kErrFillKeyInvalid);
  if (minus && shift != kFfwSignedNumeric) {
    const uint8_t end = buf[last];
    if (end == kEbcPlus || end == kEbcMinus || end == kEbcPeriod || end == kEbcBlank) return OperatorError(kErrFieldMinusEntry);
  }
  setMdt(field);
  if (!fillStarted && at >= field->start && at <= last) std::fill(buf + at, buf + last + 1, kNull);
  const uint16_t adjust = adjustOf(*field);
  if (shift == kFfwSignedNumeric) {
    if (field->length > 1) RightAdjust(buf, field->start, last - 1, kEbcBlank);
    buf[last] = minus ? kEbcMinus : kEbcBlank;
  } else {
    if (adjust == kAdjustZeroFill) RightAdjust(buf, field->start, last, kEbcZero);
    else if (adjust == kAdjustBlankFill) RightAdjust(buf, field->start, last, kEbcBlank);
    if (minus) {
      // The last digit carries the negative zone.
      int lastData = last;
      while (lastData >= field->start && buf[lastData] == kNull) --lastData;
      if (lastData >= field->start && isEbcDigit(buf[lastData])) buf[lastData] = static_cast<uint8_t>(0xD0 | (buf[lastData] & 0x0F));
    }
  }
  ProcessField(field);
  if ((field->ffw & kFfwAutoEnter) || field->edgeTrigger) {
    setCursor(last);
    return autoEnter(field);
  }
  FormatStruct* next = nextInputField(last);
  setCursor(next ? next->start : at);
}

void CInput::DoDuplicates(unsigned key) {
  CSesStruct* st = s();
  FormatStruct* field = st->m_currentField;
  if (bypassOrNone(field)) return OperatorError(kErrProtected);
  if (!(field->ffw & kFfwDup)) return OperatorError(kErrDupNotAllowed);
  setMdt(field);
  const int at = std::max(st->m_bufferAddress, field->start);
  if (at <= fieldEnd(*field))
    std::fill(st->m_displayBuffer.begin() + at, st->m_displayBuffer.begin() + fieldEnd(*field) + 1,
              key == kKeyDup ? kDupMark : kFieldMark);
  ProcessField(field);
  FormatStruct* next = nextInputField(fieldEnd(*field));
  setCursor(next ? next->start : st->m_bufferAddress);
}

void CInput::DoCursorSelect() {
  CSesStruct* st = s();
  FormatStruct* field = st->m_currentField;
  if (bypassOrNone(field)) return OperatorError(kErrProtected);
  if (field->ffw & kFfwFieldExitRequired) return OperatorError(kErrCursorSelectFer);
  if (!field->lightPen) return OperatorError(kErrNotSelectorField);
  uint8_t& first = st->m_displayBuffer[field->start];
  first = first == kEbcGreater ? kEbcQuestion : kEbcGreater;
  m_port->ProcessCharBuffer(field->start, field->start);
  m_port->OnRefresh();
}

// ---- taps, rendering, double-byte text ----

void CInput::MoveCursor(int column, int bottomRow) {
  CSesStruct* st = s();
  if (!st || st->m_displayBuffer.empty()) return;
  column = std::clamp(column, 0, columns() - 1);
  const int row = std::clamp(rows() - bottomRow, 1, rows());
  setCursor(DBCSAdjust((row - 1) * columns() + column, -1));
}

void CInput::ProcessField(const FormatStruct* field) {
  if (!field || field->length <= 0) return;
  m_port->ProcessCharBuffer(field->start, fieldEnd(*field));
}

uint8_t CInput::attributeAt(int address) const {
  const std::vector<uint8_t>& buf = s()->m_displayBuffer;
  for (int i = std::min(address, static_cast<int>(buf.size()) - 1); i >= 0; --i)
    if ((buf[i] & 0xE0) == 0x20) return buf[i];
  return kNormalAttribute;
}

int CInput::StartOfDBCS(int address) const {
  const std::vector<uint8_t>& buf = s()->m_displayBuffer;
  if (address <= 0 || address >= static_cast<int>(buf.size())) return 0;
  for (int i = address - 1; i >= 0; --i) {
    const uint8_t b = buf[i];
    if (b == kShiftOut) return i;
    if (b == kShiftIn || (b & 0xE0) == 0x20) return 0;
  }
  return 0;
}

int CInput::DBCSAdjust(int address, int direction) const {
  const int so = StartOfDBCS(address);
  if (!so) return address;
  const uint8_t b = s()->m_displayBuffer[address];
  if (b == kShiftIn) return address;
  // Pairs start right after the shift-out byte.
  if ((address - so - 1) % 2 == 1) address += direction;
  return std::clamp(address, 0, s()->m_lastPosition);
}

}  // namespace bv
