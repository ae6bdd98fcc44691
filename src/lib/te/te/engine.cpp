#include "lib/te/te/engine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/os/driver.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

constexpr tecat makeCatEntry(int i) {
  uint32_t flags = 0;
  if (i & 1) flags |= kPhysBold;
  if (i & 2) flags |= kPhysUnderline;
  if (i & 4) flags |= kPhysBlink;
  if (i & 8) flags |= kPhysSwap;
  return {flags, 0xFF000000};
}

// Attribute class of each of the 17 configured colour entries.
constexpr uint32_t kColorEntryClass[kTeColorEntries] = {
    0,        0x800000, 0x400000, 0x200000, 0x100000, 0x100000, 0xC00000, 0xA00000, 0x900000,
    0x600000, 0x500000, 0x300000, 0xE00000, 0xD00000, 0xB00000, 0x700000, 0xF00000};

// Default cell buffer: room for 50 rows of 132 cells.
constexpr int kDefaultBufferCells = 26400 / 4;

}  // namespace

const tecat gstartupCAT[16] = {
    makeCatEntry(0),  makeCatEntry(1),  makeCatEntry(2),  makeCatEntry(3),
    makeCatEntry(4),  makeCatEntry(5),  makeCatEntry(6),  makeCatEntry(7),
    makeCatEntry(8),  makeCatEntry(9),  makeCatEntry(10), makeCatEntry(11),
    makeCatEntry(12), makeCatEntry(13), makeCatEntry(14), makeCatEntry(15)};

const uint32_t default_RGBMap[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
    0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
    0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};

te::te() = default;

te::~te() {
  for (auto& slot : prn) {
    if (slot.file) fclose(static_cast<FILE*>(slot.file));
    lfreestr(&slot.name);
    lfreestr(&slot.filename);
  }
  for (auto& key : prgkeys) lfreestr(&key);
  lfreestr(&wru);
  lfreestr(&printowner);
  for (auto*& p : pages) {
    delete p;
    p = nullptr;
  }
  TCSFreeTbl(incp);
  TCSFreeTbl(vidcp);
  TCSFreeTbl(kbdcp);
  TCSFreeTbl(outcp);
  for (auto* table : altcp) TCSFreeTbl(table);
  TCSFreeTbl(decsgcp);
  TCSFreeTbl(decmncp);
  TCSFreeTbl(vt100sgcp);
  TCSFreeTbl(unitcs);
  TCSFreeTbl(tcsuni);
  for (auto* table : cjk) TCSFreeTbl(table);
  for (auto& slot : fonts) TCSFreeTbl(slot.table);
}

// ---------------------------------------------------------------------------
// Strings and memory

const char* lgetstr(const char* s) { return s ? s : ""; }

int lsetstr(char** s, const char* text) {
  if (!s || *s == text) return 0;
  if (!text) {
    lfreestr(s);
    return 0;
  }
  char* copy = strdup(text);
  if (!copy) return 1;
  free(*s);
  *s = copy;
  return 0;
}

void lfreestr(char** s) {
  if (!s) return;
  free(*s);
  *s = nullptr;
}

void* EmAlloc(size_t size) { return calloc(1, size ? size : 1); }
void EmFree(void* p) { free(p); }

void teRGBFillDefault(te* t) { memcpy(t->rgbmap, default_RGBMap, sizeof(t->rgbmap)); }

// ---------------------------------------------------------------------------
// Creation and binding

te* TEInit(te* t, void* hwnd) {
  if (!t) t = new te();
  teRGBFillDefault(t);
  t->hwnd = hwnd;
  t->sblinesset = 1000;
  t->fontfollows = 1;
  t->fitfont = 0;
  t->wruchar = 5;
  t->npages = 6;
  t->maskpar = 0;
  SetEmOutCP(t, "", "1250");
  SetEmInCP(t, "", "1250");
  SetKbdCP(t, "", "1250");
  SetVidCP(t, "", "1250");
  for (auto*& table : t->altcp) {
    TCSFreeTbl(table);
    table = nullptr;
  }
  SetDECSGCP(t, "", "VT200 Special Graphics Mapping");
  SetDECMNCP(t, "", "VT200 Multinational Mapping");
  SetVT100SGCP(t, "", "VT100 Special Graphics Mapping");
  // With no file the DEC setters leave the fields empty: take the built-in tables.
  if (!t->decsgcp) t->decsgcp = static_cast<uint16_t*>(TCSLoadTbl(kTblDecSpecial, "", "VT200 Special Graphics Mapping"));
  if (!t->decmncp) t->decmncp = static_cast<uint16_t*>(TCSLoadTbl(kTblDecMulti, "", "VT200 Multinational Mapping"));
  if (!t->vt100sgcp) t->vt100sgcp = static_cast<uint16_t*>(TCSLoadTbl(kTblVt100Special, "", "VT100 Special Graphics Mapping"));
  t->fgset[0] = 15;
  t->bgset[0] = 2;
  setaux(t, 10);
  t->speed = 9600, t->parity = 0, t->databits = 8, t->stopbits = 1;
  t->emulation_id = kIdANSI;
  t->charset = 0;
  t->halfdup = 0;
  t->wrapset = 1;
  t->bsdel = 1;
  t->auxspeed = 9600, t->auxparity = 0, t->auxdatabits = 8, t->auxstopbits = 1;
  t->blinkmask = 0x400000;
  t->savecurtype = 3;
  memcpy(t->keystr, "\x1b]?\0\0", 6);
  for (auto& slot : t->prn) slot.lines = slot.columns = 0, slot.spare = 0;
  sbrelease(t);
  sbinit(t, 1000);
  sbreset(t);
  return t;
}

te* TESimpleInit(te* t, void* hwnd) {
  bool created = !t;
  t = TEInit(t, hwnd);
  std::string file = app_codepage_file_path(t, 0);
  VidInit(t, t->hwnd);
  t->emulation_id = kIdANSI;
  if (!TeNew(t)) {
    if (created) delete t;
    return nullptr;
  }
  TeStartVideo(t, file.c_str());
  return t;
}

void TeWindowResized(te* t, int width, int height) {
  t->winsize = static_cast<uint32_t>(height) << 16 | static_cast<uint32_t>(width & 0xFFFF);
  vidResizeFonts(t, t->cellw, t->cellh);
  t->fontfollows = 1;
  vidcalc(t, t->winsize);
  vidcurtype(t, t->curtype);
  vidsync(t);
  sbreset(t);
  vredraw(t);
}

void TeStartVideo(te* t, const char* codepageFile) {
  static const char* const kFaces[3] = {"termcs1", "termcs2", "termcs3"};
  static const char* const kTables[3] = {"STD TERM TCS1.cpo", "STD TERM TCS2.cpo", "STD TERM TCS3.cpo"};
  // Each font slot maps its bytes back to Unicode through the file's Unicode table: read
  // and reversed once here for the three, not once per slot. The record's own tables
  // stay as they were (the runtime loads them with the session's code page).
  uint16_t* reverse = nullptr;
  if (!t->tcsuni && !t->unitcs && codepageFile && *codepageFile) {
    auto* unitcs = static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, codepageFile, "Unicode2TCS"));
    t->tcsuni = reverse = TCSBuildReverse(unitcs);
    TCSFreeTbl(unitcs);
  }
  for (int i = 0; i < 3; ++i) VidLoadFont(t, kFaces[i], codepageFile, kTables[i], -1, 0, 0);
  if (reverse) {
    t->tcsuni = nullptr;
    TCSFreeTbl(reverse);
  }
  vidcurtype(t, 1);
  vblink(t, 1);
  t->mbmode = 1;
  t->vecgraph = 1;
}

void FixMyEmulator(te* t) {
  const emproc_s* proc = te_proc_for_id(t->emulation_id);
  if (!proc) return;
  t->proc = proc;
  t->active_emulation = t->emulation_id;
  t->disptab = nullptr;
}

int TeNew(te* t) {
  const emproc_s* proc = te_proc_for_id(t->emulation_id);
  if (!proc) return 0;
  t->proc = proc;
  t->active_emulation = t->emulation_id;
  t->disptab = nullptr;
  EmNew(t, t->emulation_id);
  return 1;
}

void TEemout(te* t, int byte) {
  if (t->proc && t->proc->emout) t->proc->emout(t, byte);
}

const char* TEemkey(te* t, int key) {
  return t->proc && t->proc->emkey ? t->proc->emkey(t, key) : nullptr;
}

int TEeminit(te* t, const char* name) {
  return t->proc && t->proc->eminit ? t->proc->eminit(t, name) : -1;
}

void EmNew(te* t, int id) {
  t->rows = t->bufrows;
  t->cols = t->bufcols;
  EmCopyColorMap(t->defcat, gstartupCAT);
  EmCopyColorMap(t->cat, gstartupCAT);
  eminit(t);
  crpages(t, t->npages);
  EmReset(t, id);
  sbinit(t, t->sblinesset);
  for (int i = 0; i < kTeColorEntries; ++i) {
    if (t->fgset[i] && t->bgset[i]) {
      int colour = ((t->fgset[i] - 1) & 0xF) | ((t->bgset[i] - 1) & 0xF) << 4;
      EmMapColor(t, kColorEntryClass[i], colour, 1);
    } else if (i != 5) {
      EmMapColor(t, kColorEntryClass[i], -1, 1);
    }
  }
  if (t->npages > 1) {
    tecell blank = t->attr | t->fillattr | kCellBlank;
    for (int p = 0; p < t->npages && p < kTeMaxPages; ++p) {
      tepage* pg = t->pages[p];
      if (!pg) continue;
      pg->attr = t->attr;
      tecell* start = p == t->page ? t->cellbuf : pg->cellbuf;
      tecell* end = p == t->page ? t->cellend : pg->cellend;
      for (tecell* c = start; c && c < end; ++c) *c = blank;
    }
  }
}

void eminit(te* t) {
  if (t->bufrows < 1) t->bufrows = 1;
  if (t->bufrows > kTeMaxRows) t->bufrows = kTeMaxRows;
  if (t->bufcols < 1) t->bufcols = 1;
  if (t->bufcols > kTeMaxCols) t->bufcols = kTeMaxCols;
  int stride = t->cellbuf && t->stride >= t->bufcols ? t->stride : t->bufcols;
  // The buffer must hold every row at this stride, whatever it was built for.
  size_t needed = static_cast<size_t>(t->bufrows) * stride;
  if (!t->cellbuf || t->stride < t->bufcols || static_cast<size_t>(t->cellbytes) < needed * sizeof(tecell)) {
    size_t cells = needed > static_cast<size_t>(kDefaultBufferCells) ? needed : kDefaultBufferCells;
    CellBlock block(new (std::nothrow) tecell[cells]);
    if (!block) {
      t->variant = 0;
      error(kErrNoMemoryEngine);
      return;
    }
    t->cellblock = std::move(block);
    t->cellbuf = t->cellblock.get();
    t->cellbytes = static_cast<int32_t>(cells * sizeof(tecell));
    t->stride = stride = t->bufcols;
  }
  t->cellend = t->cellbuf + static_cast<size_t>(t->bufrows) * t->stride;
  for (int r = 0; r < kTeMaxRows; ++r) t->rowptr[r] = r < t->bufrows ? t->cellbuf + static_cast<size_t>(r) * t->stride : nullptr;
  memset(t->lineattr, 0, sizeof(t->lineattr));
  t->col = 0;
  t->row = t->bufrows - 1;
  t->attr = EmGetDefDefaultAttr(t);
  tecell blank = t->attr | kCellBlank;
  size_t total = t->cellbytes / sizeof(tecell);
  for (size_t i = 0; i < total; ++i) t->cellbuf[i] = blank;
  t->hmin = 0;
  t->hmax = t->bufcols - 1;
}

int crpages(te* t, int count) {
  if (count <= 1) return 1;
  if (count > kTeMaxPages) count = kTeMaxPages;
  for (int p = 0; p < count; ++p) {
    if (t->pages[p]) continue;
    t->pages[p] = new (std::nothrow) tepage();
    if (!t->pages[p]) {
      error(kErrNoMemoryPages);
      return 0;
    }
  }
  int home = t->page;
  for (int p = 0; p < count; ++p) {
    if (p == home) continue;
    selpage(t, p, 0);
    if (t->page != p) continue;
    if (!t->cellbuf) {
      eminit(t);
      t->row = 0;
    }
  }
  selpage(t, 0, 0);
  return 1;
}

int EmReset(te* t, int id) {
  sbreset(t);  // a reset acts on the live screen, never on the history on view
  t->escstate = t->finalstate = t->final = 0;
  t->parmp = 0;
  t->wrappending = 0;
  t->insert = 0;
  t->protect = 0;
  t->fillattr = 0;
  t->regionset = 0;
  t->top = 0;
  t->left = 0;
  t->orgrow = t->orgcol = 0;
  t->autoprint = 0;
  t->pcstate = 0;
  t->lrmm = t->originmode = 0;
  t->autowrap = t->wrapset;
  t->tabblank = 1;
  t->right = 79;
  t->protattr = 0x100000;
  setprint(t, 0);
  t->prfull = t->prff = 1;
  t->mode132 = t->mode132req = 0;
  set132col(t, 256);
  t->hmin = 0;
  t->hmax = t->bufcols - 1;
  t->maskparcopy = t->maskpar;
  t->attr = t->attr0 = EmGetDefDefaultAttr(t);
  selpage(t, 0, 1);
  t->scanflags &= ~0x80u;
  t->mode132req = 0;
  t->wraptop = t->wraptopset;
  setscan(t, 0);
  if (id > 0 && id < kTlEmulateCount) TEeminit(t, tl_emulate[id]);
  vblink(t, 1);
  int cols = t->mode132 ? 132 : 80;
  int rows = (t->features & kFeatFixedRows) ? 24 + static_cast<int>(t->features & 1) : t->bufrows;
  if (rows != t->bufrows || cols != t->bufcols) vsetsize(t, rows, cols, 1);
  if (t->statline) vidstatline(t, 3, 0);
  t->bottom = t->rows - 1;
  clrprgkeys(t);
  memset(t->lineattr, 0, sizeof(t->lineattr));
  EmCopyColorMap(t->cat, t->defcat);
  EmSetAttr(t, EmGetDefDefaultAttr(t));
  for (int c = 0; c < kTeMaxCols; ++c) t->tabs[c] = c % 8 == 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Host bytes and keys

void ttyout(te* t, int byte) {
  // Output always lands on the live screen, never in the history lines on view.
  if (t->sbview > 0) sbreset(t);
  TEemout(t, byte & 0xFF);
}

void ttyoutbuf(te* t, const uint8_t* bytes, int count) {
  if (!bytes || count <= 0) return;
  if (t->sbview > 0) sbreset(t);
  if (!t->proc) return;
  if (t->proc->emoutbuf) {
    t->proc->emoutbuf(t, bytes, count);
  } else if (t->proc->emout) {
    for (int i = 0; i < count; ++i) t->proc->emout(t, bytes[i]);
  }
}

const char* defkey(te* t, int key) {
  auto escape = [t](char letter) {
    t->keystr[0] = 0x1B;
    t->keystr[1] = ']';
    t->keystr[2] = letter;
    t->keystr[3] = 0;
    return static_cast<const char*>(t->keystr);
  };
  auto single = [t](char c) {
    t->keystr[4] = c;
    t->keystr[5] = 0;
    return static_cast<const char*>(t->keystr + 4);
  };
  if (key >= 256 && key <= 267) return escape(static_cast<char>('M' + key - 256));
  if (key >= 276 && key <= 280) return escape("ABCDH"[key - 276]);
  if (key >= 281 && key <= 290) return single(static_cast<char>('0' + key - 281));
  switch (key) {
    case 291: return "-";
    case 292: return ",";
    case 293: return ".";
    case 294: return "\r";
    case 301:
    case 308: return "\x7f";
    case 314: return "*";
    case 315: return "+";
    case 316: return "/";
    case 319: return "\b";
    default: return nullptr;
  }
}

int fnkey(te* t, int key) {
  const char* s = TEemkey(t, key);
  if (!s) return 0;
  skey(t, s);
  return 1;
}

void skey(te* t, const char* s) {
  if (s) bcomout(t, s, static_cast<int>(strlen(s)));
}

void setprgkey(te* t, int index, const char* s) {
  if (index < 0 || index >= kTePrgKeys) return;
  lfreestr(&t->prgkeys[index]);
  if (s && *s) lsetstr(&t->prgkeys[index], s);
}

void clrprgkeys(te* t) {
  for (auto& key : t->prgkeys) lfreestr(&key);
}

void setscan(te* t, int on) {
  if (on == 0) {
    t->scanflags &= ~0x80u;
  } else if (on != -1) {
    t->scanflags |= 0x80u;
  }
  vidset_kbd(t, (t->scanflags & 0x80u) ? 4 : 0);
}

void vidset_kbd(te* t, int mode) {
  if (t->kbdmode != mode) t->kbdstate = 0;
  t->kbdmode = mode;
}

int setbufout(te* t, int x) {
  (void)t, (void)x;
  return 0;
}

int tezmprot() { return 0; }

// ---------------------------------------------------------------------------
// Translation tables of the record

namespace {

// Each setter frees the table it replaces and answers 0.
template <typename T>
int replaceTable(T*& field, int type, const char* file, const char* name) {
  TCSFreeTbl(field);
  field = static_cast<T*>(TCSLoadTbl(type, file, name));
  return 0;
}

// The DEC maps load only when both file and name are given.
int replaceDecTable(uint16_t*& field, int type, const char* file, const char* name) {
  TCSFreeTbl(field);
  field = nullptr;
  if (file && *file && name && *name) field = static_cast<uint16_t*>(TCSLoadTbl(type, file, name));
  return 0;
}

}  // namespace

int SetEmInCP(te* t, const char* file, const char* name) { return replaceTable(t->incp, kTblInput, file, name); }
int SetKbdCP(te* t, const char* file, const char* name) { return replaceTable(t->kbdcp, kTblInput, file, name); }
int SetVidCP(te* t, const char* file, const char* name) { return replaceTable(t->vidcp, kTblOutput, file, name); }

int SetEmOutCP(te* t, const char* file, const char* name) {
  replaceTable(t->outcp, kTblOutput, file, name);
  if (file && *file) {
    if (!t->unitcs) t->unitcs = static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, file, "Unicode2TCS"));
    // The double-byte tables come from the first file named, when first asked for.
    if (t->cjkfile.empty()) t->cjkfile = file;
  }
  return 0;
}

const uint16_t* teCjkTable(te* t, int which) {
  static const char* const kCjk[6] = {"Unicode To GB2312", "GB2312 To Unicode", "Unicode To Big5",
                                      "Big5 To Unicode",   "Unicode to SJIS",   "SJIS To Unicode"};
  if (which < 0 || which >= 6 || t->cjkfile.empty()) return nullptr;
  if (!t->cjk[which]) t->cjk[which] = static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, t->cjkfile.c_str(), kCjk[which]));
  return t->cjk[which];
}

int SetDECSGCP(te* t, const char* file, const char* name) {
  return replaceDecTable(t->decsgcp, kTblDecSpecial, file, name);
}
int SetDECMNCP(te* t, const char* file, const char* name) {
  return replaceDecTable(t->decmncp, kTblDecMulti, file, name);
}
int SetVT100SGCP(te* t, const char* file, const char* name) {
  return replaceDecTable(t->vt100sgcp, kTblVt100Special, file, name);
}

}  // namespace bv
