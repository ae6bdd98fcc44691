// The 3270 presentation space drawn on the IBM character-cell screen: field colours by
// protection and intensity or by extended colours, highlighting, hidden fields, the
// cursor; the colour roles and the screen hash.
#pragma once

#include <cstdint>
#include <string>

#include "lib/ite/fws/fws.h"
#include "te3270_state.h"

namespace bv {

// Colour roles: 0-3 the field classes, 4 the default, 5-12 the extended colours.
enum : int { kRoleDefault = 4, kRoles = 13 };

// Field class of an attribute byte: 0 protected intensified, 1 protected, 2 unprotected
// intensified, 3 unprotected.
int FieldClass(uint8_t attribute);
// The role of an extended colour code (role 4 for the default and unknown codes).
int GetAttributeColor(int code);

// The default colour roles (opaque 0xAABBGGRR) and the 19-entry RGB map.
void loadDefaultColors(IbmScreen* r);
void tnRGBFillDefault(IbmScreen* r);
void UpdateDefColors(IbmScreen* r);

// Sizes the screen to the presentation space (every 3270 row in the buffer, no
// scroll-back) and fits the font to the window.
void initscr(IbmScreen* r, const Te3270State& s);

// One cell as drawn: the character (ISO 8859-1, or the raw code of a Graphic Escape
// character), its colours and screen attribute bits.
struct Te3270Cell {
  uint16_t ch = ' ';
  uint32_t text = 0, back = 0;
  uint8_t attr = 0;
};
Te3270Cell CellOf(const IbmScreen* r, const Te3270State& s, int p);

// Repaints the changed rows and places the caret on the cursor; clears the changes.
void FastScreen(IbmScreen* r, Te3270State& s);
// Marks everything changed and repaints.
void RefreshScreen(IbmScreen* r, Te3270State& s);

// The character shown at a position as text: attribute positions, nulls and hidden
// fields as blanks; a character outside ASCII as a blank.
char ScreenChar(const Te3270State& s, int p);
// One row as shown, every position one character in UTF-8 (line drawing and the
// code page's own letters as themselves).
std::string ScreenRow(const Te3270State& s, int row);

// 32 lower-case hex digits identifying the screen's field layout.
std::string ScreenHash(const Te3270State& s);

}  // namespace bv
