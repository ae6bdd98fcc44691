// ANSI/VT family: the CSI finals that move the cursor, erase, insert and delete, scroll,
// set margins and tab stops and start media copy; the VT420 rectangular areas; VT52
// mode; the SCO console's private CSI = sequences.
#include <algorithm>

#include "lib/te/em/ansi.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

int lastRow(const te* t) { return std::max(0, std::min(t->rows, t->bufrows) - 1); }
int lastVisibleCol(te* t) { return std::max(0, fvcols(t) - 1); }

void moveTo(te* t, int row, int col) {
  if (!onStatusLine(t)) t->row = std::clamp(row, 0, lastRow(t));
  t->col = std::clamp(col, 0, std::max(0, t->bufcols - 1));
  cgoto(t);
}

// Rows a scroll, insert or delete can move: more than that clears them all.
int linesIn(const te* t) { return t->regionset ? t->bottom - t->top + 1 : t->rows; }

// ---------------------------------------------------------------------------
// Scrolling and margins

// SU and SD move the rows, not the cursor: it goes back to where it stood, and a wrap
// waiting there still waits for the next character.
void scrollLines(te* t, int n, bool up) {
  const int row = t->row, col = t->col;
  const uint8_t wrap = t->wrappending;
  n = std::min(n, linesIn(t));
  for (int i = 0; i < n; ++i) {
    if (t->regionset) {
      vsline(t, up ? t->top : t->bottom, up ? t->bottom : t->top, t->left, t->right);
    } else if (up) {
      vdline(t, 0);
    } else {
      viline(t, 0);
    }
  }
  moveTo(t, row, col);
  t->wrappending = wrap;
}

void setTopBottom(te* t) {
  if (vtIn(t, kVtGroupSCO)) {
    t->regionset = 0;
    t->top = 0;
    t->bottom = t->rows - 1;
    return;
  }
  int top = vtparam(t, 1);
  if (top > t->rows - 1) {
    t->regionset = 0;
    t->top = 0;
    t->bottom = t->rows - 1;
    return;
  }
  // A missing bottom is the last row, also when the top is missing: CSI r resets the
  // margins as hosts' reset strings expect.
  int bottom = vtparam(t, 2);
  if (bottom == 0) bottom = t->rows;
  top = std::max(top, 1);
  if (bottom <= top || bottom > t->rows) return;
  if (top == 1 && bottom == t->rows && !(t->lrmm && (t->left != 0 || t->right != t->cols - 1))) {
    t->regionset = 0;
    t->top = 0;
    t->bottom = t->rows - 1;
    t->orgrow = 0;
  } else {
    t->regionset = 1;
    t->top = top - 1;
    t->bottom = bottom - 1;
    t->orgrow = t->originmode ? t->top : 0;
    // Without left and right margin mode the region spans the whole width.
    if (!t->lrmm) {
      t->left = 0;
      t->right = t->cols - 1;
    }
  }
  cpos(t, 0, 0);
}

void setLeftRightOrSave(te* t) {
  if (!vtIn(t, kVtVT420)) {
    savestat(t);
    return;
  }
  int l = vtparam(t, 1);
  if (l > t->bufcols - 1) {
    t->regionset = 0;
    t->orgcol = 0;
    t->left = 0;
    t->right = t->cols - 1;
    return;
  }
  int r = vtparam(t, 2);
  if (r > t->cols) r = t->cols;
  if (r - l <= 1 || !t->lrmm) return;
  t->regionset = 1;
  t->left = l > 0 ? l - 1 : 0;
  t->right = r - 1;
  t->orgcol = t->originmode ? t->left : 0;
  cpos(t, 0, 0);
}

// ---------------------------------------------------------------------------
// Tabs, media copy, printing a code

void clearTabs(te* t) {
  if (vtIn(t, kVtSCOANSI)) {
    int code = vtparam(t, 1);
    if (code > 0 && code < 256) ansiout2(t, code);
    return;
  }
  switch (vtparam(t, 1)) {
    case 0:
      if (t->col >= 0 && t->col < kTeMaxCols) t->tabs[t->col] = 0;
      return;
    case 3:
      for (int c = 0; c < kTeMaxCols; ++c) t->tabs[c] = 0;
      return;
    default:
      return;
  }
}

bool auxPresent(const te* t) { return t->auxon && t->auxspeed; }

void startController(te* t, int slot) {
  t->prnsel = slot;
  setprint(t, kPrnPrinting);
}

void mediaCopy(te* t) {
  int n = vtparam(t, 1);
  switch (n) {
    case 0:
      prscreen(t);
      return;
    case 2:
      if (vtIn(t, kVtGroupSCO)) {
        for (int r = 0; r < t->rows && r < t->bufrows; ++r) {
          const tecell* cells = t->rowptr[r];
          for (int c = 0; cells && c < fvcols(t); ++c) dcomout(t, static_cast<int>(cells[c] & 0xFF));
          dcomout(t, 10);
        }
      }
      return;
    case 4:
      if (auxPresent(t)) setaux(t, 8);
      return;
    case 5:
      if (auxPresent(t)) {
        setaux(t, 4);
      } else {
        startController(t, 0);
      }
      return;
    case 6:
      if (auxPresent(t)) setaux(t, 2);
      return;
    case 7:
      if (auxPresent(t)) {
        setaux(t, 1);
      } else {
        startController(t, 1);
      }
      return;
    case 8:
    case 10:
    case 12:
    case 14:
      setprint(t, kPrnStop);
      t->prnsel = 0;
      return;
    case 9:
    case 11:
    case 13:
    case 15:
      startController(t, 2 + (n - 9) / 2);
      return;
    default:
      return;
  }
}

// CSI 0 ; code & ~ : one character by its code.
void printCode(te* t) {
  if (vtparam(t, 1) != 0) return;
  int code = vtparam(t, 2);
  if (code < 0 || code > 0x7FF) return;
  if (code < 0x100) code += 0x200;
  ansiout2(t, code | kCellTranslated);
}

// ---------------------------------------------------------------------------
// Rectangular areas (VT420)

// Row pointers of a host page number (1 to 6).
tecell** pageRows(te* t, int page) {
  page = std::clamp(page, 1, 6) - 1;
  if (page == t->page || page >= kTeMaxPages || !t->pages[page]) return t->rowptr;
  return t->pages[page]->rowptr;
}

struct Rect {
  int top, left, bottom, right;  // 0-based, inclusive
};

// The rectangle of parameters first..first+3, clamped to the screen; false when empty.
bool rectFrom(te* t, int first, Rect& r) {
  int pt = vtparam(t, first), pl = vtparam(t, first + 1);
  int pb = vtparam(t, first + 2), pr = vtparam(t, first + 3);
  if (pb == 0) pb = t->rows;
  if (pr == 0) pr = t->cols;
  if (pb < pt || pr < pl) return false;
  r.top = std::max(pt, 1) - 1 + t->orgrow;
  r.bottom = std::min(pb + t->orgrow, t->rows) - 1;
  r.left = std::max(pl, 1) - 1;
  r.right = std::min(pr, t->cols) - 1;
  r.bottom = std::min(r.bottom, t->bufrows - 1);
  r.right = std::min(r.right, t->bufcols - 1);
  return r.top <= r.bottom && r.left <= r.right;
}

// The cells of a rectangle changed: drawn again, and no longer after the character
// printed last.
void redrawRect(te* t, const Rect& r) {
  EmForgetPrinted(t);
  for (int row = r.top; row <= r.bottom; ++row) _vredraw(t, row, r.left, row + 1, r.right + 1, 0);
}

void copyRect(te* t) {
  Rect src;
  if (!rectFrom(t, 1, src)) return;
  tecell** from = pageRows(t, vtparam(t, 5));
  int dt = std::max(vtparam(t, 6), 1) - 1 + t->orgrow;
  int dl = std::max(vtparam(t, 7), 1) - 1;
  int dpage = vtparam(t, 8);
  tecell** to = pageRows(t, dpage);
  int rowsToCopy = std::min(src.bottom - src.top, std::min(t->rows, t->bufrows) - 1 - dt) + 1;
  int colsToCopy = std::min(src.right - src.left, std::min(t->cols, t->bufcols) - 1 - dl) + 1;
  if (rowsToCopy <= 0 || colsToCopy <= 0) return;
  for (int i = 0; i < rowsToCopy; ++i) {
    if (!from[src.top + i] || !to[dt + i]) continue;
    for (int j = 0; j < colsToCopy; ++j) to[dt + i][dl + j] = from[src.top + i][src.left + j];
  }
  if (to == t->rowptr) redrawRect(t, {dt, dl, dt + rowsToCopy - 1, dl + colsToCopy - 1});
}

void fillRect(te* t, int ch, int first) {
  if (ch < 32 || (ch >= 127 && ch <= 159)) return;
  Rect r;
  if (!rectFrom(t, first, r)) return;
  tecell cell = EmGetDefaultAttr(t) | (static_cast<tecell>(ch) & 0xFF);
  for (int row = r.top; row <= r.bottom; ++row)
    if (t->rowptr[row])
      for (int c = r.left; c <= r.right; ++c) t->rowptr[row][c] = cell;
  redrawRect(t, r);
}

}  // namespace

// ---------------------------------------------------------------------------
// CSI finals (the dispatch table in ansi_dispatch.cpp names them)

void vt_ich(te* t) {
  int n = std::min(vtcount(t, 1), t->bufcols);
  for (int i = 0; i < n; ++i) vinsert(t, kCellBlank, 0);
}

void vt_cuu(te* t) {
  // Stops at the top margin when it reaches it, as CUD at the bottom.
  int limit = t->regionset && t->row >= t->top ? t->top : 0;
  moveTo(t, std::max(t->row - vtcount(t, 1), limit), t->col);
}

void vt_cud(te* t) {
  // Stops at the bottom margin when it reaches it.
  int n = vtcount(t, 1), row = t->row;
  for (int i = 0; i < n && row < lastRow(t); ++i) {
    if (t->regionset && row == t->bottom) break;
    ++row;
  }
  moveTo(t, row, t->col);
}

void vt_cuf(te* t) { moveTo(t, t->row, std::min(t->col + std::min(vtcount(t, 1), kTeMaxCols), lastVisibleCol(t))); }

void vt_cub(te* t) { moveTo(t, t->row, std::max(t->col - vtcount(t, 1), lineStartCol(t))); }

void vt_cnl(te* t) { moveTo(t, std::min(t->row + std::min(vtcount(t, 1), kTeMaxRows), lastRow(t)), 0); }

void vt_cpl(te* t) { moveTo(t, std::max(t->row - vtcount(t, 1), 0), 0); }

void vt_cha(te* t) { moveTo(t, t->row, std::min(std::max(vtparam(t, 1) - 1, 0), lastVisibleCol(t))); }

void vt_ed(te* t) { erasedisplay(t, 0); }

void vt_el(te* t) { eraseline(t, 0); }

void vt_il(te* t) { insline(t, vtcount(t, 1)); }

void vt_dl(te* t) { delline(t, vtcount(t, 1)); }

void vt_dch(te* t) { vdelete(t, std::min(vtcount(t, 1), t->bufcols)); }

void vt_su(te* t) { scrollLines(t, vtcount(t, 1), true); }

void vt_sd(te* t) { scrollLines(t, vtcount(t, 1), false); }

void vt_ech(te* t) { verasech(t, t->row, t->col, std::min(vtcount(t, 1), t->bufcols)); }

// One step whatever the count.
void vt_cbt(te* t) { vt_backtab(t); }

void vt_hpa(te* t) { moveTo(t, t->row, std::min(std::min(vtcount(t, 1), fvcols(t)) - 1, lastVisibleCol(t))); }

void vt_hpr(te* t) { moveTo(t, t->row, std::min(t->col + std::min(vtcount(t, 1), kTeMaxCols), lastVisibleCol(t))); }

void vt_vpa(te* t) { moveTo(t, std::min(vtcount(t, 1), t->rows) - 1, t->col); }

void vt_vpr(te* t) { moveTo(t, std::min(t->row + std::min(vtcount(t, 1), kTeMaxRows), lastRow(t)), t->col); }

void vt_tbc(te* t) { clearTabs(t); }

void vt_mc(te* t) { mediaCopy(t); }

void vt_decstbm(te* t) { setTopBottom(t); }

void vt_decslrm(te* t) { setLeftRightOrSave(t); }

void vt_scorc(te* t) {
  if (!vtIn(t, kVtGroupVT300)) restorestat(t);
}

void vt_decrqtsr(te* t) {
  if (vtIn(t, kVtGroupVT300) && t->params[0] == '1') vt3termstaterep(t);
}

void vt_decrqupss(te* t) {
  if (vtIn(t, kVtGroupVT300)) snddcs(t, "0!u%5");
}

void vt_decrqpsr(te* t) {
  if (vtparam(t, 1) == 1) vt3curinforep(t);
  if (vtparam(t, 1) == 2) vt3tabinforep(t);
}

void vt_decssdt(te* t) {
  int p = vtparam(t, 1);
  if (p != 0 && p != 1) return;
  // A new status line starts with the default colours, as one DECSASD creates.
  if (!t->statline) EmCopyColorMap(t->statcat, t->defcat);
  vidstatline(t, 0, 0);
}

void vt_printcode(te* t) { printCode(t); }

// ---------------------------------------------------------------------------
// Rectangular areas (VT420)

void vt_deccra(te* t) {
  if (vtIn(t, kVtVT420)) copyRect(t);
}

void vt_decfra(te* t) {
  if (vtIn(t, kVtVT420)) fillRect(t, vtparam(t, 1), 2);
}

void vt_decera(te* t) {
  if (vtIn(t, kVtVT420)) fillRect(t, ' ', 1);
}

// ---------------------------------------------------------------------------
// Erasing, inserting and deleting lines

void erasedisplay(te* t, int selective) {
  int saved = t->selerase;
  t->selerase = selective;
  int row = t->row, col = t->col;
  switch (vtparam(t, 1)) {
    case 0:
      vclreos(t, row, col);
      break;
    case 1:
      for (int r = 0; r < row; ++r) vclreol(t, r, 0);
      moveTo(t, row, col);
      eraseline(t, selective ? 1 : 0);  // the cursor row up to the cursor
      break;
    case 2:
      if (!t->regionset || t->orgrow == 0 || vtIn(t, kVtGroupFullED2)) {
        uint32_t attr = t->attr;
        vclear(t);
        if (vtIn(t, kVtGroupSCO)) EmSetAttr(t, attr);
      } else {
        for (int r = t->top; r <= t->bottom; ++r) vclreol(t, r, 0);
      }
      if (!vtIn(t, kVtANSI | kVtSCOANSI)) moveTo(t, row, col);
      break;
    default:
      break;
  }
  t->selerase = saved;
}

void eraseline(te* t, int selective) {
  int saved = t->selerase;
  t->selerase = selective;
  int resetattr = vtIn(t, kVtGroupDECErase) ? 0 : 1;
  int row = t->row, col = t->col;
  // ED 1 reuses this with its own parameter already read.
  int p = t->final == 'J' ? 1 : vtparam(t, 1);
  switch (p) {
    case 0:
      _vclreol(t, row, col, resetattr);
      break;
    case 1:
      if (col == 0) {
        // From the start of the row to the cursor is the one cell under it.
        teattrsave a;
        attroff(t, &a);
        if (!selective || !(t->rowptr[row][0] & kCellEraseProtect)) verasech(t, row, 0, 1);
        attron(t, &a);
      } else {
        _vclrbol(t, row, col, resetattr);
      }
      break;
    case 2:
      _vclreol(t, row, 0, resetattr);
      moveTo(t, row, col);
      break;
    default:
      break;
  }
  moveTo(t, row, col);
  t->selerase = saved;
}

void insline(te* t, int n) {
  if (t->regionset && (t->row < t->top || t->row > t->bottom)) return;
  n = std::min(n, linesIn(t));
  if (!t->regionset || t->bottom == t->bufrows - 1) {
    int row = t->row;
    for (int i = 0; i < n; ++i) viline(t, row);
    return;
  }
  int row = t->row, col = t->col;
  for (int i = 0; i < n; ++i) vsline(t, t->bottom, row, t->left, t->right);
  moveTo(t, row, col);
}

void delline(te* t, int n) {
  if (t->regionset && (t->row < t->top || t->row > t->bottom)) return;
  n = std::min(n, linesIn(t));
  int row = t->row, col = t->col;
  if (!t->regionset) {
    for (int i = 0; i < n; ++i) vdline(t, row);
    return;
  }
  for (int i = 0; i < n; ++i) vsline(t, row, t->bottom, t->left, t->right);
  moveTo(t, row, col);
}

// ---------------------------------------------------------------------------
// VT52 mode

void vt52escape(te* t, int ch) {
  if (t->escstate == kEsVt52Row) {
    t->escarg = ch - 32;
    t->escstate = kEsVt52Col;
    return;
  }
  if (t->escstate == kEsVt52Col) {
    t->escstate = 0;
    cpos(t, std::max(t->escarg, 0), std::max(ch - 32, 0));
    return;
  }
  t->escstate = 0;
  switch (ch) {
    case 'A': moveTo(t, std::max(t->row - 1, 0), t->col); return;
    case 'B': moveTo(t, std::min(t->row + 1, lastRow(t)), t->col); return;
    case 'C': moveTo(t, t->row, std::min(t->col + 1, lastVisibleCol(t))); return;
    case 'D': moveTo(t, t->row, std::max(t->col - 1, 0)); return;
    case 'F': t->attrx = 2; return;
    case 'G': t->attrx = 0; return;
    case 'H': moveTo(t, 0, 0); return;
    case 'I':
      if (t->row > 0) {
        moveTo(t, t->row - 1, t->col);
      } else {
        int col = t->col;
        vdscroll(t, 0);
        moveTo(t, 0, col);
      }
      return;
    case 'J': vclreos(t, t->row, t->col); return;
    case 'K': vclreol(t, t->row, t->col); return;
    case 'Y': t->escstate = kEsVt52Row; return;
    case 'Z': vt_ident(t, 0); return;
    case '=': t->keypadapp = 1; return;
    case '>': t->keypadapp = 0; return;
    case '<': t->variant = kVtVT100; return;
    case 'V':
      setprint(t, kPrnPrinting);
      prcurlin(t, t->row);
      setprint(t, kPrnStop);
      return;
    case 'W': setprint(t, kPrnPrinting); return;
    case ']': prscreen(t); return;
    case '^': t->autoprint = 1; return;
    case '_': t->autoprint = 0; return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// SCO private sequences

namespace {

// CSI = p1 ; p2 final: the parameters follow the "="; false when p1 is above 15, which
// makes the sequence ignored.
bool scoParams(const te* t, int* p1, int* p2) {
  *p1 = *p2 = 0;
  const char* p = t->params + 1;
  while (*p >= '0' && *p <= '9') *p1 = std::min(*p1 * 10 + (*p++ - '0'), 65535);
  if (*p == ';') {
    ++p;
    while (*p >= '0' && *p <= '9') *p2 = std::min(*p2 * 10 + (*p++ - '0'), 65535);
  }
  return *p1 <= 15;
}

// The colour byte of class 0 or the reverse class takes p1 as its foreground or
// background, the other nibble kept.
void scoColour(te* t, uint32_t cls, bool background) {
  int p1, p2;
  if (!scoParams(t, &p1, &p2)) return;
  uint32_t colour = EmGetInuseColor(t, cls) >> 24;
  uint32_t byte = background ? (colour & 0x0F) | (p1 << 4) : (colour & 0xF0) | p1;
  EmMapColor(t, cls, static_cast<int>(byte), 0);
}

}  // namespace

void vt_scocursor(te* t) {
  int p1, p2;
  if (scoParams(t, &p1, &p2)) vidcurtype(t, p1 * 256 + std::min(p2, 255));
}

void vt_scoblink(te* t) {
  int p1, p2;
  if (scoParams(t, &p1, &p2)) vblink(t, p1);
}

void vt_scofg(te* t) { scoColour(t, 0, false); }
void vt_scobg(te* t) { scoColour(t, 0, true); }
void vt_scorevfg(te* t) { scoColour(t, kCellReverse, false); }
void vt_scorevbg(te* t) { scoColour(t, kCellReverse, true); }

void vt_scoscan(te* t) {
  int p1, p2;
  if (scoParams(t, &p1, &p2)) setscan(t, p1);
}

}  // namespace bv
