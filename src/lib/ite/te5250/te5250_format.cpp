#include "lib/ite/te5250/te5250_format.h"

#include <stdexcept>

#include "lib/ite/te5250/te5250_session.h"

namespace bv {
namespace {

bool contains(const FormatStruct& f, int address) { return address >= f.start && address < f.start + f.length; }
bool usable(const FormatStruct& f, int8_t skipBypass) { return !skipBypass || !(f.ffw & kFfwBypass); }

}  // namespace

CFormatTable::CFormatTable(CSession* session, int rows, int columns) : m_session(session) {
  if (!session) throw std::logic_error("pSession");
  m_rows.reserve(m_capacity);
  ChangeErrorLine(rows, columns);
}

std::string CFormatTable::BuildParamError(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
  return std::string{static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3), static_cast<char>(b4)};
}

int CFormatTable::AddField(std::string& error, uint16_t ffw, int length, int nextField, int8_t transparent,
                           int8_t edgeTrigger, int8_t lightPen) {
  CSesStruct* s = m_session->GetSession();
  const auto refuse = [&](uint8_t code) {
    error = BuildParamError(0x10, 0x05, 0x01, code);
    return -1;
  };
  if (length <= 0 || (length == 1 && (ffw & kFfwShiftMask) == kFfwSignedNumeric)) return refuse(0x25);
  if (count() == m_capacity) m_capacity += 32;

  int g;
  if (s->m_lastOrder == kOrderSBA) {
    if (s->m_bufferAddress == -1) {
      s->m_bufferAddress = 0;
      g = 0;
    } else {
      g = s->m_bufferAddress + 1;
    }
  } else {
    g = m_rows.empty() ? 1 : m_rows.back().start + m_rows.back().length + 1;
    s->m_bufferAddress = g - 1;
  }
  // A field that would start or end past the screen's end is refused; the start position
  // comes from the host and indexes the display buffer.
  const auto endCheck = [&]() -> int {
    if (g < 0 || g > s->m_lastPosition || g + length - 1 > s->m_lastPosition) return -2;
    return g + length - 1 == s->m_lastPosition ? 2 : 0;
  };

  if (ffw == 0) {  // output only: not stored
    const int r = endCheck();
    if (r == -2) return refuse(0x28);
    return g == 0 ? 1 : r;
  }

  for (FormatStruct& f : m_rows) {
    if (f.start == g) {  // redefinition: only the format word changes
      SetMDT(&f, 0);
      f.ffw = ffw & ~kFfwMdt;
      SetMDT(&f, (ffw & kFfwMdt) ? 1 : 0);
      return 2;
    }
    // Fields come in screen order, so any row still reaching g is in the way.
    if (f.start + f.length > g) return refuse(0x26);
  }
  if (count() >= kMaxInputFields) return refuse(0x29);
  // A field at address 0 is checked like any other: its length comes from the host.
  int result = endCheck();
  if (result == -2) return refuse(0x28);
  if (g == 0) result = 1;
  FormatStruct f;
  f.start = g;
  f.length = length;
  f.ffw = ffw;
  f.nextField = (m_reseqStart == 0 || nextField == 0 || nextField == kNoNextField) ? count() + 1 : nextField - 1;
  f.transparent = transparent;
  f.edgeTrigger = edgeTrigger;
  f.lightPen = lightPen;
  m_rows.push_back(f);
  if (ffw & kFfwMdt) ++m_mdtCount;
  return result;
}

void CFormatTable::ChangeErrorLine(int row, int columns) {
  m_errorRow = row;
  m_errorField = FormatStruct{};
  m_errorField.start = (row - 1) * columns + 1;
  m_errorField.length = columns - 1;
}

void CFormatTable::ClearTable(int row) {
  m_rows.clear();
  m_mdtCount = 0;
  m_reseqStart = 0;
  m_errorRow = row;
  m_commandKeyMask = 0;
  m_cursorRestricted = 0;
  m_navPosition = m_reseqPosition = 0;
}

void CFormatTable::SetMDT(FormatStruct* field, int8_t on) {
  if (!field) return;
  const bool was = field->ffw & kFfwMdt;
  if (on) field->ffw |= kFfwMdt;
  else field->ffw &= ~kFfwMdt;
  // The error line's pseudo-field is not counted.
  if (field == &m_errorField || was == static_cast<bool>(on)) return;
  m_mdtCount += on ? 1 : -1;
}

FormatStruct* CFormatTable::GetField(int address) {
  for (FormatStruct& f : m_rows) {
    if (f.start > address) break;
    if (contains(f, address)) return &f;
  }
  return nullptr;
}

void CFormatTable::InitGetNext(int address) {
  m_navPosition = 0;
  for (int i = 0; i < count(); ++i) {
    if (contains(m_rows[i], address)) {
      m_navPosition = i + 1;
      return;
    }
    if (m_rows[i].start > address) {
      m_navPosition = i;
      return;
    }
  }
}

FormatStruct* CFormatTable::GetNextField(int, int8_t resetMDT, int8_t skipBypass) {
  const int n = count();
  for (int k = 0; k < n; ++k) {
    const int i = (m_navPosition + k) % n;
    FormatStruct& f = m_rows[i];
    if (!usable(f, skipBypass)) continue;
    m_navPosition = i + 1;
    if (resetMDT) SetMDT(&f, 0);
    return &f;
  }
  return nullptr;
}

void CFormatTable::InitGetPrevious(int address) {
  m_navPosition = count() - 1;
  for (int i = 0; i < count(); ++i) {
    if (contains(m_rows[i], address)) {
      m_navPosition = i - 1;
      return;
    }
    if (m_rows[i].start > address) {
      m_navPosition = i == 0 ? 0 : i - 1;
      return;
    }
  }
}

FormatStruct* CFormatTable::GetPreviousField(int, int8_t skipBypass) {
  const int n = count();
  if (n == 0) return nullptr;
  int i = m_navPosition < 0 ? n - 1 : m_navPosition;
  for (int k = 0; k < n; ++k, i = (i == 0 ? n - 1 : i - 1))
    if (usable(m_rows[i], skipBypass)) return &m_rows[i];
  return nullptr;
}

void CFormatTable::InitReseqGetNext() {
  m_reseqPosition = m_reseqStart > 0 ? m_reseqStart - 1 : 0;
  m_reseqVisited = 0;
}

int CFormatTable::reseqStep(int index) const {
  const int next = m_reseqStart > 0 ? m_rows[index].nextField : index + 1;
  return next >= 0 && next < count() ? next : -1;
}

// The walk stops at the end, at an index outside the table and once it has taken as many
// steps as there are fields, so a looping chain from the host ends.
FormatStruct* CFormatTable::reseqWalk(int8_t resetMDT, int8_t skipBypass, bool mdtOnly) {
  while (m_reseqPosition >= 0 && m_reseqPosition < count() && m_reseqVisited < count()) {
    FormatStruct& f = m_rows[m_reseqPosition];
    m_reseqPosition = reseqStep(m_reseqPosition);
    ++m_reseqVisited;
    if (!usable(f, skipBypass) || (mdtOnly && !(f.ffw & kFfwMdt))) continue;
    if (resetMDT) SetMDT(&f, 0);
    return &f;
  }
  m_reseqPosition = -1;
  return nullptr;
}

FormatStruct* CFormatTable::ReseqGetNextField(int8_t resetMDT, int8_t skipBypass) {
  return reseqWalk(resetMDT, skipBypass, false);
}

FormatStruct* CFormatTable::ReseqGetNextMDTField(int8_t resetMDT, int8_t skipBypass) {
  return reseqWalk(resetMDT, skipBypass, true);
}

}  // namespace bv
