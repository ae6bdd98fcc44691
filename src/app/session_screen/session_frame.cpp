#include "app/session_screen/session_frame.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QTouchEvent>
#include <cmath>
#include <cstdlib>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "session/runtime/screen_access.h"
#include "app/browser/rules/browser_rules.h"
#include "app/browser/web_view.h"
#include "app/session_screen/browser_toolbar.h"
#include "app/session_screen/indicator.h"
#include "app/session_screen/rules/key_road.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/delegate/session_delegate.h"
#include "app/session_screen/terminal_view.h"
#include "app/session_screen/text_input.h"
#include "app/session_screen/rules/zoom_scroll.h"
#include "app/session_screen/zoom_scroll_view.h"
#include "lib/tedebug/trace.h"
#include "platform/notify/notifications.h"
#include "platform/qt/gestures.h"
#include "platform/qt/run_loop.h"
#include "platform/forms/plain_label.h"

namespace bv {

namespace {

constexpr int kTitleBarShowMs = 150;
constexpr int kTitleBarHideMs = 250;
constexpr int kTitleBarLifeMs = 3000;
// The title-bar handle lies over the page or the terminal: faint enough to leave them
// seen, strong enough (with its rim) to be seen on white as on black.
constexpr double kHandleOpacity = 0.6;

// The platform's string form of a rectangle.
std::string rectText(const QRectF& r) {
  char text[96];
  snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.x(), r.y(), r.width(), r.height());
  return text;
}
QRectF qrect(const LayoutRect& r) { return {r.x, r.y, r.width, r.height}; }
QRect whole(const LayoutRect& r) {
  return {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height)};
}

double floatValue(MorDict& d, const char* key) { return std::atof(d.stringValueForKey(key).c_str()); }

// The background colours (1-based) on which the indicator draws dark.
bool lightBackgroundColour(int index) {
  switch (index) {
    case 8: case 9: case 11: case 12: case 14: case 15: case 16: return true;
    default: return false;
  }
}


// The page a pan from the terminal opens when no browser session has been configured.
constexpr const char* kPanStartPage = "https://www.debian.org/";

}  // namespace

MorFrame::MorFrame(app_s* app, SessionDelegate* delegate, const ScreenGeometry& geometry, QWidget* parent,
                   std::unique_ptr<MorKeyboardArea> keyboards)
    : QWidget(parent),
      app_(app),
      delegate_(delegate),
      geometry_(geometry),
      minimumZoom_(geometry.minimumZoom),
      maximumZoom_(geometry.maximumZoom),
      keyboards_(std::move(keyboards)) {
  setAccessibleName("Session");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  resize(geometry_.screenWidth > 0 ? geometry_.screenWidth : 1024,
         geometry_.screenHeight > 0 ? geometry_.screenHeight : 768);
  realRotation_ = orientationForSize(width(), height());
  zoomMode_ = geometry_.zoomMode;

  // Hidden title bar preference: first run hides it on a phone.
  UserDefaults& defaults = standardUserDefaults();
  std::string key = UserDefaults::prefixed("hideTitleBar");
  if (!defaults.hasKey(key)) {
    defaults.setObject(key, geometry_.phone);
    defaults.synchronize();
  }

  scrollView_ = new ZoomScrollView(this);
  teView_ = new MorView(app_, nullptr);
  scrollView_->setContent(teView_);
  scrollView_->setGeometry(0, 0, width(), height());
  scrollView_->setMaximumZoomScale(maximumZoom_);
  scrollView_->setMinimumZoomScale(minimumZoom_);
  scrollView_->didScroll = [this] { scrollViewDidScroll(); };
  scrollView_->willBeginZooming = [this] { scrollViewWillBeginZooming(); };
  scrollView_->didEndZooming = [this](double s) { scrollViewDidEndZooming(s); };
  teView_->attach();
  teView_->setZoomMode(zoomMode_);
  // The view's gestures: a double tap toggles the keyboard, a triple tap brings the
  // title bar back; a pinch and a one-finger pan over the terminal reach the scroll view.
  teView_->setActions({[this] { toggleKeyboard(); }, [this] { showTitleBar(); }, nullptr});
  teView_->gestures().setPinch([this](GesturePhase phase, double scale, QPointF) {
    if (phase == GesturePhase::Ended) scrollView_->pinch(scale);
  });
  teView_->gestures().setPan([this](GesturePhase, QPointF delta) { scrollView_->dragBy(delta); });
  // Two fingers sideways swap the terminal and the browser.
  teView_->gestures().setTwoFingerPan([this](GesturePhase phase, QPointF t) { contextSwipe(phase, t.x()); });

  titleBar_ = new QWidget(this);
  titleBar_->setAccessibleName("Title bar");
  titleBar_->setAutoFillBackground(true);
  QPalette bar = titleBar_->palette();
  bar.setColor(QPalette::Window, QColor(36, 38, 44));
  titleBar_->setPalette(bar);
  titleBar_->setGeometry(0, 0, width(), geometry_.toolbarHeight);

  browser_ = new MorBrowserPane(this, titleBar_->geometry());
  connect(browser_, &MorBrowserPane::configTapped, this, [this] {
    if (config) config();
  });
  connect(browser_, &MorBrowserPane::webViewMade, this, &MorFrame::webViewMade);
  // Ctrl+Tab from the page brings a hidden bar back before it takes the focus.
  connect(toolbar(), &MorBrowserToolbar::barWanted, this, &MorFrame::showTitleBar);

  if (!keyboards_) keyboards_ = std::make_unique<PlaceholderKeyboards>(geometry_);
  keyboards_->attach(this);

  if (featureOn(MOR_FEATURE_TITLE_BAR_HIDE)) {
    int s = static_cast<int>(geometry_.toolbarHeight * 0.75f);
    indicator_ = new MorIndicator(QRect(width() - s + s / 5, -s / 5, s, s), QString(), MorIndicator::kTitleBar,
                                  [this](MorIndicator*, MorIndicator::Press press) {
                                    if (press != MorIndicator::Press::LongPressEnded) showTitleBar();
                                  },
                                  this);
    indicator_->setAccessibleName("Show title bar");
    indicator_->setColor(Qt::white);
    auto* opacity = new QGraphicsOpacityEffect(indicator_);
    opacity->setOpacity(kHandleOpacity);
    indicator_->setGraphicsEffect(opacity);
  }
  // A brought-back bar the focus held lives its 3 s from when the focus leaves it.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (hideTitleBar_ && titleBarTimer_.pending() && holdsTitleBar(old) && !holdsTitleBar(now))
      titleBarTimer_.schedule(kTitleBarLifeMs, [this] { hideTitleBarNow(); });
  });
  scrollView_->raise();
  keyboards_->raise();
  if (indicator_) indicator_->raise();
  titleBar_->raise();
  setHideTitleBar(hideTitleBarSetting());

  if (delegate_) delegate_->scrollbarChanged = [this](int mn, int mx, int v, int p) { setScrollbarMin(mn, mx, v, p); };

  // The configuration model's posts (it has no Qt): the title bar option, the switches.
  const void* model = app_ ? app_->configModel : nullptr;
  auto observe = [this, model](const char* name, NotificationCenter::Observer observer) {
    observers_.push_back(std::make_unique<ScopedObserver>(name, model, std::move(observer)));
  };
  observe(MorHideTitleBarChangedNotification, [this](const Notification& n) {
    if (const MorHideTitleBarChanged* option = n.payload<MorHideTitleBarChanged>()) setHideTitleBar(option->hide);
  });
  observe(MorFeaturesChangedNotification, [this](const Notification&) { featuresChanged(); });
}

MorFrame::~MorFrame() {
  // The focus leaves the screen's controls as they go, after its timer has gone.
  disconnect(focusWatch_);
  if (delegate_) delegate_->scrollbarChanged = nullptr;
  delete animation_;
  delete swipeIn_;
  delete swipeOut_;
}


bool MorFrame::featureOn(int feature) const { return app_feature_on(app_, feature); }

bool MorFrame::hideTitleBarSetting() const { return app_ && app_->configModel && app_->configModel->hideTitleBar(); }

bool MorFrame::portrait() const { return isPortraitOrientation(realRotation_); }

// ---------------------------------------------------------------------------
// Settings

void MorFrame::useDictionary(MorDict& d, bool redisplayNow) {
  kbdResizeL_ = static_cast<uint8_t>(d.intValueForKey("kbdResizeL")) != 0;
  kbdResizeP_ = static_cast<uint8_t>(d.intValueForKey("kbdResizeP")) != 0;
  kbdTransparentP_ = d.boolValueForKey("kbdTransparentP");
  kbdTransparentL_ = d.boolValueForKey("kbdTransparentL");
  kbdAlphaP_ = floatValue(d, "kbdAlphaP");
  kbdAlphaL_ = floatValue(d, "kbdAlphaL");
  bsdel_ = static_cast<uint8_t>(d.intValueForKey("bsdel")) != 0;
  externalNLCR_ = static_cast<uint8_t>(d.intValueForKey("externalNLCR")) != 0;
  teView_->textInput().setBsdel(bsdel_);
  teView_->textInput().setExternalNLCR(externalNLCR_);
  if (indicator_) indicator_->setLightBackground(lightBackgroundColour(d.intValueForKey("colorbg0")));
  resetSavedWidthHeight();
  const int oldMode = mode_;
  mode_ = d.intValueForKey("configType") == 1 && featureOn(MOR_FEATURE_WEB) ? 1 : 0;
  autoLaunchQR_ = d.boolValueForKey("autoLaunchQR");
  if (mode_ == 1)
    webViewLoadURLWithString(d.stringValueForKey("node"));
  else
    browser_->forgetURL();
  swapTitleBar();
  TE_Trace(kTraceWindow, "%s: Resetting saved width/heights\n", "-[MorFrame useDictionary:redisplay:]");
  scanEnter_ = d.boolValueForKey("scanEnter");
  keyboards_->setScanEnter(scanEnter_);
  KeyboardLayoutNames p{d.stringValueForKey("kbdLayoutP"), d.stringValueForKey("kbdExternalLayoutP"),
                        d.stringValueForKey("kbdKeypadLayoutP")};
  KeyboardLayoutNames l{d.stringValueForKey("kbdLayoutL"), d.stringValueForKey("kbdExternalLayoutL"),
                        d.stringValueForKey("kbdKeypadLayoutL")};
  // A missing name never equals the current one.
  auto same = [](const KeyboardLayoutNames& a, const KeyboardLayoutNames& b) {
    return !a.main.empty() && !a.external.empty() && !a.keypad.empty() && a.main == b.main &&
           a.external == b.external && a.keypad == b.keypad;
  };
  if (same(p, namesP_) && same(l, namesL_)) {
    if (redisplayNow || oldMode != mode_) redisplay();
  } else {
    namesP_ = p;
    namesL_ = l;
    keyboards_->loadLayouts(namesP_, namesL_);
    redisplay();
  }
  magScanSendCR_ = d.boolValueForKey("magScanSendCR");
  magScanTrack_[0] = d.boolValueForKey("magScanTrack1");
  magScanTrack_[1] = d.boolValueForKey("magScanTrack2");
  magScanTrack_[2] = d.boolValueForKey("magScanTrack3");
  scrollPosition_ = d.intValueForKey("scrollPosition");
}

// ---------------------------------------------------------------------------
// Browser mode

void MorFrame::swapTitleBar() {
  QWidget* shown = navigationView();
  QWidget* other = mode_ ? titleBar_ : static_cast<QWidget*>(toolbar());
  if (shown == other || !shown) return;
  // The address field's clear button draws the style's icons: made when the browser's
  // bar first shows, not at every start.
  if (shown == toolbar()) toolbar()->enableClearButton();
  const bool hidden = hideTitleBar_;
  shown->setGeometry(titleBar_->geometry());
  other->hide();
  shown->setVisible(!hidden);
  shown->raise();
}

void MorFrame::webViewMade(MorWebView* view) {
  view->setGeometry(0, static_cast<int>(titleBarHeight_), 100, 100);
  connect(view, &MorWebView::keyboardShowRequested, this, &MorFrame::showKeyboardForPage);
  connect(view, &MorWebView::keyboardHideRequested, this, &MorFrame::hideKeyboardForPage);
  connect(view, &MorWebView::keyboardLoadRequested, this, &MorFrame::loadKeyboard);
  // Two fingers sideways over the page swap back to the terminal; the page keeps its
  // touches.
  auto* swipe = new GestureRecognizers(view, {}, GestureMode::Watch);
  swipe->setTwoFingerPan([this](GesturePhase phase, QPointF t) { contextSwipe(phase, t.x()); });
  if (indicator_) indicator_->raise();
  keyboards_->raise();
}

void MorFrame::typeText(const std::u16string& text) {
  if (browserMode()) return browser_->typeText(text);
  if (teView_) teView_->textInput().insertText(text, false);
}

void MorFrame::applyKeyDown(const std::u16string& text) {
  if (browserMode()) browser_->applyKeyDown(text);
}

void MorFrame::applyKeyUp() {
  if (browserMode()) browser_->applyKeyUp();
}

void MorFrame::insertScannedURL(const std::string& url) {
  if (browserMode() && autoLaunchQR_) {
    webViewLoadURLWithString(url);
    return;
  }
  typeText(QString::fromStdString(url).toStdU16String());
  if (scanEnter_) typeText(u"\r");
}

std::string MorFrame::magStripeTextOf(const std::optional<std::string>& track1, const std::optional<std::string>& track2,
                                      const std::optional<std::string>& track3) const {
  return magStripeText(track1, track2, track3, magScanTrack_, magScanSendCR_);
}

void MorFrame::featuresChanged() {
  setHideTitleBar(hideTitleBarSetting());
  if (!featureOn(MOR_FEATURE_WEB) && mode_ == 1) {
    mode_ = 0;
    swapTitleBar();
    redisplay();
  }
}

void MorFrame::contextSwipe(GesturePhase phase, double t) {
  if (!featureOn(MOR_FEATURE_MULTISESSION)) return;
  const QRect g = scrollView_->geometry();
  const PanRect f{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
  if (phase == GesturePhase::Began && mode_ == 0 && webViewURL().empty()) webViewLoadURLWithString(kPanStartPage);
  QWidget* incoming = mode_ == 0 ? static_cast<QWidget*>(webView()) : scrollView_;
  QWidget* current = mode_ == 0 ? static_cast<QWidget*>(scrollView_) : static_cast<QWidget*>(webView());
  auto place = [](QWidget* w, const PanRect& r) {
    w->setGeometry(int(r.x), int(r.y), int(r.width), int(r.height));
  };
  if (phase == GesturePhase::Began || phase == GesturePhase::Changed) {
    incoming->show();
    incoming->raise();
    PanFrames p = panFramesWhileMoving(t, f, titleBarHeight_);
    place(incoming, p.incoming);
    place(current, p.current);
    return;
  }
  PanFrames p = panFramesAtEnd(t, f, titleBarHeight_);
  requireModeSwap_ = p.swap;
  delete swipeIn_;
  delete swipeOut_;
  swipeIn_ = new QPropertyAnimation(incoming, "geometry");
  swipeOut_ = new QPropertyAnimation(current, "geometry");
  for (auto [a, r] : {std::pair{swipeIn_, p.incoming}, std::pair{swipeOut_, p.current}}) {
    a->setDuration(animationDuration(250));
    a->setEndValue(QRect(int(r.x), int(r.y), int(r.width), int(r.height)));
  }
  QObject::connect(swipeIn_, &QPropertyAnimation::finished, this, [this] {
    if (!requireModeSwap_) return;
    requireModeSwap_ = false;
    mode_ = mode_ ? 0 : 1;
    swapTitleBar();
    redisplay();
  });
  swipeOut_->start();
  swipeIn_->start();
}

// ---------------------------------------------------------------------------
// The layout pass

LayoutState MorFrame::layoutState() const {
  LayoutState s;
  s.W = std::min(width(), height());
  s.H = std::max(width(), height());
  s.phone = geometry_.phone;
  s.portrait = portrait();
  s.systemKeyboard = usingDefaultKeyboard();
  s.hardware = haveExternalKeyboard();
  s.keyboardVisible = keyboardVisible_;
  s.titleBarHeight = titleBarHeight_;
  s.yOffset = yEmulatorOffset_;
  s.resizeP = kbdResizeP_;
  s.resizeL = kbdResizeL_;
  s.transparentP = kbdTransparentP_;
  s.transparentL = kbdTransparentL_;
  s.alphaP = kbdAlphaP_;
  s.alphaL = kbdAlphaL_;
  s.keybHeight = geometry_.keybHeight;
  s.auxKeybHeight = geometry_.auxKeybHeight;
  return s;
}

void MorFrame::redisplay() {
  if (holdRedisplay_) return;
  const QRectF oldFrame = scrollView_->geometry();
  ScreenAccess screen(app_);
  if (!teView_ || !screen.drawable()) return;
  setHideTitleBar(hideTitleBar_);
  updateTitleBarButton();
  bool character = screen.hasScrollback();
  if (character) screen.showLiveScreen();
  scrollView_->setContentOffset({0, scrollView_->contentSize().height()});

  LayoutState s = layoutState();
  LayoutCase c = chooseLayoutCase(s);
  LayoutSwitch sw = layoutSwitchFor(c);
  QRect area(0, static_cast<int>(titleBarHeight_), width(), std::max(0, height() - static_cast<int>(titleBarHeight_)));
  keyboards_->switchToLayout(s.portrait, sw.ownLayout, sw.external, area);
  last_ = layoutFrames(s, c, keyboards_->keyboardSize(), keyboards_->keypadSize(), saved_);
  const LayoutFrames& f = last_;

  const QRectF v = qrect(f.viewport);
  // A screen not shown yet (the first pass at launch) takes its frames at once: nobody
  // would see the animation, and its terminal would get its size only at the end.
  const bool animate = v != oldFrame && isVisible() && animationDuration(kLayoutAnimationMs) > 0;
  minimumZoom_ = f.minimumZoom;
  maximumZoom_ = f.maximumZoom;
  scrollView_->setMinimumZoomScale(minimumZoom_);
  scrollView_->setMaximumZoomScale(zoomMode_ ? maximumZoom_ : minimumZoom_);
  scrollView_->setZoomScale(1.0);
  scrollView_->setContentSize({f.terminal.width, f.terminal.height});

  TE_Trace(kTraceWindow, "redisplay: %s\n", animate ? "(Animated)" : "(Not animated)");
  TE_Trace(kTraceWindow, "    _scrollView.frame  = %s\n", rectText(oldFrame).c_str());
  TE_Trace(kTraceWindow, "    teScrollFrame      = %s\n", rectText(v).c_str());
  TE_Trace(kTraceWindow, "    teEmulatorFrame    = %s\n",
           rectText({0, titleBarHeight_, f.terminal.width, f.terminal.height}).c_str());
  TE_Trace(kTraceWindow, " _minimumEmulatorFrame = %s\n", rectText(qrect(f.minimum)).c_str());
  TE_Trace(kTraceWindow, " _maximumEmulatorFrame = %s\n", rectText(qrect(f.maximum)).c_str());
  TE_Trace(kTraceWindow, "    minZoom = %.4f, maxZoom = %.4f\n", f.minimumZoom, f.maximumZoom);
  emit willRedisplay(redisplayPass(oldFrame, v, animate));

  keyboards_->setHideKeyboard(f.hideKeyboard);
  teEmulatorFrame_ = QRectF(0, titleBarHeight_, f.terminal.width, f.terminal.height);
  if (animate) {
    inAnimation_ = true;
    teView_->stopBlinkTimer();
    delete animation_;
    animation_ = new QPropertyAnimation(scrollView_, "geometry");
    animation_->setDuration(animationDuration(kLayoutAnimationMs));
    animation_->setStartValue(scrollView_->geometry());
    animation_->setEndValue(whole(f.viewport));
    QObject::connect(animation_, &QPropertyAnimation::finished, this, [this] { animationDidStop(); });
  } else {
    scrollView_->setGeometry(whole(f.viewport));
  }
  keyboards_->setKeyAlpha(f.keyAlpha);
  // The web view takes the terminal's viewport in browser mode and is let go in
  // terminal mode.
  QWidget* const homeBefore = focusProxy();
  if (mode_ == 1) {
    MorWebView* web = webView();
    web->setGeometry(whole(f.viewport));
    web->show();
    web->raise();
    scrollView_->hide();
    // The hardware keyboard's keys go to the page.
    setFocusProxy(web);
    toolbar()->setPage(web);
    // A hidden screen takes no focus: a hidden control given it would swallow the keys.
    if (!urlField()->hasFocus() && isVisible()) web->setFocus();
    if (indicator_) indicator_->raise();
    keyboards_->raise();
    navigationView()->raise();
  } else {
    if (existingWebView() && focusProxy() == existingWebView()) setFocusProxy(teView_);
    browser_->releaseWebView();
    scrollView_->show();
  }
  resizeStatusView();
  if (!animate) {
    emit didRedisplay(redisplayPass(oldFrame, v, false));
    setTeViewFrame();
    app_onresize(app_, static_cast<int>(f.terminal.width), static_cast<int>(f.terminal.height), 1);
  } else {
    setTeViewFrame();
    animation_->start();
  }
  if (character) {
    app_update_scrollbar(app_);
    screen.resetScrollback();
  }
  // An animated pass gives the terminal its size at the end, and the cursor its row.
  scrollToLiveRows(!animate);
  teView_->update();
  emit rotated(realRotation_);
  if (focusProxy() != homeBefore) emit focusHomeChanged();
}

QWidget* MorFrame::focusHome() const {
  if (browserMode() && existingWebView()) return existingWebView();
  return teView_;
}

void MorFrame::animationDidStop() {
  if (!inAnimation_) return;
  app_onresize(app_, static_cast<int>(teEmulatorFrame_.width()), static_cast<int>(teEmulatorFrame_.height()), 1);
  // The viewport has only now its new height: what the pass scrolled to was measured
  // against the old one.
  scrollToLiveRows(true);
  teView_->update();
  teView_->startBlinkTimer();
  QRectF now = scrollView_->geometry();
  emit didRedisplay(redisplayPass(now, now, true));
  inAnimation_ = false;
}

// The terminal's head or foot as the configuration asks, then the cursor's row: where
// the terminal is taller than the room the keyboards leave (landscape, a phone, a zoomed
// terminal), typing never goes on behind the keyboard or below the viewport's edge.
void MorFrame::scrollToLiveRows(bool cursorToo) {
  const double height = last_.terminal.height;
  scrollView_->scrollRectToVisible(scrollPosition_ ? QRectF(0, 0, 1, 1) : QRectF(0, height - 1, 1, 1));
  if (!cursorToo || !zoomMode_ || mode_ != 0) return;
  QRectF row = teView_->cursorRowRect();
  if (row.isEmpty() || row.bottom() > height) return;
  scrollView_->scrollRectToVisible(QRectF(0, row.y(), 1, row.height()));
}

MorRedisplay MorFrame::redisplayPass(const QRectF& oldFrame, const QRectF& scrollFrame, bool animate) const {
  MorRedisplay pass;
  pass.scrollViewFrame = oldFrame;
  pass.teScrollFrame = scrollFrame;
  pass.teEmulatorFrame = teEmulatorFrame_.isNull() ? QRectF(0, titleBarHeight_, last_.terminal.width, last_.terminal.height)
                                                   : teEmulatorFrame_;
  pass.minimumEmulatorFrame = qrect(last_.minimum);
  pass.maximumEmulatorFrame = qrect(last_.maximum);
  pass.animate = animate;
  pass.minimumZoom = last_.minimumZoom;
  pass.maximumZoom = last_.maximumZoom;
  return pass;
}

void MorFrame::saveWindowSettingsOnShow() {
  if (inRotation_ || !app_) return;
  if (portrait()) {
    saved_.portraitWidth = app_->width;
    saved_.portraitHeight = app_->height;
  } else {
    saved_.landscapeWidth = app_->width;
    saved_.landscapeHeight = app_->height;
  }
}

void MorFrame::saveWindowSettingsOnHide() {
  if (inRotation_ || !app_) return;
  bool p = portrait();
  bool transparent = p ? kbdTransparentP_ : kbdTransparentL_;
  double& w = p ? (transparent ? saved_.portraitWidth : saved_.portraitWidthK)
                : (transparent ? saved_.landscapeWidth : saved_.landscapeWidthK);
  double& h = p ? (transparent ? saved_.portraitHeight : saved_.portraitHeightK)
                : (transparent ? saved_.landscapeHeight : saved_.landscapeHeightK);
  w = app_->width;
  h = app_->height;
}

// ---------------------------------------------------------------------------
// Keyboards

bool MorFrame::usingDefaultKeyboard() const {
  return (portrait() ? namesP_ : namesL_).main == kSystemKeyboardLayout;
}

bool MorFrame::haveExternalKeyboard() const {
  // Told to treat the hardware keyboard as absent.
  if ((portrait() ? namesP_ : namesL_).external == kUseMainLayout) return false;
  return hardwareKeyboard_;
}

void MorFrame::showKeyboard() {
  saveWindowSettingsOnShow();
  if (keyboardVisible_) return;
  keyboardVisible_ = true;
  redisplay();
}

void MorFrame::hideKeyboard() {
  keyboardVisible_ = false;
  saveWindowSettingsOnHide();
  keyboardBeingHidden_ = true;
  redisplay();
  keyboardBeingHidden_ = false;
}

void MorFrame::toggleKeyboard() { keyboardVisible_ ? hideKeyboard() : showKeyboard(); }

void MorFrame::loadKeyboard(const std::string& layout, int orientation) {
  if (orientation == 0) namesL_.main = layout;
  if (orientation == 1) namesP_.main = layout;
  reloadKeyboards();
}

void MorFrame::reloadKeyboards() {
  keyboards_->loadLayouts(namesP_, namesL_);
  redisplay();
}

// ---------------------------------------------------------------------------
// Title bar

void MorFrame::setHideTitleBar(bool hide) {
  hideTitleBar_ = hide && featureOn(MOR_FEATURE_TITLE_BAR_HIDE);
  // No status bar over the window: a hidden bar leaves nothing at the top.
  const int barHeight = titleBarHeightAt(geometry_.toolbarHeightFor(portrait()));
  titleBarHeight_ = hideTitleBar_ ? 0 : barHeight;
  yEmulatorOffset_ = titleBarHeight_;
  for (QWidget* bar : {titleBar_, static_cast<QWidget*>(toolbar())})
    if (bar) bar->setGeometry(0, 0, width(), barHeight);
  // A bar the indicator brought back stays until its time is up, whatever lays out.
  const bool broughtBack = hideTitleBar_ && titleBarTimer_.pending() && !navigationView()->isHidden();
  navigationView()->setVisible(!hideTitleBar_ || broughtBack);
  if (QWidget* other = mode_ ? titleBar_ : static_cast<QWidget*>(toolbar())) other->hide();
  updateTitleBarButton();
}

void MorFrame::updateTitleBarButton() {
  if (!indicator_) return;
  auto* opacity = static_cast<QGraphicsOpacityEffect*>(indicator_->graphicsEffect());
  bool battery = indicator_->layerType() == MorIndicator::kBattery;
  if (battery) {
    // The battery gauge shows whether the title bar does or not: just below a shown bar,
    // at the top of the screen while it is hidden, 5 points in from the edge.
    indicator_->setGeometry(width() - 35, hideTitleBar_ ? 0 : int(titleBarHeight_) + 1, 30, 30);
    indicator_->setLayerFrame(QRectF(5, 2, 23, 12));
  } else {
    indicator_->setGeometry(width() - 30, 0, 30, 30);
  }
  // The title-bar handle only stands in for a hidden bar.
  indicator_->setVisible(battery || hideTitleBar_);
  if (opacity) opacity->setOpacity(battery ? 1.0 : kHandleOpacity);
}

void MorFrame::showTitleBar() {
  QWidget* bar = navigationView();
  if (!hideTitleBar_ || !bar->isHidden() || !featureOn(MOR_FEATURE_TITLE_BAR_HIDE)) return;
  int h = bar->height();
  bar->move(0, -h);
  bar->show();
  bar->raise();
  auto* slide = new QPropertyAnimation(bar, "pos", bar);
  slide->setDuration(animationDuration(kTitleBarShowMs));
  slide->setEndValue(QPoint(0, 0));
  slide->start(QAbstractAnimation::DeleteWhenStopped);
  if (slide->duration() == 0) bar->move(0, 0);
  titleBarTimer_.schedule(kTitleBarLifeMs, [this] { hideTitleBarNow(); });
}

bool MorFrame::holdsTitleBar(const QWidget* focus) const {
  return focus && (focus == indicator_ || navigationView()->isAncestorOf(focus));
}

void MorFrame::hideTitleBarNow() {
  titleBarTimer_.cancel();
  QWidget* bar = navigationView();
  if (!hideTitleBar_ || bar->isHidden()) return;
  // A popover or the keyboard's focus in the bar (the address being edited, a control
  // reached by Tab) or on its handle holds the bar: tried again later. A bar hidden under
  // the focus would leave the keys with nowhere to go.
  if ((showingPopover && showingPopover()) || holdsTitleBar(QApplication::focusWidget())) {
    titleBarTimer_.schedule(kTitleBarLifeMs, [this] { hideTitleBarNow(); });
    return;
  }
  int h = bar->height();
  auto done = [bar] {
    bar->hide();
    bar->move(0, 0);
  };
  if (animationDuration(kTitleBarHideMs) == 0) return done();
  auto* slide = new QPropertyAnimation(bar, "pos", bar);
  slide->setDuration(animationDuration(kTitleBarHideMs));
  slide->setEndValue(QPoint(0, -h));
  QObject::connect(slide, &QPropertyAnimation::finished, bar, done);
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---------------------------------------------------------------------------
// Rotation: the window's shape

void MorFrame::resizeEvent(QResizeEvent*) {
  int o = orientationForSize(width(), height());
  if (isPortraitOrientation(o) != portrait()) {
    willRotateToInterfaceOrientation(o);
    didRotateFromInterfaceOrientation();
  } else {
    setHideTitleBar(hideTitleBar_);
    redisplay();
  }
}

void MorFrame::willRotateToInterfaceOrientation(int o) {
  // The size shown with a keyboard is remembered for the orientation being left: always
  // in landscape, in portrait only on a phone.
  if (app_ && (!portrait() || geometry_.phone)) {
    if (portrait()) {
      saved_.portraitWidthK = app_->width;
      saved_.portraitHeightK = app_->height;
    } else {
      saved_.landscapeWidthK = app_->width;
      saved_.landscapeHeightK = app_->height;
    }
  }
  realRotation_ = o;
  inRotation_ = true;
  setHideTitleBar(hideTitleBar_);
}

void MorFrame::didRotateFromInterfaceOrientation() {
  redisplay();
  inRotation_ = false;
}

// ---------------------------------------------------------------------------
// Zoom and scroll-back viewing

void MorFrame::setZoomMode(bool zoom) {
  if (hideTitleBar_) hideTitleBarNow();
  zoomMode_ = zoom;
  teView_->setZoomMode(zoom);
  scrollView_->setZoomScale(minimumZoom_);
  scrollView_->setMinimumZoomScale(minimumZoom_);
  if (zoom) {
    scrollView_->setLineMode(false, 1);
    scrollView_->setMaximumZoomScale(maximumZoom_);
    scrollView_->setContentSize(scrollView_->size());
    redisplay();
    return;
  }
  // Scroll-back: no pinching, the terminal fills the viewport exactly.
  scrollView_->setMaximumZoomScale(minimumZoom_);
  app_onresize(app_, scrollView_->width(), scrollView_->height(), 0);
  ScreenAccess screen(app_);
  const int rows = screen.hasScrollback() ? screen.rows() : 0;
  scrollView_->setLineMode(true, rows > 0 ? double(scrollView_->height()) / rows : 1);
  app_update_scrollbar(app_);
  setTeViewFrame();
  if (screen.hasScrollback()) {
    screen.resetScrollback();
    app_scrolled(app_, screen.livePosition());
  }
  app_update_scrollbar(app_);
  setTeViewFrame();
  teView_->update();
}

void MorFrame::setScrollbarMin(int, int max, int, int) {
  if (zoomMode_) return;
  // With less history than a screen the runtime's range is negative: there is then
  // nothing to scroll, not less than a screen of content.
  scrollbackMax_ = scrollbackRange(max);
  ScrollbackContent c = scrollbackContent(scrollbackMax_, {double(scrollView_->width()), double(scrollView_->height())},
                                          teView_->height());
  scrollView_->setContentSize({c.content.width, c.content.height});
  scrollView_->setContentOffset({0, c.offsetY});
}

void MorFrame::setTeViewFrame() {
  if (zoomMode_) {
    scrollView_->setContentFrame(QRectF(QPointF(0, 0), scrollView_->contentSize()));
  } else {
    scrollView_->setContentFrame(QRectF(scrollView_->contentOffset(), QSizeF(scrollView_->size())));
  }
}

void MorFrame::scrollViewDidScroll() {
  if (scrollView_->isZooming()) return;
  setTeViewFrame();
  if (!zoomMode_) app_scrolled(app_, static_cast<int>(scrollView_->contentOffset().y()));
}

void MorFrame::scrollViewWillBeginZooming() {
  double b = teView_->width();
  ZoomLimits z = zoomLimits(last_.minimum, last_.maximum, b);
  scrollView_->setMinimumZoomScale(z.minimum);
  scrollView_->setMaximumZoomScale(z.maximum);
  TE_Trace(kTraceWindow, "scrollViewWillBeginZooming: scale is now %.3f min = %.3f max = %.3f (%.0f)\n",
           scrollView_->zoomScale(), z.minimum, z.maximum, b);
}

void MorFrame::scrollViewDidEndZooming(double scale) {
  PinchEnd p = pinchEnded(scale, {double(teView_->width()), double(teView_->height())}, last_.minimum, last_.maximum);
  scrollView_->setMinimumZoomScale(p.limits.minimum);
  scrollView_->setMaximumZoomScale(p.limits.maximum);
  scrollView_->setZoomScale(1.0);
  TE_Trace(kTraceWindow, "scrollViewDidEndZooming: scale is now %.3f min = %.3f max = %.3f (%.0f)\n", scale,
           p.limits.minimum, p.limits.maximum, p.terminal.width);
  scrollView_->setContentSize({p.terminal.width, p.terminal.height});
  setTeViewFrame();
  app_onresize(app_, static_cast<int>(p.terminal.width), static_cast<int>(p.terminal.height), 1);
  teView_->update();
}

// ---------------------------------------------------------------------------
// A scanner sled's battery in the indicator

void MorFrame::scannerConnected(double batteryLevel) {
  if (!indicator_) return;
  indicator_->setLayerType(MorIndicator::kBattery);
  indicator_->setBatteryLevel(batteryLevel);
  updateTitleBarButton();
}

void MorFrame::scannerDisconnected() {
  if (!indicator_) return;
  indicator_->setLayerType(MorIndicator::kTitleBar);
  updateTitleBarButton();
}

void MorFrame::scannerBatteryChanged(double batteryLevel) {
  if (indicator_) indicator_->setBatteryLevel(batteryLevel);
}

// ---------------------------------------------------------------------------
// The disconnected picture

void MorFrame::showDisconnected(bool show) {
  if (!featureOn(MOR_FEATURE_STATUS)) return;
  if (show && !statusView_) {
    statusView_ = plainLabel("Disconnected", this);
    statusView_->setAccessibleName("Disconnected");
    statusView_->setAlignment(Qt::AlignCenter);
    statusView_->setStyleSheet(
        "QLabel { background-color: rgba(211, 211, 211, 191); color: rgb(60, 60, 60); border: 4px solid white;"
        " border-radius: 10px; font-size: 20px; font-weight: bold; }");
    statusView_->resize(220, 64);
    resizeStatusView();
    statusView_->show();
    statusView_->raise();
  } else if (!show && statusView_) {
    delete statusView_;
    statusView_ = nullptr;
  }
}

void MorFrame::resizeStatusView() {
  if (!statusView_) return;
  statusView_->move((width() - statusView_->width()) / 2, (height() - statusView_->height()) / 4);
}

}  // namespace bv
