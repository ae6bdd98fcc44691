#include "app/onscreen_keyboard/keyboard_controller.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>
#include <QLabel>

#include "session/keylayouts/keyboard_file.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/session_screen/rules/key_road.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "lib/tedebug/trace.h"
#include "platform/camera/barcode_reader.h"
#include "platform/qt/run_loop.h"

namespace bv {

namespace {

QRect toRect(const LayoutRect& r) {
  return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

std::string describe(const QRect& r) {
  return "{{" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + "}, {" + std::to_string(r.width()) + ", " +
         std::to_string(r.height()) + "}}";
}

}  // namespace

// ---------------------------------------------------------------------------
// The container

MorKeyboardOverlay::MorKeyboardOverlay(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  // A tap on the keyboards never moves the focus: no part of them takes it (nor does the
  // session screen under them by a click).
  setFocusPolicy(Qt::NoFocus);
}

void MorKeyboardOverlay::setMacroMode(bool on) {
  macroMode_ = on;
  updateTouchArea();
  update();
}

bool MorKeyboardOverlay::pointInside(QPoint p) const {
  if (macroMode_) return rect().contains(p);
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && !w->isHidden() && w->geometry().contains(p)) return true;
  }
  return false;
}

void MorKeyboardOverlay::updateTouchArea() {
  if (macroMode_) {
    clearMask();
    return;
  }
  QRegion region;
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && !w->isHidden()) region += w->geometry();
  }
  // An empty mask would mean none; a one-point corner outside every view stands for nothing.
  setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void MorKeyboardOverlay::paintEvent(QPaintEvent*) {
  if (!macroMode_) return;
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgbF(0.55f, 0.55f, 0.55f, 0.55f));
}

// ---------------------------------------------------------------------------
// The controller

MorKeyboardViewController::MorKeyboardViewController(const ScreenGeometry& geometry, MorKeyboardCatalog& catalog,
                                                     const MorFeatureList& features)
    : geometry_(geometry), catalog_(catalog), features_(features) {
  titleBarHeight = geometry_.toolbarHeight;
  frameSource = [] { return MorCameraFrameSource(); };
  cameraAvailable = [] { return MorCameraAvailable(); };
}

MorKeyboardViewController::~MorKeyboardViewController() {
  reader_.reset();
  delete readerView_.data();
  // Views outside the container have no parent to free them.
  if (keyboardView_ && !keyboardView_->parent()) delete keyboardView_.data();
  if (keypadView_ && !keypadView_->parent()) delete keypadView_.data();
  delete container_.data();
}

void MorKeyboardViewController::buildViews() {
  if (container_) return;
  container_ = new MorKeyboardOverlay();
  container_->setGeometry(0, 0, 1, 1);
  keyboardView_ = new MorKeyboard(catalog_, features_, nullptr, geometry_.phone);
  keyboardView_->showBackgroundGradient = true;
  keyboardView_->setGeometry(0, 0, geometry_.screenWidth, geometry_.keybHeight);
  keypadView_ = new MorKeyboard(catalog_, features_, nullptr, geometry_.phone);
  keypadView_->setGeometry(0, 0, geometry_.screenWidth, geometry_.keybHeight);
  keyboardView_->delegate = delegate_;
  keypadView_->delegate = delegate_;
  // The desktop's input method stands for the system keyboard.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QInputMethod* im = gui->inputMethod();
    QObject::connect(im, &QInputMethod::visibleChanged, container_,
                     [im] { MorSystemKeyboard::shared().setVisible(im->isVisible()); });
  }
}

MorKeyboardOverlay* MorKeyboardViewController::view() {
  buildViews();
  return container_;
}

MorKeyboard* MorKeyboardViewController::keyboardView() {
  buildViews();
  return keyboardView_;
}

void MorKeyboardViewController::setDelegate(MorKeyboardDelegate* delegate) {
  delegate_ = delegate;
  if (keypadView_) keypadView_->delegate = delegate;
  if (keyboardView_) keyboardView_->delegate = delegate;
}

void MorKeyboardViewController::loadInto(MorKeyboard* view, std::string& portrait, std::string& landscape,
                                         const std::string& p, const std::string& l) {
  if (portrait != p && !portrait.empty()) view->clearLayout(portrait);
  if (landscape != l && !landscape.empty()) view->clearLayout(landscape);
  view->loadKeys(p);
  view->loadKeys(l);
  portrait = p;
  landscape = l;
}

void MorKeyboardViewController::loadPortrait(const std::string& portrait, const std::string& landscape) {
  loadInto(keyboardView(), portraitKeyboard_, landscapeKeyboard_, portrait, landscape);
}

void MorKeyboardViewController::loadKeypadPortrait(const std::string& portrait, const std::string& landscape) {
  buildViews();
  loadInto(keypadView_, portraitKeypad_, landscapeKeypad_, portrait, landscape);
}

void MorKeyboardViewController::loadExternalPortrait(const std::string& portrait, const std::string& landscape) {
  buildViews();
  loadInto(keypadView_, portraitExternal_, landscapeExternal_, portrait, landscape);
}

void MorKeyboardViewController::switchToPortraitLayout(const std::string* name, bool external) {
  switchToLayout(true, name, external);
}

void MorKeyboardViewController::switchToLandscapeLayout(const std::string* name, bool external) {
  switchToLayout(false, name, external);
}

void MorKeyboardViewController::switchToLayout(bool portrait, const std::string* name, bool external) {
  buildViews();
  QWidget* super = container_->parentWidget();
  if (!super) return;
  const char* what = portrait ? "switchToPortraitLayout" : "switchToLandscapeLayout";
  KeyboardSwitchInput in;
  QRect s = super->rect();
  in.superview = {double(s.x()), double(s.y()), double(s.width()), double(s.height())};
  in.titleBarHeight = titleBarHeight;
  // A desktop window has any width: the keyboards span the window, not the screen.
  in.screenWidth = s.width();
  in.systemKeyboardHeight = geometry_.keyboardHeight(portrait);
  in.external = external;
  in.macroMode = macroMode_;
  double g = s.height() - titleBarHeight;
  if (name && !name->empty()) {
    in.hasMain = true;
    keyboardView_->setParent(container_);
    keyboardView_->setGeometry(0, int(g - in.systemKeyboardHeight), int(in.screenWidth), int(in.systemKeyboardHeight));
    keyboardView_->keyboardSize = QSizeF();
    keyboardView_->layoutAll(name);
    keyboardView_->showKeyboard(*name);
    in.mainHeight = keyboardView_->keyboardSize.height();
    // A layout without a height of its own takes the room its rows fill, never more than
    // the system keyboard's: no empty band under the keys.
    MorKeyboardModel* model = catalog_.keyboardFile()->getKeyboard(*name);
    if (model && model->keyboardHeight == 0) {
      int rows = keyboardView_->heightForWidth(int(in.screenWidth));
      if (rows > 0 && rows < in.mainHeight) in.mainHeight = rows;
    }
  }
  in.keypadName = keypadLayoutFor(external, portrait ? portraitExternal_ : landscapeExternal_,
                                  portrait ? portraitKeypad_ : landscapeKeypad_);
  if (!in.keypadName.empty() && in.keypadName != kNoLayout && !macroMode_) {
    if (MorKeyboardModel* m = catalog_.keyboardFile()->getKeyboard(in.keypadName))
      in.keypad = KeypadRecord{m->layoutType, m->keyboardHeight, m->keyboardWidth};
    else
      TE_Trace(kTraceKeyboard, "Cannot locate keyboard %s\n", in.keypadName.c_str());
  }
  KeyboardSwitchResult r = switchKeyboardLayout(in);
  keyboardType_ = r.keyboardType;
  keypadSize_ = {0, 0};
  container_->setGeometry(toRect(r.container));
  if (r.main) {
    keyboardView_->setGeometry(toRect(*r.main));
    TE_Trace(kTraceKeyboard, "%s:\n  keyboardView.frame = %s\n  parentFrame = %s\n  view.frame = %s\n", what,
             describe(keyboardView_->geometry()).c_str(), describe(super->geometry()).c_str(),
             describe(container_->geometry()).c_str());
    keyboardView_->show();
    container_->show();
  } else if (keyboardView_->parent()) {
    keyboardView_->hide();
    keyboardView_->setParent(nullptr);
  }
  if (r.keypadState == KeyboardSwitchResult::Keypad::Removed) {
    if (keypadView_->parent()) {
      keypadView_->hide();
      keypadView_->setParent(nullptr);
    }
  } else {
    keypadView_->setParent(container_);
    keypadView_->lower();
    if (r.keypadState == KeyboardSwitchResult::Keypad::Placed) {
      keypadView_->setGeometry(toRect(r.keypad));
      keypadSize_ = r.keypadSize;
    }
    keypadView_->layoutAll(&in.keypadName);
    keypadView_->showKeyboard(in.keypadName);
    keypadView_->show();
  }
  keyboardSize_ = r.keyboardSize;
  container_->updateTouchArea();
  if (!portrait)
    TE_Trace(kTraceKeyboard, "keyboard size is now {%g, %g}\n", keyboardSize_.width, keyboardSize_.height);
}

void MorKeyboardViewController::switchForShape(bool external) {
  buildViews();
  QWidget* super = container_->parentWidget();
  if (!super) return;
  bool portrait = isPortraitOrientation(orientationForSize(super->width(), super->height()));
  const std::string& name = portrait ? portraitKeyboard_ : landscapeKeyboard_;
  switchToLayout(portrait, name.empty() ? nullptr : &name, external);
}

void MorKeyboardViewController::useMode(int mode, bool phone) {
  buildViews();
  keyboardView_->clearAllLayouts();
  keypadView_->clearAllLayouts();
  portraitKeyboard_.clear();
  landscapeKeyboard_.clear();
  portraitKeypad_.clear();
  landscapeKeypad_.clear();
  portraitExternal_.clear();
  landscapeExternal_.clear();
  catalog_.setKeyboardFileForMode(mode);
  loadPortrait(MorKeyboardFile::defaultPortraitForMode(mode, phone), MorKeyboardFile::defaultLandscapeForMode(mode, phone));
}

void MorKeyboardViewController::clearAllLayouts() {
  if (keypadView_) keypadView_->clearAllLayouts();
  if (keyboardView_) keyboardView_->clearAllLayouts();
  catalog_.clearKeyboardModel();
}

void MorKeyboardViewController::setHideKeyboard(bool hide) {
  buildViews();
  if (!hideNeedsAnimation(hide, hiddenKeyboard_, container_->isHidden())) return;
  hiddenKeyboard_ = hide;
  if (!hide) container_->show();
  QWidget* super = container_->parentWidget();
  if (!super) {
    container_->setHidden(hiddenKeyboard_);
    return;
  }
  QRect to = toRect(hiddenKeyboardFrame(hide, super->height(),
                                        {double(container_->width()), double(container_->height())}));
  if (hideAnimation_) hideAnimation_->stop();
  int duration = animationDuration(300);
  if (duration <= 0) {
    container_->setGeometry(to);
    container_->setHidden(hiddenKeyboard_);
    return;
  }
  auto* a = new QPropertyAnimation(container_, "geometry", container_);
  a->setDuration(duration);
  a->setEndValue(to);
  QObject::connect(a, &QPropertyAnimation::finished, container_, [this] {
    if (container_) container_->setHidden(hiddenKeyboard_);
  });
  hideAnimation_ = a;
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

void MorKeyboardViewController::setKeyAlpha(double alpha) {
  buildViews();
  for (MorKeyboard* k : {keyboardView_.data(), keypadView_.data()}) {
    if (!k) continue;
    if (alpha >= 1.0) {
      k->setGraphicsEffect(nullptr);
      continue;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(k->graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(k);
      k->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
  }
}

void MorKeyboardViewController::resetKeyboards() {
  if (keyboardView_) keyboardView_->stopKeyPressTimer();
  if (keypadView_) keypadView_->stopKeyPressTimer();
}

bool MorKeyboardViewController::isCtrlPressed() {
  if (keyboardType_ == 1 && keyboardView_ && keyboardView_->checkClearCtrlKey()) return true;
  return keypadView_ && keypadView_->checkClearCtrlKey();
}

void MorKeyboardViewController::redisplayKeyWithValue(uint16_t value) {
  catalog_.keyboardFile()->reloadKeymap();
  if (keypadView_) keypadView_->redisplayKeyWithValue(value);
  if (keyboardView_) keyboardView_->redisplayKeyWithValue(value);
}

void MorKeyboardViewController::keymapChanged(uint16_t value) {
  redisplayKeyWithValue(value);
  emit keysChanged(value);
}

void MorKeyboardViewController::updateMacroLabelForKey(uint16_t value) {
  if (keypadView_) keypadView_->updateMacroLabelForKey(value);
  if (keyboardView_) keyboardView_->updateMacroLabelForKey(value);
}

// ---------------------------------------------------------------------------
// Key capture

void MorKeyboardViewController::doMacroPortrait(const std::string& portrait, const std::string& landscape,
                                                MorKeyboardDelegate* capture) {
  buildViews();
  portraitKeyboardM_ = portraitKeyboard_;
  landscapeKeyboardM_ = landscapeKeyboard_;
  delegateM_ = delegate_;
  keyboardView_->delegate = capture;
  keypadView_->delegate = capture;
  delegate_ = capture;
  macroMode_ = true;
  container_->setMacroMode(true);
  superViewM_ = container_->parentWidget();
  loadPortrait(portrait, landscape);
  QWidget* super = container_->parentWidget();
  bool upright = !super || isPortraitOrientation(orientationForSize(super->width(), super->height()));
  switchToLayout(upright, upright ? &portraitKeyboard_ : &landscapeKeyboard_, false);
}

void MorKeyboardViewController::stopMacroMode() {
  if (!macroMode_) return;
  // The capture layouts took the place of the session's in the view: put those back.
  if (keyboardView_) loadInto(keyboardView_, portraitKeyboard_, landscapeKeyboard_, portraitKeyboardM_, landscapeKeyboardM_);
  setDelegate(delegateM_);
  portraitKeyboardM_.clear();
  landscapeKeyboardM_.clear();
  delegateM_ = nullptr;
  macroMode_ = false;
  container_->setMacroMode(false);
  if (superViewM_ && container_->parentWidget() != superViewM_) {
    container_->setParent(superViewM_);
    container_->show();
  }
  superViewM_ = nullptr;
  QWidget* super = container_->parentWidget();
  bool upright = !super || isPortraitOrientation(orientationForSize(super->width(), super->height()));
  const std::string& name = upright ? portraitKeyboard_ : landscapeKeyboard_;
  switchToLayout(upright, name.empty() ? nullptr : &name, false);
}

// ---------------------------------------------------------------------------
// System keyboard

void MorKeyboardViewController::requireKeyboard(bool require) {
  MorSystemKeyboard::shared().setRequireKeyboard(require);
}

bool MorKeyboardViewController::requireKeyboard() const { return MorSystemKeyboard::shared().requireKeyboard(); }

// ---------------------------------------------------------------------------
// Scanned text

void MorKeyboardViewController::enterBarcode(const std::string& text) {
  // Scanned data may be private: it reaches the trace only under the scanner category.
  TE_Trace(kTraceScanner, "%s: received [%s]\n", "enterBarcode", text.c_str());
  MorKeyboardDelegate* d = delegate_;
  if (!d) return;
  for (const ScanCall& call : scannedTextCalls(text, d->takesScannedURL(), d->takesText(), scanEnter)) {
    if (call.kind == ScanCall::ScannedURL)
      d->insertScannedURL(call.text);
    else
      d->insertText(QString::fromStdString(call.text).toStdU16String());
  }
}

bool MorKeyboardViewController::zBarScan() {
  if (reader_) return true;
  if (!cameraAvailable || !cameraAvailable() || !frameSource) {
    TE_Trace(kTraceScanner, "%s: no camera\n", "zBarScan");
    return false;
  }
  auto* view = new QWidget(nullptr, Qt::Dialog);
  view->setWindowTitle("Scan Barcode");
  view->setWindowModality(Qt::ApplicationModal);
  view->resize(320, 480);
  auto* layout = new QVBoxLayout(view);
  layout->addStretch();
  auto* cancel = new QPushButton("Cancel", view);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
  QObject::connect(cancel, &QPushButton::clicked, view, [this] { cancelScan(); });
  readerView_ = view;
  reader_ = std::make_unique<MorBarcodeReader>(frameSource(), [this](const std::vector<MorBarcodeSymbol>& symbols) {
    for (const MorBarcodeSymbol& s : symbols) enterBarcode(s.text);
    finishScan();
  });
  if (!reader_->start()) {
    finishScan();
    return false;
  }
  view->show();
  return true;
}

void MorKeyboardViewController::cancelScan() {
  if (reader_) reader_->cancel();
  finishScan();
}

void MorKeyboardViewController::finishScan() {
  if (readerView_) {
    readerView_->hide();
    readerView_->deleteLater();
  }
  readerView_ = nullptr;
  // The reader may be inside its own callback: it goes once that has returned.
  if (reader_) {
    MorBarcodeReader* done = reader_.release();
    QTimer::singleShot(0, [done] { delete done; });
  }
}

// ---------------------------------------------------------------------------
// The session screen's seam

void MorControllerKeyboards::attach(QWidget* root) {
  MorKeyboardViewController& c = *controller_;
  c.view()->setParent(root);
  c.view()->show();
}

void MorControllerKeyboards::loadLayouts(const KeyboardLayoutNames& portrait, const KeyboardLayoutNames& landscape) {
  MorKeyboardViewController& c = *controller_;
  // Settings may name a layout with its orientation's suffix (".P", ".L"); the file
  // names it without.
  auto own = [](const std::string& n) { return n == kSystemKeyboardLayout ? std::string() : MorKeyboardModel::cleanName(n); };
  c.loadPortrait(own(portrait.main), own(landscape.main));
  c.loadKeypadPortrait(MorKeyboardModel::cleanName(portrait.keypad), MorKeyboardModel::cleanName(landscape.keypad));
  auto external = [&](const KeyboardLayoutNames& n) {
    return n.external == kUseMainLayout ? own(n.main) : MorKeyboardModel::cleanName(n.external);
  };
  c.loadExternalPortrait(external(portrait), external(landscape));
}

void MorControllerKeyboards::switchToLayout(bool portrait, bool ownLayout, bool external, QRect area) {
  MorKeyboardViewController& c = *controller_;
  c.titleBarHeight = area.y();
  const std::string& name = portrait ? c.portraitKeyboard() : c.landscapeKeyboard();
  const std::string* shown = ownLayout && !name.empty() ? &name : nullptr;
  if (portrait)
    c.switchToPortraitLayout(shown, external);
  else
    c.switchToLandscapeLayout(shown, external);
}

LayoutSize MorControllerKeyboards::keyboardSize() const { return controller_->keyboardSize(); }
LayoutSize MorControllerKeyboards::keypadSize() const { return controller_->keypadSize(); }
void MorControllerKeyboards::setHideKeyboard(bool hide) { controller_->setHideKeyboard(hide); }
bool MorControllerKeyboards::keyboardHidden() const { return controller_->hideKeyboard(); }
void MorControllerKeyboards::setKeyAlpha(double alpha) { controller_->setKeyAlpha(alpha); }
void MorControllerKeyboards::raise() { controller_->view()->raise(); }

}  // namespace bv
