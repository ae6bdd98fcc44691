#include "app/onscreen_keyboard/keyboard_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

#include "session/config/features.h"
#include "app/onscreen_keyboard/key_view.h"
#include "lib/tedebug/trace.h"
#include "platform/qt/run_loop.h"

namespace bv {

namespace {

MorKeyMacros* g_keyMacros = nullptr;

constexpr double kDoubleTapSeconds = 0.5;
constexpr int kRepeatDelayMs = 500;
constexpr int kRepeatIntervalMs = 50;
constexpr int kSlideMs = 200;

double mediaClock() {
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

bool noOwnLayout(const std::string& name) { return name.empty() || name == "None" || name == "Standard iPhone"; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty() || from == to) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

MorKeyboard::MorKeyboard(MorKeyboardCatalog& catalog, const MorFeatureList& features, QWidget* parent, bool phone)
    : QWidget(parent), catalog_(catalog), features_(features), phone_(phone) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  setFocusPolicy(Qt::NoFocus);  // its taps leave the focus where it is
  setAccessibleName(QStringLiteral("On-screen keyboard"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

MorKeyboard::~MorKeyboard() { clearAllLayouts(); }

void MorKeyboard::setKeyMacros(MorKeyMacros* macros) { g_keyMacros = macros; }
MorKeyMacros* MorKeyboard::keyMacros() { return g_keyMacros; }
void MorKeyboard::reloadKeymap() { catalog_.keyboardFile()->reloadKeymap(); }

MorKeyboard::Layout* MorKeyboard::stored(const std::string& name) {
  auto it = keyboards_.find(name);
  return it == keyboards_.end() ? nullptr : &it->second;
}

void MorKeyboard::forEachKey(const std::string& layoutName, const std::function<void(MorKey*)>& f) {
  if (Layout* l = stored(layoutName))
    for (auto& row : *l)
      for (MorKey* k : row) if (k) f(k);
}

// ---- loading, layout and display ----

void MorKeyboard::loadKeys(const std::string& name, const std::string& storeAsName) {
  lastKeyPressed_ = nullptr;
  if (noOwnLayout(name) || stored(name)) return;
  TE_Trace(kTraceKeyboard, "loadKeys for %p %s\n", static_cast<void*>(this), name.c_str());
  MorKeyboardFile* file = catalog_.keyboardFile();
  for (const auto& model : file->layouts) {
    if (model->name.find(name) == std::string::npos) continue;
    std::string key = replaceAll(model->name, name, storeAsName);
    TE_Trace(kTraceKeyboard, "  Building layout for %s\n", key.c_str());
    Layout rows;
    for (auto& row : model->rows) {
      std::vector<QPointer<MorKey>> keys;
      for (auto& keyModel : row) {
        MorKey* view = static_cast<MorKey*>(keyModel->keyView);
        if (view) {
          // Taken over from another keyboard view: it keeps reporting to that one.
          if (view->parentWidget() != this) view->setParent(this);
        } else {
          view = MorKey::keyWithKeyModel(keyModel.get(), this, features_, phone_);
          if (!view) continue;
          view->keyboard = this;
          view->setParent(this);
        }
        view->hide();
        keys.push_back(view);
      }
      rows.push_back(std::move(keys));
    }
    keyboards_[key] = std::move(rows);
  }
}

MorKeyboardModel* MorKeyboard::layout(const std::string& name, QSize view) {
  Layout* l = stored(name);
  MorKeyboardModel* model = catalog_.keyboardFile()->getKeyboard(name);
  if (!l || !model) return nullptr;
  TE_Trace(kTraceKeyboard, "%s: %s in view sized %dx%d\n", "layout:inView:", name.c_str(), view.width(), view.height());
  int width = model->keyboardWidth ? model->keyboardWidth : view.width();
  int height = model->keyboardHeight ? model->keyboardHeight : view.height();
  model->layout(width, height);
  for (auto& row : *l)
    for (MorKey* k : row) if (k) {
      k->sizeFromModel();
      k->hide();
    }
  return model;
}

void MorKeyboard::layoutAll(const std::string* name) {
  shiftId_.clear();
  TE_Trace(kTraceKeyboard, "%s: view size for %s is %dx%d\n", "layoutAll", name ? name->c_str() : "(all)", width(), height());
  if (!name) {
    for (auto& [stored, rows] : keyboards_) layout(stored, size());
    if (!currentLayout_.empty()) showKeyboard(currentLayout_);
    return;
  }
  if (name->empty()) return;
  for (auto& [stored, rows] : keyboards_) {
    if (stored.rfind(*name, 0) != 0) continue;
    MorKeyboardModel* model = layout(stored, size());
    if (model && stored == *name)
      keyboardSize = QSizeF(std::max<qreal>(keyboardSize.width(), model->layoutWidth),
                            std::max<qreal>(keyboardSize.height(), model->layoutHeight));
  }
}

void MorKeyboard::showKeyboard(const std::string& name, int animate) {
  stopKeyPressTimer();
  std::string hide = currentLayout_ == name ? std::string() : currentLayout_;
  showLayout(name, hide.empty() ? nullptr : &hide, animate);
  TE_Trace(kTraceKeyboard, "%s: %s\n", "showKeyboard", name.c_str());
  if (MorKeyboardModel* model = catalog_.keyboardFile()->getKeyboard(name))
    keyboardSize = QSizeF(model->layoutWidth, model->layoutHeight);
  currentLayout_ = name;
  updateGeometry();
}

void MorKeyboard::showLayout(const std::string& show, const std::string* hide, int animate) {
  Layout* shown = stored(show);
  Layout* hidden = hide ? stored(*hide) : nullptr;
  int direction = phone_ && hidden && shown && shown->size() == 1 ? animate : 0;
  int d = width();
  if (direction != 1 && direction != 2) direction = 0;
  if (!direction) {
    if (hidden)
      for (auto& row : *hidden)
        for (MorKey* k : row) if (k) k->hide();
    ctrlKey_ = nullptr;
  }
  int offset = direction == 1 ? d : direction == 2 ? -d : 0;
  std::vector<MorKey*> movedIn;
  if (shown) {
    for (auto& row : *shown) {
      for (MorKey* k : row) if (k) {
        if (k->blank) {
          k->hide();
          continue;
        }
        if (offset) {
          k->move(k->pos() + QPoint(offset, 0));
          movedIn.push_back(k);
        }
        k->show();
        k->raise();
        if (k->ctrlKey) {
          ctrlKey_ = k;
          k->setSelected(ctrl_ != Ctrl::Off);
        } else if (inShiftGroup(k, shiftId_)) {
          k->setSelected(true);
        } else if (k->selected) {
          k->setSelected(false);
        }
        if (capsLock_ && k->capsKey) k->setSelected(true);
      }
    }
  }
  if (!offset) return;
  // The one-row layouts of the phone slide: the new row in, the old one out, by the
  // view's width; afterwards the old keys are hidden and back in their places.
  std::vector<MorKey*> movedOut;
  if (hidden)
    for (auto& row : *hidden)
      for (MorKey* k : row) if (k) movedOut.push_back(k);
  auto* group = new QParallelAnimationGroup(this);
  auto slide = [&](MorKey* k) {
    auto* a = new QPropertyAnimation(k, "pos", group);
    a->setDuration(animationDuration(kSlideMs));
    a->setStartValue(k->pos());
    a->setEndValue(k->pos() - QPoint(offset, 0));
    group->addAnimation(a);
  };
  for (MorKey* k : movedIn) slide(k);
  for (MorKey* k : movedOut) slide(k);
  std::vector<QPointer<MorKey>> out(movedOut.begin(), movedOut.end());
  connect(group, &QAbstractAnimation::finished, this, [out, offset] {
    for (const QPointer<MorKey>& k : out) {
      if (!k) continue;
      k->hide();
      k->move(k->pos() + QPoint(offset, 0));
    }
  });
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void MorKeyboard::clearLayout(const std::string& name) {
  if (name.empty()) return;
  Layout* l = stored(name);
  if (!l) return;
  for (auto& row : *l)
    for (MorKey* k : row) if (k) {
      // The key view goes with its layout; its model may outlive it.
      k->hide();
      k->detachModel();
      k->deleteLater();
    }
  keyboards_.erase(name);
  if (name == currentLayout_) {
    ctrlKey_ = nullptr;
    ctrl_ = Ctrl::Off;
    currentLayout_.clear();
    shiftId_.clear();
    stopKeyPressTimer();
  }
}

void MorKeyboard::clearAllLayouts() {
  std::vector<std::string> names;
  for (auto& [name, rows] : keyboards_) names.push_back(name);
  for (const std::string& name : names) clearLayout(name);
  currentLayout_.clear();
  keyboards_.clear();
  ctrlKey_ = nullptr;
  ctrl_ = Ctrl::Off;
  shiftId_.clear();
  stopKeyPressTimer();
}

MorKey* MorKeyboard::keyWithValue(uint16_t value) const {
  if (value == 0) return nullptr;
  auto it = keyboards_.find(currentLayout_);
  if (it == keyboards_.end()) return nullptr;
  for (const auto& row : it->second)
    for (MorKey* k : row) if (k)
      if (!k->blank && k->realKeyValue() == value) return k;
  return nullptr;
}

void MorKeyboard::redisplayKeyWithValue(uint16_t value) {
  for (auto& [name, rows] : keyboards_)
    for (auto& row : rows)
      for (MorKey* k : row) if (k)
        if (k->realKeyValue() == value) {
          k->remappedFontSize = 0;
          k->setAccessibleName(MorKey::accessibleNameFor(*k));
          k->update();
        }
}

void MorKeyboard::updateMacroLabelForKey(uint16_t value) {
  for (auto& [name, rows] : keyboards_)
    for (auto& row : rows)
      for (MorKey* k : row) if (k)
        if (k->realKeyValue() == value) {
          k->updateMacroLabel();
          k->update();
        }
}

int MorKeyboard::heightForWidth(int width) const {
  MorKeyboardModel* model = catalog_.keyboardFile()->getKeyboard(currentLayout_);
  if (!model || !keyboards_.count(currentLayout_)) return 0;
  if (model->keyboardHeight) return model->keyboardHeight;
  return model->naturalHeight(model->keyboardWidth ? model->keyboardWidth : width);
}

QSize MorKeyboard::sizeHint() const {
  int w = width() > 0 ? width() : 320;
  return QSize(w, std::max(heightForWidth(w), 1));
}

// The keys let the mouse and the fingers through to the keyboard, which keeps each press
// until it ends: a shift key's press shows another layout and hides the key under the
// pointer, and a hidden widget loses its grab, so the release went to the key now shown
// in its place and the shift never learnt that it was let go (the layer stayed shifted
// after a character).
MorKey* MorKeyboard::keyAt(QPoint point) {
  MorKey* hit = nullptr;
  forEachKey(currentLayout_, [&](MorKey* k) {
    if (k->isVisible() && k->geometry().contains(point)) hit = k;
  });
  return hit;
}

void MorKeyboard::keyDownByEvent(MorKey* key, const QInputEvent* event) {
  pressEventTime_ = static_cast<double>(event->timestamp()) / 1000.0;
  key->touchBegan();
  pressEventTime_.reset();
}

void MorKeyboard::mousePressEvent(QMouseEvent* event) {
  event->accept();  // between keys: swallowed
  if (event->button() != Qt::LeftButton || mouseKey_) return;
  mouseKey_ = keyAt(event->position().toPoint());
  if (mouseKey_) keyDownByEvent(mouseKey_, event);
}

void MorKeyboard::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  if (MorKey* k = mouseKey_.data()) {
    mouseKey_ = nullptr;
    k->touchEnded();
  }
}

bool MorKeyboard::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      auto* touch = static_cast<QTouchEvent*>(event);
      const bool cancel = event->type() == QEvent::TouchCancel;
      for (const QEventPoint& p : touch->points()) {
        if (p.state() == QEventPoint::Pressed && !cancel) {
          MorKey* k = keyAt(p.position().toPoint());
          touchKeys_[p.id()] = k;
          if (k) keyDownByEvent(k, touch);
        } else if (p.state() == QEventPoint::Released || cancel) {
          auto it = touchKeys_.find(p.id());
          if (it == touchKeys_.end()) continue;
          MorKey* k = it->second.data();
          touchKeys_.erase(it);
          if (k) k->touchEnded();
        }
      }
      event->accept();
      return true;
    }
    default:
      return QWidget::event(event);
  }
}

void MorKeyboard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (phone_ && showBackgroundGradient) {
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor::fromRgbF(0.777f, 0.777f, 0.777f));
    g.setColorAt(1, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    p.fillRect(rect(), g);
  } else if (phone_) {
    p.fillRect(rect(), QColor::fromRgbF(0.777f, 0.777f, 0.777f));
  } else {
    p.fillRect(rect(), QColor(170, 170, 170));
  }
}

// ---- key handling ----

bool MorKeyboard::keyTimerPending() const { return keyTimer_.pending(); }
int MorKeyboard::keyTimerInterval() const { return keyTimer_.interval(); }

void MorKeyboard::startKeyTimer(MorKey* key, int milliseconds) {
  timerKey_ = key;
  keyTimer_.schedule(milliseconds, [this] { keyPressTimer(); });
}

void MorKeyboard::stopKeyPressTimer() {
  keyTimer_.cancel();
  timerKey_ = nullptr;
}

void MorKeyboard::keyDown(MorKey* k, bool isRepeat) {
  if (!k || !k->keyModel()) return;
  // The click of a real press; a repeat makes none.
  if (!isRepeat && !keyTimerPending() && inputClick) inputClick();
  // A double tap is measured by the presses' own times where events brought them: two
  // presses a busy program reads together were not made together. Times of two clocks
  // are never compared.
  const bool byEvent = !clock && pressEventTime_ && !isRepeat;
  double now = clock ? clock() : byEvent ? *pressEventTime_ : mediaClock();
  if (k->ctrlKey) {
    if (!isRepeat) ctrlKeyDown(k, now, byEvent);
    return;
  }
  std::string s = k->shiftId();
  std::string t = k->shiftTo();
  // A double tap is a second press of the same key, or of a shift key of the same
  // group (paired layouts give their shift keys one shift identifier). Two different
  // ordinary keys typed quickly are no double tap, nor a shift key after a Ctrl key. A
  // page key that stays on its page (shiftLock 1, or above 4) has no lock to take: its
  // group's identifier may name no page at all ("More" and "Back" of a strip share one),
  // and pressed again it is pressed.
  MorKey* last = lastKeyPressed_.data();
  const bool stays = !t.empty() && (k->shiftLock == 1 || k->shiftLock > 4);
  bool sameKey = last && !stays && (k == last || inShiftGroup(last, s));
  const double since = now - lastKeyPressTime_;
  if (sameKey && byEvent == lastPressByEvent_ && since >= 0 && since < kDoubleTapSeconds) {
    if (!t.empty()) {
      shiftId_ = s;
      singleShiftId_.clear();
      showKeyboard(s);
      TE_Trace(kTraceKeyboard, "Double shift to %s\n", s.c_str());
      lastKeyPressed_ = nullptr;
      lastKeyPressTime_ = 0;
      k->doubleShift = true;
      return;
    }
    if (!isRepeat) k->doubleShift = true;
  }
  lastKeyPressed_ = k;
  lastKeyPressTime_ = now;
  lastPressByEvent_ = byEvent;
  if (k->shiftLock != 0 && !t.empty() && shiftId_ == s && !k->doubleShift) {
    // The active shift key pressed again.
    TE_Trace(kTraceKeyboard, "keyDown (1)\n");
    showKeyboard(t);
    deselectAll();
    singleShiftId_.clear();
    shiftId_.clear();
    updateShift(s, true);
    return;
  }
  if (!t.empty() && !k->doubleShift && (currentLayout_ != t || k->ctrlKey)) {
    TE_Trace(kTraceKeyboard, "keyDown (2)\n");
    shiftId_ = s;
    k->shiftFrom = currentLayout_;
    std::u16string label = k->label();
    int direction = label.empty() ? 0 : label[0] == 0x23EA ? 1 : label[0] == 0x23E9 ? 2 : 0;
    showKeyboard(t, direction);
    return;
  }
  if (k->capsKey) {
    capsLock_ = k->selected;  // the touch has toggled it already
    return;
  }
  if (k->printScreenKey || k->keyChar == kMorPrintScreenKey || k->scanBarcodeKey) return;
  if (k->hideKey) {
    if (delegate) delegate->hideKeyboard(k);
    return;
  }
  if (delegate && delegate->capturesKeys()) {
    delegate->keyDown(k);
    return;
  }
  // A macro key plays its macro once per press: it starts no repeat.
  uint16_t value = k->realKeyValue();
  if (g_keyMacros && value && !isRepeat && g_keyMacros->playMacroForKeyValue(value)) return;
  if (!keyTimerPending()) startKeyTimer(k, kRepeatDelayMs);
  if (delegate && delegate->takesText()) {
    std::u16string text = k->stringValue(capsLock_);
    delegate->insertText(text);
    delegate->applyKeyDown(text);
    return;
  }
  // No delegate takes text: the focused text field gets the key's character.
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !focus->testAttribute(Qt::WA_InputMethodEnabled)) return;
  std::u16string c(1, static_cast<char16_t>(k->keyChar));
  if (capsLock_) {
    QChar q(c[0]);
    c[0] = q.isLower() ? q.toUpper().unicode() : q.isUpper() ? q.toLower().unicode() : c[0];
  }
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf16(c.data(), 1));
  QCoreApplication::sendEvent(focus, &commit);
}

void MorKeyboard::keyPressTimer() {
  MorKey* k = timerKey_.data();
  if (!k) return;
  if (!k->doubleShift) {
    keyDown(k, true);
    startKeyTimer(k, kRepeatIntervalMs);
    return;
  }
  // A double tap held down asks to remap the key, when remapping by double tap is on.
  if (features_.on(MOR_FEATURE_KEY_REMAP) && features_.on(MOR_FEATURE_KEY_REMAP_DOUBLETAP) && k->macroLabel.empty()) {
    stopKeyPressTimer();
    if (delegate) delegate->mapKey(k);
  }
}

void MorKeyboard::keyUp(MorKey* k) {
  if (delegate) delegate->applyKeyUp();
  stopKeyPressTimer();
  if (!k || !k->keyModel()) return;
  if (k->capsKey) return;
  if (k->ctrlKey) return ctrlKeyUp(k);
  if (k->scanBarcodeKey && features_.on(MOR_FEATURE_CAMERA_SCAN)) {
    if (delegate) delegate->scanBarcode(k);
    return;
  }
  if (k->printScreenKey || k->keyChar == kMorPrintScreenKey) {
    if (features_.on(MOR_FEATURE_PRINT_SCREEN) && delegate) delegate->printScreen(k);
    return;
  }
  std::string t = k->shiftTo();
  if (!t.empty() && !k->shiftFrom.empty() && (k->shiftLock == 0 || (k->shiftLock == 3 && !k->doubleShift))) {
    // A momentary shift ends with its release.
    TE_Trace(kTraceKeyboard, "keyUp (1)\n");
    showKeyboard(k->shiftFrom);
    updateShift(shiftId_, false);
    shiftId_.clear();
    singleShiftId_.clear();
  } else if (k->shiftLock == 4 && k->doubleShift) {
    TE_Trace(kTraceKeyboard, "keyUp (3) %s\n", shiftId_.c_str());
    updateShift(shiftId_, true);
    k->doubleShift = false;
    return;
  } else if ((k->shiftLock == 4 || k->shiftLock == 2) && !k->doubleShift) {
    if (k != lastKeyPressed_.data()) {
      // Another key was typed while this one was held: it was a held shift.
      TE_Trace(kTraceKeyboard, "keyUp (4.2)\n");
      singleShiftId_.clear();
      shiftId_.clear();
      if (!k->shiftFrom.empty()) showKeyboard(k->shiftFrom);
      updateShift(shiftId_, false);
      return;
    }
    TE_Trace(kTraceKeyboard, "keyUp (4.1) %s\n", k->shiftId().c_str());
    singleShiftId_ = k->shiftFrom;
    if (shiftId_.empty())
      deselectAll();
    else
      redrawShift(k->shiftId());
    if (t != k->shiftId()) {
      lastKeyPressTime_ = 0;
      lastKeyPressed_ = nullptr;
    }
    return;
  } else if (!t.empty() && !k->shiftFrom.empty() && k->shiftLock != 0) {
    TE_Trace(kTraceKeyboard, "keyUp (5)\n");
    k->shiftFrom.clear();
    k->doubleShift = false;
    shiftId_.clear();
    return;
  }
  k->doubleShift = false;
  // A typed key ends a Control held for it, also when nothing it typed asked for Control
  // (a macro key, a capturing screen).
  if (t.empty() && ctrl_ == Ctrl::Once) {
    ctrl_ = Ctrl::Off;
    showCtrl();
  }
  if (!singleShiftId_.empty()) {
    // A typed key ends the one-shot shift.
    TE_Trace(kTraceKeyboard, "keyUp (6)\n");
    std::string back = singleShiftId_;
    showKeyboard(back);
    updateShift(shiftId_, false);
    shiftId_.clear();
    singleShiftId_.clear();
  }
}

bool MorKeyboard::inShiftGroup(const MorKey* key, const std::string& identifier) {
  return key && !key->ctrlKey && !identifier.empty() && key->shiftId() == identifier;
}

// Control by its own rule: the same Ctrl key pressed twice within a double tap's time
// locks it (after which the next press is no double tap), a press while it is on turns
// it off, and the first press holds it. Nothing of the shift keys' pages changes.
void MorKeyboard::ctrlKeyDown(MorKey* k, double now, bool byEvent) {
  const double since = now - lastKeyPressTime_;
  if (k == lastKeyPressed_.data() && byEvent == lastPressByEvent_ && since >= 0 && since < kDoubleTapSeconds) {
    TE_Trace(kTraceKeyboard, "Double tap locks Ctrl\n");
    ctrl_ = Ctrl::Locked;
    lastKeyPressed_ = nullptr;
    lastKeyPressTime_ = 0;
  } else {
    lastKeyPressed_ = k;
    lastKeyPressTime_ = now;
    lastPressByEvent_ = byEvent;
    ctrl_ = ctrl_ == Ctrl::Off ? Ctrl::Held : Ctrl::Off;
  }
  showCtrl();
}

void MorKeyboard::ctrlKeyUp(MorKey* k) {
  // Released after its own tap it holds for the next key; when another key was pressed
  // while it was held, it was used as a held key, and ends.
  if (ctrl_ == Ctrl::Held) ctrl_ = k == lastKeyPressed_.data() ? Ctrl::Once : Ctrl::Off;
  showCtrl();
}

void MorKeyboard::showCtrl() {
  forEachKey(currentLayout_, [&](MorKey* k) {
    if (!k->ctrlKey) return;
    k->setSelected(ctrl_ != Ctrl::Off);
    k->update();  // held for one key or locked: drawn each its own way
  });
}

void MorKeyboard::updateShift(const std::string& identifier, bool selected) {
  forEachKey(currentLayout_, [&](MorKey* k) {
    if (!inShiftGroup(k, identifier)) return;
    k->selected = selected;
    k->shiftFrom.clear();
    k->update();
  });
}

void MorKeyboard::redrawShift(const std::string& identifier) {
  forEachKey(currentLayout_, [&](MorKey* k) {
    if (inShiftGroup(k, identifier)) k->update();
  });
}

void MorKeyboard::deselectAll() {
  forEachKey(currentLayout_, [&](MorKey* k) {
    if (k->selected && !(k->capsKey && capsLock_) && !k->ctrlKey) k->setSelected(false);
    k->shiftFrom.clear();
  });
}

bool MorKeyboard::isCtrlPressed() const { return ctrl_ != Ctrl::Off; }

bool MorKeyboard::waitsForNextKey(const MorKey& key) const {
  return key.ctrlKey ? ctrl_ == Ctrl::Once : !singleShiftId_.empty();
}

bool MorKeyboard::checkClearCtrlKey() {
  const bool pressed = isCtrlPressed();
  if (ctrl_ == Ctrl::Once) {
    ctrl_ = Ctrl::Off;
    showCtrl();
  }
  return pressed;
}

}  // namespace bv
