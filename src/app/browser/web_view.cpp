#include "app/browser/web_view.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/browser/rules/browser_rules.h"
#include "app/browser/web_surface.h"
#include "lib/os/driver.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"
#include "platform/forms/plain_label.h"

namespace bv {

// ---------------------------------------------------------------------------
// Loading the engine

MorWebSurfaceFactory loadWebSurfaceFactory(QString* error) {
  if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
    // Not tried: the engine would fail to start. The next start of the program asks for
    // the shared contexts, now that a browser configuration exists.
    if (error) *error = "Browser sessions open after Brisvale is started again.";
    return nullptr;
  }
  // The engine's sandbox refuses to run as root, and its refusal ends the whole program:
  // as root (the set-up runs everything as root) the engine runs without it.
  if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    TE_Trace(kTraceErrors, "MorWebView: running as root: the web engine runs without its sandbox\n");
  }
  std::string why;
  auto factory = reinterpret_cast<MorWebSurfaceFactory>(LoadPluginEntry(kWebEngineLibrary, kWebSurfaceEntry, &why));
  if (error) *error = QString::fromStdString(why);
  return factory;
}

bool browserSessionsConfigured(const std::string& tpxFolder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tpxFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    std::error_code fileError;
    if (entry.path().extension() != ".tpx" || !entry.is_regular_file(fileError) || entry.file_size(fileError) > (1 << 20))
      continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("configType=1", 0) == 0 && line.find_first_not_of(" \r", 12) == std::string::npos) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Modules

void MorModule::completeInvoke() {
  if (webView_) webView_->evaluate(completeInvokeScript());
}

void MorModule::completeInvoke(const std::string& text) {
  if (webView_) webView_->evaluate(completeInvokeScript({text}));
}

void MorModule::Alert(const std::string& text) {
  if (webView_) webView_->evaluate(alertScript(text));
  completeInvoke();
}

void MorModule::call(const std::string& selector, const std::vector<BridgeValue>& args) {
  if (selector == "Alert:" && !args.empty()) Alert(std::get<std::string>(args[0]));
}

void MorJSUtil::call(const std::string& selector, const std::vector<BridgeValue>& args) {
  if (selector == "Log:") {
    TE_Trace(kTraceWeb, "Weblog: %s\n", webLogText(std::get<std::string>(args.at(0))).c_str());
    completeInvoke();
  } else if (selector == "Close") {
    if (!close_) return completeInvoke("Error [Util.Close]: No navigation controller set.");
    close_();
    completeInvoke();
  } else {
    MorModule::call(selector, args);
  }
}

void MorJSKeyboard::call(const std::string& selector, const std::vector<BridgeValue>& args) {
  if (!webView_) return;
  if (selector == "showKeyboard") {
    emit webView_->keyboardShowRequested();
  } else if (selector == "hideKeyboard") {
    emit webView_->keyboardHideRequested();
  } else if (selector == "loadKeyboard:withOrientation:") {
    emit webView_->keyboardLoadRequested(std::get<std::string>(args.at(0)),
                                         static_cast<int>(std::get<int64_t>(args.at(1))));
  } else {
    return MorModule::call(selector, args);
  }
  completeInvoke();
}

void MorJSNativeCall::addModule(std::unique_ptr<MorModule> module, const std::string& path) {
  modules_[path] = std::move(module);
}

MorModule* MorJSNativeCall::module(const std::string& path) const {
  auto it = modules_.find(path);
  return it == modules_.end() ? nullptr : it->second.get();
}

bool MorJSNativeCall::invoke(const std::string& url, MorWebView* view) {
  if (!isInvokeRequest(url)) return false;
  std::set<std::string> paths;
  for (const auto& [path, module] : modules_) paths.insert(path);
  std::string path, query;
  splitInvokeURL(url, &path, &query);
  BridgeCall call = getInvocation(path, query, paths);
  if (call.none) {
    TE_Trace(kTraceErrors, "Could not find util module.\n");
    return false;
  }
  MorModule* target = module(call.path);
  target->setWebView(view);
  target->call(call.selector, call.args);
  return true;
}

// ---------------------------------------------------------------------------
// The web view

MorWebView::MorWebView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QString error;
  if (MorWebSurfaceFactory make = loadWebSurfaceFactory(&error)) surface_ = make(this);
  if (!surface_) {
    missing_ = plainLabel(error.isEmpty() ? QString("Web browser sessions need the web engine, which is not installed.")
                                          : error,
                          this);
    missing_->setAlignment(Qt::AlignCenter);
    missing_->setWordWrap(true);
    // Drawn where the page would be, as a page is: dark text on white (the screen behind
    // the view is black).
    missing_->setAccessibleName("Browser Notice");
    // Its words for a screen reader too: a named label's text is in no name of the tree.
    missing_->setAccessibleDescription(missing_->text());
    missing_->setStyleSheet("QLabel { background: white; color: black; font-size: 18px; padding: 24px; }");
    layout->addWidget(missing_);
    return;
  }
  layout->addWidget(surface_);
  setFocusProxy(surface_);
  surface_->allowNavigation = [this](const QString& url) {
    const std::string u = url.toStdString();
    const bool ok = navigationAllowed(u, demoFolder_);
    if (!ok) {
      TE_Trace(kTraceWeb, "MorWebView: refused to load %s\n", webLogText(u).c_str());
      emit refused("load " + u);
    }
    return ok;
  };
  connect(surface_, &MorWebSurface::invoked, this, &MorWebView::onInvoked);
  connect(surface_, &MorWebSurface::loadFinished, this, [this](bool ok) {
    // The bridge's own script, then the registered ones, after every load.
    embedJavaScriptFile("Morrant");
    for (const std::string& name : jsFileNames_) embedJavaScriptFile(name);
    emit loadFinished(ok);
  });
  connect(surface_, &MorWebSurface::urlChanged, this, [this](const QString& url) { emit urlChanged(url.toStdString()); });
  surface_->pageDialog = [this](const PageDialog& dialog, QString* answer) { return askPage(dialog, answer); };
  // A new page is a new visit: its questions are shown again.
  connect(surface_, &MorWebSurface::loadStarted, this, [this] {
    questionsShown_ = 0;
    silenced_ = false;
  });
  connect(surface_, &MorWebSurface::certificateRefused, this, [this](const QString& url, const QString& description) {
    TE_Trace(kTraceWeb, "MorWebView: certificate of %s refused: %s\n", webLogText(url.toStdString()).c_str(),
             description.toUtf8().constData());
    lastAlert_ = "The server's certificate is not valid: " + description.toStdString();
    emit alertShown(lastAlert_);
  });
}

MorWebView::~MorWebView() {
  if (surface_) surface_->pageDialog = nullptr;
}

void MorWebView::addJavaScriptFile(const std::string& name) { jsFileNames_.push_back(name); }

void MorWebView::addModule(std::unique_ptr<MorModule> module, const std::string& path) {
  module->setWebView(this);
  calls_.addModule(std::move(module), path);
}

void MorWebView::loadURL(const std::string& url) {
  if (surface_) surface_->load(QString::fromStdString(url));
}

void MorWebView::goBack() {
  if (surface_) surface_->back();
}

void MorWebView::goForward() {
  if (surface_) surface_->forward();
}

std::string MorWebView::url() const { return surface_ ? surface_->url().toStdString() : std::string(); }

void MorWebView::evaluate(const std::string& script) {
  if (surface_) surface_->runJavaScript(QString::fromStdString(script));
}

void MorWebView::embedJavaScriptFile(const std::string& name) {
  const std::string path = bundle_dir() + "/web/" + name + ".js";
  std::ifstream in(path, std::ios::binary);
  if (name.empty() || !in) {
    TE_Trace(kTraceWeb, "Could not find JavaScript file in bundle with name: %s.\n", name.c_str());
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  evaluate(text.str());
}

void MorWebView::onInvoked(const QString& url, const QString& initiator, bool mainFrame) {
  const std::string page = this->url(), from = initiator.toStdString();
  // The page must be one that may call, and so must the origin that started the call. A
  // file page's origin is opaque (no host): then the page itself must be a demo file.
  const bool opaque = originOf(from).empty();
  const bool allowed = bridgeAllowed(page, mainFrame, startURL_, demoFolder_) &&
                       (opaque ? fileURLInFolder(page, demoFolder_) : bridgeAllowed(from, mainFrame, startURL_, demoFolder_));
  if (!allowed) {
    TE_Trace(kTraceWeb, "MorWebView: bridge call from %s refused\n", webLogText(from.empty() ? page : from).c_str());
    emit refused("bridge " + (from.empty() ? page : from));
    return;
  }
  calls_.invoke(url.toStdString(), this);
}

bool MorWebView::askPage(const PageDialog& dialog, QString* answer) {
  const bool alert = dialog.kind == PageDialogKind::Alert;
  if (alert) lastAlert_ = dialog.text.toStdString();
  // Answered at once: alert() returns, confirm() and prompt() are declined.
  if (asking_ || silenced_ || releaseAsked_ || !askPerson) return alert;
  QPointer<MorWebView> alive(this);
  asking_ = true;
  const PageQuestion question{dialog.kind, dialog.text.toStdString(), dialog.defaultValue.toStdString(),
                              dialog.origin.toStdString(), ++questionsShown_ >= 2};
  const PageAnswer reply = askPerson(question);
  if (!alive) return false;
  asking_ = false;
  if (reply.silence && !silenced_) {
    silenced_ = true;
    TE_Trace(kTraceWeb, "MorWebView: the page's further alerts are answered at once until it navigates\n");
  }
  if (releaseAsked_) deleteLater();
  if (answer) *answer = QString::fromStdString(reply.text);
  return alert || reply.ok;
}

void MorWebView::release() {
  hide();
  releaseAsked_ = true;
  if (!asking_) deleteLater();
}

void MorWebView::typeText(const std::u16string& text) {
  // One script: the steps reach the page in their order.
  if (surface_ && !text.empty()) evaluate(webTextScript(webTextSteps(text)));
}

}  // namespace bv
