// The web engine's side of the browser seam, over Qt WebEngine. Built as its own shared
// library: nothing here is mapped until a browser session opens.
//
// Pages run with the engine's permissive defaults turned off: no windows opened by
// script, no local page reading files or remote addresses, nothing navigated by a
// dropped file, no plug-ins, clipboard, full screen or screen capture, every device
// permission denied, every download cancelled, and an off-the-record profile that
// leaves nothing on disk. A certificate that fails verification refuses the page.
//
// The bridge: a page navigates its main frame to an "invoke" address. The navigation is
// let through to our scheme handler only for the main frame, so the handler learns the
// origin that started it (an iframe that navigates the top page is still the iframe's
// origin); the handler reports the call and aborts the request, so the page stays.
#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QVBoxLayout>

#include "app/browser/web_surface.h"

namespace bv {
namespace {

class InvokeHandler;

class SurfacePage : public QWebEnginePage {
 public:
  SurfacePage(QWebEngineProfile* profile, MorWebSurface* surface) : QWebEnginePage(profile, surface), surface_(surface) {}
  // Main-frame invoke navigations on their way to the handler.
  QSet<QUrl> pendingInvokes;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (url.scheme().compare("invoke", Qt::CaseInsensitive) == 0) {
      // A file page's origin is opaque and the engine hands its navigations to no
      // scheme handler: its calls are reported from here (a file page cannot hold a
      // remote frame, LocalContentCanAccessRemoteUrls being off).
      if (!isMainFrame || this->url().isLocalFile()) {
        QPointer<MorWebSurface> alive(surface_);
        QMetaObject::invokeMethod(
            surface_,
            [alive, url, isMainFrame] {
              if (alive) emit alive->invoked(url.toString(QUrl::FullyEncoded), QString(), isMainFrame);
            },
            Qt::QueuedConnection);
        return false;
      }
      pendingInvokes.insert(url);
      return true;
    }
    return !surface_->allowNavigation || surface_->allowNavigation(url.toString(QUrl::FullyEncoded));
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  // The page's dialogs: the page's script waits until these return.
  void javaScriptAlert(const QUrl& origin, const QString& text) override {
    ask({PageDialogKind::Alert, text, QString(), origin.toString()}, nullptr);
  }
  bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
    return ask({PageDialogKind::Confirm, text, QString(), origin.toString()}, nullptr);
  }
  bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& defaultValue, QString* result) override {
    return ask({PageDialogKind::Prompt, text, defaultValue, origin.toString()}, result);
  }
  // The page's console is not ours to trace.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  bool ask(const PageDialog& dialog, QString* answer) {
    if (!surface_->pageDialog) return dialog.kind == PageDialogKind::Alert;
    QString text;
    const bool ok = surface_->pageDialog(dialog, &text);
    if (ok && answer) *answer = text;
    return ok;
  }
  MorWebSurface* surface_;
};

class InvokeHandler : public QWebEngineUrlSchemeHandler {
 public:
  InvokeHandler(SurfacePage* page, MorWebSurface* surface) : QWebEngineUrlSchemeHandler(surface), page_(page), surface_(surface) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    const bool navigation = page_ && page_->pendingInvokes.remove(url);
    const QString initiator = job->initiator().toString();
    // Aborted: nothing is loaded and the page stays as it is.
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
    if (!navigation) return;
    // Answered after the engine's own call has returned.
    QPointer<MorWebSurface> alive(surface_);
    QMetaObject::invokeMethod(
        surface_,
        [alive, url, initiator] {
          if (alive) emit alive->invoked(url.toString(QUrl::FullyEncoded), initiator, true);
        },
        Qt::QueuedConnection);
  }

 private:
  QPointer<SurfacePage> page_;
  MorWebSurface* surface_;
};

class EngineSurface : public MorWebSurface {
 public:
  explicit EngineSurface(QWidget* parent) : MorWebSurface(parent) {
    profile_ = new QWebEngineProfile(this);  // no storage name: off the record
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QObject::connect(profile_, &QWebEngineProfile::downloadRequested, this,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    view_ = new QWebEngineView(this);
    page_ = new SurfacePage(profile_, this);
    profile_->installUrlSchemeHandler("invoke", new InvokeHandler(page_, this));
    QWebEngineSettings* s = page_->settings();
    struct Setting {
      QWebEngineSettings::WebAttribute attribute;
      bool on;
    } const settings[] = {
        {QWebEngineSettings::JavascriptCanOpenWindows, false},
        {QWebEngineSettings::JavascriptCanAccessClipboard, false},
        {QWebEngineSettings::JavascriptCanPaste, false},
        {QWebEngineSettings::LocalContentCanAccessRemoteUrls, false},
        {QWebEngineSettings::LocalContentCanAccessFileUrls, false},
        {QWebEngineSettings::NavigateOnDropEnabled, false},
        {QWebEngineSettings::PluginsEnabled, false},
        {QWebEngineSettings::FullScreenSupportEnabled, false},
        {QWebEngineSettings::ScreenCaptureEnabled, false},
        {QWebEngineSettings::HyperlinkAuditingEnabled, false},
        {QWebEngineSettings::DnsPrefetchEnabled, false},
        {QWebEngineSettings::PdfViewerEnabled, false},
        {QWebEngineSettings::FocusOnNavigationEnabled, true},
    };
    for (const Setting& e : settings) s->setAttribute(e.attribute, e.on);
    QObject::connect(page_, &QWebEnginePage::featurePermissionRequested, page_,
                     [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                       page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                     });
    QObject::connect(page_, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
      error.rejectCertificate();
      emit certificateRefused(error.url().toString(), error.description());
    });
    // The bridge's aborted invoke navigations are no loads of the page.
    QObject::connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
      if (info.url().scheme().compare("invoke", Qt::CaseInsensitive) == 0) return;
      if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return emit loadStarted();
      emit loadFinished(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    });
    QObject::connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { emit urlChanged(url.toString()); });
    view_->setPage(page_);
    view_->setAcceptDrops(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);
  }
  ~EngineSurface() override {
    // The page goes before its profile.
    view_->setPage(nullptr);
    delete page_;
  }

  void load(const QString& url) override { page_->load(QUrl(url)); }
  void back() override { page_->triggerAction(QWebEnginePage::Back); }
  void forward() override { page_->triggerAction(QWebEnginePage::Forward); }
  QString url() const override { return page_->url().toString(); }
  void runJavaScript(const QString& script, std::function<void(const QVariant&)> result) override {
    if (result)
      page_->runJavaScript(script, QWebEngineScript::MainWorld, [result](const QVariant& v) { result(v); });
    else
      page_->runJavaScript(script, QWebEngineScript::MainWorld);
  }
  QWidget* keyTarget() override { return view_->focusProxy() ? view_->focusProxy() : view_; }

 protected:
  // Tab and Shift+Tab move between the page's fields, never out of the page.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  SurfacePage* page_ = nullptr;
};

// The engine's own features switched off, added to any the environment already names.
// Paint holding keeps a page's first frames back until it paints what the engine counts
// as content, for up to half a second, and the engine drops every key typed meanwhile:
// on a page of fields alone (a scan or log-in page) the caret shows and the first keys
// typed into it are lost. With it off a page takes keys from its first frame on.
QByteArray engineFlags(QByteArray flags) {
  static constexpr char kOff[] = "PaintHolding,PaintHoldingCrossOrigin";
  static constexpr char kSwitch[] = "--disable-features=";
  const qsizetype at = flags.indexOf(kSwitch);
  if (at < 0) return (flags.trimmed() + " " + kSwitch + kOff).trimmed();
  const qsizetype value = at + qsizetype(sizeof kSwitch) - 1;
  return flags.insert(value, QByteArray(kOff) + ",");
}

void startEngineOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // Before the engine starts (the first profile or page made).
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
  QWebEngineUrlScheme invoke("invoke");
  invoke.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  QWebEngineUrlScheme::registerScheme(invoke);
}

}  // namespace
}  // namespace bv

extern "C" __attribute__((visibility("default"))) bv::MorWebSurface* bv_make_web_surface_v1(QWidget* parent) {
  bv::startEngineOnce();
  return new bv::EngineSurface(parent);
}
