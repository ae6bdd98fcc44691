// Code pages, colours, the banner line and border detection: the parts of the
// configuration push that act on the engines' tables and screens.
#include <sys/stat.h>

#include <cstring>

#include "exe/ezo/config/config_model.h"
#include "exe/ezo/config/file_store.h"
#include "exe/ezo/mordict.h"
#include "exe/ezo/runtime/app.h"
#include "lib/os/places.h"
#include "lib/pgl/pgl.h"
#include "lib/tcs/ebcdic.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

bool isFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The documents copy of a code-page file, else the bundle's, else "".
std::string findFile(const std::string& documentsName, const std::string& bundleName) {
  std::string mine = MorFileHandler::sharedFileHandler().codepageFilePath() + "/" + documentsName;
  if (isFile(mine)) return mine;
  std::string bundled = bundle_dir() + "/" + bundleName;
  if (isFile(bundled)) return bundled;
  return {};
}

template <typename T>
void replace(T*& field, int kind, const char* file, const char* section) {
  T* table = static_cast<T*>(TCSLoadTbl(kind, file ? file : "", section ? section : ""));
  TCSFreeTbl(field);
  field = table;
}

// Loads the Unicode table of an empty slot and builds its reverse.
void loadUnicode(uint16_t*& unitcs, uint16_t*& tcsuni, const char* file) {
  if (unitcs) return;
  unitcs = static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, file, "Unicode2TCS"));
  TCSFreeTbl(tcsuni);
  tcsuni = TCSBuildReverse(unitcs);
}

uint8_t localeOf(const char* name) {
  static const struct {
    const char* name;
    uint8_t locale;
  } kLocales[] = {{"US English", 0}, {"UK English", 7}, {"German", 3}, {"French", 2}};
  for (const auto& l : kLocales)
    if (name && strcmp(name, l.name) == 0) return l.locale;
  return 0;
}

// Attribute bits of the 17 colour classes.
constexpr uint32_t numattr[17] = {0,        0x800000, 0x400000, 0x200000, 0x100000, 0x100000,
                                  0xC00000, 0xA00000, 0x900000, 0x600000, 0x500000, 0x300000,
                                  0xE00000, 0xD00000, 0xB00000, 0x700000, 0xF00000};

// Line-drawing code for a neighbour mask (1 right, 2 above, 4 left, 8 below).
constexpr uint16_t borderList[16] = {42,   4804, 4787, 4800, 4804, 4804, 4825, 4801,
                                     4787, 4826, 4787, 4803, 4799, 4802, 4788, 4805};

bool inBorderSet(uint32_t low) {
  return low == 42 || low == 4787 || low == 4788 || (low >= 4799 && low <= 4805) || low == 4825 || low == 4826;
}

// The 12-bit buffer-address code of 3270 addresses.
constexpr uint8_t CIABuffer[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

}  // namespace

// ---------------------------------------------------------------------------
// Files

std::string app_codepage_file_path_for(int ibm) {
  const char* base = ibm ? "ibmcodepage" : "codepage";
  return findFile(std::string(base) + ".bvcodepage", std::string(base) + ".dat");
}

std::string app_external_keyboard_path() { return findFile("external.bvcodepage", "external.bvcodepage"); }

std::string app_user_keyboard_path() {
  std::string path = findFile("user.bvcodepage", "user.bvcodepage");
  return path.empty() ? MorFileHandler::sharedFileHandler().codepageFilePath() : path;
}

// ---------------------------------------------------------------------------
// Code pages

void app_setemoutcp(app_s* app, const char* file, const char* section) {
  if (app->mode == kModeCharacter) {
    replace(app->te->outcp, kTblOutput, file, section);
    loadUnicode(app->te->unitcs, app->te->tcsuni, file ? file : "");
    return;
  }
  IbmEngine* e = app->ibm;
  if (!e) return;
  if (app->mode == kMode5250) e->setEmInCP(file ? file : "", std::string(section ? section : "") + ".unicode");
  loadUnicode(e->unitcs, e->tcsuni, file ? file : "");
  if (app->mode == kMode3270) app->IBMLocale = localeOf(section);
}

void app_setemincp(app_s* app, const char* file, const char* section) {
  replace(app->te->incp, kTblInput, file, section);
}

void app_setvidcp(app_s* app, const char* file, const char* section) {
  replace(app->te->vidcp, kTblOutput, file, section);
}

void app_setaltcp(app_s* app, const char* file, const char* section, int which) {
  if (which < 1 || which > 2) return;
  uint16_t*& slot = app->te->altcp[which - 1];
  TCSFreeTbl(slot);
  slot = nullptr;
  if (!file || !*file || !section || !*section) return;
  slot = static_cast<uint16_t*>(TCSLoadTbl(kTblInput, file, section));
}

namespace {
void setDecTable(uint16_t*& field, int kind, const char* file, const char* section) {
  if (!file || !*file || !section || !*section) return;
  replace(field, kind, file, section);
}
}  // namespace

void app_setdecmncp(app_s* app, const char* file, const char* section) {
  setDecTable(app->te->decmncp, kTblDecMulti, file, section);
}
void app_setdecsgcp(app_s* app, const char* file, const char* section) {
  setDecTable(app->te->decsgcp, kTblDecSpecial, file, section);
}
void app_setvt100sgcp(app_s* app, const char* file, const char* section) {
  setDecTable(app->te->vt100sgcp, kTblVt100Special, file, section);
}

void app_load_codepages(app_s* app, MorDict* dict) {
  std::string file = app_codepage_file_path_for(app->mode == kMode3270 || app->mode == kMode5250);
  const char* f = file.c_str();
  std::string name = dict->stringValueForKey("cptrxin");
  if (!app->codepageLoaded || name != app->codepageName) {
    app_setemoutcp(app, f, name.c_str());
    if (app->mode == kModeCharacter) {
      app_setemincp(app, f, name.c_str());
      app_setvidcp(app, f, name.c_str());
      app_setaltcp(app, f, name.c_str(), 1);
      app_setaltcp(app, f, name.c_str(), 2);
    }
    app->codepageName = name;
    app->codepageLoaded = true;
  }
  app_setdecmncp(app, f, dict->stringValueForKey("cpdecmn").c_str());
  app_setdecsgcp(app, f, dict->stringValueForKey("cpdecsg").c_str());
  app_setvt100sgcp(app, f, dict->stringValueForKey("cpdecvt").c_str());
}

void app_load_external_keymap(app_s* app) {
  std::string file = app_external_keyboard_path();
  if (file.empty()) return;
  TCSFreeTbl(app->externalKeymapTable);
  if (app->externalKeymap.empty()) app->externalKeymap = "US English";
  app->externalKeymapTable =
      static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, file.c_str(), app->externalKeymap.c_str()));
}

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

// ---------------------------------------------------------------------------
// Banner

std::string app_get_banner_line() {
  std::string line = MorConfigModel::sharedConfigModel().bannerLine();
  // The banner goes through the engine byte by byte: keep it ASCII.
  for (char& c : line)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return line;
}

void ttyoutstr(app_s* app, const char* text) {
  for (const char* p = text; *p; ++p) ttyout(app->te, static_cast<unsigned char>(*p));
  ttflush(app->te);
  vidsync(app->te);
}

void app_draw_banner(app_s* app) {
  std::string banner = app_get_banner_line();
  if (app->mode == kMode5250) {
    if (app->ibm) app->ibm->display(banner);
  } else if (app->mode == kModeCharacter) {
    vclear(app->te);
    int r = app->te->rows;
    if (r < 5) return;
    for (int i = 0; i < r - 4; ++i) ttyoutstr(app, "\r\n");
    ttyoutstr(app, banner.c_str());
    ttyoutstr(app, "\r\n");
  } else if (app->ibm) {
    int rows = app->ibm->screenRows();
    TN3270_WriteToEmulator(app, rows - 2, rows - 2, 1, banner.c_str());
    app->ibm->refresh();
  }
}

int TN3270_PutToEmulator(app_s* app, const uint8_t* header, int headerLength, const char* text) {
  if (!app->ibm3270) return 0;
  std::vector<uint8_t> record(header, header + headerLength);
  for (const char* p = text ? text : ""; *p; ++p) record.push_back(us_asc_ebc[static_cast<uint8_t>(*p)]);
  return app->ibm3270->dataFromNetwork(record.data(), static_cast<int>(record.size()));
}

int TN3270_WriteToEmulator(app_s* app, int style, int row, int col, const char* text) {
  if (!app->ibm3270) return 0;
  int cols = app->ibm3270->screenCols();
  int address = (row - 1) * cols + col - 1;
  if (address < 0) address = 0;
  address &= 0xFFF;
  const uint8_t position[5] = {0x01, 0x02, 0x11, CIABuffer[address / 64], CIABuffer[address % 64]};
  TN3270_PutToEmulator(app, position, 5, "");
  if (style >= 4) {
    static const uint8_t kStyleColours[8] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0xFF};
    uint8_t f = style >= 5 && style <= 12 ? kStyleColours[style - 5] : 0x00;
    const uint8_t header[10] = {0x01, 0x02, 0x29, 0x03, 0xC0, 0x00, 0x42, f, 0x45, f};
    return TN3270_PutToEmulator(app, header, 10, text);
  }
  static const uint8_t kFieldAttributes[4] = {0x28, 0x20, 0x08, 0x00};
  uint8_t attribute = style >= 0 ? kFieldAttributes[style] : 0x00;
  const uint8_t header[4] = {0x01, 0x02, 0x1D, attribute};
  return TN3270_PutToEmulator(app, header, 4, text);
}

// ---------------------------------------------------------------------------
// Borders

void app_process_borders(app_s* app) {
  bv::te* t = app->te;
  auto low = [&](int r, int c) -> uint32_t {
    if (r < 0 || c < 0 || r >= t->rows || c >= t->cols || !t->rowptr[r]) return 0;
    return t->rowptr[r][c] & 0xFFFF;
  };
  for (int r = 0; r < t->rows; ++r) {
    tecell* row = t->rowptr[r];
    if (!row) continue;
    for (int c = 0; c < t->cols; ++c) {
      if (!inBorderSet(row[c] & 0xFFFF)) continue;
      int mask = (inBorderSet(low(r, c + 1)) ? 1 : 0) | (inBorderSet(low(r - 1, c)) ? 2 : 0) |
                 (inBorderSet(low(r, c - 1)) ? 4 : 0) | (inBorderSet(low(r + 1, c)) ? 8 : 0);
      row[c] = (row[c] & 0xFFFF0000u) | borderList[mask];
    }
  }
  vredraw(t);
}

}  // namespace bv
