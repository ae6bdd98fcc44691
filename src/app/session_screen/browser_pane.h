// Browser mode's pane of the session screen: the browser toolbar (back, forward, Config,
// the address field) for the title bar's place and the web view for the terminal's, made
// on first use and let go when the screen leaves browser mode; the address last asked
// for; what is typed into the address field or the page.
//
// The session screen owns it: it decides the mode, places the pane's views in its layout
// passes and swipes, and hears the pane's signals (Config tapped; a web view made, whose
// page's keyboard requests and touches are the screen's).
#pragma once

#include <QObject>
#include <QRect>
#include <string>

class QLineEdit;
class QWidget;

namespace bv {

class MorBrowserToolbar;
class MorWebView;

class MorBrowserPane : public QObject {
  Q_OBJECT

 public:
  // The toolbar (hidden) and later the web view are made in `screen`.
  MorBrowserPane(QWidget* screen, const QRect& barGeometry);

  MorBrowserToolbar* toolbar() const { return toolbar_; }
  QLineEdit* urlField() const { return urlField_; }
  // The web view, made (with its bridge, hidden) on first use, loading the address asked for.
  MorWebView* webView();
  MorWebView* existingWebView() const { return webView_; }
  // Lets the web view go, once the event being delivered is over (it may be the page's
  // own touch that ends browser mode).
  void releaseWebView();

  const std::string& webViewURL() const { return webViewURL_; }
  void forgetURL() { webViewURL_.clear(); }
  // Loads a typed, configured or scanned address (webURLFromString) unless it is the one
  // already asked for; force loads it again.
  void loadURLWithString(const std::string& text, bool force = false);
  void urlEditingFinished();
  void back();
  void forward();

  // Typed text: into the address field while it is edited; else typed into the page's
  // focused field (addWebText: Tab, Shift+Tab as U+0131, Backspace, CR as a line feed)
  // and handed to the page's inject function.
  void typeText(const std::u16string& text);
  void addWebText(const std::u16string& text);
  void applyKeyDown(const std::u16string& text);
  void applyKeyUp();

 signals:
  void configTapped();
  void webViewMade(bv::MorWebView* view);

 private:
  QWidget* screen_;
  MorBrowserToolbar* toolbar_ = nullptr;
  QLineEdit* urlField_ = nullptr;
  MorWebView* webView_ = nullptr;
  std::string webViewURL_;
};

}  // namespace bv
