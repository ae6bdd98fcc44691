// The session screen (MorFrame): the title bar above, the terminal's viewport with the
// terminal view, the keyboards below and the small indicator that brings a hidden
// title bar back. Every resize lays them out again by the layout cases of
// session_layout; a resize across the square is a rotation. The terminal's size in
// points goes to the runtime (app_onresize) once per layout pass.
//
// Making one: with the session record, the application delegate the runtime talks to
// and the window's screen geometry,
//     MorFrame frame(app, &delegate, screenGeometryFor(device));
//     frame.useDictionary(*app->dict, true);
// and show it (or put it into a window). The keyboards are placeholder panels until a
// keyboard area is given.
#pragma once

#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session_screen/browser_pane.h"
#include "app/session_screen/browser_toolbar.h"
#include "app/session_screen/keyboard_area.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/session_screen/rules/session_layout.h"
#include "platform/qt/gestures.h"
#include "platform/qt/run_loop.h"

class QLabel;
class QLineEdit;
class QPropertyAnimation;

namespace bv {

struct app_s;
class MorDict;
class MorIndicator;
class MorView;
class MorWebView;
class ScopedObserver;
class SessionDelegate;
class ZoomScrollView;

// What a layout pass announces before and after it (willRedisplay, didRedisplay): the
// viewport before and after, the terminal's frame, the frames the pinch is bounded by,
// whether the viewport moves animated, and the zoom limits.
struct MorRedisplay {
  QRectF scrollViewFrame, teScrollFrame, teEmulatorFrame, minimumEmulatorFrame, maximumEmulatorFrame;
  bool animate = false;
  double minimumZoom = 1, maximumZoom = 1;
};

class MorFrame : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLayoutAnimationMs = 300;

  MorFrame(app_s* app, SessionDelegate* delegate, const ScreenGeometry& geometry, QWidget* parent = nullptr,
           std::unique_ptr<MorKeyboardArea> keyboards = nullptr);
  ~MorFrame() override;

  // The session's screen settings (keyboard resize, transparency and opacity, layout
  // names, bsdel, externalNLCR, the background's light variant, the mode and its start
  // address, autoLaunchQR, scanEnter, the magnetic-stripe tracks, scrollPosition).
  void useDictionary(MorDict& dict, bool redisplay);

  // Browser mode ("configType" 1 with the WEB switch on): the browser pane's web view in
  // the terminal's place and its toolbar (back, forward, Config, the URL field) in the
  // title bar's.
  int mode() const { return mode_; }
  bool browserMode() const { return mode_ == 1; }
  MorBrowserPane* browserPane() const { return browser_; }
  // The web view, made on first use; the layout pass lets it go in terminal mode.
  MorWebView* webView() { return browser_->webView(); }
  // Where the keys go on this screen, its focus home: the page in browser mode, else the
  // terminal. focusHomeChanged tells that a layout pass moved it (the mode changed); the
  // one who shows the screen gives it the focus.
  QWidget* focusHome() const;
  MorWebView* existingWebView() const { return browser_->existingWebView(); }
  QWidget* navigationView() const { return mode_ ? static_cast<QWidget*>(toolbar()) : titleBar_; }
  MorBrowserToolbar* toolbar() const { return browser_->toolbar(); }
  QLineEdit* urlField() const { return browser_->urlField(); }
  const std::string& webViewURL() const { return browser_->webViewURL(); }
  bool autoLaunchQR() const { return autoLaunchQR_; }
  bool scanEnter() const { return scanEnter_; }
  void webViewLoadURLWithString(const std::string& text, bool force = false) { browser_->loadURLWithString(text, force); }
  // The toolbar's Config button: the configuration screens.
  std::function<void()> config;
  // Keys into the page in browser mode.
  void applyKeyDown(const std::u16string& text);
  void applyKeyUp();
  // A scanned http or https address: opened in browser mode with autoLaunchQR, otherwise
  // typed (with a carriage return when scanEnter is on).
  void insertScannedURL(const std::string& url);
  // The feature switches changed: browser mode ends when WEB is off.
  void featuresChanged();
  // The two-finger pan between terminal and browser (MULTISESSION): the translation
  // since the pan began.
  void contextSwipe(GesturePhase phase, double translationX);
  // The magnetic-stripe read's text as the session types it (tracks and line end).
  std::string magStripeTextOf(const std::optional<std::string>& track1, const std::optional<std::string>& track2,
                               const std::optional<std::string>& track3) const;
  // Where typed text goes: the address field while it is edited, the page in browser
  // mode, else the terminal's key road.
  virtual void typeText(const std::u16string& text);

  // The layout pass.
  void redisplay();
  bool holdRedisplay() const { return holdRedisplay_; }
  void setHoldRedisplay(bool hold) { holdRedisplay_ = hold; }
  bool inAnimation() const { return inAnimation_; }
  const LayoutFrames& lastLayout() const { return last_; }
  const SavedTerminalSizes& savedSizes() const { return saved_; }
  void resetSavedWidthHeight() { saved_.resetKeyboardSizes(); }
  void saveWindowSettingsOnShow();
  void saveWindowSettingsOnHide();

  // Keyboards. The page's "/keyboard" module asks through the ForPage calls.
  void showKeyboard();
  void hideKeyboard();
  virtual void showKeyboardForPage() { showKeyboard(); }
  virtual void hideKeyboardForPage() { hideKeyboard(); }
  void toggleKeyboard();
  bool keyboardVisible() const { return keyboardVisible_; }
  bool usingDefaultKeyboard() const;
  bool haveExternalKeyboard() const;
  // Whether a hardware keyboard is attached (a desktop has one).
  void setHardwareKeyboard(bool attached) { hardwareKeyboard_ = attached; }
  void loadKeyboard(const std::string& layout, int orientation);
  // Loads the layouts the configuration named again, from the layout file as it is now,
  // and shows them (the keyboards let go of theirs when a file or the key map changed).
  void reloadKeyboards();
  const KeyboardLayoutNames& layoutNames(bool portrait) const { return portrait ? namesP_ : namesL_; }
  // The current orientation's keyboard transparency and opacity (redisplay to show them).
  bool isKeyboardTransparent() const { return portrait() ? kbdTransparentP_ : kbdTransparentL_; }
  void setKeyboardTransparent(bool on) { (portrait() ? kbdTransparentP_ : kbdTransparentL_) = on; }
  double kbdAlpha() const { return portrait() ? kbdAlphaP_ : kbdAlphaL_; }
  void setKbdAlpha(double alpha) { (portrait() ? kbdAlphaP_ : kbdAlphaL_) = alpha; }
  bool bsdel() const { return bsdel_; }
  bool externalNLCR() const { return externalNLCR_; }

  // Title bar.
  bool hideTitleBar() const { return hideTitleBar_; }
  void setHideTitleBar(bool hide);
  void showTitleBar();
  void hideTitleBarNow();
  void updateTitleBarButton();
  double titleBarHeight() const { return titleBarHeight_; }
  // Whether the application shows a popover (which holds a brought-back title bar).
  std::function<bool()> showingPopover;
  bool titleBarHideScheduled() const { return titleBarTimer_.pending(); }

  // Orientation: 1, 2 portrait, 3, 4 landscape.
  int realRotation() const { return realRotation_; }
  void willRotateToInterfaceOrientation(int orientation);
  void didRotateFromInterfaceOrientation();

  // Zoom and scroll-back viewing.
  bool zoomMode() const { return zoomMode_; }
  void setZoomMode(bool zoom);
  void setScrollbarMin(int min, int max, int value, int pageStep);
  void setTeViewFrame();
  void scrollViewDidScroll();
  void scrollViewWillBeginZooming();
  void scrollViewDidEndZooming(double scale);

  // The "disconnected" picture over the screen.
  void showDisconnected(bool show);
  bool disconnectedShown() const { return statusView_ != nullptr; }


 signals:
  void willRedisplay(const bv::MorRedisplay& pass);
  void didRedisplay(const bv::MorRedisplay& pass);
  // The orientation at the end of every layout pass (the application's rotate:).
  void rotated(int orientation);
  // A layout pass moved the focus home (browser mode began or ended).
  void focusHomeChanged();

 public slots:
  // A scanner sled came (its battery level, 1.0 full) or went, or its level changed: the
  // indicator shows the battery while one is attached.
  void scannerConnected(double batteryLevel);
  void scannerDisconnected();
  void scannerBatteryChanged(double batteryLevel);

 public:
  app_s* app() const { return app_; }
  const ScreenGeometry& geometry() const { return geometry_; }
  MorView* teView() const { return teView_; }
  ZoomScrollView* scrollView() const { return scrollView_; }
  QWidget* titleBar() const { return titleBar_; }
  MorIndicator* indicator() const { return indicator_; }
  MorKeyboardArea* keyboards() const { return keyboards_.get(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The title bar's height at the frame's width: the geometry's (least), or more where the
  // bar's buttons need a second line.
  virtual int titleBarHeightAt(int least) const { return least; }

 private:
  // The session's configuration model (app_s.configModel) gives the switches and the
  // title bar option; without one the switches are off.
  bool featureOn(int feature) const;
  bool hideTitleBarSetting() const;
  LayoutState layoutState() const;
  void animationDidStop();
  void scrollToLiveRows(bool cursorToo);
  void resizeStatusView();
  MorRedisplay redisplayPass(const QRectF& oldFrame, const QRectF& scrollFrame, bool animate) const;
  bool portrait() const;
  void swapTitleBar();
  // A web view the browser pane made: the page's keyboard requests and its two-finger
  // swipe are the screen's.
  void webViewMade(MorWebView* view);
  // The focus on the title bar's handle or on a control of the bar.
  bool holdsTitleBar(const QWidget* focus) const;

  app_s* app_;
  SessionDelegate* delegate_;
  const ScreenGeometry geometry_;
  // The zoom limits of the last layout pass.
  double minimumZoom_ = 1.0, maximumZoom_ = 1.0;
  QWidget* titleBar_ = nullptr;
  ZoomScrollView* scrollView_ = nullptr;
  MorView* teView_ = nullptr;
  MorIndicator* indicator_ = nullptr;
  QLabel* statusView_ = nullptr;
  std::unique_ptr<MorKeyboardArea> keyboards_;
  QPropertyAnimation* animation_ = nullptr;
  OneShotTimer titleBarTimer_;
  QMetaObject::Connection focusWatch_;  // a focus leaving the bar or its handle
  std::vector<std::unique_ptr<ScopedObserver>> observers_;

  bool zoomMode_ = true;
  bool hideTitleBar_ = false;
  double titleBarHeight_ = 44;
  double yEmulatorOffset_ = 44;
  bool keyboardVisible_ = false;
  bool keyboardBeingHidden_ = false;
  bool hardwareKeyboard_ = true;
  bool inRotation_ = false;
  bool kbdResizeL_ = true, kbdResizeP_ = true;
  bool kbdTransparentL_ = false, kbdTransparentP_ = false;
  double kbdAlphaL_ = 1, kbdAlphaP_ = 1;
  bool bsdel_ = false, externalNLCR_ = false;
  bool holdRedisplay_ = false;
  bool inAnimation_ = false;
  int realRotation_ = 1;
  int scrollPosition_ = 0;
  int scrollbackMax_ = 0;
  KeyboardLayoutNames namesP_{kSystemKeyboardLayout, kNoLayout, kNoLayout};
  KeyboardLayoutNames namesL_{kSystemKeyboardLayout, kNoLayout, kNoLayout};
  SavedTerminalSizes saved_;
  LayoutFrames last_;
  QRectF teEmulatorFrame_;

  int mode_ = 0;
  MorBrowserPane* browser_ = nullptr;
  bool autoLaunchQR_ = false;
  bool scanEnter_ = false;
  bool magScanSendCR_ = false;
  bool magScanTrack_[3] = {false, false, false};
  bool requireModeSwap_ = false;
  QPropertyAnimation* swipeIn_ = nullptr;
  QPropertyAnimation* swipeOut_ = nullptr;
};

}  // namespace bv
