// The 3270 engine behind the runtime's IbmEngine interface: the controller state
// (Te3270State) painted on its own character-cell screen record in the session's
// window; replies leave through the runtime's send path as records.
#include <cstdio>
#include <memory>

#include "lib/ite/te3270/te3270_dump.h"
#include "session/connections/connection.h"
#include "session/runtime/app.h"
#include "session/runtime/ibm_engines.h"
#include "lib/ite/te3270/te3270_codes.h"
#include "lib/ite/te3270/te3270_render.h"
#include "lib/ite/te3270/te3270_state.h"
#include "lib/pgl/pgl.h"
#include "lib/tcs/tcs.h"
#include "lib/util/keynames.h"

namespace bv {

namespace {

class Engine3270 : public IbmEngine {
 public:
  explicit Engine3270(app_s* app) : app_(app) {
    r_ = std::make_unique<IbmScreen>();
    r_->autosizeOn = 1;
    tnRGBFillDefault(r_.get());
    loadDefaultColors(r_.get());
    s_.tx_send = [this](Te3270State& s) { txSend(s); };
    s_.tx_record = [this](const uint8_t* bytes, int length) { sendRecord(bytes, length); };
    s_.allowed3270 = 1;
    SetIn3270(s_, 1, 1);
    s_.statusText = statusText;
  }

  ~Engine3270() override {
    // The window may be gone or show another engine: the caret is not drawn back.
    r_->caretDrawn = 0;
  }

  void gotData(const uint8_t* bytes, int length, bool complete) override {
    takeFraming();
    s_.rxEOR = complete;
    tn3270_output(s_, bytes, length);
    inboundHidden = HiddenText(s_);
    afterChange();
  }

  void dropRecord() override { tn3270_drop_record(s_); }

  void dumpHostBuffer() override {
    DumpBuffer(s_.host.data(), int(s_.host.size()), GetDispToAscTable());
    DumpAttrBuffer(s_.attrWords.data(), int(s_.attrWords.size()));
  }

  int dataFromNetwork(const uint8_t* bytes, int length) override {
    int n = DataFromNetwork(s_, bytes, length, 1);
    afterChange();
    return n;
  }

  void processKey(int code) override {
    // Keys without a character come as private-use values: the base plus the key code.
    if (code >= kPrivateUseKeyBase && code < kPrivateUseKeyEnd) code -= kPrivateUseKeyBase;
    // A code of the code space that stands for a Latin-1 character types that character.
    if (code >= kTcsFirst && code < kFirstIbmKeyCode && tcsuni && tcsuni[code - kTcsFirst] &&
        tcsuni[code - kTcsFirst] <= 0xFF)
      code = tcsuni[code - kTcsFirst];
    tn3270_input(s_, code, bsdel);
    if (s_.breakWanted) {
      s_.breakWanted = false;
      if (app_ && app_->connection) app_->connection->SendBreak();
    }
    afterChange();
  }

  void changeTo(int m) override {
    if (emu_changeto(s_, m)) {
      model = s_.model;
      afterChange();
    }
  }

  std::string terminalTypeName() override { return get_ttype(s_, model, extendedAttributes ? 1 : 0); }

  std::string screenHash() override { return ScreenHash(s_); }

  void clear() override {
    Clear3270(s_);
    afterChange();
  }

  void refresh() override {
    applyColours();
    if (shown()) RefreshScreen(r_.get(), s_);
    sync();
    if (shown()) bv::paintStatus(r_.get());
  }

  void paint() override {
    if (shown()) fws_paintwindow(r_.get());
  }

  bool showCaret(bool on) override { return shown() && fws_showcaret(r_.get(), on ? 1 : 0) != 0; }
  void caretBlink() override {
    if (shown()) caret_blink(r_.get());
  }

  void paintStatus() override {
    s_.statusText = statusText;
    if (!shown()) return;
    std::snprintf(r_->statusText, sizeof r_->statusText, "%s", statusText.c_str());
    bv::paintStatus(r_.get());
  }

  void resize(int, int) override {
    if (!shown()) return;
    fws_fitwindow(r_.get());
    RefreshScreen(r_.get(), s_);
  }

  // A new connection starts from a clear screen and a free keyboard, whatever the last
  // one left (a keyboard locked for a reply that never came).
  void onConnect() override {
    init_3270(s_);
    s_.tn3270eActive = false;
    s_.tn3270eResponses = false;
    s_.record.clear();
    s_.recordTooLong = false;
    s_.rxEOR = false;
    s_.sendBuffer.clear();
    s_.sendEOR = false;
    outbound.clear();
    outboundComplete = false;
    headerDue = true;
    MarkAllChanged(s_);
    afterChange();
  }

  void moveCursor(int column, int row) override {
    if (row < 0 || column < 0 || row >= s_.screenRows || column >= s_.screenCols) return;
    s_.cursorAddress = row * s_.screenCols + column;
    afterChange();
  }

  int columnAt(int x) override {
    if (!shown()) return -1;
    int column = fws_x_to_cp(r_.get(), x);
    return column >= 0 && column < s_.screenCols ? column : -1;
  }
  // The screen counts its rows from the bottom.
  int rowAt(int y) override {
    if (!shown()) return -1;
    int row = fws_y_to_cp(r_.get(), y);
    return row >= 0 && row < s_.screenRows ? s_.screenRows - 1 - row : -1;
  }
  int screenRows() const override { return s_.screenRows; }
  int screenCols() const override { return s_.screenCols; }
  int cellAt(int row, int col) const override {
    if (row < 0 || col < 0 || row >= s_.screenRows || col >= s_.screenCols) return ' ';
    return static_cast<uint8_t>(ScreenChar(s_, row * s_.screenCols + col));
  }
  int cursorRow() const override { return s_.cursorAddress / s_.screenCols; }
  int cursorCol() const override { return s_.cursorAddress % s_.screenCols; }
  std::string screenLine(int row) const override { return ScreenRow(s_, row); }
  bool cursorInHiddenField() override { return CursorInHiddenField(s_); }

  void setCodePage(const std::string&, const std::string& name) override { s_.locale = LocaleOfCodePage(name); }
  uint8_t hostByte(uint8_t c) const override {
    // A character the national set lacks goes as its question mark.
    uint8_t e = AsciiToEbcdic(s_.locale, c);
    return e ? e : AsciiToEbcdic(s_.locale, '?');
  }

  // The configured colour table (entries 1-19) gives the screen's background and the four
  // field colours; a change repaints the whole window.
  bool setColours(const IbmColours& colours, uint32_t& cursor) override {
    bool changed = false;
    for (size_t i = 0; i < colours.rgb.size(); ++i) {
      if (!colours.rgb[i]) continue;
      table_[i + 1] = *colours.rgb[i];
      changed = true;
    }
    auto entry = [this](int n) { return n >= 1 && n <= 19 ? table_[n] : 0u; };
    uint32_t background = entry(colours.background);
    // The screen's field colours in their order take colorfg6, colorfg5, colorfg8, colorfg7.
    const uint32_t fields[4] = {entry(colours.fields[1]), entry(colours.fields[0]), entry(colours.fields[3]),
                                entry(colours.fields[2])};
    for (uint32_t& b : backgrounds_) {
      changed |= b != background;
      b = background;
    }
    for (int i = 0; i < 4; ++i) {
      changed |= fieldColours_[i] != fields[i];
      fieldColours_[i] = fields[i];
    }
    if (colours.cursor >= 1 && colours.cursor <= 19) cursor = table_[colours.cursor];
    if (changed && app_ && app_->pgl) {
      winsetfgcolor(app_->pgl, backgrounds_[0] | 0xFF000000);
      winfillrect(app_->pgl, 0, 0, app_->width, app_->height);
      refresh();
      winsetrepaint(app_->pgl, nullptr);
      paint();
    }
    return changed;
  }

 private:
  // Whether this engine owns the session's window now; the screen record is bound to
  // the window the first time it does. While the window shows another engine nothing
  // is drawn, and a caret drawn before is forgotten (the other engine repaints).
  bool shown() {
    bool mine = app_ && app_->pgl && app_->mode == kMode3270 && app_->ibm == this;
    if (!mine) {
      r_->caretDrawn = 0;
      return false;
    }
    if (!r_->hwnd) bind(wingethwnd(app_->pgl));
    return r_->hwnd != nullptr;
  }

  void bind(HWND window) {
    if (!window) return;
    r_->hwnd = window;
    StdInit(r_.get(), window);
    fws_setcolormode(r_.get(), 1);
    UpdateDefColors(r_.get());
    fws_setwrapline(r_.get(), 0);
    initscr(r_.get(), s_);
    fws_showcaret(r_.get(), 1);
    MarkAllChanged(s_);
  }

  // The runtime's colour configuration: field roles 0-3 and every background.
  void applyColours() {
    for (int i = 0; i < 4; ++i)
      if (fieldColours_[i]) r_->fgColors[i] = fieldColours_[i] | 0xFF000000;
    for (int i = 0; i < 13; ++i) r_->bgColors[i] = backgrounds_[i] | 0xFF000000;
    if (shown()) UpdateDefColors(r_.get());
  }

  void afterChange() {
    if (!holdUpdates && shown()) FastScreen(r_.get(), s_);
    // The bell rings in the session's window, shown or not.
    HWND window = app_ && app_->pgl ? wingethwnd(app_->pgl) : nullptr;
    for (; s_.bells > 0; --s_.bells) PGL_MessageBeepIn(window);
    for (; s_.alarms > 0; --s_.alarms) PGL_MessageBeepIn(window);
    sync();
  }

  // The record fields the runtime reads.
  void sync() {
    model = s_.model;
    tn3270e = s_.tn3270eActive;
    sessionActive = s_.in3270 != 0;
    if (statusText != s_.statusText) {
      statusText = s_.statusText;
      paintStatus();
    }
  }

  // Whether records carry the TN3270E header is what the telnet negotiation agreed,
  // never what the data looks like.
  void takeFraming() {
    if (!app_ || !app_->connection) return;
    MorConnection::IbmFraming framing = app_->connection->ibmFraming();
    s_.tn3270eActive = framing.tn3270e;
    s_.tn3270eResponses = framing.responses;
    tn3270e = framing.tn3270e;
  }

  // A record the engine makes whole, header included (a TN3270E response).
  void sendRecord(const uint8_t* bytes, int length) {
    if (!app_) return;
    app_bcomout(app_, reinterpret_cast<const char*>(bytes), length);
    app_sendeor(app_);
  }

  void txSend(Te3270State& s) {
    takeFraming();
    outbound.insert(outbound.end(), s.sendBuffer.begin(), s.sendBuffer.end());
    outboundComplete = s.sendEOR;
    outboundHidden = s.replyHidden;
    sessionActive = true;
    if (app_) TN3270_tx_send_attempt(app_);
    // What could not go (no connection) is dropped: a 3270 reply is never sent late.
    outbound.clear();
    outboundComplete = false;
    s.sendBuffer.clear();
    s.sendEOR = false;
  }

  app_s* app_;
  std::unique_ptr<IbmScreen> r_;
  Te3270State s_;
  uint32_t table_[20] = {};         // the configured colour table, entries 1-19
  uint32_t backgrounds_[13] = {};   // background of every colour role
  uint32_t fieldColours_[4] = {};   // the four field classes (0: the default colour)
};

}  // namespace

std::unique_ptr<IbmEngine> ibm_create_3270(app_s* app) { return std::make_unique<Engine3270>(app); }

}  // namespace bv
