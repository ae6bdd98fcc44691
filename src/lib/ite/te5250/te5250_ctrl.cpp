#include "lib/ite/te5250/te5250_ctrl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/ite/te5250/te5250_record.h"
#include "lib/ite/te5250/te5250_stream.h"
#include "lib/tcs/tcs.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

pgltagLOGFONT defaultScreenFont() {
  TE_Trace(kTraceInternal, "CFontData::CFontData()\n");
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
  TE_Trace(kTraceInternal, "CTe5250Ctrl::CTe5250Ctrl()\n");
}

CTe5250Ctrl::~CTe5250Ctrl() = default;

int CTe5250Ctrl::OnCreate(void* createStruct) {
  TE_Trace(kTraceInternal, "CTe5250Ctrl::OnCreate(LPCREATESTRUCT lpCreateStruct)\n");
  CFwsCtrl::OnCreate(createStruct);
  if (!m_window) return 0;
  m_receivedEOR = 0;
  m_pSession = std::make_unique<CSession>(this);
  m_pDataStream = std::make_unique<CDataStream>(m_pSession.get());
  m_pInput = std::make_unique<CInput>(m_pSession.get(), m_pDataStream.get());
  ChangeEmulation();
  OnNewfont(&m_fonts[1]);
  NewFgc(0xFFFFFFFF);
  NewBgc(0xFF000000);
  BlockCaret(1, 0);
  ShowCaret(1);
  // A text run that passes a row's end goes on at the start of the next row.
  fws_setwrapline(m_pTE, 1);
  OnResizeTE();
  return 0;
}

void CTe5250Ctrl::OnDestroy() {
  TE_Trace(kTraceInternal, "CTe5250Ctrl::OnDestroy()\n");
  CFwsCtrl::OnDestroy();
  m_pInput.reset();
  m_pDataStream.reset();
  m_pSession.reset();
}

void CTe5250Ctrl::OnSetFocus() {
  TE_Trace(kTraceInternal, "CTe5250Ctrl::OnSetFocus()\n");
  if (m_pTE) Focus();
}

void CTe5250Ctrl::OnKillFocus() {
  TE_Trace(kTraceInternal, "CTe5250Ctrl::OnKillFocus()\n");
  if (m_pTE) Unfocus();
}

void CTe5250Ctrl::OnSize(int type, int width, int height) {
  TE_Trace(kTraceInternal, "CTe5250Ctrl::OnSize()\n");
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
  TE_Trace(kTraceInternal, "CTe5250Ctrl::SetConnectionType(long nNewValue) %d\n", value);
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
  OnResizeTE();
}

std::unique_ptr<CTe5250Ctrl> CreateTe5250Ctrl(HWND window) {
  auto control = std::make_unique<CTe5250Ctrl>();
  control->setWindow(window);
  control->OnCreate(nullptr);
  IbmScreen* r = control->screen();
  if (!r) return nullptr;
  r->hasFocus = 1;
  return control;
}

}  // namespace bv

// ---------------------------------------------------------------------------
// Record intake

namespace bv {
namespace {

// Drawing is held while a record changes the screen and comes back with one repaint.
class HoldDrawing {
 public:
  explicit HoldDrawing(IbmScreen* r) : r_(r), was_(r ? fws_setredraw(r, 0) : 0) {}
  ~HoldDrawing() {
    if (r_ && was_) fws_setredraw(r_, 1);
  }
  HoldDrawing(const HoldDrawing&) = delete;
  HoldDrawing& operator=(const HoldDrawing&) = delete;

 private:
  IbmScreen* r_;
  int was_;
};

}  // namespace

void CTe5250Ctrl::GotData(const uint8_t* bytes, int length, int endOfRecord) {
  CSesStruct* s = state();
  if (!s || !m_pDataStream) return;
  if (length > 0 && !s->m_fillSet) Cls();
  if (length > 0 && bytes) {
    // A record longer than a record can say is refused whole: its pieces are dropped
    // until its end.
    if (s->m_recordTooLong || s->m_parsePosition + static_cast<size_t>(length) > kMaxHostRecord) {
      if (!s->m_recordTooLong)
        TE_Trace(kTraceErrors, "%s: host record longer than %zu bytes refused\n", "GotData", kMaxHostRecord);
      s->m_recordTooLong = true;
    } else {
      if (s->m_recordBuffer.size() < s->m_parsePosition + length)
        s->m_recordBuffer.resize(
            std::min(std::max(s->m_recordBuffer.size() * 2, s->m_parsePosition + length), kMaxHostRecord));
      std::copy_n(bytes, length, s->m_recordBuffer.begin() + static_cast<long>(s->m_parsePosition));
      s->m_parsePosition += static_cast<size_t>(length);
    }
  }
  s->m_fillSet = true;
  m_receivedEOR = endOfRecord ? 1 : 0;
  if (endOfRecord && s->m_recordTooLong) {
    s->m_recordTooLong = false;
    s->m_parsePosition = 0;
    return;
  }
  if (!endOfRecord) return;
  HoldDrawing hold(m_pTE);
  m_pDataStream->DoReadMessage(1);
}

void CTe5250Ctrl::DropRecord() {
  CSesStruct* s = state();
  if (!s) return;
  s->m_parsePosition = 0;
  s->m_recordTooLong = false;
}

void CTe5250Ctrl::OnConnect() {
  CSesStruct* s = state();
  if (!s) throw std::logic_error("m_pSession && m_pSession->GetSession()");
  s->m_CurSize = {model().columns, model().rows};
  s->ChangeEmulation();
  s->m_parsePosition = 0;
  s->m_fillSet = true;
  s->m_recordTooLong = false;
  OnEraseScreen();
  OnResizeTE();
  // The caret waits at row 1, column 1 for the host's first screen.
  CPoint home{1, 1};
  OnMoveCursor(&home);
  OnRefresh();
}

// ---------------------------------------------------------------------------
// Screen output

namespace {

// Attribute flags to the screen's cell attribute bits (column separators are not shown).
int cellBits(uint32_t flags) {
  int bits = 0;
  if (flags & kAttrUnderline) bits |= kFwsUnderline;
  if (flags & kAttrBlink) bits |= kFwsItalic;
  if (flags & kAttrReverse) bits |= kFwsReverse;
  return bits;
}

}  // namespace

void CTe5250Ctrl::OnData(EVENTDATA* data) {
  if (!data || !m_pTE) return;
  if (data->attr.flags & kAttrWindowBackground) NewBgc(data->attr.background);
  if (data->text.empty()) return;
  const int lines = GetNumLines();
  fws_caretpos(m_pTE, data->column - 1, lines - data->row, 0);
  fws_setattr(m_pTE, cellBits(data->attr.flags));
  fws_puts_uc16(m_pTE, data->text.data(), static_cast<int>(data->text.size() * 2), kFwsStoreOnly);
  m_colourRuns.push_back({data->column, data->row, static_cast<int32_t>(data->text.size()), data->attr.text,
                          data->attr.background, data->attr.flags});
}

void CTe5250Ctrl::OnKeypress(KEYDATA* data) {
  if (!data || !m_pTE) return;
  fws_setattr(m_pTE, cellBits(data->attr.flags));
  m_caretCol = data->column - 1;
  m_caretRow = GetNumLines() - data->row;
  CaretPos(m_caretCol, m_caretRow, 1);
}

void CTe5250Ctrl::OnMoveCursor(CPoint* point) {
  if (!point) return;
  m_caretCol = point->x - 1;
  m_caretRow = GetNumLines() - point->y;
}

void CTe5250Ctrl::OnRefresh() {
  TE_Trace(kTraceInternal, "CTe5250Ctrl::OnRefresh()\n");
  if (!m_pTE) {
    m_colourRuns.clear();
    return;
  }
  CaretPos(m_caretCol, m_caretRow, 1);
  ShowCaret(1);
  SetAttrColors();
}

void CTe5250Ctrl::SetAttrColors() {
  if (m_pTE) {
    const int columns = GetNumColumns(), lines = GetNumLines();
    fws_prime(m_pTE);
    for (const ColourRun& run : m_colourRuns) {
      // A run that passes the row's end goes on at the start of the next rows.
      int row = run.row, column = run.column, left = run.length;
      while (left > 0 && row <= lines && columns > 0) {
        const int n = std::min(left, columns - column + 1);
        m_pTE->paintValid = 1;
        fws_setcolor(m_pTE, lines - row, column - 1, n, run.text, run.background);
        left -= n;
        column = 1;
        ++row;
      }
    }
    fws_release(m_pTE);
  }
  m_colourRuns.clear();
}

void CTe5250Ctrl::OnBeep() {
  if (m_beep) PGL_MessageBeepIn(m_window);
}

void CTe5250Ctrl::OnEraseScreen() {
  if (m_pTE) {
    fws_prime(m_pTE);
    for (int row = 0; row < GetNumLines(); ++row) fws_resetcolor(m_pTE, row, 0, GetNumColumns());
    fws_release(m_pTE);
    fws_clearscreen(m_pTE);
    fws_setattr(m_pTE, 0);
  }
  m_colourRuns.clear();
}

void CTe5250Ctrl::OnResizeTE() {
  const CSesStruct* s = state();
  if (!s || !m_pTE) return;
  const int rows = s->m_CurSize.cy, columns = s->m_CurSize.cx;
  if (rows == m_pTE->rows && columns == m_pTE->columns) return;
  // The record keeps buffer rows for the taller screen as scroll-back rows of the 24-row one.
  ScrSize(24, 80);
  fws_set_scrollbacklines(m_pTE, std::max(0, rows - 24));
  ScrSize(rows, columns);
  SetScrl(rows, columns);
}

void CTe5250Ctrl::OnNewfont(pgltagLOGFONT* font) {
  TE_Trace(kTraceInternal, "CTe5250Ctrl::OnNewfont(CFontData *data)\n");
  fws_newfontIndirectBasicEx(m_pTE, font, 0, 0, 1, nullptr, 0, GetNumColumns(), nullptr, nullptr);
}

void CTe5250Ctrl::UpdateDefaultBackground() {
  const CSesStruct* s = state();
  if (!s) return;
  EVENTDATA empty;
  const int columns = std::max(1, s->m_CurSize.cx);
  const int address = std::max(0, s->m_bufferAddress);
  empty.column = address % columns + 1;
  empty.row = address / columns + 1;
  m_colors.GetBackground(empty.attr);
  OnData(&empty);
}

int CTe5250Ctrl::SendOut(const uint8_t* bytes, int length, uint8_t, uint8_t endOfRecord) {
  bcomout(bytes, length, endOfRecord);
  return 0;
}

void CTe5250Ctrl::bcomout(const uint8_t* bytes, int length, uint8_t endOfRecord) {
  if (m_send) m_send(bytes, length, endOfRecord != 0);
}

void CTe5250Ctrl::Redraw() {
  CSesStruct* s = state();
  {
    HoldDrawing hold(m_pTE);
    if (s && !s->m_displayBuffer.empty()) s->ProcessCharBuffer(0, s->m_lastPosition);
    OnRefresh();
  }
  CFwsCtrl::Redraw();
}

// ---------------------------------------------------------------------------
// Local records

namespace {

// A put/get record of the data given, its length filled in.
std::vector<uint8_t> localRecord(std::initializer_list<uint8_t> data) {
  std::vector<uint8_t> r = {0, 0, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, kOpPutGet};
  r.insert(r.end(), data);
  return r;
}

}  // namespace

int CTe5250Ctrl::Cls() {
  if (m_pTE) fws_clearscreen(m_pTE);
  CSesStruct* s = state();
  if (!s || !m_pDataStream) return 0;
  if (!m_localDisplay && m_connection) return 0;
  OnEraseScreen();
  // Clear unit, then write to display with control characters 00 18 (unlock the keyboard).
  std::vector<uint8_t> record = localRecord({kOrderESC, kCmdClearUnit, kOrderESC, kCmdWriteToDisplay, 0x00, 0x18});
  record[1] = static_cast<uint8_t>(record.size());
  if (s->m_recordBuffer.size() < record.size()) s->m_recordBuffer.resize(kRecordBufferSize);
  std::copy(record.begin(), record.end(), s->m_recordBuffer.begin());
  s->m_parsePosition = record.size();
  s->m_fillSet = true;
  HoldDrawing hold(m_pTE);
  m_pDataStream->DoReadMessage(1);
  return 0;
}

void CTe5250Ctrl::DisplayAttr(int attribute, int row, int column, const char* text) {
  CSesStruct* s = state();
  if (!s || !m_pDataStream || !text) return;
  std::vector<uint8_t> record = localRecord({kOrderESC, kCmdWriteToDisplay, 0x00, 0x18, kOrderSBA,
                                             static_cast<uint8_t>(row), static_cast<uint8_t>(column),
                                             static_cast<uint8_t>(attribute)});
  for (const char* p = text; *p && record.size() < kRecordBufferSize; ++p)
    record.push_back(asc_ebc(static_cast<uint8_t>(*p)));
  record[0] = static_cast<uint8_t>(record.size() >> 8);
  record[1] = static_cast<uint8_t>(record.size());
  if (s->m_recordBuffer.size() < record.size()) s->m_recordBuffer.resize(std::max(record.size(), kRecordBufferSize * size_t{1}));
  std::copy(record.begin(), record.end(), s->m_recordBuffer.begin());
  s->m_parsePosition = record.size();
  s->m_fillSet = true;
  HoldDrawing hold(m_pTE);
  m_pDataStream->DoReadMessage(1);
}

uint8_t CTe5250Ctrl::SetNotAnEmulator() {
  if (m_connection) return 0;
  if (m_localDisplay) return 1;
  if (CSesStruct* s = state()) {
    s->m_CurSize = {model().columns, model().rows};
    s->ChangeEmulation();
    s->m_parsePosition = 0;
    s->m_fillSet = true;
  }
  OnEraseScreen();
  m_localDisplay = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Code pages

namespace {

bool endsWithUnicode(const std::string& name) {
  static const std::string kEnding = ".unicode";
  return name.size() > kEnding.size() && name.compare(name.size() - kEnding.size(), kEnding.size(), kEnding) == 0;
}

}  // namespace

void CTe5250Ctrl::GetCodepageFile(std::string& path) const {
  if (path.empty() && m_codepageFile) path = m_codepageFile();
}

int CTe5250Ctrl::SetEmInCP(const char* pathIn, const char* sectionIn) {
  if (!pathIn) return -1;
  std::string path = pathIn;
  const std::string section = sectionIn ? sectionIn : "";
  if (path.empty() && !section.empty() && !endsWithUnicode(section)) {
    GetCodepageFile(path);
    TE_Trace(kTraceErrors, "%s: This platform cannot merge a codepage string\n", "SetEmInCP");
    return -1;
  }
  GetCodepageFile(path);
  if (!endsWithUnicode(section)) return -1;
  CSesStruct* s = state();
  if (s) s->m_codePage = s->m_inverse = nullptr;
  m_codePageTable.clear();
  m_inverseTable.clear();
  // A file or section that cannot be read leaves the built-in tables in use (the loader's
  // own fallback is a table of another kind).
  std::vector<uint16_t> table(65536, 0);
  if (path.empty() || cpload(kTblUnicode, path.c_str(), section.c_str(), table.data()) != 0) return -1;
  std::vector<uint16_t> inverse(65536, 0);
  for (int i = 0; i < 65536; ++i)
    if (inverse[table[i]] == 0) inverse[table[i]] = static_cast<uint16_t>(i);
  m_codePageTable = std::move(table);
  m_inverseTable = std::move(inverse);
  if (s) {
    s->m_codePage = m_codePageTable.data();
    s->m_inverse = m_inverseTable.data();
  }
  return 0;
}

}  // namespace bv
