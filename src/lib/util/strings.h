// Small character and string functions shared by the engine, the readers and scripts.
// ASCII rules only: they never look at the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

int any(int ch, const char* s);                  // 1 when ch occurs in s
char* convup(char* source, char* destination);   // upper-cases into destination, or in place
int digitTOint(int ch);                          // '0'..'9' -> 0..9, else toupper(ch) - 55
int ISblank(int ch);                             // blank or tab
int ISdigit(int ch);
int ISxdigit(int ch);
long latoi(const char* s);                       // blanks, one optional '-', digits
const char* lright(const char* s, int ch);       // last occurrence or null
const char* lleft(const char* s, int ch);        // first occurrence or null
const char* left(const char* s, int ch);         // same as lleft
int TOlower(int ch);
int TOupper(int ch);
char* strzcpy(char* destination, const char* source, int n);   // at most n - 1 chars, always ended
char* lstrzcpy(char* destination, const char* source, int n);  // same as strzcpy
int min(int a, int b);
int max(int a, int b);
int prefix(const char* first, const char* second);  // 1 when second begins with first

// A count as a person is told it, its thousands grouped: 17,112,345.
std::string groupedCount(uint64_t n);

// Appends a character of the Basic Multilingual Plane or beyond as UTF-8; a value past
// U+10FFFF is no character and appends nothing.
void appendUtf8(std::string& out, uint32_t u);

// The length of the well-formed UTF-8 sequence at s[i], 0 when none starts there (a
// stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a
// sequence cut short).
size_t utf8SequenceAt(std::string_view s, size_t i);
bool isUtf8(std::string_view s);
// The character of the well-formed sequence of n bytes (utf8SequenceAt) at s[i].
uint32_t utf8CharacterAt(std::string_view s, size_t i, size_t n);

// A character that text shown to a person, or a file name, never holds as it stands: the
// C0 and C1 controls and DEL, the line and paragraph separators, and the format
// characters (the bidirectional controls such as U+202E, the zero-width ones, the
// byte-order mark, the tags), which are invisible or change how the text around them reads.
bool isHiddenCharacter(uint32_t c);

// Text written on another system, as UTF-8: the bytes as they stand when the whole text
// is well-formed UTF-8; otherwise every byte is one character of Windows-1252 (ISO 8859-1
// with printable characters at 0x80-0x9F), the encoding older Windows programs write.
// Its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) are read as the C1 control
// of the same number, as Windows reads them: no byte is lost or merged with another, and
// none of them is a line break.
std::string utf8OrWindows1252(std::string_view bytes);

// The text of a file, as UTF-8, by the byte-order mark it begins with: UTF-8 (the mark is
// dropped, the rest read by utf8OrWindows1252), UTF-16 little- or big-endian (each
// character written as UTF-8; a surrogate without its pair and a last odd byte become
// U+FFFD, so the result is always well-formed UTF-8); without a mark, utf8OrWindows1252.
std::string utf8FromFileText(std::string_view bytes);

}  // namespace bv
