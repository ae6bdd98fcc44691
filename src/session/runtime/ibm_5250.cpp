// The 5250 engine behind the runtime's IbmEngine: the display-station control drawing
// into the session window, its records sent through the session's connection.
#include "session/connections/connection.h"
#include "session/runtime/app.h"
#include "session/runtime/ibm_engines.h"
#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/pgl/pgl.h"

namespace bv {
namespace {

class Engine5250 : public IbmEngine {
 public:
  explicit Engine5250(app_s* app) : app_(app) {
    model = kDefaultTerminalIndex;
    IbmScreen* r = TE5250Init(nullptr, wingethwnd(app->pgl));
    control_ = r ? static_cast<CTe5250Ctrl*>(static_cast<CFwsCtrl*>(r->owner)) : nullptr;
    if (!control_) return;
    control_->setSendHook([this](const uint8_t* bytes, int length, bool endOfRecord) { send(bytes, length, endOfRecord); });
    CTe5250Ctrl::setCodepageFileResolver([] { return app_codepage_file_path_for(1); });
  }
  ~Engine5250() override {
    if (!control_) return;
    control_->OnDestroy();
    delete control_;
  }

  int kind() const override { return 2; }
  bool cursorInHiddenField() override {
    CSesStruct* st = control_ ? control_->state() : nullptr;
    return st && st->CursorInHiddenField();
  }
  void gotData(const uint8_t* bytes, int length, bool complete) override {
    if (control_) control_->GotData(bytes, length, complete ? 1 : 0);
  }
  void processKey(int code) override {
    if (control_) control_->ProcessKey(static_cast<unsigned>(code));
  }
  // A tap: column from 0, row from the bottom line.
  void moveCursor(int column, int row) override {
    if (control_) control_->MoveCursor(column, row);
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
    if (IbmScreen* r = screen()) stdiopaint(r, nullptr);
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
  int xToCp(int x) override { return screen() ? fws_x_to_cp(screen(), x) : x; }
  int yToCp(int y) override { return screen() ? fws_y_to_cp(screen(), y) : y; }
  int screenRows() const override { return control_ ? control_->GetNumLines() : 24; }
  int screenCols() const override { return control_ ? control_->GetNumColumns() : 80; }
  int cellAt(int row, int col) const override {
    IbmScreen* r = screen();
    if (!r || row < 0 || row >= r->rows || col < 0 || col >= r->columns) return ' ';
    return fws_shown(r, r->rows - 1 - row, col);
  }
  void setRGBEntry(int index, uint32_t colour) override {
    if (control_) control_->SetRGBEntry(index, colour | 0xFF000000);
  }
  int setFGColorWithColor(int attribute, int index) override {
    return control_ ? control_->SetFGColorWithColor(attribute, index) : 0;
  }
  int setBGColorWithColor(int index) override { return control_ ? control_->SetBGColorWithColor(index) : 0; }
  void setCodePage(const std::string& file, const std::string& name) override {
    if (control_) control_->SetEmInCP(file.c_str(), (name + ".unicode").c_str());
  }

  CTe5250Ctrl* control() const { return control_; }

 private:
  IbmScreen* screen() const { return control_ ? control_->screen() : nullptr; }
  // Records carry what was typed into the fields, hidden ones included: they go out
  // without a trace dump, and only while the connection is up.
  void send(const uint8_t* bytes, int length, bool endOfRecord) {
    if (!app_->connection || app_->connection->IsConnected() != 1) return;
    if (length > 0) app_->connection->ComoutSecret(bytes, length);
    if (endOfRecord) _app_sendeor(app_);
  }

  app_s* app_;
  CTe5250Ctrl* control_ = nullptr;
};

}  // namespace

std::unique_ptr<IbmEngine> ibm_create_5250(app_s* app) { return std::make_unique<Engine5250>(app); }

}  // namespace bv
