// The terminal view: shows the graphics context's framebuffer through a QImage over the
// same memory (no copy), repaints only the dirty part, draws the caret on top, and runs
// the caret-blink timer that also drives the engines' blinking.
//
// It is the graphics context's frame (PglFrame) while attached. Points are widget
// coordinates; px are framebuffer pixels (points x the pixel scale). It reaches the
// engines only through the session's ScreenAccess.
//
// It owns the terminal's text input (MorTextInput), its gestures (a tap reaches the
// runtime, a double tap, a triple tap and a two-finger double tap call the owner's
// actions, a long press selects) and the text selection with its handles, edit menu and
// clipboard transfer (terminal_view_selection.cpp).
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/session_screen/rules/selection.h"
#include "app/session_screen/text_thumb.h"
#include "lib/pgl/frame.h"
#include "platform/qt/gestures.h"
#include "platform/qt/run_loop.h"

class QContextMenuEvent;
class QMenu;
class QMimeData;
class QMouseEvent;
class QPainter;

namespace bv {

class MorTextInput;

// What the session screen does for the view's gestures; an empty call is an action the
// screen does not answer.
struct MorViewActions {
  std::function<void()> toggleKeyboard;  // double tap
  std::function<void()> showTitleBar;    // triple tap
  std::function<void()> scanBarcode;     // two-finger double tap
};

// Settings of the window-system connection that the view's painting relies on; called
// before the application object is made.
void prepareTerminalPainting();

class MorView : public QWidget, public PglFrame, private MorTextThumbDelegate {
  Q_OBJECT

 public:
  static constexpr int kBlinkIntervalMs = 530;

  explicit MorView(app_s* app, QWidget* parent = nullptr);
  ~MorView() override;

  // Becomes the graphics context's frame and wraps its framebuffer.
  void attach();
  app_s* app() const { return app_; }

  void startBlinkTimer();
  void stopBlinkTimer();
  bool blinkTimerRunning() const { return blinkTimer_.active(); }
  void handleBlinkTimer();

  // The framebuffer as an image of its own (screen prints, pictures).
  QImage imageFromBacking() const { return backing_.copy(); }
  // The framebuffer's pixels as the view shows them (shares the memory).
  const QImage& backing() const { return backing_; }

  // PglFrame
  bool zoomMode() const override { return zoomMode_; }
  void setZoomMode(bool zoom) { zoomMode_ = zoom; }
  PglRectF viewBounds() const override;
  void allocateBackingWithMemory(void* memory, int width, int height) override;
  void setNeedsDisplayInRect(const PglRectF& rect) override;
  void setNeedsDisplay() override;
  void beginDrawingPass() override;
  void endDrawingPass(bool now) override;
  void blit(int dstx, int dsty, const void* srcdata, int srcx, int srcy, int srcw, int srch,
            int srcstride) override;

  QSize sizeHint() const override;

  // The owner's answers to the gestures.
  void setActions(MorViewActions actions) { actions_ = std::move(actions); }
  MorTextInput& textInput() { return *textInput_; }
  GestureRecognizers& gestures() { return *gestures_; }

  // Cell geometry (getEmuSize, getCharSize, getOffset) in px, by the emulation mode.
  CellGeometry cellGeometry() const;
  // The cell under a point (points), always on the screen.
  CellPoint viewToRowCol(QPointF point) const;
  // The top-left corner of a cell in px.
  QPointF rowColToView(CellPoint cell) const;
  // Points from the top-left corner of one cell to the bottom-right corner of another.
  QRectF viewRectFromStart(CellPoint start, CellPoint end) const;
  QRectF viewRectFromCells(const CellRect& cells) const;

  // Gestures.
  void singleTap(QPointF point);
  void doubleTap();
  void tripleTap();
  void scanTap();
  void longPress(GesturePhase phase, QPointF point);

  // Selection (see selection.h for the rules).
  const Selection& selection() const { return selection_; }
  int highlightType() const { return selection_.type; }
  bool movingThumb() const { return movingThumb_; }
  QRectF viewRectFromHighlight() const;
  void highlight();
  void clearHighlight();
  void updateHighlightStart(CellPoint start, CellPoint end);
  void updateHighlight();
  void clearThumbs();
  MorTextThumb* startThumb() const { return startThumb_; }
  MorTextThumb* endThumb() const { return endThumb_; }
  // "Block" while the selection is a line selection, "Line" while it is a block.
  QString highlightMenuTitle() const;
  void switchHighlightType();  // highlightType:
  void showMenu();
  QWidget* editMenu() const { return menu_; }
  // The desktop's context menu of the terminal (the right button, the Menu key,
  // Shift+F10): where copy and paste are on, Copy (with a selection), Paste (with text on
  // the clipboard) and the selection type, then the owner's entries; a popup menu to
  // screen readers and the keyboard, at a point of the view or at the caret. An empty
  // menu does not show.
  void showContextMenu(QPoint at);
  void setContextMenuEntries(std::function<void(QMenu&)> add) { contextMenuEntries_ = std::move(add); }
  void showContextMenuAtCaret();
  QMenu* contextMenu() const { return contextMenu_; }
  void copy();
  // The clipboard's text typed through the key road (the edit menu's Paste, Shift+Insert,
  // Ctrl+Shift+V); pasteSelection: the primary selection's (the middle button).
  void paste();
  void pasteSelection();

  // The cursor's row in the view's points: the whole cell row in the character modes,
  // the caret in the others; empty while there is no framebuffer.
  QRectF cursorRowRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The view's interface for screen readers, which shows its context menu as a child.
  static void installAccessible();
  ScreenAccess screen() const { return ScreenAccess(app_); }
  void paintHighlight(QPainter& painter);
  void pasteText(const QMimeData* clip);
  void thumbMoved(MorTextThumb* thumb, QPointF targetPosition) override;
  void thumbEnded(MorTextThumb* thumb, bool normally) override;

  app_s* app_;
  QImage backing_;
  QRect asked_;        // repaints a drawing pass asked for (widget coordinates)
  int passDepth_ = 0;  // drawing passes under way (one inside another: a prompt's loop)
  QPainter* painter_ = nullptr;  // set while a paint event draws
  bool zoomMode_ = false;
  RepeatingTimer blinkTimer_;
  MorViewActions actions_;
  MorTextInput* textInput_;         // owned by the view (a child object)
  GestureRecognizers* gestures_;    // owned by the view (a child object)
  Selection selection_;
  bool movingThumb_ = false;
  MorTextThumb* startThumb_ = nullptr;  // children while a selection exists
  MorTextThumb* endThumb_ = nullptr;
  QWidget* menu_ = nullptr;             // child: Copy, Paste and the selection type
  QMenu* contextMenu_ = nullptr;        // child popup, made when first shown
  std::function<void(QMenu&)> contextMenuEntries_;
};

}  // namespace bv
