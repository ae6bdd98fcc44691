// Printable names of characters and key codes, escape notation, and protected
// dialog strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bv {

// Key codes: characters are their own code; the keys without a character (function,
// editing and IBM keys) have codes kFirstKeyCode to kLastKeyCode, the IBM keys from PF1 on.
constexpr int kFirstKeyCode = 256;
constexpr int kLastKeyCode = 1176;
constexpr int kFirstIbmKeyCode = 1120;  // "pf1"
// On the key road (UTF-16 units) a key without a character is this private-use base
// plus its key code; the units up to kPrivateUseKeyEnd are kept for such keys.
constexpr int kPrivateUseKeyBase = 0xF000;
constexpr int kPrivateUseKeyEnd = 0xF800;

struct keytrans_s {
  const char* name;   // lower-case key name; null ends the table
  uint16_t key;       // key code
  uint16_t ctrlkey;   // key code with Control, 0 for none
};

extern const keytrans_s keytrans[];  // 118 rows and the null row
extern const char* const ascnames[32];

// Name of a character or key code; type 2 hex ("1b "), 3 mnemonic ("<ESC>"),
// 4 caret or key name ("^A"), 5 key name; empty for any other type.
std::string chname(int code, int type);
// Upper-case name of a key code ("F1", "C-UP", "NONE").
std::string keyname(int code);

// Reads one escape unit at *pos ("^X", "\e", "\033", "\x1b", "\\", or a plain
// character). 1 with the value and *pos moved past it; 0 for an invalid unit.
int expch(const char** pos, uint8_t* value);
// Expands an escape text into a counted string (length byte, then at most 255 bytes).
// Non-null (the end of the text) on success; null for an empty text or a bad escape.
const char* expstr(const char* text, uint8_t counted[256]);
// mode 0: expand escapes (empty on error); 1: display form (controls as carets);
// 2: script form (also " $ ' as \xNN and \ doubled). output holds at least 256 bytes.
char* strconv(char* output, const char* input, int mode);

// Decodes a protected dialog response of the given length into output (outSize bytes,
// NUL-terminated). The length of the decoded text, or -1 for a malformed text.
// Protected strings are only obscured, not encrypted.
int tsldecrypt(const char* text, char* output, int length, size_t outSize);
// Produces the protected form of a text (the inverse of tsldecrypt); outSize must hold
// 4 characters per 3 bytes of text and the NUL. The length written, or -1 when it does
// not fit or the text is longer than 288 bytes.
int tslencrypt(const char* text, char* output, size_t outSize);

}  // namespace bv
