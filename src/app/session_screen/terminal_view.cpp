#include "app/session_screen/terminal_view.h"

#include <QAbstractEventDispatcher>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "session/config/features.h"
#include "session/runtime/app.h"
#include "app/session_screen/text_input.h"

namespace bv {

namespace {
double scale() { return ScreenAccess::pixelScale(); }
}  // namespace

void prepareTerminalPainting() {
  // On X, Qt puts the window's backing store to the server through shared memory and,
  // before painting into any part it put before, waits for a round trip to the server.
  // An echoed character always repaints a cell the previous repaint put (the caret's),
  // so every echo would wait for one; sent through the connection instead, small
  // repaints need no wait. A value set by the person stays.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

MorView::MorView(app_s* app, QWidget* parent)
    : QWidget(parent), app_(app), blinkTimer_(kBlinkIntervalMs, [this] { handleBlinkTimer(); }) {
  installAccessible();
  setAccessibleName("Terminal");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  textInput_ = new MorTextInput(app, this);
  // The desktop's paste keys, where copy and paste are on.
  textInput_->setPaste([this] {
    if (app_feature_on(app_, MOR_FEATURE_COPY_PASTE)) paste();
  });
  textInput_->setContextMenu([this] { showContextMenuAtCaret(); });
  gestures_ = new GestureRecognizers(this);
  // A double tap waits for the triple tap to fail, a single tap for the double tap.
  int triple = gestures_->addTap(1, 3, [this](QPointF) { tripleTap(); });
  int twice = gestures_->addTap(1, 2, [this](QPointF) { doubleTap(); });
  int once = gestures_->addTap(1, 1, [this](QPointF p) { singleTap(p); });
  gestures_->requireToFail(twice, triple);
  gestures_->requireToFail(once, twice);
  gestures_->addTap(2, 2, [this](QPointF) { scanTap(); });
  gestures_->setLongPress([this](GesturePhase phase, QPointF p) { longPress(phase, p); });
  // A key that comes while a single tap waits for the double tap ends the wait: the tap
  // moves the cursor (or ends the selection) before the key.
  textInput_->setBeforeKeys([this] { gestures_->settleTaps(); });
  startBlinkTimer();
  // A pass that waits in an event loop of its own (a prompt's) shows what it has drawn
  // so far, as the loop would have.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (asked_.isEmpty()) return;
      update(asked_);
      asked_ = QRect();
    });
}

MorView::~MorView() { screen().detach(this); }

void MorView::attach() {
  if (!screen().drawable()) return;
  screen().attach(this);
  update();
}

void MorView::startBlinkTimer() { blinkTimer_.start(); }
void MorView::stopBlinkTimer() { blinkTimer_.stop(); }

void MorView::handleBlinkTimer() {
  // The character engine's caret and blinking text follow the graphics context's blink,
  // which also runs the runtime's timer work; the IBM screens only blink their caret.
  screen().blink();
}

PglRectF MorView::viewBounds() const { return {0, 0, double(width()), double(height())}; }

void MorView::allocateBackingWithMemory(void* memory, int width, int height) {
  // B, G, R, A bytes are the little-endian 32-bit words of Qt's ARGB formats.
  backing_ = QImage(static_cast<uchar*>(memory), width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
  updateGeometry();
}

void MorView::setNeedsDisplayInRect(const PglRectF& r) {
  QRect box(QPoint(static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y))),
            QPoint(static_cast<int>(std::ceil(r.x + r.width)) - 1, static_cast<int>(std::ceil(r.y + r.height)) - 1));
  if (!box.isValid()) return;
  if (passDepth_ > 0)
    asked_ |= box;
  else
    update(box);
}

void MorView::setNeedsDisplay() {
  if (passDepth_ > 0)
    asked_ = rect();
  else
    update();
}

void MorView::beginDrawingPass() { ++passDepth_; }

void MorView::endDrawingPass(bool now) {
  if (passDepth_ > 0) --passDepth_;
  if (passDepth_ > 0 || asked_.isEmpty()) return;
  QRect r = asked_;
  asked_ = QRect();
  // At once: painted and sent to the window system before the event loop turns again.
  if (now)
    repaint(r);
  else
    update(r);
}

void MorView::blit(int, int, const void*, int srcx, int srcy, int srcw, int srch, int) {
  if (!painter_ || backing_.isNull()) return;
  double s = scale();
  painter_->drawImage(QRectF(srcx / s, srcy / s, srcw / s, srch / s), backing_, QRectF(srcx, srcy, srcw, srch));
}

QSize MorView::sizeHint() const {
  if (backing_.isNull()) return QWidget::sizeHint();
  return QSize(static_cast<int>(backing_.width() / scale()), static_cast<int>(backing_.height() / scale()));
}

QRectF MorView::cursorRowRect() const {
  if (!screen().drawable() || backing_.isNull()) return {};
  double s = scale();
  ScreenCaret c = screen().caret();
  QRectF caret(c.x / s, c.y / s, std::max(1, c.width) / s, std::max(1, c.height) / s);
  if (c.rowHeight <= 0) return caret;
  // An underline caret sits at the foot of its cell: the row is the cell's whole height.
  return QRectF(caret.x(), c.rowTop / s, caret.width(), c.rowHeight / s);
}

void MorView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!screen().pixels().memory || backing_.isNull()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  // What the window system asks for joins the dirty region; an empty width or height
  // stands for the whole framebuffer.
  double s = scale();
  QRect r = event->rect();
  painter_ = &painter;
  screen().paint(static_cast<int>(r.x() * s), static_cast<int>(r.y() * s), static_cast<int>(r.width() * s),
                 static_cast<int>(r.height() * s));
  painter_ = nullptr;
  // Outside the framebuffer (a view larger than the screen) stays black.
  QRect inside(0, 0, static_cast<int>(backing_.width() / s), static_cast<int>(backing_.height() / s));
  for (const QRect& outside : QRegion(r).subtracted(inside)) painter.fillRect(outside, Qt::black);
  paintHighlight(painter);
  if (ScreenCaret c = screen().caret(); c.shown) {
    uint32_t colour = c.colour;
    painter.fillRect(QRectF(c.x / s, c.y / s, c.width / s, c.height / s),
                     QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  }
}

}  // namespace bv
