// The 5250 tables: the colour model that turns a field attribute byte (0x1F to 0x3F)
// into palette colours and highlight flags, the EBCDIC translations, the terminal models
// and the screen hash macros use to recognise a screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bv {

constexpr int kFirst5250Attribute = 0x1F;
constexpr int kLast5250Attribute = 0x3F;
constexpr int NUMBEROFATTRIBUTES = kLast5250Attribute - kFirst5250Attribute + 1;  // 33
constexpr int kPaletteSize = 19;

// Attribute flags.
enum : uint32_t {
  kAttrReverse = 0x01,
  kAttrUnderline = 0x02,
  kAttrBlink = 0x04,
  kAttrColumnSeparator = 0x08,
  kAttrWindowBackground = 0x10,  // 0x1F only: the window's default background
};

inline bool Is5250Attribute(int value) { return value >= kFirst5250Attribute && value <= kLast5250Attribute; }
// The attributes whose text shows as blanks.
inline bool IsNonDisplay5250Attribute(int value) { return value >= 0x20 && value <= kLast5250Attribute && (value & 0x07) == 0x07; }

struct ATTRIBDATA {
  uint32_t text = 0, background = 0, flags = 0;
};

class CColor {
 public:
  CColor();
  // A byte outside 0x1F to 0x3F (a cursor-select read of a cell without an attribute)
  // is treated as the normal attribute 0x20.
  void ConvertAttribute(int attribute, ATTRIBDATA& out) const;
  void GetBackground(ATTRIBDATA& out) const { ConvertAttribute(kFirst5250Attribute, out); }
  int Get5250Attribute(int attribute, int* text, int* background, uint32_t* flags) const;
  int SetAttrFGColor(int attribute, int index);
  int SetAttrBGColor(int attribute, int index);
  int SetAttribute(int attribute, uint32_t flags);
  int SetFGColorWithColor(int defaultTextIndex, int index);
  int SetBGColorWithColor(int index);
  void SetRGBEntry(int index, uint32_t colour);
  uint32_t GetRGBEntry(int index) const;

 private:
  struct Entry {
    int32_t text, background;
    uint32_t flags;
  };
  std::array<uint32_t, kPaletteSize> m_palette;
  std::array<Entry, NUMBEROFATTRIBUTES> m_attrs;
};

// Default translations (code page 037 and ISO 8859-1).
uint8_t asc_ebc(uint8_t c);
uint8_t ebc_asc(uint8_t c);
// Through a loaded table when given, else the default; an unmapped code gives the blank
// of the target side.
uint16_t uni_cp(const uint16_t* inverse, uint16_t code);
uint16_t cp_uni(const uint16_t* table, uint16_t code);

// Terminal models by terminal index; an index outside the table gets the default model.
struct Terminal5250Model {
  const char* name;
  int columns, rows;
  int emulation;
};
constexpr int kDefaultTerminalIndex = 2;
const Terminal5250Model& TerminalModel(int index);
const char* GetNameByIndex(int index);  // "UNKNOWN" outside the table

// The MD5 over "count address" of every field attribute byte (0x20 to 0x3F) of a display
// buffer, as 32 lower-case hexadecimal digits.
std::string ScreenHashOf(const uint8_t* buffer, int length);

}  // namespace bv
