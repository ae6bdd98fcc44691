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
#include <QPointer>
#include <QRect>
#include <string>

#include "app/alerts/alert_panel.h"
#include "app/browser/web_view.h"

class QLineEdit;
class QWidget;

namespace bv {

class MorBrowserToolbar;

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
  // own touch that ends browser mode) and a question of its page is answered (declined).
  void releaseWebView();
  // The page's question on the screen (alert, confirm, prompt), if one is open: the
  // alert named "Page Alert", titled with the page's origin, offering "Don't show more
  // alerts from this page" from the page's second question on.
  MorAlertView* pageQuestion() const { return question_; }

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
  MorWebView::PageAnswer askPerson(const MorWebView::PageQuestion& question);
  // A notice of the screen's (a refused certificate): one at a time, the latest words.
  void showNotice(const std::string& text);

  MorWebView* webView_ = nullptr;
  QPointer<MorAlertView> question_, notice_;
  std::string webViewURL_;
};

}  // namespace bv
