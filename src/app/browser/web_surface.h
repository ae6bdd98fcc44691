// The one seam between the application and the web engine: a widget that shows a page.
// The engine's side (engine/, the shared library "brisvale-web") is loaded only when the
// first browser session opens (loadWebSurfaceFactory), so a program that never opens one
// neither maps nor starts the engine.
//
// The surface decides nothing: what a page may load is asked (allowNavigation) and who
// may call the bridge is decided by whoever takes its signals, by the rules of
// rules/browser_rules. Its meta-object lives in the program (web_surface.dynamic-list
// exports it), so the engine's library and the program share one.
#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <string>

namespace bv {

// The page's own questions: alert(), confirm() and prompt().
enum class PageDialogKind { Alert, Confirm, Prompt };
struct PageDialog {
  PageDialogKind kind = PageDialogKind::Alert;
  QString text;          // the page's words: plain text
  QString defaultValue;  // a prompt's text to begin with
  QString origin;        // the origin of the frame that asks
};

class MorWebSurface : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  ~MorWebSurface() override = default;

  virtual void load(const QString& url) = 0;
  virtual void back() = 0;
  virtual void forward() = 0;
  virtual QString url() const = 0;
  // Evaluates a script in the page's main frame; the result, when asked for, arrives later.
  virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> result = {}) = 0;
  // The widget that takes the page's keys (the engine's own, made with the first paint).
  virtual QWidget* keyTarget() = 0;

  // Whether a frame may load the address (http, https, the demo folder's files): a
  // question the engine asks before every navigation.
  std::function<bool(const QString& url)> allowNavigation;
  // The page's alert(), confirm() or prompt(), asked while the page's script waits for
  // the answer (the engine's call returns with it, as a browser's page waits for its
  // dialog): true for OK, a prompt's text in *answer. Unset: an alert returns at once, a
  // confirm or prompt is declined.
  std::function<bool(const PageDialog& dialog, QString* answer)> pageDialog;

 signals:
  // A page navigated to an "invoke" address; pageURL is the page it came from. The
  // navigation itself never happens.
  void invoked(const QString& invokeURL, const QString& pageURL, bool mainFrame);
  void loadFinished(bool ok);
  // The main frame began loading a page (the page's "invoke" calls are no loads).
  void loadStarted();
  void urlChanged(const QString& url);
  // A server's certificate failed verification: the page is refused, never clicked through.
  void certificateRefused(const QString& url, const QString& description);
};

using MorWebSurfaceFactory = MorWebSurface* (*)(QWidget* parent);
// The entry point the engine's library exports.
inline constexpr const char* kWebSurfaceEntry = "bv_make_web_surface_v1";
inline constexpr const char* kWebEngineLibrary = "libbrisvale-web.so";

// Loads the engine's library from the program's own directory (never a searched path),
// once; null with the reason in *error when it is not there or not ours, or when the
// program started without the shared GL contexts the engine needs.
MorWebSurfaceFactory loadWebSurfaceFactory(QString* error = nullptr);

// Whether the documents hold a browser configuration ("configType" 1). The engine needs
// the application's GL contexts shared from its start, which costs every window the GL
// driver's memory; the program asks for them only when this says a browser session may
// open (before the application object exists).
bool browserSessionsConfigured(const std::string& tpxFolder);

}  // namespace bv
