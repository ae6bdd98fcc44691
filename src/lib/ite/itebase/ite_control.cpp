#include "lib/ite/itebase/ite_control.h"

#include <cassert>
#include <cstring>
#include <stdexcept>

#include "lib/tedebug/trace.h"

namespace bv {

CFwsCtrl::CFwsCtrl() {
  TE_Trace(kTraceInternal, "CFwsCtrl::CFwsCtrl()\n");
  m_colourRuns.reserve(32);
}

CFwsCtrl::~CFwsCtrl() {
  TE_Trace(kTraceInternal, "CFwsCtrl::~CFwsCtrl()\n");
  delete m_pTE;
}

IbmScreen* CFwsCtrl::te() const {
  // A wrapper reached without a screen record is a fault of the caller, not of the host.
  if (!m_pTE) throw std::logic_error("m_pTE");
  return m_pTE;
}

int CFwsCtrl::OnCreate(void*) {
  TE_Trace(kTraceInternal, "CFwsCtrl::OnCreate(LPCREATESTRUCT lpCreateStruct)\n");
  if (!m_window) return 0;
  m_pTE = new IbmScreen();
  m_pTE->statusUsesRgbMap = 1;
  m_pTE->dcTextColor = 0xFFFFFFFF;
  m_pTE->dcBackColor = 0xFFFFFFFF;
  m_pTE->hwnd = m_window;
  StdInit(m_pTE, m_window);
  BlockCaret(0, 0);
  SetColorMode(1);
  CBaseLock(1);
  CaretPos(0, 0, 1);
  ShowCaret(1);
  SetScrl(24, 80);
  ScrSize(24, 80);
  m_pTE->selCurrentX = -1;
  return 0;
}

void CFwsCtrl::OnDestroy() {
  TE_Trace(kTraceInternal, "CFwsCtrl::OnDestroy()\n");
  delete m_pTE;  // its destructor lets go of the drawing objects
  m_pTE = nullptr;
}

void CFwsCtrl::OnSize(int type, int, int) {
  if (!m_pTE) return;
  if (type == 1) {
    m_pTE->redrawSuppressed = 1;
  } else {
    fws_fitwindow(m_pTE);
  }
  if (m_window) PGL_UpdateWindow(m_window);
}

CSize CFwsCtrl::GetCharSize() const {
  if (!m_pTE) return {};
  return {m_pTE->cellWidth, m_pTE->cellHeight};
}

void CFwsCtrl::NewFgc(uint32_t colour) { fws_newfgc(te(), colour); }
void CFwsCtrl::NewBgc(uint32_t colour) {
  fws_newbgc(te(), colour);
  fws_newwc(te(), colour);
  fws_newwpc(te(), colour);
  fws_newwpattern(te(), 103);
}
void CFwsCtrl::BlockCaret(int block, int steady) { fws_blockcaret(te(), block, steady); }
void CFwsCtrl::ShowCaret(int on) { fws_showcaret(te(), on); }
void CFwsCtrl::CaretPos(int column, int row, int keepVisible) { fws_caretpos(te(), column, row, keepVisible); }
void CFwsCtrl::SetColorMode(int mode) { fws_setcolormode(te(), mode); }
void CFwsCtrl::CBaseLock(int on) { fws_cbaselock(te(), on); }
void CFwsCtrl::SetScrl(int rows, int columns) {
  const int32_t region[4] = {rows - 1, 0, 0, columns - 1};
  fws_setscrl(te(), region);
}
void CFwsCtrl::ScrSize(int rows, int columns) {
  int size[2] = {columns, rows};
  fws_scrsize(te(), size);
}
void CFwsCtrl::Focus() { fws_do_focus(te()); }
void CFwsCtrl::Unfocus() { fws_undo_focus(te()); }
void CFwsCtrl::ClearScreen() { fws_clearscreen(te()); }
void CFwsCtrl::Display(const char* text) { fws_puts(te(), text, static_cast<int>(strlen(text)), 1); }
void CFwsCtrl::Redraw() {
  if (!m_window) return;
  pgltagRECT all;
  PGL_GetClientRect(m_window, &all);
  PGL_InvalidateRect(m_window, &all, 1);
}

}  // namespace bv
