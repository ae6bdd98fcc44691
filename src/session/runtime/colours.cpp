// Colours: the configured RGB map and colour pair applied to whichever engine is active.
#include <cstring>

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

bool app_set_rgb_colors(app_s* app, MorDict* dict) {
  bool any = false;
  for (int i = 0; i <= 18; ++i) {
    char key[16];
    snprintf(key, sizeof key, "RGBMap%d", i);
    const char* text = dict->charValueForKey(key);
    if (!text) continue;
    any = true;
    uint32_t colour = app_colorref_from_string(text);
    if (app->mode == kModeCharacter) {
      if (i <= 15) {
        app->te->rgbmap[i] = colour;
        PhysSetColor(app->te, app->te->physcolor);
      }
    } else if (app->mode == kMode5250) {
      if (app->ibm) app->ibm->setRGBEntry(i, colour);
    } else if (app->ibm) {
      app->ibm->colours[i + 1] = colour;
    }
  }
  return any;
}

int app_set_color(app_s* app, int foreground, int background, MorDict* dict, int redraw) {
  bool changed = app_set_rgb_colors(app, dict);
  int fg4 = dict->intValueForKey("colorfg4");
  int cursor = dict->intValueForKey("CursorColor");
  int field[4] = {dict->intValueForKey("colorfg5"), dict->intValueForKey("colorfg6"),
                  dict->intValueForKey("colorfg7"), dict->intValueForKey("colorfg8")};
  static const char* const k5250Keys[7] = {"5250colfg0", "5250colfg18", "5250colfg24", "5250colfg2",
                                           "5250colfg8", "5250colfg16", "5250colfg26"};
  static const int k5250Attributes[7] = {10, 14, 13, 15, 12, 11, 9};
  int colours5250[7];
  for (int i = 0; i < 7; ++i) colours5250[i] = dict->intValueForKey(k5250Keys[i]);
  // A colour number outside 1-16 (a missing key reads 0) takes no map entry: the
  // engine's default colour stays.
  auto mapEntry = [&](int n, uint32_t fallback) { return n >= 1 && n <= 16 ? app->te->rgbmap[n - 1] : fallback; };
  auto tableEntry = [&](int n, uint32_t fallback) {
    return app->ibm && n >= 1 && n <= 19 ? app->ibm->colours[n] : fallback;
  };
  uint32_t cursorColour = app->cursorColor;
  if (app->mode == kModeCharacter) {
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
    cursorColour = mapEntry(cursor, t->cursorcolor);
  } else if (app->mode == kMode3270 && app->ibm) {
    IbmEngine* e = app->ibm;
    uint32_t bg = tableEntry(background, 0);
    uint32_t before[19];
    memcpy(before, e->screenColours, sizeof e->screenColours);
    memcpy(before + 2, e->backgrounds, sizeof e->backgrounds);
    memcpy(before + 15, e->fieldColours, sizeof e->fieldColours);
    e->screenColours[0] = e->screenColours[1] = bg;
    for (auto& b : e->backgrounds) b = bg;
    // The record's field colours in their order take colorfg6, colorfg5, colorfg8, colorfg7.
    e->fieldColours[0] = tableEntry(field[1], 0);
    e->fieldColours[1] = tableEntry(field[0], 0);
    e->fieldColours[2] = tableEntry(field[3], 0);
    e->fieldColours[3] = tableEntry(field[2], 0);
    uint32_t after[19];
    memcpy(after, e->screenColours, sizeof e->screenColours);
    memcpy(after + 2, e->backgrounds, sizeof e->backgrounds);
    memcpy(after + 15, e->fieldColours, sizeof e->fieldColours);
    if (memcmp(before, after, sizeof before) != 0) changed = true;
    cursorColour = tableEntry(cursor, cursorColour);
  } else if (app->mode == kMode5250 && app->ibm) {
    for (int i = 0; i < 7; ++i) app->ibm->setFGColorWithColor(k5250Attributes[i], colours5250[i] - 1);
    app->ibm->setBGColorWithColor(background - 1);
    cursorColour = tableEntry(cursor, cursorColour);
  }
  app->cursorColor = cursorColour;
  winsetcurcolor(app->pgl, cursorColour);
  if (app->mode == kModeCharacter && changed && redraw) {
    vclear(app->te);
    vredraw(app->te);
  } else if (app->mode == kMode3270 && changed && app->ibm) {
    winsetfgcolor(app->pgl, app->ibm->backgrounds[0] | 0xFF000000);
    winfillrect(app->pgl, 0, 0, app->width, app->height);
    app->ibm->refresh();
    winsetrepaint(app->pgl, nullptr);
    app->ibm->paint();
  }
  return changed;
}

}  // namespace bv
