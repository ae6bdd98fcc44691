// The one way a screen is shown over another: a popover, or on the phone a modal screen.
//
// MorPopover: a frame inside the anchor's window holding one screen (the layout picker,
// the macro screen, the key editor, the connection picker, the disconnect confirmation,
// a settings screen's list beside its row). It is placed under its anchor and is never
// larger than the window: moved up or left where the room below or beside the anchor is
// too small, as large as the window at most, and a screen that cannot be that small
// scrolls inside it; a window made smaller fits it again. A person closes it by pressing
// anywhere else in the window (the press goes no further) or with Escape wherever the
// window's focus is (the key goes no further: it never reaches the host); then
// dismissedByUser is emitted. A question shown over it keeps its own keys and presses:
// Escape there answers the question. Return answers with the button that has the focus, else the screen's default
// button (QPushButton::isDefault). It takes the keyboard focus while it stays and gives
// it back when it goes; Tab and Shift+Tab go round its own controls and never leave it. Closing it in code (dismiss) emits nothing. Windows it opens (the key capture
// screen) leave it open. It deletes itself, with its screen, once closed.
//
// MorModalScreen: the phone's form of the same screens, covering the window's root with
// a bar holding one button ("Done") over the screen; the root presents and dismisses it.
// Escape and Return (outside a text field) press "Done", its default button; Tab stays
// inside it as in a popover; in a question shown over it the keys are the question's.
//
// MorScreenPresenter: how a settings screen shows a list or a screen from one of its
// rows: in a popover beside the row (the tablet), or pushed over it in a page with a way
// back (the phone); either way the person or the owner closes it.
#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QKeyEvent;
class QPushButton;

namespace bv {

// The keys both kinds of screen answer: Escape closes, Return presses the focused button
// or the default one, Tab and Shift+Tab move among the screen's own controls only. True
// when the key was taken.
bool answerScreenKey(QWidget* screen, QWidget* target, const QKeyEvent* key, QPushButton* defaultButton,
                     const std::function<void()>& close);

// A screen pushed over another gets a page with a back button above it; the page takes
// the screen as its child and is what the caller pushes. Escape and Alt+Left inside the
// page go back as the button does.
QWidget* pageWithBack(QWidget* screen, const QString& backName, std::function<void()> back);

// The desktop's keys for "back" (Escape, Alt+Left) anywhere inside the page press its back
// button while the button is shown: every pushed page, whether pageWithBack gave it its
// way back or it carries its own. A hidden one (a screen shown inside another's page)
// leaves the keys to the page around it.
void pressWithBackKeys(QWidget* page, QPushButton* back);

// A screen that may stay when a person would close it (the back button of the page it is
// pushed in, its keys, a popover's Escape or a press elsewhere): mayGo shows why it stays
// and answers false. Its owner closing it in code is not asked.
class MayRefuseToGo {
 public:
  virtual bool mayGo() = 0;

 protected:
  ~MayRefuseToGo() = default;
};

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
  // The screen shown (inside the scroll area that holds it when it did not fit).
  QWidget* content() const { return content_; }
  void presentFrom(QWidget* anchor, Placement placement = Placement::BelowRightAligned);
  // Its screen took another size while shown: the popover takes it too, where it stands
  // (inside the window), the focus left where it is.
  void contentResized();
  void dismiss();

 signals:
  void dismissedByUser();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // A press inside that its screen did not take stops here: it is not a press elsewhere.
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Sized and placed inside the window, its top left corner at `at` where it fits there.
  void fitInto(QPoint at);

  QWidget* content_;
  QSize wanted_;                   // the size its screen asked for, with the frame
  QPointer<QWidget> focusBefore_;  // given back when the popover goes
  bool dismissing_ = false;
  bool scrolls_ = false;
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

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> focusBefore_;
  QWidget* content_;
  QPushButton* done_;
};

// Forwards a screen's pushScreen and popScreen to the signals of the same names of the
// screen it was shown from, so they reach whatever holds the navigation stack.
template <class Screen, class Owner>
void forwardScreenStack(Screen* screen, Owner* owner) {
  QObject::connect(screen, &Screen::pushScreen, owner, &Owner::pushScreen);
  QObject::connect(screen, &Screen::popScreen, owner, &Owner::popScreen);
}

class MorScreenPresenter : public QObject {
  Q_OBJECT

 public:
  // owner: the screen whose rows show things (the popover stands in its window);
  // backName: the accessible name of a pushed page's back button ("Back to Options").
  MorScreenPresenter(QWidget* owner, QString backName);
  // A popover still open goes, with its screen; a pushed page belongs to the stack it
  // was pushed on.
  ~MorScreenPresenter() override;

  // Pushed (pushScreen is emitted): in a page with a back button, or as it stands when
  // it carries its own way back. What was shown before is closed first.
  void push(QWidget* screen, bool ownWayBack = false);
  // In a popover named `name`, its top left corner under the middle of the row `from`,
  // or over the owner's top left corner without a row. The screen is sized by its maker.
  void popOver(QWidget* screen, QWidget* from, const QString& name);
  // Closes what is shown (popScreen first when it was pushed); the screen goes with it
  // unless it is the kept one, which is handed back without a parent. The page's back
  // button and the popover's closing by the person come here.
  void close();
  // A screen its maker keeps for the next time (see close); null: none.
  void keep(QWidget* screen) { kept_ = screen; }
  QWidget* shown() const { return shown_; }

 signals:
  void pushScreen(QWidget* screen);
  void popScreen(QWidget* screen);

 private:
  QWidget* owner_;
  QString backName_;
  QPointer<QWidget> shown_;
  QPointer<QWidget> page_;  // the page a pushed screen sits in, with its back button
  QPointer<MorPopover> popover_;
  QPointer<QWidget> kept_;
  QPointer<QWidget> focusBefore_;  // given back when what is shown goes
  bool pushed_ = false;
};

}  // namespace bv
