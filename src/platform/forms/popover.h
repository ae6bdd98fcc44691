// The one way a screen is shown over another: a popover, or on the phone a modal screen.
//
// MorPopover: a frame inside the anchor's window holding one screen (the layout picker,
// the macro screen, the key editor, the connection picker, the disconnect confirmation,
// a settings screen's list beside its row). It is placed under its anchor and kept
// inside the window, as much of it as fits. A person closes it by pressing anywhere else
// in the window (the press goes no further) or with Escape; then dismissedByUser is
// emitted. Closing it in code (dismiss) emits nothing. Windows it opens (the key capture
// screen) leave it open. It deletes itself, with its screen, once closed.
//
// MorModalScreen: the phone's form of the same screens, covering the window's root with
// a bar holding one button ("Done") over the screen; the root presents and dismisses it.
#pragma once

#include <QFrame>
#include <QString>

class QPushButton;

namespace bv {

class MorPopover : public QFrame {
  Q_OBJECT

 public:
  // Where the popover stands against its anchor.
  enum class Placement {
    BelowRightAligned,  // under the anchor, its right edge at the anchor's (a bar button)
    BelowFromCentre,    // its top left corner at the middle of the anchor's lower edge (a row)
    OverTopLeft,        // its top left corner at the anchor's
  };

  MorPopover(QWidget* content, const QString& name, QWidget* window);
  ~MorPopover() override;
  QWidget* content() const { return content_; }
  void presentFrom(QWidget* anchor, Placement placement = Placement::BelowRightAligned);
  void dismiss();

 signals:
  void dismissedByUser();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // A press inside that its screen did not take stops here: it is not a press elsewhere.
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* content_;
  bool dismissing_ = false;
};

class MorModalScreen : public QWidget {
  Q_OBJECT

 public:
  MorModalScreen(QWidget* content, const QString& name, const QString& doneTitle);
  QWidget* content() const { return content_; }
  QPushButton* doneButton() const { return done_; }

 signals:
  // The bar's button was pressed.
  void done();

 private:
  QWidget* content_;
  QPushButton* done_;
};

}  // namespace bv
