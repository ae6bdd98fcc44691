#include "lib/ite/te5250/te5250_session.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "lib/ite/te5250/te5250_ctrl.h"

namespace bv {

CSession::CSession(CTe5250Ctrl* parent) : m_parent(parent) {
  if (!parent) throw std::logic_error("pParent");
  m_state = std::make_unique<CSesStruct>(this);
}

CSesStruct::CSesStruct(CSession* session) : m_session(session) { InitSession(); }

void CSesStruct::InitSession() {
  const Terminal5250Model& m = m_session->GetEventTarget()->model();
  m_CurSize = {m.columns, m.rows};
  m_maySend = 1;
  m_lastOrder = 0;
  m_bufferAddress = 0;
  m_homeAddress = m_cursorAddress = -1;
  m_keyboardState = kKbdLocked;
  m_insertMode = m_screenChanged = 0;
  m_pendingKey = m_readCommand = 0;
  m_cc1 = m_cc2 = 0;
  m_displayBuffer.clear();
  m_lastPosition = -1;
  m_savedErrorLine.clear();
  m_errorLineSaved = false;
  m_recordBuffer.clear();
  m_recordEnd = m_parsePosition = 0;
  m_fillSet = m_recordTooLong = false;
  m_formatTable.reset();
  m_currentField = nullptr;
  m_netPort = 23;
  m_nodeName.clear();
  m_codePage = m_inverse = nullptr;
}

void CSesStruct::ClearSession() { InitSession(); }

void CSesStruct::ChangeEmulation() {
  if (m_CurSize.cx <= 0 || m_CurSize.cy <= 0) throw std::logic_error("m_CurSize != (CSize(0,0))");
  m_currentField = nullptr;
  m_formatTable = std::make_unique<CFormatTable>(m_session, m_CurSize.cy, m_CurSize.cx);
  m_savedErrorLine.clear();
  m_errorLineSaved = false;
  m_lastPosition = m_CurSize.cx * m_CurSize.cy - 1;
  InitCharBuffer();
  if (m_recordBuffer.empty()) m_recordBuffer.assign(kRecordBufferSize, 0);
  m_bufferAddress = 0;
  m_homeAddress = m_cursorAddress = -1;
  m_insertMode = 0;
  m_readCommand = m_pendingKey = 0;
  m_cc1 = m_cc2 = 0;
  m_maySend = 1;
  m_screenChanged = 0;
  m_lastOrder = 0;
  if (m_keyboardState == kKbdUnlocked) m_keyboardState = kKbdLocked;
  m_session->GetEventTarget()->OnLock(true);
}

void CSesStruct::InitCharBuffer() {
  m_displayBuffer.assign(static_cast<size_t>(m_CurSize.cx) * m_CurSize.cy, 0);
  if (!m_displayBuffer.empty()) m_displayBuffer[0] = 0x20;
}

// The host's lock and unlock leave an operator error (or a help request) showing, as a
// 5250 does: only Reset ends it. They change the state Reset returns to.
void CSesStruct::Lock(bool system) {
  if (m_keyboardState == kKbdUnlocked) m_keyboardState = kKbdLocked;
  if (inError() && m_errorFrom == kKbdUnlocked) m_errorFrom = kKbdLocked;
  m_session->GetEventTarget()->OnLock(system);
}

void CSesStruct::Unlock() {
  if (m_keyboardState == kKbdLocked) m_keyboardState = kKbdUnlocked;
  if (inError() && m_errorFrom == kKbdLocked) m_errorFrom = kKbdUnlocked;
  m_session->GetEventTarget()->OnUnlock();
}

FormatStruct* CSesStruct::GetField(int address) {
  if (!m_formatTable) return nullptr;
  if (m_keyboardState == kKbdSystemRequest) {
    const FormatStruct& e = m_formatTable->errorField();
    if (address >= e.start && address < e.start + e.length) return const_cast<FormatStruct*>(&e);
  }
  return m_formatTable->GetField(address);
}

bool CSesStruct::CursorInHiddenField() {
  const FormatStruct* field = GetField(m_bufferAddress);
  if (!field || m_displayBuffer.empty()) return false;
  // The field's attribute: the last attribute byte at or before its first position.
  for (int i = std::min(field->start, static_cast<int>(m_displayBuffer.size()) - 1); i >= 0; --i)
    if ((m_displayBuffer[i] & 0xE0) == 0x20) return IsNonDisplay5250Attribute(m_displayBuffer[i]);
  return false;
}

int CSesStruct::addressOf(int row, int column) const {
  if (row < 1 || row > m_CurSize.cy || column < 1 || column > m_CurSize.cx) return -1;
  return (row - 1) * m_CurSize.cx + column - 1;
}

uint8_t* CSesStruct::errorRow() {
  if (!m_formatTable) return nullptr;
  const int start = addressOf(m_formatTable->errorRow(), 1);
  return start < 0 ? nullptr : m_displayBuffer.data() + start;
}

void CSesStruct::renderErrorRow() {
  const int start = addressOf(m_formatTable->errorRow(), 1);
  ProcessCharBuffer(start, start + m_CurSize.cx - 1);
  m_session->GetEventTarget()->OnRefresh();
}

void CSesStruct::SaveErrorLine() {
  uint8_t* row = errorRow();
  if (!row) return;
  if (!m_errorLineSaved) {
    m_savedErrorLine.assign(row, row + m_CurSize.cx);
    m_errorLineSaved = true;
  }
  std::fill(row, row + m_CurSize.cx, 0);
  renderErrorRow();
}

void CSesStruct::WriteErrorLine(const unsigned char* bytes, int length) {
  uint8_t* row = errorRow();
  if (!row) return;
  std::fill(row, row + m_CurSize.cx, 0);
  if (bytes && length > 0) std::copy_n(bytes, std::min(length, m_CurSize.cx), row);
  renderErrorRow();
}

void CSesStruct::RestoreErrorLine() {
  uint8_t* row = errorRow();
  if (!m_errorLineSaved || !row) return;
  std::copy_n(m_savedErrorLine.data(), std::min<size_t>(m_savedErrorLine.size(), m_CurSize.cx), row);
  m_savedErrorLine.clear();
  m_errorLineSaved = false;
  renderErrorRow();
}

void CSesStruct::ConvertAttribute(unsigned char attribute, ATTRIBDATA& out) const {
  m_session->GetEventTarget()->colors().ConvertAttribute(attribute, out);
}

namespace {

bool isAttributeByte(uint8_t b) { return (b & 0xE0) == 0x20; }

}  // namespace

void CSesStruct::ProcessCharBuffer(int first, int last) {
  CTe5250Ctrl* control = m_session->GetEventTarget();
  if (m_displayBuffer.empty()) return;
  first = std::max(first, 0);
  last = std::min(last, m_lastPosition);
  if (first > last) return;
  const uint8_t* b = m_displayBuffer.data();
  const int columns = m_CurSize.cx;

  uint8_t attribute = 0x20;
  for (int i = first; i >= 0; --i) {
    if (isAttributeByte(b[i])) {
      attribute = b[i];
      break;
    }
  }
  EVENTDATA run;
  run.text.reserve(static_cast<size_t>(last - first + 1));
  bool hidden = false;
  const auto startRun = [&](int address, uint8_t a) {
    run.text.clear();
    run.column = address % columns + 1;
    run.row = address / columns + 1;
    ConvertAttribute(a, run.attr);
    hidden = IsNonDisplay5250Attribute(a);
  };
  startRun(first, attribute);

  bool doubleByte = false, haveFirst = false;
  uint8_t firstByte = 0;
  for (int i = first; i <= last; ++i) {
    const uint8_t c = b[i];
    if (isAttributeByte(c)) {
      control->OnData(&run);
      // The attribute's own cell: a blank in the normal colours, or its letter.
      startRun(i, 0x20);
      run.text.push_back(control->GetShowAttributes() ? static_cast<uint16_t>(c + 0x40) : u' ');
      control->OnData(&run);
      startRun(i + 1, c);
      doubleByte = haveFirst = false;
      continue;
    }
    if (!doubleByte) {
      if (c == 0x0E) {
        run.text.push_back(0x0E);
        doubleByte = true;
      } else {
        run.text.push_back(hidden ? u' ' : cp_uni(m_codePage, c));
      }
    } else if (c == 0x0F) {
      run.text.push_back(0x0F);
      doubleByte = haveFirst = false;
    } else if (!haveFirst) {
      firstByte = c;
      haveFirst = true;
    } else {
      const uint16_t u = cp_uni(m_codePage, static_cast<uint16_t>(firstByte << 8 | c));
      run.text.push_back(u >> 8);
      run.text.push_back(u & 0xFF);
      haveFirst = false;
    }
  }
  control->OnData(&run);
}

}  // namespace bv
