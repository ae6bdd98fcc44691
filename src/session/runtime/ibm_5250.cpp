// The 5250 engine behind the runtime's IbmEngine: the display-station control drawing
// into the session window, its records sent through the session's connection.
#include "session/connections/connection.h"
#include "session/runtime/app.h"
#include "session/runtime/ibm_engines.h"
#include "lib/ite/fws/fws.h"
#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/pgl/pgl.h"

namespace bv {
namespace {

// The colour attributes the seven 5250 colour keys of IbmColours set, in their order.
constexpr int kColourAttributes[7] = {10, 14, 13, 15, 12, 11, 9};

class Engine5250 : public IbmEngine {
 public:
  explicit Engine5250(app_s* app) : app_(app), control_(CreateTe5250Ctrl(wingethwnd(app->pgl))) {
    model = kDefaultTerminalIndex;
    if (!control_) return;
    control_->setSendHook(
        [this](const uint8_t* bytes, int length, bool endOfRecord) { send(bytes, length, endOfRecord); });
    control_->setCodepageFileResolver([] { return app_codepage_file_path_for(1); });
  }
  ~Engine5250() override {
    if (control_) control_->OnDestroy();
  }

  bool cursorInHiddenField() override {
    CSesStruct* st = control_ ? control_->state() : nullptr;
    return st && st->CursorInHiddenField();
  }
  void gotData(const uint8_t* bytes, int length, bool complete) override {
    if (control_) control_->GotData(bytes, length, complete ? 1 : 0);
  }
  void dropRecord() override {
    if (control_) control_->DropRecord();
  }
  // Return is the 5250 Enter key.
  void processKey(int code) override {
    if (code == '\r') code = key5250::kKeyEnterRec;
    if (control_) control_->ProcessKey(static_cast<unsigned>(code));
  }
  // The control counts its rows from the bottom line.
  void moveCursor(int column, int row) override {
    if (control_) control_->MoveCursor(column, control_->GetNumLines() - 1 - row);
  }
  // The configured index is not checked by the runtime; one outside the table announces
  // the default model, the size the screen takes.
  std::string terminalTypeName() override { return TerminalModel(model).name; }
  std::string screenHash() override { return control_ ? control_->ScreenHash() : std::string(); }
  void clear() override {
    if (control_) control_->Cls();
  }
  void refresh() override {
    if (control_) control_->Redraw();
  }
  void paint() override {
    if (IbmScreen* r = screen()) fws_paintwindow(r);
  }
  bool showCaret(bool on) override {
    IbmScreen* r = screen();
    return r && fws_showcaret(r, on ? 1 : 0) != 0;
  }
  void caretBlink() override {
    if (IbmScreen* r = screen()) caret_blink(r);
  }
  void paintStatus() override {
    IbmScreen* r = screen();
    if (!r) return;
    snprintf(r->statusText, sizeof r->statusText, "%s", statusText.c_str());
    bv::paintStatus(r);
  }
  void resize(int pixelWidth, int pixelHeight) override {
    if (control_) control_->OnSize(0, pixelWidth, pixelHeight);
  }
  void onConnect() override {
    if (!control_) return;
    control_->setTerminalIndex(model);
    control_->setDestructiveBackspace(bsdel ? 1 : 0);
    control_->OnDestructiveBackspaceChanged();
    control_->OnConnect();
  }
  void display(const std::string& text) override {
    if (control_ && !text.empty()) control_->Display(text.c_str());
  }
  int columnAt(int x) override {
    IbmScreen* r = screen();
    int column = r ? fws_x_to_cp(r, x) : -1;
    return r && column >= 0 && column < r->columns ? column : -1;
  }
  // The screen counts its rows from the bottom.
  int rowAt(int y) override {
    IbmScreen* r = screen();
    int row = r ? fws_y_to_cp(r, y) : -1;
    return r && row >= 0 && row < r->rows ? r->rows - 1 - row : -1;
  }
  int screenRows() const override { return control_ ? control_->GetNumLines() : 24; }
  int screenCols() const override { return control_ ? control_->GetNumColumns() : 80; }
  int cellAt(int row, int col) const override {
    IbmScreen* r = screen();
    if (!r || row < 0 || row >= r->rows || col < 0 || col >= r->columns) return ' ';
    return fws_shown(r, r->rows - 1 - row, col);
  }
  int cursorRow() const override { return control_ ? control_->GetCaretRow() - 1 : 0; }
  int cursorCol() const override { return control_ ? control_->GetCaretCol() - 1 : 0; }
  void setCodePage(const std::string& file, const std::string& name) override {
    if (control_) control_->SetEmInCP(file.c_str(), (name + ".unicode").c_str());
  }
  // Colour numbers select palette entries (number - 1). The screen repaints by itself.
  bool setColours(const IbmColours& colours, uint32_t& cursor) override {
    bool changed = false;
    for (size_t i = 0; i < colours.rgb.size(); ++i) {
      if (!colours.rgb[i]) continue;
      changed = true;
      if (control_) control_->SetRGBEntry(static_cast<int>(i), *colours.rgb[i] | 0xFF000000);
    }
    if (!control_) return changed;
    for (size_t i = 0; i < colours.attributes5250.size(); ++i)
      control_->SetFGColorWithColor(kColourAttributes[i], colours.attributes5250[i] - 1);
    control_->SetBGColorWithColor(colours.background - 1);
    if (colours.cursor >= 1 && colours.cursor <= 19) cursor = control_->GetRGBEntry(colours.cursor - 1) & 0x00FFFFFF;
    return changed;
  }

 private:
  IbmScreen* screen() const { return control_ ? control_->screen() : nullptr; }
  // Records carry what was typed into the fields, hidden ones included: they go out
  // without a trace dump, and only while the connection is up.
  void send(const uint8_t* bytes, int length, bool endOfRecord) {
    if (!app_->connection || app_->connection->IsConnected() != 1) return;
    if (length > 0) app_->connection->ComoutSecret(bytes, length);
    if (endOfRecord) app_sendeor(app_);
  }

  app_s* app_;
  std::unique_ptr<CTe5250Ctrl> control_;
};

}  // namespace

std::unique_ptr<IbmEngine> ibm_create_5250(app_s* app) { return std::make_unique<Engine5250>(app); }

}  // namespace bv
