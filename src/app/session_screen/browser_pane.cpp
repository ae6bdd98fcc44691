#include "app/session_screen/browser_pane.h"

#include <QLineEdit>

#include "app/alerts/alert_panel.h"
#include "app/browser/rules/browser_rules.h"
#include "app/browser/rules/js_bridge.h"
#include "app/browser/web_view.h"
#include "app/session_screen/browser_toolbar.h"
#include "session/config/file_store.h"

namespace bv {

MorBrowserPane::MorBrowserPane(QWidget* screen, const QRect& barGeometry) : QObject(screen), screen_(screen) {
  toolbar_ = new MorBrowserToolbar(screen);
  connect(toolbar_, &MorBrowserToolbar::backTapped, this, &MorBrowserPane::back);
  connect(toolbar_, &MorBrowserToolbar::forwardTapped, this, &MorBrowserPane::forward);
  connect(toolbar_, &MorBrowserToolbar::configTapped, this, &MorBrowserPane::configTapped);
  connect(toolbar_, &MorBrowserToolbar::addressEntered, this, &MorBrowserPane::urlEditingFinished);
  urlField_ = toolbar_->urlField();
  toolbar_->setGeometry(barGeometry);
}

MorWebView* MorBrowserPane::webView() {
  if (webView_) return webView_;
  webView_ = new MorWebView(screen_);
  webView_->setAccessibleName("Web Page");
  webView_->addModule(std::make_unique<MorJSUtil>(), MorJSUtil::getModulePath());
  webView_->addModule(std::make_unique<MorJSKeyboard>(), MorJSKeyboard::getModulePath());
  webView_->addJavaScriptFile("injectkey");
  webView_->setDemoFolder(MorFileHandler::browserAppPath());
  webView_->setStartURL(webViewURL_);
  connect(webView_, &MorWebView::urlChanged, this, [this](const std::string& url) {
    if (!urlField_->hasFocus()) {
      urlField_->setText(QString::fromStdString(url));
      urlField_->setCursorPosition(0);  // the address's beginning shows in a narrow field
    }
  });
  // The page's alerts and refused certificates are shown without stopping the page.
  connect(webView_, &MorWebView::alertShown, this, [this](const std::string& text) {
    auto* box = new MorAlertView(MorAlertView::hostWindow(screen_));
    box->setAccessibleName("Page Alert");
    box->setTitle("");
    box->setMessage(text);
    box->setButtonTitles({"OK"});
    box->buttonPressed = [box](int) {
      box->dismiss();
      box->deleteLater();
    };
    box->show();
  });
  if (!webViewURL_.empty()) webView_->loadURL(webViewURL_);
  webView_->hide();
  emit webViewMade(webView_);
  return webView_;
}

void MorBrowserPane::releaseWebView() {
  if (!webView_) return;
  toolbar_->setPage(nullptr);
  webView_->hide();
  webView_->deleteLater();
  webView_ = nullptr;
}

void MorBrowserPane::loadURLWithString(const std::string& text, bool force) {
  const std::string url = webURLFromString(text);
  if (url.empty()) return;
  const bool load = force || url != webViewURL_;
  webViewURL_ = url;
  urlField_->setText(QString::fromStdString(url));
  urlField_->setCursorPosition(0);
  // A browser session begins at its configured address; that origin may call the bridge.
  if (!webView_) {
    webView();  // loads webViewURL_
    return;
  }
  if (load) webView_->loadURL(url);
}

void MorBrowserPane::urlEditingFinished() {
  loadURLWithString(urlField_->text().trimmed().toStdString());
  urlField_->clearFocus();
}

void MorBrowserPane::back() {
  if (webView_) webView_->goBack();
}

void MorBrowserPane::forward() {
  if (webView_) webView_->goForward();
}

void MorBrowserPane::typeText(const std::u16string& text) {
  if (toolbar_->editingAddress()) return toolbar_->typeIntoAddress(text);
  addWebText(text);
  if (webView_) webView_->evaluate(injectStringScript(QString::fromStdU16String(text).toStdString()));
}

void MorBrowserPane::addWebText(const std::u16string& text) {
  if (webView_ && !text.empty()) webView_->typeText(text);
}

void MorBrowserPane::applyKeyDown(const std::u16string& text) {
  if (webView_) webView_->evaluate(simulateKeydownScript(QString::fromStdU16String(text).toStdString()));
}

void MorBrowserPane::applyKeyUp() {
  if (webView_) webView_->evaluate(simulateKeyupScript());
}

}  // namespace bv
