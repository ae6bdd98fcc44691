// The 5250 keyboard: one shared key code at a time becomes field editing under the rules
// of the field format words, cursor movement, an operator error code on the error line,
// or an attention key (AID) answered through the data stream. The free functions classify
// key codes and map attention keys to their AID bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/ite/te5250/te5250_color.h"
#include "lib/ite/te5250/te5250_session.h"

namespace bv {

class CTe5250Ctrl;
class CDataStream;

// Shared key codes the 5250 keyboard acts on (a namespace of their own: the data stream
// names the attention keys it answers too).
namespace key5250 {
enum Key5250 : unsigned {
  kKeyTab = 9,
  kKeyHelp = 257,
  kKeyUp = 276,
  kKeyDown = 277,
  kKeyRight = 278,
  kKeyLeft = 279,
  kKeyHome = 280,
  kKeyKpMinus = 291,
  kKeyIns = 300,
  kKeyDel = 301,
  kKeyPrint = 304,
  kKeyKpStar = 314,
  kKeyKpPlus = 315,
  kKeyKpSlash = 316,
  kKeyBs = 319,
  kKeyPf1 = 1120,
  kKeyPf24 = 1143,
  kKeyPa1 = 1144,
  kKeyPa2 = 1145,
  kKeyPa3 = 1146,
  kKeyBacktab = 1147,
  kKeyClear = 1148,
  kKeyEraseInput = 1149,
  kKeyEraseEOF = 1150,
  kKeyAttn = 1151,
  kKeyTestRequest = 1156,
  kKeySysReq = 1157,
  kKeyCursorSelect = 1158,
  kKeyFieldPlus = 1159,
  kKeyFieldMinus = 1160,
  kKeyFieldExit = 1161,
  kKeyFieldMark = 1162,
  kKeyDup = 1163,
  kKeyEnterRec = 1169,
  kKeyAuto = 1170,
  kKeyEdgeTrigger = 1171,
  kKeyRollUp = 1172,
  kKeyRollDown = 1173,
  kKeyErrorReset = 1175,
  kKeyRecordBackspace = 1176,
};
}  // namespace key5250

// Key classes.
uint8_t IsEnterRec(unsigned key);
uint8_t IsRollUD(unsigned key);
uint8_t IsPfKeys(unsigned key);
uint8_t IsAidKey(unsigned key);
uint8_t IsAidAndAbove(unsigned key);  // the attention keys and Field Plus, Field Minus, Field Exit
uint8_t IsTnKey(unsigned key);
// The AID byte of an attention key; 0 for Attention, Test Request and System Request,
// which travel as header flags. Any other code is a caller's error (traced, 0).
uint8_t TnKeyToAid(unsigned key);

// What the keyboard drives outside the session state: the data stream's outbound records
// and its answer to an attention key, the session's rendering of a range of the display
// buffer, and the control's screen events.
class CInputPort {
 public:
  virtual ~CInputPort() = default;
  // One outbound record (flags, operation code, data); sending rules are the data stream's.
  virtual void WriteTelapi(uint8_t flags, uint8_t opcode, int length, const uint8_t* data) = 0;
  // Answers the pending read command or sends the pending attention key alone.
  virtual int DoRead() = 0;
  // Renders the display buffer from first to last (addresses, inclusive).
  virtual void ProcessCharBuffer(int first, int last) = 0;
  // Caret to a 1-based column and row.
  virtual void OnMoveCursor(int column, int row) = 0;
  virtual void OnRefresh() = 0;
  // A typed character at its 1-based column and row, in the colours of its attribute.
  virtual void OnKeypress(uint16_t character, int column, int row, const ATTRIBDATA& colours, int dbcs, int width) = 0;
  virtual void OnBeep() = 0;
  virtual void OnInsertOn() = 0;
  virtual void OnInsertOff() = 0;
};

class CInput {
 public:
  // The engine's keyboard: it sends through the data stream and draws through the
  // session's control.
  CInput(CSession* session, CDataStream* stream);
  // A keyboard that goes out through the given port (kept by the caller).
  CInput(CSession* session, CInputPort* port);
  ~CInput();

  CTe5250Ctrl* GetEventTarget() const;

  // 1 when handled; 0 before the session has a display buffer or in an unknown state.
  int ProcessKey(unsigned key);
  // A tap on the cell at column (from 0) and row (from the bottom line, 0).
  void MoveCursor(int column, int bottomRow);
  // Shows four ASCII digits on the error line and refuses further keys until Reset.
  void OperatorError(const char* code);

  void DoCursorUp();
  void DoCursorDown();
  void DoCursorLeft();
  void DoCursorRight();
  void DoTab();
  void DoBackTab();
  void DoBackspace();
  void DoHome();
  void DoDelete();
  void DoEraseEOF();
  void DoEraseInput();
  void DoTextKey(unsigned key);
  void DoErrorReset();
  void DoErrorHelp();
  void DoAid(unsigned key);
  void DoDuplicates(unsigned key);
  void DoCursorSelect();
  void DoFieldExits(unsigned key);

  void ProcessField(const FormatStruct* field);
  // Right-adjusts bytes[first..last] and fills the leading positions with fill.
  static void RightAdjust(uint8_t* bytes, int first, int last, uint8_t fill);
  int StartOfDBCS(int address) const;
  int DBCSAdjust(int address, int direction) const;
  void InsertCharacterIntoField(bool dbcs, int width, uint16_t code, int address);

 private:
  CSesStruct* s() const { return m_session->GetSession(); }
  CFormatTable& table() const { return *s()->m_formatTable; }
  int columns() const { return s()->m_CurSize.cx; }
  int rows() const { return s()->m_CurSize.cy; }
  static int fieldEnd(const FormatStruct& f) { return f.start + f.length - 1; }
  bool bypassOrNone(const FormatStruct* f) const { return !f || (f->ffw & kFfwBypass); }

  void enterSystemRequest();
  void leaveSystemRequest();
  void sendSystemRequest();
  int processSystemRequestKey(unsigned key);
  int processUnlockedKey(unsigned key);
  bool dispatchEditKey(unsigned key);

  // Cursor moves: the buffer address, the current field and the caret follow.
  void setCursor(int address);
  void showCaret(int address);
  // 0014 when leaving the current field while it must still be filled.
  bool refuseLeavingUnfilled();
  void moveVertically(int direction);
  bool mustStillFill(const FormatStruct* f) const;
  FormatStruct* nextInputField(int address);
  FormatStruct* previousInputField(int address);
  int homeAddress();
  void afterFieldEnd(FormatStruct* field, bool holdCaret, int typedAt);
  void autoEnter(const FormatStruct* field);
  uint8_t attributeAt(int address) const;
  void setMdt(FormatStruct* field);
  bool inTable(const FormatStruct* field) const;

  CSession* m_session;
  std::unique_ptr<CInputPort> m_ownPort;
  CInputPort* m_port;
};

}  // namespace bv
