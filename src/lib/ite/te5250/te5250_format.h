// The format table of a 5250 screen: the input fields in the order the host defined them,
// with their field format words, the error line's pseudo-field and the walks the keyboard
// and the read commands take through the fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bv {

class CSession;

// Field format word bits.
enum : uint16_t {
  kFfwBypass = 0x2000,
  kFfwDup = 0x1000,
  kFfwMdt = 0x0800,
  kFfwShiftMask = 0x0700,
  kFfwSignedNumeric = 0x0700,
  kFfwAutoEnter = 0x0080,
  kFfwFieldExitRequired = 0x0040,
  kFfwMonocase = 0x0020,
  kFfwMandatoryEnter = 0x0008,
  kFfwAdjustMask = 0x0007,
};

constexpr int kMaxInputFields = 256;
constexpr int kNoNextField = 0x81;  // a resequencing word's number meaning "none"

struct FormatStruct {
  int32_t start = 0;  // first data position; the attribute byte is at start - 1
  int32_t length = 0;
  uint16_t ffw = 0;
  int32_t nextField = 0;  // index of the field that follows in resequence order
  int8_t transparent = 0, edgeTrigger = 0, lightPen = 0;
};

class CFormatTable {
 public:
  CFormatTable(CSession* session, int rows, int columns);

  // The result of AddField: 0 stored, 1 stored at address 0, 2 it reaches the last
  // position; -1 refused with the four-byte negative response in error.
  int AddField(std::string& error, uint16_t ffw, int length, int nextField, int8_t transparent,
               int8_t edgeTrigger, int8_t lightPen);
  static std::string BuildParamError(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);

  void ChangeErrorLine(int row, int columns);
  void ClearTable(int row);
  void SetMDT(FormatStruct* field, int8_t on);
  FormatStruct* GetField(int address);

  void InitGetNext(int address);
  FormatStruct* GetNextField(int address, int8_t resetMDT, int8_t skipBypass);
  void InitGetPrevious(int address);
  FormatStruct* GetPreviousField(int address, int8_t skipBypass);

  void InitReseqGetNext();
  FormatStruct* ReseqGetNextField(int8_t resetMDT, int8_t skipBypass);
  FormatStruct* ReseqGetNextMDTField(int8_t resetMDT, int8_t skipBypass);

  int count() const { return static_cast<int>(m_rows.size()); }
  int capacity() const { return m_capacity; }
  int mdtCount() const { return m_mdtCount; }
  FormatStruct& row(int index) { return m_rows[index]; }
  const FormatStruct& errorField() const { return m_errorField; }
  int errorRow() const { return m_errorRow; }
  int resequenceStart() const { return m_reseqStart; }
  void setResequenceStart(int start) { m_reseqStart = start; }
  uint32_t commandKeyMask() const { return m_commandKeyMask; }
  void setCommandKeyMask(uint32_t mask) { m_commandKeyMask = mask & 0xFFFFFF; }
  uint8_t cursorRestricted() const { return m_cursorRestricted; }
  void setCursorRestricted(uint8_t on) { m_cursorRestricted = on; }

 private:
  // The next row of a resequence walk; -1 at the end.
  int reseqStep(int index) const;
  FormatStruct* reseqWalk(int8_t resetMDT, int8_t skipBypass, bool mdtOnly);

  int32_t m_errorRow = 0;
  FormatStruct m_errorField;
  int32_t m_reseqStart = 0;
  uint32_t m_commandKeyMask = 0;
  uint8_t m_cursorRestricted = 0;
  std::vector<FormatStruct> m_rows;
  int32_t m_navPosition = 0;
  int32_t m_reseqPosition = 0;
  int32_t m_reseqVisited = 0;  // rows a resequence walk has returned or passed
  int32_t m_capacity = 32;
  int32_t m_mdtCount = 0;
  CSession* m_session;
};

}  // namespace bv
