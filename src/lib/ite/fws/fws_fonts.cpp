// Font sets, autosize, colours and attribute runs of the screen record.
#include <cstring>

#include "lib/ite/fws/fws_internal.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

void setFace(pgltagLOGFONT& lf, const char* face) {
  memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face ? face : "");
}

// Height (plus external leading) and width of a font: the drawn width of "a" for a
// TrueType face, else its widest character.
void measure(IbmScreen* r, HGDIOBJ font, int* width, int* height) {
  *width = *height = 0;
  if (!font || !r->hwnd) return;
  FwsContext hold(r);
  HGDIOBJ previous = PGL_SelectObject(r->dc, font);
  // Measuring text makes the selected font the one the metrics below are taken of.
  pgltagSIZE extent{};
  PGL_GetTextExtentPoint32(r->dc, "a", 1, &extent);
  pgltagTEXTMETRIC tm{};
  PGL_GetTextMetrics(r->dc, &tm);
  *height = tm.tmHeight + tm.tmExternalLeading;
  if (tm.tmPitchAndFamily & PGL_TMPF_TRUETYPE) {
    pgltagABC abc{};
    PGL_GetCharABCWidths(r->dc, 'a', 'a', &abc);
    *width = abc.abcA + static_cast<int>(abc.abcB) + abc.abcC;
  } else {
    *width = tm.tmMaxCharWidth;
  }
  if (previous) PGL_SelectObject(r->dc, previous);
}

// Creates the eight variants of a set; 0 when the plain one cannot be made.
int getfontIndirect(IbmScreen* r, FwsFontSet& set, const pgltagLOGFONT& description) {
  pgltagLOGFONT lf = description;
  lf.lfHeight = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  if (r->fontQuality >= 0 && r->fontQuality <= 2) lf.lfQuality = 3;
  lf.lfItalic = lf.lfUnderline = 0;
  for (int v = 0; v < 8; ++v) {
    lf.lfWeight = v >= 4 ? PGL_FW_BOLD : 400;
    lf.lfItalic = v & 1;
    HGDIOBJ font = PGL_CreateFontIndirectIn(r->hwnd, &lf);
    if (font && !font->kitfont()) {
      fwsDeleteObject(r->hwnd, font);
      font = nullptr;
    }
    if (!font) {
      PGL_MessageBeepIn(r->hwnd);
      if (v == 0) {
        set.variants[0].font = r->stockFont;
        return 0;
      }
      set.variants[v] = set.variants[0];
      continue;
    }
    set.variants[v].font = font;
    measure(r, font, &set.variants[v].width, &set.variants[v].height);
  }
  return 1;
}

}  // namespace

int variantOf(int a) { return (a & kFwsBold ? 4 : 0) + (a & kFwsUnderline ? 2 : 0) + (a & kFwsItalic ? 1 : 0); }

void selectFont(IbmScreen* r, HGDIOBJ font) {
  if (font && r->dc && r->currentFont != font) PGL_SelectObject(r->dc, font);
  if (font) r->currentFont = font;
}

FwsFontRef newfont(IbmScreen* r, const char* face, int height, int width) {
  TE_Trace(kTraceFonts, "newfont: [%s], height = %d\n", face ? face : "", height);
  // A set of the same face, height and width is shared. (A set of natural width is not
  // taken for a fitted width: its cells would not fit the columns.)
  for (const FwsFontRef& set : r->fontList)
    if (strncmp(set->face, face, sizeof set->face) == 0 && set->height == height && set->width == width) return set;
  auto set = std::make_shared<FwsFontSet>();
  set->window = r->hwnd;
  snprintf(set->face, sizeof set->face, "%s", face);
  set->height = height;
  set->width = width;
  pgltagLOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfWeight = 400;
  lf.lfCharSet = 1;
  setFace(lf, face);
  if (!getfontIndirect(r, *set, lf)) {
    set->variants[0].font = nullptr;  // the stock font is not ours to delete
    return nullptr;
  }
  r->fontList.push_back(set);
  return set;
}

// Font sets nothing uses any more leave the list (their handles are deleted).
static void pruneFonts(IbmScreen* r) {
  std::erase_if(r->fontList, [](const FwsFontRef& set) { return set.use_count() == 1; });
}

void attachBaseRun(IbmScreen* r, int row) {
  if (row < 0 || row >= r->bufferRows) return;
  auto& line = r->runLines[static_cast<size_t>(row)];
  if (!line.empty() && line.front().column == 0) {
    line.front().font = r->baseRun.font;
    line.front().flags |= kFwsRunFont;
  } else {
    FwsRun run = r->baseRun;
    run.column = 0;
    run.flags &= 0xFF;
    run.colorLength = 0;
    line.insert(line.begin(), run);
  }
  r->attrs[cellIndex(row, 0)] |= kFwsRunStart;
}

int do_newfont(IbmScreen* r, const FwsFontRef& set, int flags, int redraw) {
  if (!set) return 0;
  caret_hide(r);
  FwsContext hold(r);
  r->monospaceFont = 1;
  int widest = 0;
  for (const auto& v : set->variants) widest = std::max(widest, v.width);
  r->cellWidth = widest;
  clearStatus(r);
  r->cellHeight = set->variants[0].height;
  r->gapHeight = 0;
  FwsFontRef previous = r->baseRun.font;
  r->baseRun.flags = kFwsRunFont | (flags & 0xFE);
  r->baseRun.font = set;
  r->baseRun.column = 0;
  selectFont(r, set->variants[0].font);
  r->systemFont = set->variants[0].font;  // the screen font always has the system face
  r->glyphWidth = set->variants[0].width;
  r->glyphHeight = set->variants[0].height;
  attachBaseRun(r, r->topBufferRow);
  if (r->scrollRegion[0] != r->maxRow) attachBaseRun(r, r->scrollRegion[0]);
  if (r->scrollRegion[2] > 0) attachBaseRun(r, r->scrollRegion[2] - 1);
  recomputeVisibleLimits(r);
  // Runs of the same face (or of the face before the change) follow the new set.
  const char* oldFace = previous ? previous->face : r->previousFace;
  for (auto& line : r->runLines)
    for (FwsRun& run : line)
      if (run.font && (strcmp(run.font->face, set->face) == 0 || strcmp(run.font->face, oldFace) == 0 ||
                       strcmp(run.font->face, r->previousFace) == 0))
        run.font = set;
  previous.reset();
  pruneFonts(r);
  showScrollBars(r);
  sizewnd(r);
  if (redraw) paintNow(r);
  return fws_showcaret(r, r->caretWanted);
}

int fws_newfontIndirectBasic(IbmScreen* r, pgltagLOGFONT* font, int flags, int redraw) {
  if (!r || !font) return 0;
  FwsFontRef set = newfont(r, font->lfFaceName, font->lfHeight, font->lfWidth);
  if (!set) return 0;
  r->fontHeight = font->lfHeight;
  do_newfont(r, set, flags, 0);
  snprintf(r->previousFace, sizeof r->previousFace, "%s", r->screenFont.lfFaceName);
  r->screenFont = *font;
  if (redraw) paintNow(r);
  return 1;
}

namespace {

// The cell a font of the face must fit in the client area: the largest whose cell is at
// most the client height over the rows and the client width over the columns.
void do_adjust_on_size(IbmScreen* r, const pgltagLOGFONT& d, int* height, int* width) {
  pgltagRECT client;
  GetClientRectEx(r, r->hwnd, &client);
  int H = client.bottom - client.top - r->originY - r->topInset;
  int W = client.right - client.left - r->originX - r->rightInset;
  int h = std::max(H / std::max(r->rows, 1), 1);
  int w = r->autosizeColumns > 0 ? W / r->autosizeColumns : 0;
  if (r->sizeTable && r->sizeTableRows > 0) {
    const SIZETABLE* row = nullptr;
    for (int i = 0; i < r->sizeTableRows; ++i)
      if (r->sizeTable[i].height <= h) row = &r->sizeTable[i];
    if (row) {
      int best = 0;
      for (int i = 0; i < std::min(row->count, 20); ++i)
        if (row->widths[i] <= w || w == 0) best = row->widths[i];
      *height = row->height;
      *width = best;
      return;
    }
  }
  bool fitWidth = w > 0;
  int ch = h, cw = fitWidth ? w : 1;
  for (int round = 0; round < 256; ++round) {
    bool changed = false;
    int widest = 0, tallest = 0;
    for (int weight : {PGL_FW_BOLD, 400}) {
      pgltagLOGFONT lf = d;
      lf.lfHeight = ch;
      lf.lfWidth = fitWidth ? cw : 0;
      lf.lfWeight = weight;
      HGDIOBJ font = PGL_CreateFontIndirectIn(r->hwnd, &lf);
      int fw = 0, fh = 0;
      if (font && font->kitfont()) measure(r, font, &fw, &fh);
      fwsDeleteObject(r->hwnd, font);
      widest = std::max(widest, fw);
      tallest = std::max(tallest, fh);
    }
    if (fitWidth && w < widest && cw >= 2) {
      --cw;
      changed = true;
    }
    if (h < tallest && ch > 1) {
      --ch;
      changed = true;
    }
    if (!changed) break;
  }
  *height = ch;
  *width = fitWidth ? cw : 0;
}

struct AutosizeSettings {
  uint8_t autosize;
  const SIZETABLE* table;
  int tableRows;
  int columns;
  FwsRunCallback run;
  FwsSizeCallback size;
};
AutosizeSettings saveSettings(IbmScreen* r) {
  return {r->autosize, r->sizeTable, r->sizeTableRows, r->autosizeColumns, r->runCallback, r->sizeCallback};
}
void restoreSettings(IbmScreen* r, const AutosizeSettings& s) {
  r->autosize = s.autosize;
  r->sizeTable = s.table;
  r->sizeTableRows = s.tableRows;
  r->autosizeColumns = s.columns;
  r->runCallback = s.run;
  r->sizeCallback = s.size;
}

}  // namespace

int change_to_newfont(IbmScreen* r, pgltagLOGFONT* font, int flags, int redraw, int autosize,
                      const SIZETABLE* table, int tableRows, int columns, FwsRunCallback runCb,
                      FwsSizeCallback sizeCb) {
  if (!r || !font || !r->hwnd) return 0;
  AutosizeSettings saved = saveSettings(r);
  r->autosize = static_cast<uint8_t>(autosize ? 1 : 0);
  r->sizeTable = table;
  r->sizeTableRows = tableRows;
  r->autosizeColumns = std::clamp(columns, 0, kFwsStride);  // 0: the width is not fitted
  r->runCallback = runCb;
  r->sizeCallback = sizeCb;
  pgltagLOGFONT d = *font;
  setFace(d, r->systemFaceName.empty() ? "lucon" : r->systemFaceName.c_str());
  if (autosize) {
    int h = 0, w = 0;
    do_adjust_on_size(r, d, &h, &w);
    if (h == r->cellHeight && w == r->cellWidth && r->baseRun.font && r->autosizeWindow == r->hwnd) {
      restoreSettings(r, saved);
      r->autosize = static_cast<uint8_t>(autosize ? 1 : 0);
      return 0;
    }
    d.lfHeight = h;
    d.lfWidth = w;
    r->autosizeWindow = r->hwnd;
  }
  r->aplFont = d;
  setFace(r->aplFont, r->aplFaceName.empty() ? "Apl385" : r->aplFaceName.c_str());
  r->aplFont.lfCharSet = 2;
  fwsDeleteObject(r->hwnd, r->aplFontHandle);
  r->aplFontHandle = nullptr;
  r->asianFont = d;
  setFace(r->asianFont, r->asianFaceName.empty() ? "DroidSansFallback" : r->asianFaceName.c_str());
  r->asianFont.lfCharSet = 1;
  fwsDeleteObject(r->hwnd, r->asianFontHandle);
  r->asianFontHandle = nullptr;
  d.lfCharSet = 1;
  if (!fws_newfontIndirectBasic(r, &d, flags, 0)) {
    restoreSettings(r, saved);
    return 0;
  }
  r->systemFont = r->baseRun.font->variants[0].font;
  if (r->runCallback) fws_enumextattr(r, r->runCallback);
  if (r->sizeCallback) r->sizeCallback(r->hwnd, d.lfWidth, d.lfHeight, d.lfWidth);
  if (redraw) paintNow(r);
  return 1;
}

int fws_newfontIndirectBasicEx(IbmScreen* r, pgltagLOGFONT* font, int flags, int redraw, int autosize,
                               const SIZETABLE* table, int tableRows, int columns, FwsRunCallback runCb,
                               FwsSizeCallback sizeCb) {
  if (!r || !font) return 0;
  pgltagLOGFONT previous = r->screenFont;
  char previousFace[sizeof r->previousFace];
  memcpy(previousFace, r->previousFace, sizeof previousFace);
  pgltagLOGFONT d = *font;
  if (r->fontQuality >= 0 && r->fontQuality <= 2) d.lfQuality = 3;
  if (autosize) d.lfHeight = d.lfWidth = -1;
  r->screenFont = d;
  int ok = change_to_newfont(r, &d, flags, redraw, autosize, table, tableRows, columns, runCb, sizeCb);
  if (!ok && !r->baseRun.font) {
    r->screenFont = previous;
    memcpy(r->previousFace, previousFace, sizeof previousFace);
  }
  return ok || r->baseRun.font ? 1 : 0;
}

int fws_autosize(IbmScreen* r, int redraw, int on, const SIZETABLE* table, int tableRows, int columns,
                 FwsRunCallback runCb, FwsSizeCallback sizeCb) {
  if (!r) return 0;
  if (r->autosize == (on ? 1 : 0) && !on) return 1;
  if (!on) {
    r->autosize = 0;
    return 1;
  }
  int changed = change_to_newfont(r, &r->screenFont, 0, 0, 1, table, tableRows, columns, runCb, sizeCb);
  r->autosize = 1;
  if (changed && redraw) paintNow(r);
  return 1;
}

static void replaceName(std::string& name, const char* face) { name = face ? face : ""; }
void set_system_font_name(IbmScreen* r, const char* face) { replaceName(r->systemFaceName, face); }
void set_apl_font_name(IbmScreen* r, const char* face) { replaceName(r->aplFaceName, face); }
void set_asian_font_name(IbmScreen* r, const char* face) { replaceName(r->asianFaceName, face); }

HGDIOBJ GetAPLFont(IbmScreen* r) {
  if (!r->aplFontHandle) {
    pgltagLOGFONT lf = r->aplFont;
    if (!lf.lfFaceName[0]) {
      lf = r->screenFont;
      setFace(lf, r->aplFaceName.empty() ? "Apl385" : r->aplFaceName.c_str());
    }
    lf.lfHeight = r->cellHeight;
    lf.lfWidth = r->cellWidth;
    lf.lfCharSet = 2;
    r->aplFontHandle = PGL_CreateFontIndirectIn(r->hwnd, &lf);
  }
  return r->aplFontHandle;
}

void newattr(IbmScreen* r, int columns) { r->autosizeColumns = columns < 1 ? 80 : std::min(columns, kFwsStride); }

// Colours.

void do_newcolor(IbmScreen* r) {
  fwsDeleteObject(r->hwnd, r->gapPenText);
  fwsDeleteObject(r->hwnd, r->gapPenBack);
  r->gapPenText = r->gapPenBack = nullptr;
  if (r->gapHeight > 0) {
    r->gapPenText = PGL_CreatePen(0, r->gapHeight, r->textColor);
    r->gapPenBack = PGL_CreatePen(0, r->gapHeight, r->backColor);
    if (!r->gapPenText || !r->gapPenBack) {
      fwsDeleteObject(r->hwnd, r->gapPenText);
      fwsDeleteObject(r->hwnd, r->gapPenBack);
      r->gapPenText = r->gapPenBack = nullptr;
      r->gapHeight = 0;
    }
  }
  r->dcTextColor = r->textColor;
  r->dcBackColor = r->backColor;
  if (r->dc) {
    PGL_SetTextColor(r->dc, r->dcTextColor);
    PGL_SetBkColor(r->dc, r->dcBackColor);
  }
}

void fws_newfgc(IbmScreen* r, uint32_t colour) {
  r->textColor = r->colorMode == 0 ? PGL_GetSysColor(8) : colour;
  do_newcolor(r);
  update_screen_now(r);
}

void fws_newbgc(IbmScreen* r, uint32_t colour) {
  r->backColor = colour;
  do_newcolor(r);
  update_screen_now(r);
}

void fws_newwc(IbmScreen* r, uint32_t colour) {
  r->workspaceColor = r->colorMode == 0 ? PGL_GetSysColor(5) : colour;
  update_screen_now(r);
}

void fws_newwpc(IbmScreen* r, uint32_t colour) {
  r->workspacePatternColor = colour;
  update_screen_now(r);
}

void fws_newwpattern(IbmScreen* r, int pattern) {
  r->workspacePattern = pattern;
  update_screen_now(r);
}

void fws_setcolormode(IbmScreen* r, int mode) {
  r->colorMode = mode;
  if (mode == 0) {
    r->backColor = r->workspaceColor = PGL_GetSysColor(5);
    r->textColor = r->workspacePatternColor = PGL_GetSysColor(8);
  }
  r->gapHeight = 0;
  do_newcolor(r);
}

static void setAttrBits(IbmScreen* r, int bits) {
  uint8_t before = r->attr;
  r->attr = static_cast<uint8_t>(bits & 0x7F);
  if (((before ^ r->attr) & kFwsReverse) && r->dc) {
    PGL_SetTextColor(r->dc, r->dcBackColor);
    PGL_SetBkColor(r->dc, r->dcTextColor);
    std::swap(r->dcTextColor, r->dcBackColor);
  }
}
void fws_setattr(IbmScreen* r, int bits) { setAttrBits(r, bits & 0x7F); }
void fws_addattr(IbmScreen* r, int bits) { setAttrBits(r, r->attr | (bits & 0x7F)); }
void fws_subattr(IbmScreen* r, int bits) { setAttrBits(r, r->attr & ~(bits & 0x7F)); }

void selectattr(IbmScreen* r, int row, int a, const FwsRun* fontRun, const FwsRun* colourRun) {
  const FwsFontRef& set = fontRun && fontRun->font ? fontRun->font : r->baseRun.font;
  if (set) {
    const auto& v = set->variants[variantOf(a)];
    if (v.font && v.font != r->currentFont) {
      selectFont(r, v.font);
      r->glyphWidth = v.width;
      r->glyphHeight = v.height;
    }
  }
  uint32_t text, back;
  if (colourRun) {
    text = colourRun->textColor;
    back = colourRun->backColor;
  } else if (row > r->maxRow) {
    text = r->workspacePatternColor;
    back = r->workspaceColor;
  } else {
    text = r->textColor;
    back = r->backColor;
  }
  if (((a & kFwsReverse) ? 1 : 0) != (r->reverseScreen ? 1 : 0)) std::swap(text, back);
  // Cells are filled and lined in these colours directly: no pen or brush is made.
  r->dcTextColor = text;
  r->dcBackColor = back;
  if (r->dc) {
    PGL_SetTextColor(r->dc, r->dcTextColor);
    PGL_SetBkColor(r->dc, r->dcBackColor);
  }
  r->dcAttr = static_cast<uint32_t>(a & 0x7F);
}

void setup_attr(IbmScreen* r) {
  if (!r->dc) return;
  if (r->currentFont) PGL_SelectObject(r->dc, r->currentFont);
  PGL_SetTextColor(r->dc, r->dcTextColor);
  PGL_SetBkColor(r->dc, r->dcBackColor);
}

// Attribute runs.

const FwsRun* get_posattr(IbmScreen* r, int row, int column) {
  if (!inBuffer(r, row, column)) return nullptr;
  for (int rr = row; rr < r->bufferRows; ++rr) {
    const auto& line = r->runLines[static_cast<size_t>(rr)];
    for (auto it = line.rbegin(); it != line.rend(); ++it)
      if ((rr > row || it->column <= column) && (it->flags & kFwsRunFont)) return &*it;
  }
  return &r->baseRun;
}

const FwsRun* fws_colorrun(IbmScreen* r, int row, int column) {
  if (!inBuffer(r, row, column)) return nullptr;
  for (const FwsRun& run : r->runLines[static_cast<size_t>(row)])
    if ((run.flags & kFwsRunColour) && run.column <= column && column < run.column + run.colorLength) return &run;
  return nullptr;
}

namespace {

void markStarts(IbmScreen* r, int row) {
  for (int c = 0; c < kFwsStride; ++c) r->attrs[cellIndex(row, c)] &= static_cast<uint8_t>(~kFwsRunStart);
  for (const FwsRun& run : r->runLines[static_cast<size_t>(row)])
    r->attrs[cellIndex(row, run.column)] |= kFwsRunStart;
}

// Cuts the colour of cells [from, to) out of the row's colour runs; the parts before and
// after stay coloured.
void cutColour(std::vector<FwsRun>& line, int from, int to) {
  std::vector<FwsRun> tails;
  for (FwsRun& run : line) {
    if (!(run.flags & kFwsRunColour)) continue;
    int end = run.column + run.colorLength;
    if (end <= from || run.column >= to) continue;
    if (end > to) {
      FwsRun tail = run;
      tail.column = to;
      tail.colorLength = end - to;
      tails.push_back(tail);
    }
    if (run.column < from) {
      run.colorLength = from - run.column;
    } else {
      run.colorLength = 0;
      run.flags &= ~kFwsRunColour;
    }
  }
  for (FwsRun& tail : tails) {
    auto at = std::find_if(line.begin(), line.end(), [&](const FwsRun& x) { return x.column >= tail.column; });
    if (at != line.end() && at->column == tail.column) {
      at->flags |= kFwsRunColour;
      at->colorLength = tail.colorLength;
      at->textColor = tail.textColor;
      at->backColor = tail.backColor;
    } else {
      line.insert(at, tail);
    }
  }
}

// Drops runs that no longer change anything: no colour and the same font and bits as
// the run in effect before them. The top buffer row keeps its column-0 run.
void dropPlainRuns(IbmScreen* r, int row) {
  auto& line = r->runLines[static_cast<size_t>(row)];
  for (size_t i = 0; i < line.size();) {
    FwsRun& run = line[i];
    bool anchor = row == r->topBufferRow && run.column == 0;
    if (!anchor && !(run.flags & kFwsRunColour)) {
      const FwsRun* before = nullptr;
      if (i > 0) {
        for (size_t j = i; j-- > 0;)
          if (line[j].flags & kFwsRunFont) {
            before = &line[j];
            break;
          }
      }
      if (!before) before = row + 1 < r->bufferRows ? get_posattr(r, row + 1, 0) : nullptr;
      if (!before || (before->font == run.font && (before->flags & 0xFF) == (run.flags & 0xFF))) {
        line.erase(line.begin() + static_cast<long>(i));
        continue;
      }
    }
    ++i;
  }
  markStarts(r, row);
}

}  // namespace

void add_extattr(IbmScreen* r, int row, FwsRun run) {
  if (!inBuffer(r, row, run.column)) return;
  if (!run.font) {
    const FwsRun* inEffect = get_posattr(r, row, run.column);
    if (inEffect) {
      run.font = inEffect->font;
      run.flags = (run.flags & ~0xFFu) | (inEffect->flags & 0xFF);
    }
    run.flags |= kFwsRunFont;
  }
  auto& line = r->runLines[static_cast<size_t>(row)];
  if (run.flags & kFwsRunColour) cutColour(line, run.column, run.column + run.colorLength);
  auto at = std::find_if(line.begin(), line.end(), [&](const FwsRun& x) { return x.column >= run.column; });
  if (at != line.end() && at->column == run.column) {
    if (!(run.flags & kFwsRunColour) && (at->flags & kFwsRunColour)) {
      run.flags |= kFwsRunColour;
      run.colorLength = at->colorLength;
      run.textColor = at->textColor;
      run.backColor = at->backColor;
    }
    *at = run;
  } else {
    line.insert(at, run);
  }
  dropPlainRuns(r, row);
}

int fws_setcolor(IbmScreen* r, int row, int column, int length, uint32_t text, uint32_t back) {
  if (length <= 0) return 0;
  if (row < 0 || row > r->topBufferRow || column < 0 || column > r->maxCol) return 0;
  length = std::min(length, r->maxCol + 1 - column);
  FwsRun run;
  run.column = column;
  run.flags = kFwsRunColour;
  run.colorLength = length;
  run.textColor = text;
  run.backColor = back;
  add_extattr(r, row, run);
  lineout(r, row, column, length, 1);
  return 1;
}

int fws_setrowcolors(IbmScreen* r, int row, const FwsColorSpan* spans, int count) {
  if (row < 0 || row > r->topBufferRow || count <= 0) return 0;
  auto& line = r->runLines[static_cast<size_t>(row)];
  cutColour(line, 0, kFwsStride);
  int first = kFwsStride, last = -1;
  for (int i = 0; i < count; ++i) {
    int column = spans[i].column;
    if (column < 0 || column > r->maxCol || spans[i].length <= 0) continue;
    int length = std::min(spans[i].length, r->maxCol + 1 - column);
    auto at = std::find_if(line.begin(), line.end(), [&](const FwsRun& x) { return x.column >= column; });
    if (at == line.end() || at->column != column) {
      // A new run takes the font and attribute bits of the run in effect there.
      FwsRun run;
      run.column = column;
      if (const FwsRun* inEffect = get_posattr(r, row, column)) {
        run.font = inEffect->font;
        run.flags = inEffect->flags & 0xFF;
      }
      run.flags |= kFwsRunFont;
      at = line.insert(at, run);
    }
    at->flags |= kFwsRunColour;
    at->colorLength = length;
    at->textColor = spans[i].text;
    at->backColor = spans[i].back;
    first = std::min(first, column);
    last = std::max(last, column + length - 1);
  }
  dropPlainRuns(r, row);
  if (last < first) return 0;
  lineout(r, row, first, last - first + 1, 1);
  return 1;
}

void fws_resetcolor(IbmScreen* r, int row, int column, int length) {
  if (row < 0 || row > r->topBufferRow || column < 0 || column > r->maxCol || length <= 0) return;
  length = std::min(length, r->maxCol + 1 - column);
  auto& line = r->runLines[static_cast<size_t>(row)];
  if (line.empty()) return;
  cutColour(line, column, column + length);
  dropPlainRuns(r, row);
  lineout(r, row, column, length, 1);
}

void fws_enumextattr(IbmScreen* r, FwsRunCallback fn) {
  if (!fn) return;
  for (int row = r->topBufferRow; row >= 0; --row)
    for (FwsRun& run : r->runLines[static_cast<size_t>(row)]) fn(r->hwnd, row, &run);
}

}  // namespace bv
