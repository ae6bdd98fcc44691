// The 5250 data stream: one host record at a time is taken out of the session's record
// buffer and its commands and orders are applied to the display buffer and the format
// table; every record the station sends (negative responses, read replies, the query
// reply, the save-screen payload) is built here and leaves through WriteTelapi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/ite/te5250/te5250_session.h"

namespace bv {

class CTe5250Ctrl;

// Commands (the byte after an escape 0x04).
enum : uint8_t {
  kCmdSaveScreen = 0x02,
  kCmdWriteToDisplay = 0x11,
  kCmdRestoreScreen = 0x12,
  kCmdClearUnitAlternate = 0x20,
  kCmdWriteErrorCode = 0x21,
  kCmdRoll = 0x23,
  kCmdClearUnit = 0x40,
  kCmdReadInputFields = 0x42,
  kCmdClearFormatTable = 0x50,
  kCmdReadMdtFields = 0x52,
  kCmdReadScreen = 0x62,
  kCmdReadScreenPrint = 0x66,
  kCmdReadImmediate = 0x72,
  kCmdReadMdtAlternate = 0x82,
  kCmdReadImmediateAlternate = 0x83,
  kCmdWriteStructuredField = 0xF3,
};

// Orders.
enum : uint8_t {
  kOrderSOH = 0x01,
  kOrderRA = 0x02,
  kOrderEA = 0x03,
  kOrderESC = 0x04,
  kOrderTD = 0x10,
  kOrderWEA = 0x12,
  kOrderIC = 0x13,
  kOrderMC = 0x14,
  kOrderSF = 0x1D,
};

// Key codes of the attention keys a read answers (the system's shared key codes).
enum : int {
  kKeyHelp = 257,
  kKeyPrint = 304,
  kKeyPf1 = 1120,
  kKeyPf24 = 1143,
  kKeyPa1 = 1144,
  kKeyPa2 = 1145,
  kKeyPa3 = 1146,
  kKeyClear = 1148,
  kKeyAttn = 1151,
  kKeyTestRequest = 1156,
  kKeySysRequest = 1157,
  kKeyEnterRec = 1169,
  kKeyAuto = 1170,
  kKeyEdgeTrigger = 1171,
  kKeyRollUp = 1172,
  kKeyRollDown = 1173,
  kKeyRecordBackspace = 1176,
};

// The AID byte of an attention key; -1 for a code that is not one.
int AidOfKey(int key);

class CDataStream {
 public:
  explicit CDataStream(CSession* session);
  CTe5250Ctrl* GetEventTarget() const { return m_control; }

  // Builds one record (header and a copy of the data) and hands it to the control; nothing
  // while the control only displays or the session may not send. 1 sent, 0 not.
  int WriteTelapi(uint8_t flags, uint8_t opcode, int length, const uint8_t* data);
  // Parses the record at the start of the record buffer when complete is nonzero.
  void DoReadMessage(int8_t complete);

  int ProcessData(int8_t nested);
  int ProcessCommand();
  int ProcessSBA();
  int ProcessSF();
  int ProcessSOH();
  int ProcessIC();
  int ProcessMC();
  int ProcessRA();
  int ProcessEA();
  int ProcessTD();
  int ProcessWEA();
  int ProcessCFT();
  int ProcessCUAlt();
  int ProcessCU();
  int ProcessWSF();
  int ProcessWTD();
  int ProcessWriteError();
  int ProcessSaveScreen();
  int ProcessRestoreScreen();
  int ProcessROLL();
  void ProcessCC1(uint8_t cc1);
  void ProcessCC2(uint8_t cc2);

  // Answers the pending read command, or sends the pending attention key alone.
  int DoRead();

  // The run-length code of the save-screen payload: a run of 4 to 255 equal bytes, and
  // every run of the escape byte 0x11, becomes 0x11, the byte, the count.
  static void Compress(const uint8_t* source, int first, int last, std::vector<uint8_t>& out);
  // Decodes count compressed bytes at in into out; false when the code is cut short or
  // the result would pass limit bytes.
  static bool Uncompress(const uint8_t* in, size_t count, std::vector<uint8_t>& out, size_t limit);

  // The 4-byte negative response {0x10, class, 0x01, code}; always ends the record.
  int NegativeResponse(uint8_t cls, uint8_t code);

 private:
  CSesStruct* S() const { return m_session->GetSession(); }
  const uint8_t* buf() const { return S()->m_recordBuffer.data(); }
  // True when n more bytes follow the parse position inside the record.
  bool follow(size_t n) const { return S()->m_parsePosition + n < S()->m_recordEnd; }
  uint8_t at(size_t offset) const { return buf()[S()->m_parsePosition + offset]; }
  // The address of the row and column at parse position + 1 and + 2; -1 outside.
  int rowColumn() const;
  void answerReadScreen();
  void sendQueryReply();
  void clearUnit(int columns, int rows, bool keepLocalSize);
  // Nulls (and MDT resets) of control character 1 over the fields in resequence order.
  void resetFields(bool allMdt, bool resetMdt, int nullWhich);
  bool isDataKey(int key, bool alternate) const;

  CSession* m_session;
  CTe5250Ctrl* m_control;
};

}  // namespace bv
