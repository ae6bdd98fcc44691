#include "app/onscreen_keyboard/key_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QHash>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTouchEvent>
#include <cmath>

#include "session/config/features.h"
#include "app/onscreen_keyboard/keyboard_view.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

QString toQString(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

std::u16string fromUtf8(const std::string& s) {
  QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size()));
}

// A key as screen readers and test drivers see it: a button that presses as a tap does
// (a filler without actions before); a shift or caps key also says whether it is on.
class MorKeyAccessible : public QAccessibleWidget {
 public:
  explicit MorKeyAccessible(MorKey* key) : QAccessibleWidget(key, QAccessible::Button) {}
  MorKey* key() const { return static_cast<MorKey*>(widget()); }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = false;
    if (key()->capsKey || !key()->shiftTo().empty()) {
      s.checkable = true;
      s.checked = key()->selected;
    } else {
      s.pressed = key()->selected;
    }
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && key()->isVisible()) key()->press();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* keyAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("bv::MorKey") && object && object->isWidgetType())
    return new MorKeyAccessible(static_cast<MorKey*>(object));
  return nullptr;
}

char16_t swapCase(char16_t c) {
  QChar q(c);
  if (q.isLower()) return q.toUpper().unicode();
  if (q.isUpper()) return q.toLower().unicode();
  return c;
}

// The colour lists of the backgrounds, by idiom.
struct Colours {
  std::vector<QColor> unselected, unselectedColoured, selected, selectedShift;
};
const Colours& colours(bool phone) {
  static const Colours kPhone{{QColor(255, 255, 255)}, {QColor(136, 136, 136)}, {QColor(85, 85, 85)}, {QColor(0, 0, 255)}};
  static const Colours kTablet{{QColor(255, 255, 255), QColor(170, 170, 170), QColor(85, 85, 85)},
                               {QColor(255, 255, 255), QColor(170, 170, 170), QColor(85, 85, 85)},
                               {QColor(85, 85, 85), QColor(85, 85, 85), QColor(85, 85, 85)},
                               {QColor(85, 85, 85, 255), QColor(34, 34, 255), QColor(0, 0, 255)}};
  return phone ? kPhone : kTablet;
}

// Spoken names of the glyph labels.
struct GlyphName {
  const char16_t* label;
  const char* name;
};
const GlyphName kGlyphNames[] = {
    {u"⇧", "Shift"},     {u"⌫", "Backspace"}, {u"⏎", "Return"}, {u"←", "Left"},   {u"↑", "Up"},
    {u"↓", "Down"},      {u"→", "Right"},     {u"⇤", "Back Tab"}, {u"⇥", "Tab"}, {u" ", "Space"}, {u"⏪", "Previous page"},
    {u"⏩", "Next page"}, {u"Roll↑", "Roll Up"}, {u"Roll↓", "Roll Down"},
};

}  // namespace

QPoint keyDrawPoint(double keyWidth, double keyHeight, double boxWidth, double boxHeight, int position) {
  double W = 0.9 * keyWidth, H = 0.9 * keyHeight;
  auto r = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
  double left = 0.1 * W;
  int centre = r((W - boxWidth) * 0.5 + 0.05 * W);
  int right = r(W - boxWidth + 0.05 * W);
  int top = 0, middle = r((H - boxHeight) * 0.5), bottom = r(H - boxHeight);
  switch (position) {
    case 0: return QPoint(static_cast<int>(left), top);
    case 1: return QPoint(centre, top);
    case 2: return QPoint(right, top);
    case 3: return QPoint(static_cast<int>(left), middle);
    case 5: return QPoint(right, middle);
    case 6: return QPoint(static_cast<int>(left), bottom);
    case 7: return QPoint(centre, bottom);
    case 8: return QPoint(right, bottom);
    default: return QPoint(centre, middle);  // 4, 9 and anything else
  }
}

MorKey::MorKey(MorKeyModel* model, MorKeyboard* owner, const MorFeatureList& features, bool phone)
    : delegate(owner), keyboard(owner), model_(model), features_(features), phone_(phone) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  // The mouse goes to the keyboard, which holds the press while layouts change under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  static const bool accessibleKeys = (QAccessible::installFactory(keyAccessible), true);
  (void)accessibleKeys;
  assignFromModel();
  updateMacroLabel();
  setAccessibleName(accessibleNameFor(*this));
}

MorKey* MorKey::keyWithKeyModel(MorKeyModel* model, MorKeyboard* owner, const MorFeatureList& features, bool phone) {
  if (!model) {
    TE_Trace(kTraceErrors, "Key making failed!\n");
    return nullptr;
  }
  return new MorKey(model, owner, features, phone);
}

MorKey::~MorKey() { detachModel(); }

void MorKey::detachModel() {
  if (model_ && model_->keyView == this) model_->keyView = nullptr;
  model_ = nullptr;
}

void MorKey::assignFromModel() {
  if (!model_) return;
  keyChar = model_->keyChar;
  keyHeight = model_->keyHeight;
  size = model_->size;
  blank = model_->blank;
  hideKey = model_->hideKey;
  ctrlKey = model_->ctrlKey;
  printScreenKey = model_->printScreen;
  scanBarcodeKey = model_->scanBarcode;
  if (printScreenKey && !features_.on(MOR_FEATURE_PRINT_SCREEN)) blank = true;
  if (scanBarcodeKey && !features_.on(MOR_FEATURE_CAMERA_SCAN)) blank = true;
  capsKey = model_->capsKey;
  shiftLock = model_->shiftLock;
  model_->keyView = this;
}

bool MorKey::sizeFromModel() {
  if (!model_) return false;
  const MorKeyFrame& f = model_->keyFrame;
  auto t = [](float v) { return static_cast<int>(v + 0.5f); };
  QRect frame(t(f.x), t(f.y), t(f.width), t(f.height));
  if (frame == geometry()) return false;
  setGeometry(frame);
  update();
  return true;
}

void MorKey::updateMacroLabel() {
  MorKeyMacros* macros = MorKeyboard::keyMacros();
  uint16_t value = realKeyValue();
  macroLabel = macros && value ? macros->macroLabelForKeyValue(value) : std::string();
  remappedFontSize = 0;
  setAccessibleName(accessibleNameFor(*this));
}

void MorKey::setSelected(bool on) {
  if (selected == on) return;
  selected = on;
  update();
}

std::u16string MorKey::realLabel() const { return model_ ? fromUtf8(model_->getLabel()) : std::u16string(); }
std::u16string MorKey::keyString() const { return model_ ? decodeStringUtf16(model_->getKeyString()) : std::u16string(); }
std::u16string MorKey::shiftLabel() const { return model_ ? decodeStringUtf16(model_->getShiftLabel()) : std::u16string(); }
std::string MorKey::shiftTo() const { return model_ ? model_->shiftTo : std::string(); }
std::string MorKey::shiftId() const { return model_ ? model_->getShiftId() : std::string(); }
uint16_t MorKey::keyValue() const { return model_ ? model_->getKeyValue() : 0; }
uint16_t MorKey::realKeyValue() const { return model_ ? model_->getRealKeyValue() : 0; }
bool MorKey::remapped() const { return model_ && model_->remapped; }

std::u16string MorKey::label() const {
  if (!macroLabel.empty()) return decodeStringUtf16(macroLabel);
  if (model_) {
    std::u16string l = decodeStringUtf16(model_->getLabel());
    if (!l.empty()) return l;
    // The key string, its escapes expanded once more.
    std::u16string s = keyString();
    if (!s.empty()) return decodeStringUtf16(QString(toQString(s)).toStdString());
  }
  return keyChar ? std::u16string(1, static_cast<char16_t>(keyChar)) : std::u16string();
}

std::u16string MorKey::stringValue(bool capsLock) const {
  std::u16string text = model_ ? model_->typedText() : std::u16string(1, static_cast<char16_t>(keyChar));
  if (capsLock && text.size() == 1) text[0] = swapCase(text[0]);
  return text;
}

bool MorKey::needsColored() const {
  if (!phone_) return false;
  if (!shiftId().empty() || printScreenKey || scanBarcodeKey) return true;
  std::u16string l = label();
  if (l == u"send" || l == u"sendln") return true;
  uint16_t v = realKeyValue();
  if (v == 1153) return true;
  if (v == 8 || v == 13) return l.size() > 1 || (l.size() == 1 && !QChar(l[0]).isLetterOrNumber());
  return false;
}

bool MorKey::needsOffset() const { return size <= 2.0f && !needsColored(); }

QString MorKey::accessibleNameFor(const MorKey& key) {
  if (key.hideKey) return QStringLiteral("Hide keyboard");
  std::u16string l = key.label();
  for (const GlyphName& g : kGlyphNames)
    if (l == g.label) return QString::fromUtf8(g.name);
  if (l.empty()) return QStringLiteral("Key %1").arg(key.realKeyValue());
  return toQString(l);
}

// ---- touches ----

void MorKey::touchBegan() {
  if (pressed_) return;
  pressed_ = true;
  if (capsKey) {
    selected = !selected;
  } else {
    selected = true;
    origRect_ = geometry();
    // On the phone a small key pops up above the finger while it is pressed (as far as
    // the keyboard's top edge allows).
    if (phone_ && needsOffset()) {
      QRect up = origRect_.translated(0, -static_cast<int>(1.2 * origRect_.height()));
      if (up.top() < 0) up.moveTop(0);
      setGeometry(up);
      raise();
    }
  }
  update();
  if (delegate) delegate->keyDown(this);
}

void MorKey::touchEnded() {
  if (!pressed_) return;
  pressed_ = false;
  if (!capsKey) {
    selected = false;
    if (phone_ && !origRect_.isNull() && geometry() != origRect_) setGeometry(origRect_);
  }
  update();
  if (delegate) delegate->keyUp(this);
}

void MorKey::press() {
  touchBegan();
  touchEnded();
}

void MorKey::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  event->accept();
  if (delegate)
    delegate->keyDownByEvent(this, event);
  else
    touchBegan();
}

void MorKey::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  event->accept();
  touchEnded();
}

bool MorKey::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
      event->accept();
      if (delegate)
        delegate->keyDownByEvent(this, static_cast<QTouchEvent*>(event));
      else
        touchBegan();
      return true;
    case QEvent::TouchUpdate:
      event->accept();
      return true;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      event->accept();
      touchEnded();
      return true;
    default:
      return QWidget::event(event);
  }
}

// ---- drawing ----

QPixmap MorKey::background(bool selectedLook) const {
  // Ready backgrounds are shared by every key of the same size and look.
  static QHash<QString, QPixmap> cache;
  bool coloured = !selectedLook && (!shiftId().empty() || needsColored());
  const Colours& c = colours(phone_);
  const std::vector<QColor>& list = selectedLook ? (shiftLock ? c.selectedShift : c.selected)
                                                 : (coloured ? c.unselectedColoured : c.unselected);
  QString id = QStringLiteral("%1x%2:%3:%4:%5:%6")
                   .arg(width())
                   .arg(height())
                   .arg(phone_)
                   .arg(selectedLook)
                   .arg(selectedLook ? shiftLock != 0 : coloured)
                   .arg(needsColored());
  auto hit = cache.find(id);
  if (hit != cache.end()) return *hit;
  qreal dpr = devicePixelRatioF();
  QPixmap pixmap(QSize(width(), height()) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF face(0.5, 0.5, width() - 1.0, height() - 1.0);
  if (phone_) {
    // A soft shadow under the key, the key face above it.
    face = QRectF(0, 0, width(), height() - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 128));
    p.drawRoundedRect(QRectF(1, 2, width() - 2, height() - 2), 4, 4);
    if (needsColored()) {
      p.setBrush(QColor(221, 221, 221));
      p.drawRoundedRect(face, 4, 4);
      face.adjust(0, 1, 0, 0);
    }
    p.setBrush(list.front());
    p.drawRoundedRect(face, 4, 4);
  } else {
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0.05, list[0]);
    g.setColorAt(0.95, list.size() > 1 ? list[1] : list[0]);
    g.setColorAt(1.0, list.size() > 2 ? list[2] : list[0]);
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.drawRoundedRect(face, 4, 4);
  }
  p.end();
  cache.insert(id, pixmap);
  return pixmap;
}

namespace {

void drawPageGlyph(QPainter& p, const QRectF& bounds, bool previous, const QColor& colour) {
  double bw = 0.9 * bounds.width(), bh = 0.7 * bounds.height();
  double ox = (bounds.width() - bw) / 2, oy = (bounds.height() - bh) / 2;
  auto at = [&](double a, double b) { return QPointF(ox + a * bw, oy + b * bh); };
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  if (previous) {
    const QPointF t1[] = {at(0.85, 0.2), at(0.85, 0.8), at(0.55, 0.5)};
    const QPointF t2[] = {at(0.55, 0.2), at(0.55, 0.8), at(0.25, 0.5)};
    p.drawPolygon(t1, 3);
    p.drawPolygon(t2, 3);
    p.drawRect(QRectF(at(0.15, 0.2), at(0.25, 0.8)));
  } else {
    const QPointF t1[] = {at(0.15, 0.2), at(0.15, 0.8), at(0.45, 0.5)};
    const QPointF t2[] = {at(0.45, 0.2), at(0.45, 0.8), at(0.75, 0.5)};
    p.drawPolygon(t1, 3);
    p.drawPolygon(t2, 3);
    p.drawRect(QRectF(at(0.75, 0.2), at(0.85, 0.8)));
  }
}

// The hide key's picture: a small keyboard over a downward arrow.
void drawHideGlyph(QPainter& p, const QRectF& bounds) {
  double s = std::min(bounds.width(), bounds.height()) * 0.6;
  QRectF box(bounds.center().x() - s / 2, bounds.center().y() - s / 2, s, s * 0.6);
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box, 2, 2);
  for (int i = 1; i < 4; ++i) p.drawLine(QPointF(box.left() + i * s / 4, box.top() + 3), QPointF(box.left() + i * s / 4, box.bottom() - 3));
  QPointF tip(bounds.center().x(), box.bottom() + s * 0.35);
  const QPointF arrow[] = {QPointF(tip.x() - s * 0.18, box.bottom() + s * 0.12), QPointF(tip.x() + s * 0.18, box.bottom() + s * 0.12), tip};
  p.setBrush(Qt::black);
  p.drawPolygon(arrow, 3);
}

QFont boldFont(int pointSize) {
  QFont f;
  f.setBold(true);
  f.setPixelSize(std::max(1, pointSize));
  return f;
}

}  // namespace

void MorKey::paintEvent(QPaintEvent*) {
  if (!model_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  bool pendingSingle = keyboard && keyboard->waitsForNextKey(*this);
  bool selectedLook = selected && !(shiftLock != 0 && pendingSingle);
  p.drawPixmap(0, 0, background(selectedLook));
  QRectF bounds = rect();
  if (hideKey) {
    drawHideGlyph(p, bounds);
    return;
  }
  QString text = toQString(label());
  if (remapped() || !macroLabel.empty()) {
    // The user's label, shrunk until it takes at most 80 % of the key's width.
    if (remappedFontSize == 0) {
      int size = static_cast<int>(model_->fontSize) + 5;
      while (size > 1 && QFontMetrics(boldFont(size)).horizontalAdvance(text) > 0.8 * width()) --size;
      remappedFontSize = size;
    }
    p.setFont(boldFont(remappedFontSize));
    p.setPen(Qt::black);
    QRect box = p.fontMetrics().boundingRect(QRect(QPoint(0, 0), QWidget::size()), Qt::TextWordWrap, text);
    QPoint at = keyDrawPoint(width(), height(), box.width(), box.height(), 4);
    p.drawText(QRect(at, box.size()), Qt::TextWordWrap | Qt::AlignCenter, text);
    return;
  }
  QColor colour = Qt::black;
  if (shiftLock != 0 && pendingSingle && selected) {
    colour = QColor(0, 0, 255);
  } else if ((shiftLock != 0 && selected) || needsColored()) {
    colour = Qt::white;
  } else if (selected && !phone_) {
    colour = Qt::white;  // on the dark face of a pressed key
  }
  if (text.startsWith(QChar(0x23EA)) || text.startsWith(QChar(0x23E9))) {
    drawPageGlyph(p, bounds, text.startsWith(QChar(0x23EA)), colour);
    return;
  }
  // A label too wide for its key is drawn smaller rather than cut.
  int fontSize = static_cast<int>(model_->fontSize);
  while (fontSize > 6 && QFontMetrics(boldFont(fontSize)).boundingRect(QRect(QPoint(0, 0), QWidget::size()), Qt::TextWordWrap, text).width() > 0.9 * width())
    --fontSize;
  p.setFont(boldFont(fontSize));
  p.setPen(colour);
  QRect box = p.fontMetrics().boundingRect(QRect(QPoint(0, 0), QWidget::size()), Qt::TextWordWrap, text);
  QPoint at = keyDrawPoint(width(), height(), box.width(), box.height(), phone_ ? 4 : model_->labelPosition);
  if (!text.isEmpty() && text[0].unicode() >= 0x2190 && text[0].unicode() <= 0x2193) at.rx() += static_cast<int>(0.15 * box.width());
  p.drawText(QRect(at, box.size()), Qt::TextWordWrap | Qt::AlignCenter, text);
  if (phone_) return;
  QString shift = toQString(shiftLabel());
  if (shift.isEmpty()) return;
  p.setFont(boldFont(static_cast<int>(model_->shiftFontSize)));
  QRect sbox = p.fontMetrics().boundingRect(QRect(QPoint(0, 0), QWidget::size()), Qt::TextWordWrap, shift);
  QPoint sat = keyDrawPoint(width(), height(), sbox.width(), sbox.height(), model_->shiftLabelPosition);
  p.drawText(QRect(sat, sbox.size()), Qt::TextWordWrap | Qt::AlignCenter, shift);
}

}  // namespace bv
