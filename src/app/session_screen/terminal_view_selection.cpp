// The terminal view's cells, gestures and text selection: a tap reaches the runtime, a
// long press selects the word under it with two handles and an edit menu (Copy, Paste
// and the switch between line and block selection), the handles drag the selection's
// ends, a copy puts the selected text on the clipboard, and a paste types the
// clipboard's text through the key road.
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "session/config/features.h"
#include "session/runtime/app.h"
#include "app/session_screen/terminal_view.h"
#include "app/session_screen/text_input.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

double scale() { return ScreenAccess::pixelScale(); }

// The terminal to screen readers, with its context menu as a child while it shows: a
// popup window is no child of the application or of any widget in Qt's tree, so a
// reader walking the tree never found the menu (the menu names the view as its parent).
class MorViewAccessible : public QAccessibleWidget {
 public:
  explicit MorViewAccessible(MorView* view) : QAccessibleWidget(view) {}
  int childCount() const override { return QAccessibleWidget::childCount() + (shownMenu() ? 1 : 0); }
  QAccessibleInterface* child(int index) const override {
    if (QMenu* menu = shownMenu(); menu && index == QAccessibleWidget::childCount())
      return QAccessible::queryAccessibleInterface(menu);
    return QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (QMenu* menu = shownMenu(); menu && child && child->object() == menu) return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }

 private:
  QMenu* shownMenu() const {
    QMenu* menu = static_cast<MorView*>(widget())->contextMenu();
    return menu && menu->isVisible() ? menu : nullptr;
  }
};

QAccessibleInterface* terminalAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("bv::MorView") && object && object->isWidgetType())
    return new MorViewAccessible(static_cast<MorView*>(object));
  return nullptr;
}

bool clipboardHasText() {
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  return clip && clip->hasText();
}

// The first pixel (up to `limit`) at which a pixel-to-cell mapping leaves the cell of
// pixel 0: the cell size of an IBM screen, which only maps pixels to cells.
int cellSizeFrom(const std::function<int(int)>& toCell, int limit) {
  int first = toCell(0);
  for (int p = 1; p < limit; ++p)
    if (toCell(p) != first) return p;
  return std::max(limit, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Cells

CellGeometry MorView::cellGeometry() const {
  CellGeometry g;
  if (!app_) return g;
  if (std::optional<ScreenCellBox> b = screen().characterCells())
    return {b->columns, b->rows, b->cellWidth, b->cellHeight, b->left, b->top};
  IbmEngine* e = app_->ibm;
  if (!e) return g;
  g.columns = e->screenCols();
  g.rows = e->screenRows();
  g.cellWidth = cellSizeFrom([e](int x) { return e->columnAt(x); }, std::max(backing_.width(), 1));
  g.cellHeight = cellSizeFrom([e](int y) { return e->rowAt(y); }, std::max(backing_.height(), 1));
  return g;
}

CellPoint MorView::viewToRowCol(QPointF point) const {
  double s = scale();
  return cellAtPixel(point.x() * s, point.y() * s, cellGeometry());
}

QPointF MorView::rowColToView(CellPoint cell) const {
  CellGeometry g = cellGeometry();
  return QPointF(g.offsetLeft + cell.column * g.cellWidth, g.offsetTop + cell.row * g.cellHeight);
}

QRectF MorView::viewRectFromStart(CellPoint start, CellPoint end) const {
  CellGeometry g = cellGeometry();
  double s = scale();
  QPointF a = rowColToView(start), b = rowColToView(end);
  return QRectF(a / s, QSizeF(g.cellWidth + b.x() - a.x(), g.cellHeight + b.y() - a.y()) / s);
}

QRectF MorView::viewRectFromCells(const CellRect& cells) const {
  return viewRectFromStart({cells.left, cells.top}, {cells.right, cells.bottom});
}

// ---------------------------------------------------------------------------
// Gestures

void MorView::singleTap(QPointF point) {
  double s = scale();
  app_mouse_press(app_, 0, static_cast<int>(point.x() * s), static_cast<int>(point.y() * s));
  clearThumbs();
  clearHighlight();
}

void MorView::doubleTap() {
  if (actions_.toggleKeyboard) actions_.toggleKeyboard();
}

void MorView::tripleTap() {
  if (actions_.showTitleBar) actions_.showTitleBar();
}

void MorView::scanTap() {
  if (actions_.scanBarcode) actions_.scanBarcode();
}

void MorView::longPress(GesturePhase phase, QPointF point) {
  if (!app_feature_on(app_, MOR_FEATURE_COPY_PASTE)) return;
  if (phase == GesturePhase::Began) {
    clearThumbs();
    CellPoint pressed = viewToRowCol(point);
    AppSelectionScreen screen(app_);
    if (screen.columns() <= 0 || screen.rows() <= 0) return;
    ColumnRange word = wordAt(screen, pressed);
    startThumb_ = new MorTextThumb(this, false, this);
    endThumb_ = new MorTextThumb(this, true, this);
    startThumb_->show();
    endThumb_->show();
    updateHighlightStart({word.first, pressed.row}, {word.last, pressed.row});
    TE_Trace(kTraceKeys, "longPress called (Down) %d %d %d %d\n", pressed.column, word.first, word.last, pressed.row);
  } else if (phase == GesturePhase::Ended) {
    TE_Trace(kTraceKeys, "longPress called (Up)\n");
    showMenu();
  }
}

// ---------------------------------------------------------------------------
// Selection

QRectF MorView::viewRectFromHighlight() const {
  if (!selection_.exists()) return {};
  return viewRectFromCells(highlightArea(selection_, cellGeometry().columns));
}

void MorView::highlight() { update(viewRectFromHighlight().toAlignedRect()); }

void MorView::clearHighlight() {
  if (selection_.exists()) update(viewRectFromHighlight().toAlignedRect());
  selection_.start = selection_.end = CellPoint{};
}

void MorView::updateHighlightStart(CellPoint start, CellPoint end) {
  CellGeometry g = cellGeometry();
  if (g.columns <= 0 || g.rows <= 0) return;
  Selection next = normaliseSelection(start, end, selection_, g.columns, g.rows);
  clearHighlight();
  selection_ = next;
  highlight();
  double s = scale();
  const Selection& n = selection_;
  if (startThumb_)
    startThumb_->setCaretRectangle(QRectF((g.cellWidth * n.start.column + g.offsetLeft) / s,
                                          (g.cellHeight * n.start.row + g.offsetTop) / s, 2, g.cellHeight / s));
  if (endThumb_)
    endThumb_->setCaretRectangle(QRectF((g.offsetLeft + g.cellWidth * (n.end.column + 1)) / s - 2,
                                        (g.offsetTop + g.cellHeight * n.end.row) / s, 2, g.cellHeight / s));
  if (!movingThumb_) showMenu();
}

void MorView::updateHighlight() {
  if (selection_.exists()) updateHighlightStart(selection_.start, selection_.end);
}

void MorView::clearThumbs() {
  delete startThumb_;
  delete endThumb_;
  startThumb_ = endThumb_ = nullptr;
  if (menu_) menu_->hide();
}

QString MorView::highlightMenuTitle() const { return selection_.type == kHighlightLine ? "Block" : "Line"; }

void MorView::switchHighlightType() {
  selection_.type = selection_.type == kHighlightLine ? kHighlightBlock : kHighlightLine;
  update();
  showMenu();
}

// The edit menu is a small bar over the selection that takes no grab, so the handles
// can still be dragged while it shows.
void MorView::showMenu() {
  if (!menu_) {
    menu_ = new QWidget(this);
    menu_->setAccessibleName("Edit Menu");
    menu_->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(menu_);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto add = [&](const char* name, std::function<void()> action) {
      auto* b = new QPushButton(name, menu_);
      b->setAccessibleName(name);
      b->setObjectName(name);
      b->setFocusPolicy(Qt::NoFocus);
      QObject::connect(b, &QPushButton::clicked, std::move(action));
      layout->addWidget(b);
    };
    add("Copy", [this] { copy(); });
    add("Paste", [this] { paste(); });
    add("Highlight", [this] { switchHighlightType(); });
  }
  auto* pasteButton = menu_->findChild<QPushButton*>("Paste");
  pasteButton->setVisible(clipboardHasText());
  auto* type = menu_->findChild<QPushButton*>("Highlight");
  type->setText(highlightMenuTitle());
  type->setAccessibleName(highlightMenuTitle());
  menu_->adjustSize();
  // Above the selection when there is room, else below it; inside the view.
  CellPoint first = selection_.start, last = selection_.end;
  if (selection_.type == kHighlightLine && first.row != last.row) {
    first.column = 0;
    last.column = std::max(cellGeometry().columns - 1, 0);
  }
  QRect around = viewRectFromStart(first, last).toAlignedRect();
  int x = around.center().x() - menu_->width() / 2;
  int y = around.top() - menu_->height() - 4;
  if (y < 0) y = around.bottom() + MorTextThumb::kTouchMargin;
  x = std::clamp(x, 0, std::max(width() - menu_->width(), 0));
  y = std::clamp(y, 0, std::max(height() - menu_->height(), 0));
  menu_->move(x, y);
  menu_->show();
  menu_->raise();
}

void MorView::installAccessible() {
  static const bool installed = (QAccessible::installFactory(terminalAccessible), true);
  (void)installed;
}

// The same actions as the edit bar's, in a real popup menu: it takes the keyboard while
// it shows (the arrows, Return, Escape) and gives the focus back to the terminal.
void MorView::showContextMenu(QPoint at) {
  if (contextMenu_ && contextMenu_->isVisible()) return;
  if (!contextMenu_) {
    contextMenu_ = new QMenu(this);
    contextMenu_->setTitle("Terminal Menu");
    contextMenu_->setAccessibleName("Terminal Menu");
  }
  contextMenu_->clear();
  if (app_feature_on(app_, MOR_FEATURE_COPY_PASTE)) {
    QAction* copyItem = contextMenu_->addAction("Copy", this, [this] { copy(); });
    copyItem->setEnabled(selection_.exists());
    QAction* pasteItem = contextMenu_->addAction("Paste", this, [this] { paste(); });
    pasteItem->setEnabled(clipboardHasText());
    if (selection_.exists()) contextMenu_->addAction(highlightMenuTitle(), this, [this] { switchHighlightType(); });
  }
  if (contextMenuEntries_) contextMenuEntries_(*contextMenu_);
  if (!contextMenu_->isEmpty()) contextMenu_->popup(mapToGlobal(at));
}

// Under the caret's cell, where a person looking at the cursor finds it.
void MorView::showContextMenuAtCaret() {
  const QRectF caret = cursorRowRect();
  showContextMenu(caret.isEmpty() ? rect().center() : caret.bottomLeft().toPoint());
}

// The right button opens the menu where it was pressed; the Menu key (which the window
// system also reports as a key, already taken by the text input) at the caret.
void MorView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (event->reason() == QContextMenuEvent::Mouse) {
    showContextMenu(event->pos());
  } else {
    showContextMenuAtCaret();
  }
}

void MorView::copy() {
  TE_Trace(kTraceKeys, "%s\n", "MorView::copy");
  if (!selection_.start.valid() || !selection_.end.valid()) return;
  std::u32string text = selectionText(AppSelectionScreen(app_), selection_);
  if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromUcs4(text.data(), qsizetype(text.size())));
  clearThumbs();
  clearHighlight();
  update();
}

void MorView::paste() { pasteText(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)); }

void MorView::pasteSelection() {
  if (QGuiApplication::clipboard()->supportsSelection())
    pasteText(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
}

// The desktop's middle button pastes the primary selection, where copy and paste are on.
void MorView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::MiddleButton) return QWidget::mousePressEvent(event);
  event->accept();
  if (app_feature_on(app_, MOR_FEATURE_COPY_PASTE)) pasteSelection();
}

// Every paste takes this one road: the text through the key road as typed text.
void MorView::pasteText(const QMimeData* clip) {
  if (clip) {
    for (const QString& format : clip->formats())
      TE_Trace(kTraceKeys, "%s: type %s\n", "MorView::paste", format.toUtf8().constData());
    if (clip->hasText()) {
      std::u16string units = pasteUnits(clip->text().toStdU32String());
      textInput_->insertText(units, false);
    }
  }
  clearThumbs();
  clearHighlight();
  update();
}

void MorView::thumbMoved(MorTextThumb* thumb, QPointF target) {
  movingThumb_ = true;
  if (menu_) menu_->hide();
  CellPoint cell = viewToRowCol(target);
  if (thumb == startThumb_) {
    updateHighlightStart(cell, selection_.end);
  } else {
    updateHighlightStart(selection_.start, cell);
  }
  highlight();
}

void MorView::thumbEnded(MorTextThumb*, bool) {
  movingThumb_ = false;
  showMenu();
}

// The selection shows as the inversion of the copied pixels.
void MorView::paintHighlight(QPainter& painter) {
  if (!selection_.exists()) return;
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_Difference);
  for (const CellRect& piece : highlightPieces(selection_, cellGeometry().columns))
    if (!piece.empty()) painter.fillRect(viewRectFromCells(piece), Qt::white);
  painter.restore();
}

}  // namespace bv
