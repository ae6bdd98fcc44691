#include "app/session_screen/browser_pane.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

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
  // The page's own questions wait for the person; a refused certificate is told.
  webView_->askPerson = [this](const MorWebView::PageQuestion& q) { return askPerson(q); };
  connect(webView_, &MorWebView::alertShown, this, &MorBrowserPane::showNotice);
  if (!webViewURL_.empty()) webView_->loadURL(webViewURL_);
  webView_->hide();
  emit webViewMade(webView_);
  return webView_;
}

void MorBrowserPane::releaseWebView() {
  if (!webView_) return;
  toolbar_->setPage(nullptr);
  webView_->release();
  webView_ = nullptr;
  // The page's open question is declined; the view goes once its answer is back.
  if (question_ && question_->buttonCount() > 0) question_->button(0)->click();
}

MorWebView::PageAnswer MorBrowserPane::askPerson(const MorWebView::PageQuestion& q) {
  QPointer<MorAlertView> box = new MorAlertView(MorAlertView::hostWindow(screen_));
  question_ = box;
  box->setAccessibleName("Page Alert");
  // Titled with the page's host: the page's words are never taken for the program's.
  const WebOrigin origin = originOf(q.origin);
  const bool usualPort = origin.port == (origin.scheme == "https" ? 443 : 80);
  box->setTitle(origin.host + (usualPort || origin.empty() ? "" : ":" + std::to_string(origin.port)));
  box->setMessage(q.text);
  const bool alert = q.kind == PageDialogKind::Alert;
  box->setButtonTitles(alert ? std::vector<std::string>{"OK"} : std::vector<std::string>{"Cancel", "OK"});
  if (q.kind == PageDialogKind::Prompt) {
    box->showEntryProtected(false);
    box->textField()->setText(QString::fromStdString(q.defaultValue));
  }
  if (q.offerSilence) box->showSwitch("Don't show more alerts from this page", false);
  const int index = box->exec();
  MorWebView::PageAnswer answer;
  if (!box) return answer;  // gone with its window: declined
  answer.ok = alert || index == 1;
  answer.text = box->textField()->text().toStdString();
  answer.silence = q.offerSilence && box->switchView()->isChecked();
  delete box;
  return answer;
}

void MorBrowserPane::showNotice(const std::string& text) {
  if (!notice_) {
    notice_ = new MorAlertView(MorAlertView::hostWindow(screen_));
    notice_->setAccessibleName("Page Alert");
    notice_->setTitle("");
    notice_->setButtonTitles({"OK"});
    MorAlertView* box = notice_;
    QPointer<MorBrowserPane> self(this);
    box->buttonPressed = [self, box](int) {
      if (self && self->notice_ == box) self->notice_ = nullptr;  // a later notice makes its own
      box->dismiss();
      box->deleteLater();
    };
  }
  notice_->setMessage(text);
  notice_->show();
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
