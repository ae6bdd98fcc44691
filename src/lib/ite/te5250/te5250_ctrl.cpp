#include "lib/ite/te5250/te5250_ctrl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/tedebug/trace.h"

namespace bv {
namespace {

pgltagLOGFONT defaultScreenFont() {
  TE_Trace(0x10, "CFontData::CFontData()\n");
  pgltagLOGFONT f;
  f.lfHeight = 15;
  f.lfWidth = 7;
  f.lfWeight = 400;
  f.lfCharSet = 0x80;
  f.lfOutPrecision = 1;
  f.lfClipPrecision = 2;
  f.lfQuality = 3;
  f.lfPitchAndFamily = 0x31;
  strcpy(f.lfFaceName, "lucon");
  return f;
}

// Emulation numbers by terminal index.
int indexOfEmulation(int number) {
  for (int i = 0; i < 3; ++i)
    if (TerminalModel(i).emulation == number) return i;
  return -1;
}

}  // namespace

CTe5250Ctrl::CTe5250Ctrl() : m_fonts{defaultScreenFont(), defaultScreenFont()} {
  TE_Trace(0x10, "CTe5250Ctrl::CTe5250Ctrl()\n");
}

CTe5250Ctrl::~CTe5250Ctrl() = default;

int CTe5250Ctrl::OnCreate(void* createStruct) {
  TE_Trace(0x10, "CTe5250Ctrl::OnCreate(LPCREATESTRUCT lpCreateStruct)\n");
  CFwsCtrl::OnCreate(createStruct);
  if (!m_window) return 0;
  m_receivedEOR = 0;
  m_pSession = std::make_unique<CSession>(this);
  ChangeEmulation();
  fws_newfontIndirectBasic(m_pTE, &m_fonts[1], m_fonts[1].lfCharSet, 0);
  NewFgc(0xFFFFFFFF);
  NewBgc(0xFF000000);
  BlockCaret(1, 0);
  ShowCaret(1);
  return 0;
}

void CTe5250Ctrl::OnDestroy() {
  TE_Trace(0x10, "CTe5250Ctrl::OnDestroy()\n");
  CFwsCtrl::OnDestroy();
  m_pInput.reset();
  m_pSession.reset();
}

void CTe5250Ctrl::OnSetFocus() {
  TE_Trace(0x10, "CTe5250Ctrl::OnSetFocus()\n");
  if (m_pTE) Focus();
}

void CTe5250Ctrl::OnKillFocus() {
  TE_Trace(0x10, "CTe5250Ctrl::OnKillFocus()\n");
  if (m_pTE) Unfocus();
}

void CTe5250Ctrl::OnSize(int type, int width, int height) {
  TE_Trace(0x10, "CTe5250Ctrl::OnSize()\n");
  CFwsCtrl::OnSize(type, width, height);
}

int CTe5250Ctrl::ProcessKey(unsigned key) { return m_pInput ? m_pInput->ProcessKey(key) : 0; }

void CTe5250Ctrl::OnLock(bool system) {
  if (!m_pTE) return;
  snprintf(m_pTE->statusText, sizeof m_pTE->statusText, "%s", system ? "X SYSTEM" : "X II");
  paintStatus(m_pTE);
}

void CTe5250Ctrl::OnUnlock() {
  if (!m_pTE) return;
  m_pTE->statusText[0] = 0;
  paintStatus(m_pTE);
}

std::string CTe5250Ctrl::ScreenHash() const {
  const CSesStruct* s = state();
  if (!m_pTE || !s) return {};
  return ScreenHashOf(s->m_displayBuffer.data(), static_cast<int>(s->m_displayBuffer.size()));
}

void CTe5250Ctrl::SetFontSmoothing(int value) {
  if (!m_pTE) return;
  m_pTE->fontQuality = value;
  if (value >= 0 && value <= 2) m_pTE->screenFont.lfQuality = 3;
}

void CTe5250Ctrl::OnDestructiveBackspaceChanged() {
  if (m_pTE) m_pTE->destructiveBackspace = m_destructiveBackspace;
}

void CTe5250Ctrl::SetEmulation(int number) {
  const int index = indexOfEmulation(number);
  if (index < 0 || index == m_terminalIndex) return;
  m_terminalIndex = index;
  ChangeEmulation();
  m_receivedEOR = 0;
}

int CTe5250Ctrl::SetConnectionType(int value) {
  TE_Trace(0x10, "CTe5250Ctrl::SetConnectionType(long nNewValue) %d\n", value);
  if (value != kConn5250None && value != kConn5250Telnet && value != kConn5250Tls) return -1;
  m_connectionType = value;
  return 0;
}

void CTe5250Ctrl::SetShowAttributes(uint8_t on) {
  if (on == m_showAttributes) return;
  m_showAttributes = on;
  Redraw();
}

int CTe5250Ctrl::SetFGColor(int attribute, int index) {
  if (m_pTE) m_pTE->fgColors[0] = static_cast<uint32_t>(-1);
  int text = 0, back = 0;
  uint32_t flags = 0;
  if (!m_colors.Get5250Attribute(attribute, &text, &back, &flags)) return -1;
  if (text == index) return 0;
  if (!m_colors.SetAttrFGColor(attribute, index)) return -1;
  Redraw();
  return 0;
}

int CTe5250Ctrl::SetBGColor(int attribute, int index) {
  if (m_pTE) m_pTE->bgColors[0] = static_cast<uint32_t>(-1);
  int text = 0, back = 0;
  uint32_t flags = 0;
  const bool known = m_colors.Get5250Attribute(attribute, &text, &back, &flags);
  if (!m_localDisplay) {
    if (!known) return -1;
    if (back == index) return 0;
  }
  if (!m_colors.SetAttrBGColor(attribute, index)) return -1;
  if (attribute == 0x20) {
    m_colors.SetAttrBGColor(kFirst5250Attribute, index);
  } else if (m_localDisplay && attribute != kFirst5250Attribute) {
    m_colors.SetAttrBGColor(kFirst5250Attribute, (flags & kAttrReverse) ? text : index);
  }
  Redraw();
  return 0;
}

int CTe5250Ctrl::SetFGColorWithColor(int defaultTextIndex, int index) {
  m_colors.SetFGColorWithColor(defaultTextIndex, index);
  Redraw();
  if (defaultTextIndex == 10 && m_pTE) m_pTE->fgColors[0] = static_cast<uint32_t>(index);
  return 0;
}

int CTe5250Ctrl::SetBGColorWithColor(int index) {
  m_colors.SetBGColorWithColor(index);
  if (m_pTE) m_pTE->bgColors[0] = static_cast<uint32_t>(index);
  Redraw();
  return 0;
}

int CTe5250Ctrl::SetTextAttribute(int attribute, uint32_t flags) {
  if (!m_colors.SetAttribute(attribute, flags)) return -1;
  Redraw();
  return 0;
}

int CTe5250Ctrl::GetTextAttribute(int attribute) const {
  int text = 0, back = 0;
  uint32_t flags = 0;
  return m_colors.Get5250Attribute(attribute, &text, &back, &flags) ? static_cast<int>(flags) : -1;
}

int CTe5250Ctrl::GetFGColor(int attribute) const {
  int text = 0, back = 0;
  uint32_t flags = 0;
  return m_colors.Get5250Attribute(attribute, &text, &back, &flags) ? text : -1;
}

int CTe5250Ctrl::GetBGColor(int attribute) const {
  int text = 0, back = 0;
  uint32_t flags = 0;
  return m_colors.Get5250Attribute(attribute, &text, &back, &flags) ? back : -1;
}

void CTe5250Ctrl::DisplayNL(const char* text) {
  if (!m_pTE || !text) return;
  if (*text) Display(text);
  Display("\r\n");
}

int CTe5250Ctrl::GetCaretRow() const { return m_pTE ? GetNumLines() - fws_gety(m_pTE) : GetNumLines(); }
int CTe5250Ctrl::GetCaretCol() const { return m_pTE ? fws_getx(m_pTE) + 1 : 1; }

// The session and the screen take the size of the terminal model; every address and the
// format table start anew.
void CTe5250Ctrl::ChangeEmulation() {
  const Terminal5250Model& m = model();
  if (CSesStruct* s = state()) {
    s->m_CurSize = {m.columns, m.rows};
    s->ChangeEmulation();
  }
  if (!m_pTE) return;
  // The record keeps as many buffer rows as the largest screen so far.
  fws_set_scrollbacklines(m_pTE, std::max(0, m.rows - m_pTE->rows));
  SetScrl(m.rows, m.columns);
  ScrSize(m.rows, m.columns);
}

te3270* TE5250Init(void*, HWND window) {
  auto* control = new CTe5250Ctrl();  // lives for the whole process, as the runtime expects
  control->setWindow(window);
  control->OnCreate(nullptr);
  te3270* r = control->screen();
  if (!r) {
    delete control;
    return nullptr;
  }
  r->hasFocus = 1;
  return r;
}

}  // namespace bv
