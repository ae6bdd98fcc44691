// Character codes of the 3270 engine. The presentation space holds display codes, a
// one-byte internal code (0x00 null, 0x10 space, 0x20-0x29 digits, 0x80-0x99 lower-case
// and 0xA0-0xB9 upper-case letters, 0xC0 duplicate, 0xC1 field mark, 0xC2/0xC3 shift-out
// and shift-in, 0xC4 eight-ones); the host speaks EBCDIC of one national code page; the
// screen, keyboard and banner speak ISO 8859-1. The tables here translate among the three.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bv {

// National sets, as Te3270State::locale holds them; any other value behaves as US.
enum : int { kIbmLocaleUS = 0, kIbmLocaleFrench = 2, kIbmLocaleGerman = 3, kIbmLocaleUK = 7 };

constexpr int kDisplayCodes = 197;  // display codes 0x00-0xC4

// EBCDIC 0xFF ("eight ones", U+009F in every code page) is kept as a character of its
// own: a host byte 0xFF goes back to the host as 0xFF. It has no Latin-1 graphic, so the
// screen shows it as a black circle.
constexpr uint8_t kDisplayEightOnes = 0xC4;
constexpr uint16_t kEightOnesGlyph = 0x25CF;

// One national code page: every table of it, complete.
struct Ibm3270CodePage {
  std::array<uint8_t, 256> ascEbc{};   // ISO 8859-1 to EBCDIC (0: no such character)
  std::array<uint8_t, 256> ebcAsc{};   // EBCDIC to ISO 8859-1
  std::array<uint8_t, 256> ebcDisp{};  // EBCDIC to display code
  std::array<uint8_t, kDisplayCodes> dispEbc{};  // display code to EBCDIC
};

// The tables of a national set (US for an unknown value).
const Ibm3270CodePage& CodePageOf(int locale);

// The national set of a code-page name ("US English", "UK English", "German",
// "French"); US for any other name.
int LocaleOfCodePage(const std::string& name);

// The same tables, through the national set of the session.
uint8_t AsciiToEbcdic(int locale, uint8_t c);
uint8_t EbcdicToAscii(int locale, uint8_t e);
uint8_t EbcdicToDisplay(int locale, uint8_t e);
uint8_t DisplayToEbcdic(int locale, uint8_t d);  // display codes above 0xC4 give 0
uint8_t DisplayToAscii(int locale, uint8_t d);
// The character the screen shows and copies for a display code: its ISO 8859-1 form,
// or a graphic of its own where that form is a control.
uint16_t DisplayToUnicode(int locale, uint8_t d);

// Display-code classes (DC_Type): 0x08 blank, 0x24 digit, 0x21 upper-case and 0x22
// lower-case letter, 0x30 punctuation; 0 above the table.
enum : uint8_t { kDcBlank = 0x08, kDcDigit = 0x24, kDcUpper = 0x21, kDcLower = 0x22, kDcPunct = 0x30 };
uint8_t DC_Type(uint8_t d);

// The display-to-ASCII table of the trace dump (US).
const std::array<uint8_t, 256>& GetDispToAscTable();

// The 3270 address-code table: six bits to the EBCDIC graphic that carries them.
extern const std::array<uint8_t, 64> kAddressCodes;

}  // namespace bv
