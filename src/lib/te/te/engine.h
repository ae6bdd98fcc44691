// Creation and binding of the character engine, host bytes and keys, the engine's
// string helpers and the code-page setters of the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/te/te/te.h"

namespace bv {

// Start colour-attribute table: class i bold if bit 0, underline if bit 1, blink if
// bit 2, reverse if bit 3; normal colours.
extern const tecat gstartupCAT[16];

// Creation and binding.
te* TEInit(te* t, void* hwnd);        // a new record when t is null
te* TESimpleInit(te* t, void* hwnd);  // plus video, the ANSI emulation and fonts; null on failure
// What a new engine's video starts with: the three terminal faces from the code-page
// file, the caret, blinking, multibyte and vector-graphics modes.
void TeStartVideo(te* t, const char* codepageFile);
// The window is now width x height pixels: fonts fitted to the rows and columns, the
// caret, and the live screen repainted in full.
void TeWindowResized(te* t, int width, int height);
int TeNew(te* t);                     // binds te.emulation_id and builds the screen: 1 or 0
void FixMyEmulator(te* t);            // binds te.emulation_id without building anything
void TEemout(te* t, int byte);
const char* TEemkey(te* t, int key);
int TEeminit(te* t, const char* name);
void EmNew(te* t, int id);
void eminit(te* t);
int crpages(te* t, int count);
int EmReset(te* t, int id);

// Host bytes and keys.
void ttyout(te* t, int byte);
void ttyoutbuf(te* t, const uint8_t* bytes, int count);  // as ttyout for each byte, in one call
const char* defkey(te* t, int key);
int fnkey(te* t, int key);
void skey(te* t, const char* s);
void setprgkey(te* t, int index, const char* s);
void clrprgkeys(te* t);
void setscan(te* t, int on);
void vidset_kbd(te* t, int mode);
int setbufout(te* t, int x);
int tezmprot();

// Strings and memory.
const char* lgetstr(const char* s);
int lsetstr(char** s, const char* text);
void lfreestr(char** s);
void* EmAlloc(size_t size);
void EmFree(void* p);
void teRGBFillDefault(te* t);
extern const uint32_t default_RGBMap[16];

// Translation tables of the record (file may be empty: built-in tables).
int SetEmInCP(te* t, const char* file, const char* name);
int SetKbdCP(te* t, const char* file, const char* name);
int SetVidCP(te* t, const char* file, const char* name);
int SetEmOutCP(te* t, const char* file, const char* name);
// The double-byte tables of the code-page file SetEmOutCP was first given (te.cjk; which:
// 0 Unicode to GB2312, 1 GB2312 to Unicode, 2 and 3 the same for Big5, 4 and 5 for
// Shift-JIS), read when first asked for and kept for the life of the record: each is
// 128 KiB, and a session whose host sets are single bytes never needs them. Null without
// a file.
const uint16_t* teCjkTable(te* t, int which);
int SetDECSGCP(te* t, const char* file, const char* name);
int SetDECMNCP(te* t, const char* file, const char* name);
int SetVT100SGCP(te* t, const char* file, const char* name);

}  // namespace bv
