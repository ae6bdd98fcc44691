// The web view of a browser session (MorWebView) and the page's bridge into the
// application: the dispatcher MorJSNativeCall with its modules "/util" (MorJSUtil: Log,
// Alert, Close) and "/keyboard" (MorJSKeyboard: showKeyboard, hideKeyboard,
// loadKeyboard:withOrientation:).
//
// The bridge answers only the page the session started on: the main frame of a page of
// the start address's origin, or of the demo application's folder (bridgeAllowed). Every
// answer reaches the page as a JSON string literal. The engine itself is behind the seam
// of web_surface.h, loaded with the first web view.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/rules/js_bridge.h"
#include "app/browser/web_surface.h"

class QLabel;

namespace bv {

class MorWebSurface;
class MorWebView;

// A module of the bridge: runs one of its methods (kBridgeMethods) and answers the page.
class MorModule {
 public:
  virtual ~MorModule() = default;
  void setWebView(MorWebView* view) { webView_ = view; }
  virtual void call(const std::string& selector, const std::vector<BridgeValue>& args);

 protected:
  void completeInvoke();
  void completeInvoke(const std::string& text);
  void Alert(const std::string& text);
  MorWebView* webView_ = nullptr;
};

class MorJSUtil : public MorModule {
 public:
  static const char* getModulePath() { return kUtilModulePath; }
  // Close pops the container's top screen; without one the page gets the error text.
  void setCloseController(std::function<void()> close) { close_ = std::move(close); }
  void call(const std::string& selector, const std::vector<BridgeValue>& args) override;

 private:
  std::function<void()> close_;
};

// Its calls reach the screen as the web view's keyboard signals.
class MorJSKeyboard : public MorModule {
 public:
  static const char* getModulePath() { return kKeyboardModulePath; }
  void call(const std::string& selector, const std::vector<BridgeValue>& args) override;
};

// Modules by their path.
class MorJSNativeCall {
 public:
  void addModule(std::unique_ptr<MorModule> module, const std::string& path);
  MorModule* module(const std::string& path) const;
  // Runs the call of an invoke address in the web view; false when nothing ran.
  bool invoke(const std::string& url, MorWebView* view);

 private:
  std::map<std::string, std::unique_ptr<MorModule>> modules_;
};

class MorWebView : public QWidget {
  Q_OBJECT

 public:
  explicit MorWebView(QWidget* parent = nullptr);
  ~MorWebView() override;

  // Whether the web engine could be loaded; without it the view says so and loads nothing.
  bool hasEngine() const { return surface_ != nullptr; }
  MorWebSurface* surface() const { return surface_; }

  // The page whose origin may call the bridge (the session's start address) and the
  // demo application's folder, whose files may load and call it too.
  void setStartURL(const std::string& url) { startURL_ = url; }
  const std::string& startURL() const { return startURL_; }
  void setDemoFolder(const std::string& folder) { demoFolder_ = folder; }

  void addJavaScriptFile(const std::string& name);
  void addModule(std::unique_ptr<MorModule> module, const std::string& path);
  MorJSNativeCall& nativeCall() { return calls_; }

  void loadURL(const std::string& url);
  void goBack();
  void goForward();
  std::string url() const;
  void evaluate(const std::string& script);
  // The text of the page's last alert() (or of the last refused certificate).
  std::string lastAlert() const { return lastAlert_; }

  // The page's alert(), confirm() and prompt() for the person: one at a time, the page's
  // script waiting for the answer, as in a browser. From the second question of a
  // page's visit on, the person is offered to silence the page; a silenced page's
  // questions, and any that come while one is open, are answered at once (an alert
  // returns, a confirm or prompt is declined) until the page navigates. So a page that
  // alerts in a loop holds one question on the screen, never a pile of them.
  struct PageQuestion {
    PageDialogKind kind = PageDialogKind::Alert;
    std::string text, defaultValue, origin;
    bool offerSilence = false;
  };
  struct PageAnswer {
    bool ok = false;
    std::string text;      // a prompt's answer
    bool silence = false;  // no more questions from this visit of the page
  };
  std::function<PageAnswer(const PageQuestion&)> askPerson;
  bool pageSilenced() const { return silenced_; }
  bool asking() const { return asking_; }
  // Lets the view go once the event being delivered is over and no question of its
  // page is open (whoever shows the question answers it first): the engine's call that
  // waits for the answer must not return into a page already gone.
  void release();

  // Text typed into the page's focused field: text inserted, Backspace, Tab and
  // Shift+Tab (U+0131) as the keys (webTextSteps).
  void typeText(const std::u16string& text);


 signals:
  void urlChanged(const std::string& url);
  void loadFinished(bool ok);
  // A page refused for its certificate, for the screen to tell (the page's own alerts
  // are questions: askPerson).
  void alertShown(const std::string& text);
  // What was refused: "load ADDRESS" (a page not allowed) or "bridge ORIGIN" (a call
  // from a page or frame that may not call).
  void refused(const std::string& what);
  // The page's "/keyboard" module: show, hide or choose (orientation 0 landscape, 1
  // portrait) the on-screen keyboard.
  void keyboardShowRequested();
  void keyboardHideRequested();
  void keyboardLoadRequested(const std::string& layout, int orientation);

 private:
  void embedJavaScriptFile(const std::string& name);
  void onInvoked(const QString& url, const QString& initiator, bool mainFrame);
  bool askPage(const PageDialog& dialog, QString* answer);

  MorWebSurface* surface_ = nullptr;
  QLabel* missing_ = nullptr;
  std::vector<std::string> jsFileNames_;
  MorJSNativeCall calls_;
  std::string startURL_, demoFolder_, lastAlert_;
  // This visit of the page: questions shown, silenced; one question open; let go when
  // it is answered.
  int questionsShown_ = 0;
  bool silenced_ = false, asking_ = false, releaseAsked_ = false;
};

}  // namespace bv
