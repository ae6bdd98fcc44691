// The character code space and its translation tables.
//
// One 16-bit space holds host bytes (0-255), keys (256 and up, command keys 455-486),
// character codes (512-1119: position code - 512 of the base character set that the
// code-page file describes) and IBM keys (1120 and up). Tables translate host bytes to
// codes, codes to host or font bytes, and Unicode to codes and back; they are read from
// the ini sections of a code-page file, with built-in defaults.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bv {

constexpr int kTcsFirst = 512;
constexpr int kTcsLast = 1119;
constexpr int kTcsCount = kTcsLast - kTcsFirst + 1;  // 608

// Table kinds (the type argument of TCSLoadTbl).
enum TcsTableType : int {
  kTblInput = 0,       // host byte -> code, 256 x 16-bit, ".cpi"
  kTblOutput = 1,      // code 512-1119 -> byte, 608 x 8-bit, ".cpo"
  kTblDecSpecial = 2,  // DEC special graphics, ".cpi"
  kTblDecMulti = 3,    // DEC multinational, ".cpi"
  kTblVt100Special = 4,
  kTblUnicode = 8,     // 65536 x 16-bit, ".uni"
};

int isTCS(int code);  // a character code 512-1119
int isHW(int code);   // a printable host byte 32-255
int isVK(int code);   // a command key 455-486

// A character code with an output table: its byte in out and 1. Otherwise out gets the
// code's low byte and the result is 2 for a printable byte, 0 for the rest.
int TCStoCP(int code, uint8_t* out, const uint8_t* table);
int TCSlen(const uint16_t* s);

// Copies the 0-terminated code string a key map (1120 pointers indexed by code) holds
// for code. 1 code out of range, 2 no string, 16 no room (length >= room), 4 copied and
// it starts with a command key, 8 copied.
int getkeyTCS(uint16_t* const* keymap, int code, uint16_t* destination, int room);

// A heap table of the type, read from the section of the code-page file or built in;
// null for the types that have none (5-7, above 8) or without memory.
void* TCSLoadTbl(int type, const char* file, const char* name);
int TCSFreeTbl(void* table);

// Section readers: scheme 0 input (256 x 16-bit), 1 output (608 bytes), 8 Unicode.
// tcsfread: 0 loaded, 1 section missing or empty, 1384 file missing.
int tcsfread(const char* file, const char* section, void* table, int scheme);
int cpload(int scheme, const char* file, const char* section, void* table);  // 0, or 3 failed

// One line of a Unicode table ("index = value", decimal, a value past 16 bits wrapped as
// the table keeps it): true with its index and value, false for a line that stores nothing.
bool unicodeTableLine(const char* line, uint16_t* index, uint16_t* value);
// Every entry of every Unicode table of a code-page text, read as TCSLoadTbl reads each
// section of a file: the section's name as its header writes it, the index and the value.
void forEachUnicodeEntry(std::string_view text,
                         const std::function<void(const std::string& section, uint16_t index, uint16_t value)>& entry);

// The reverse of a Unicode-to-code table for the codes 512 to 1279 (768 entries, 0 for
// none): for every Unicode value u whose code lies there, entry code - 512 = u, the
// lowest u winning (further characters of a code stand in for ones the set lacks). A heap table (TCSFreeTbl); null without memory or input.
uint16_t* TCSBuildReverse(const uint16_t* unitcs);
constexpr int kTcsReverseCount = 768;

// Built-in tables.
extern const std::array<uint16_t, 256> EMCPTOTCS;
extern const std::array<uint8_t, kTcsCount> EMTCSTOCP;
extern const std::array<uint16_t, 256> VT200DSG;
extern const std::array<uint16_t, 256> VT200DMN;
extern const std::array<uint16_t, 256> VT100SG;

}  // namespace bv
