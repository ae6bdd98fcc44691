// Colours: the configured RGB map and colour pair applied to whichever engine is active.
#include <array>
#include <cstring>
#include <optional>

#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "lib/pgl/pgl.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {

namespace {

// Attribute bits of the 17 colour classes.
constexpr uint32_t numattr[17] = {0,        0x800000, 0x400000, 0x200000, 0x100000, 0x100000,
                                  0xC00000, 0xA00000, 0x900000, 0x600000, 0x500000, 0x300000,
                                  0xE00000, 0xD00000, 0xB00000, 0x700000, 0xF00000};
}  // namespace

// ---------------------------------------------------------------------------
// Colours

uint32_t app_colorref_from_string(const char* text) {
  if (!text || !*text) return 0;
  size_t length = strlen(text);
  if (length > 1 && text[1] == 'x') {
    if (length > 9) text += 4;
  } else if (length >= 8) {
    text += 2;
  }
  auto digit = [](char c) -> uint32_t {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    return 0;
  };
  uint32_t v[6] = {};
  for (int i = 0; i < 6 && text[i]; ++i) v[i] = digit(text[i]);
  uint32_t r = v[0] << 4 | v[1], g = v[2] << 4 | v[3], b = v[4] << 4 | v[5];
  return b << 16 | g << 8 | r;
}

namespace {

// The "RGBMap%d" colours for 0 to 18, where set.
std::array<std::optional<uint32_t>, 19> rgbColours(MorDict* dict) {
  std::array<std::optional<uint32_t>, 19> colours;
  for (int i = 0; i < 19; ++i) {
    char key[16];
    snprintf(key, sizeof key, "RGBMap%d", i);
    if (const char* text = dict->charValueForKey(key)) colours[i] = app_colorref_from_string(text);
  }
  return colours;
}

// The IBM engines take their colours in one piece; they repaint what changed.
int setIbmColours(app_s* app, int background, MorDict* dict) {
  IbmColours colours;
  colours.rgb = rgbColours(dict);
  colours.background = background;
  static const char* const kFieldKeys[4] = {"colorfg5", "colorfg6", "colorfg7", "colorfg8"};
  for (int i = 0; i < 4; ++i) colours.fields[i] = dict->intValueForKey(kFieldKeys[i]);
  static const char* const k5250Keys[7] = {"5250colfg0", "5250colfg18", "5250colfg24", "5250colfg2",
                                           "5250colfg8", "5250colfg16", "5250colfg26"};
  for (int i = 0; i < 7; ++i) colours.attributes5250[i] = dict->intValueForKey(k5250Keys[i]);
  colours.cursor = dict->intValueForKey("CursorColor");
  uint32_t cursorColour = app->cursorColor;
  bool changed = app->ibm && app->ibm->setColours(colours, cursorColour);
  app->cursorColor = cursorColour;
  winsetcurcolor(app->pgl, cursorColour);
  return changed;
}

}  // namespace

// The character engine's map entries 0 to 15; the IBM engines take theirs with the other
// colours (app_set_color).
bool app_set_rgb_colors(app_s* app, MorDict* dict) {
  bool any = false;
  const std::array<std::optional<uint32_t>, 19> colours = rgbColours(dict);
  for (int i = 0; i < 19; ++i) {
    if (!colours[i]) continue;
    any = true;
    if (app->mode == kModeCharacter && i <= 15) {
      app->te->rgbmap[i] = *colours[i];
      PhysSetColor(app->te, app->te->physcolor);
    }
  }
  return any;
}

int app_set_color(app_s* app, int foreground, int background, MorDict* dict, int redraw) {
  if (app->mode != kModeCharacter) return setIbmColours(app, background, dict);
  bool changed = app_set_rgb_colors(app, dict);
  int fg4 = dict->intValueForKey("colorfg4");
  int cursor = dict->intValueForKey("CursorColor");
  // A colour number outside 1-16 (a missing key reads 0) takes no map entry: the
  // engine's default colour stays.
  auto mapEntry = [&](int n, uint32_t fallback) { return n >= 1 && n <= 16 ? app->te->rgbmap[n - 1] : fallback; };
  bv::te* t = app->te;
  if (foreground != t->fgset[0] || background != t->bgset[0]) changed = true;
  for (int i = 0; i < kTeColorEntries; ++i) {
    t->fgset[i] = foreground;
    t->bgset[i] = background;
  }
  if (foreground && background) {
    for (uint32_t cls : numattr) EmMapColor(t, cls, (background - 1) * 16 + (foreground - 1), 1);
  } else {
    for (int i = 0; i < 17; ++i)
      if (i != 5) EmMapColor(t, numattr[i], -1, 1);
  }
  if (t->npages > 1)
    for (auto* page : t->pages)
      if (page) page->attr = t->attr;
  if (background) EmMapColor(t, 0x100000, (background - 1) * 16 + (fg4 - 1), 1);
  uint32_t cursorColour = mapEntry(cursor, t->cursorcolor);
  app->cursorColor = cursorColour;
  winsetcurcolor(app->pgl, cursorColour);
  if (changed && redraw) {
    vclear(app->te);
    vredraw(app->te);
  }
  return changed;
}

}  // namespace bv
