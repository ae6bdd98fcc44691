// The state of one 5250 display session: the EBCDIC display buffer with its field
// attributes, the addresses the data stream and the keyboard act on, the keyboard state,
// the host record buffer, the saved error line and the format table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/ite/itebase/ite_control.h"
#include "lib/ite/te5250/te5250_color.h"
#include "lib/ite/te5250/te5250_format.h"

namespace bv {

class CTe5250Ctrl;
class CSession;

constexpr int kRecordBufferSize = 8192;
constexpr int kOrderSBA = 0x11;

// A text run of the display buffer for the screen: 1-based column and row of its first
// cell, the colours of its attribute and its characters.
struct EVENTDATA {
  int32_t column = 1, row = 1;
  ATTRIBDATA attr;
  std::vector<uint16_t> text;
};

// A typed character echoed at the caret.
struct KEYDATA {
  uint16_t character = 0;
  int32_t column = 1, row = 1;
  ATTRIBDATA attr;
  int32_t doubleByte = 0;
  int32_t width = 1;
};

enum KeyboardState : int32_t {
  kKbdLocked = 0,
  kKbdUnlocked = 1,
  kKbdOperatorError = 2,
  kKbdErrorHelp = 3,
  kKbdSystemRequest = 4,
};

class CSesStruct {
 public:
  explicit CSesStruct(CSession* session);
  ~CSesStruct() { ClearSession(); }

  void InitSession();
  void ChangeEmulation();
  void ClearSession();
  void InitCharBuffer();
  void Lock(bool system);
  bool inError() const { return m_keyboardState == kKbdOperatorError || m_keyboardState == kKbdErrorHelp; }
  void Unlock();
  FormatStruct* GetField(int address);
  // Whether the cursor stands in a non-display field (what is typed there is secret).
  bool CursorInHiddenField();
  void SaveErrorLine();
  void WriteErrorLine(const unsigned char* bytes, int length);
  void RestoreErrorLine();
  void ConvertAttribute(unsigned char attribute, ATTRIBDATA& out) const;
  // Renders the addresses first to last inclusive as text runs for the screen.
  void ProcessCharBuffer(int first, int last);

  // The address of (1-based row, 1-based column), or -1 outside the screen.
  int addressOf(int row, int column) const;
  bool inGrid(int address) const { return address >= 0 && address <= m_lastPosition; }

  CSize m_CurSize;
  int32_t m_lastOrder = 0;
  int32_t m_bufferAddress = 0;
  int32_t m_homeAddress = -1;
  int32_t m_cursorAddress = -1;
  int32_t m_pendingKey = 0;
  int32_t m_readCommand = 0;
  uint8_t m_cc1 = 0, m_cc2 = 0;
  uint8_t m_maySend = 1;
  int32_t m_keyboardState = kKbdLocked;
  int32_t m_savedKeyboardState = kKbdLocked;
  // The state an operator error or the host's error message interrupted, where Reset
  // returns; the host's lock and unlock while the error shows change it.
  int32_t m_errorFrom = kKbdUnlocked;
  uint8_t m_insertMode = 0;
  uint8_t m_screenChanged = 0;
  std::vector<uint8_t> m_displayBuffer;  // columns x rows
  int32_t m_lastPosition = -1;
  std::vector<uint8_t> m_savedErrorLine;  // empty: none saved
  bool m_errorLineSaved = false;
  std::vector<uint8_t> m_recordBuffer;  // kRecordBufferSize once built
  // Parsing: the record's end and the next byte; while a record arrives the parse position
  // is the fill position, set once the first record has started.
  size_t m_recordEnd = 0, m_parsePosition = 0;
  bool m_fillSet = false;
  bool m_recordTooLong = false;  // the record being received passed the buffer's bound
  std::unique_ptr<CFormatTable> m_formatTable;
  FormatStruct* m_currentField = nullptr;
  int32_t m_netPort = 23;
  std::string m_nodeName;
  const uint16_t* m_codePage = nullptr;
  const uint16_t* m_inverse = nullptr;
  CSession* m_session;

 private:
  uint8_t* errorRow();  // the error row's first byte, or null when it lies outside the buffer
  void renderErrorRow();
};

class CSession {
 public:
  explicit CSession(CTe5250Ctrl* parent);
  CSesStruct* GetSession() { return m_state.get(); }
  CTe5250Ctrl* GetEventTarget() const { return m_parent; }

 private:
  CTe5250Ctrl* m_parent;
  std::unique_ptr<CSesStruct> m_state;
};

}  // namespace bv
