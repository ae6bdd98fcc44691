// The application's one alert: a dark box over a dimmed window whose title, message,
// body (a message alone, or with a progress bar or a text field) and optional switch its
// owner changes while it stays up. Every alert of the application is one of these: the
// non-blocking ones hear a button press through `buttonPressed` and decide what comes
// next, the blocking prompt waits for one with exec().
//
// Buttons: the first is the cancel button (Escape presses it); two stand side by side,
// three or more are stacked with the cancel button at the bottom. Shown, the alert takes
// the keyboard focus (the field, else the default button), keeps Tab among its own
// controls, and gives the focus back when it goes: to the control that had it, or, when
// that one is gone or hidden, to the focus home of the window (the session's terminal).
// Return presses the focused button, or the default one from the field or the switch. A
// button that destroys or replaces what the person has is never the default: Return
// keeps, the person must choose to destroy. While a modal alert is up, the window under
// it takes no keys, clicks or shortcuts; one that waits for the person to turn to it
// (setWaitsForPerson) holds back only the clicks until they do, takes no focus (Tab
// passes it by) and says in its box how the keys reach it.
//
// Title, message, buttons and switch show their text as it stands, never as markup: they
// carry titles, file names and page texts from outside.
//
// The box stays inside the window at every size the window takes: never wider than the
// room across, never taller than the room down. Title and message break their lines at
// word boundaries and, where a word is longer than the line (a file or setting name),
// anywhere in it, so that every line reads whole; given less height than they take, they
// scroll (keys, wheel, touch) and Tab reaches them, while the body, the switch and the
// buttons keep their places below them.
//
// Without a window (nothing to cover yet) the alert is a small window of its own, titled
// with its title.
//
// For a screen reader the alert is a dialog named by its title, its message the
// description; a question that waits for the person is an alert, its description also
// saying how the keys reach it. Widget names (the ui map, tests): the alert "Alert" (its
// owner may name it), the title, message and note views their text, the buttons their
// titles, the field "Entry" or "Password", the switch its caption (or "Switch"), the
// progress bar "Progress". Tests find the alerts on screen with MorAlertView::shown().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QEventLoop;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace bv {

class MorAlertText;

// A window of its own that the host's bytes raised (the system's print dialog), asked as
// a question that waits for the person (MorAlertView::setWaitsForPerson): shown over the
// window it belongs to (its parent's) without taking the keyboard from it, whose keys go
// on where they were going while its clicks are held back, until the person turns to it
// by a press in it or Ctrl+Tab; from then on it holds that window's keys and clicks as a
// modal dialog does. Returns once it is hidden (answered); a window with no parent is
// shown modal at once. turnedTo: the person asked for it at this moment, and it takes the
// keys as it shows.
void execWaitingForPerson(QWidget& question, bool turnedTo = false);
// The person turns to a question execWaitingForPerson shows (their own print joins it):
// the keys go to it as after a press in it; one not shown so is left as it is.
void turnToWaitingQuestion(QWidget& question);

// How a question that is not an alert of ours tells what waits behind it (the teller of
// its OutsideWorkGate::Hold): a note in it says it. `question`: the print dialog, or a
// screen over the window (the passcode pad), which may go before the hold; null: the
// toolkit's dialog this hold stands for (a file dialog opened by a static call), the
// modal dialog up once the event loop turns.
std::function<void(const std::string&)> waitingWorkNoteIn(QWidget* question);

// The panel's arithmetic, in points.
struct AlertPanelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const AlertPanelRect&) const = default;
};
enum class AlertPanelBody { Message, Progress, Entry };
constexpr int kAlertPanelWidth = 312;
constexpr int kAlertPanelTextWidth = 292;  // labels are measured within this width
int alertPanelHeight(AlertPanelBody body, int titleHeight, int messageHeight);
// The box's width for a longest line of text: wide enough that no line of the title or
// message is cut, never narrower than kAlertPanelWidth while the room has it, never wider
// than the room.
int alertPanelWidth(int longestLine, int room);
// The heights the title and the message are given when `room` is what the box has for
// both: their own while both fit; else the title keeps its own up to a third of the room
// (more when the message needs less), the message the rest, and each scrolls within it.
struct AlertPanelTextHeights {
  int title = 0, message = 0;
  bool operator==(const AlertPanelTextHeights&) const = default;
};
AlertPanelTextHeights alertPanelTextHeights(int titleHeight, int messageHeight, int room);
// The box in a window: centred across, its top at 300 on a tablet and 100 on a phone.
AlertPanelRect alertPanelBox(int windowWidth, int boxHeight, bool tablet, int boxWidth = kAlertPanelWidth);
// The cancel and OK buttons in the box; with one button the cancel button spans both.
void alertPanelButtons(int boxWidth, int boxHeight, bool twoButtons, AlertPanelRect& cancel, AlertPanelRect& ok);
// The box's width for buttons of which the widest needs `widestButton` (its text under
// the font and style in effect), one or two side by side (count), at least `width` and
// never more than the room; and whether two of them are stacked there, as three or more
// always are, because side by side their text would be cut.
int alertPanelWidthForButtons(int width, int widestButton, int count, int room);
bool alertPanelButtonsStacked(int boxWidth, int widestButton, int count);
// Every button's place, index 0 the cancel button: one or two in a row along the bottom,
// three or more (or two stacked) one above the other, the cancel button lowest.
std::vector<AlertPanelRect> alertPanelButtonRects(int boxWidth, int boxHeight, int count, bool stacked);
std::vector<AlertPanelRect> alertPanelButtonRects(int boxWidth, int boxHeight, int count);
// The height the buttons take beyond one row.
int alertPanelExtraButtonHeight(int count, bool stacked);
int alertPanelExtraButtonHeight(int count);

class MorAlertView : public QWidget {
  Q_OBJECT

 public:
  // Covers the window (the parent) while shown; without one it is a window of its own.
  explicit MorAlertView(QWidget* window, bool tablet = true);
  ~MorAlertView() override;

  void setTitle(const std::string& title);
  void setMessage(const std::string& message);
  std::string title() const;
  std::string message() const;
  // The buttons' titles, the cancel button's first; shows as many buttons.
  void setButtonTitles(const std::vector<std::string>& titles);
  std::vector<std::string> buttonTitles() const;
  int buttonCount() const { return count_; }
  QPushButton* button(int index) const;
  // The button Return presses from the field or the switch, and the focus's first home;
  // -1: the second button when there are two or more, else the only one.
  void setDefaultButton(int index);
  int defaultButton() const;
  // The button whose answer destroys or replaces what the person has (a delete, a
  // replace): it is never the default, the cancel button is; -1: none.
  void setDestructiveButton(int index) { destructive_ = index; }
  int destructiveButton() const { return destructive_; }
  void setCancelButtonTitle(const std::string& title);
  void setOkButtonTitle(const std::string& title);
  std::string cancelButtonTitle() const;
  std::string okButtonTitle() const;
  void showOneButton();
  void showTwoButtons();
  void showMessage();
  void showProgress();
  void showEntryProtected(bool masked);
  // An on/off switch under the body with its caption; hideSwitch() takes it away.
  void showSwitch(const std::string& caption, bool on);
  void hideSwitch();
  // Lines of the title and message kept whole (the box grows to the longest, as far as
  // the window has room) rather than wrapped at the box's usual width: a key's
  // fingerprint stays on one line to be compared.
  void setLinesWhole(bool whole);
  // A modal alert (the default) holds back the input to the window under it.
  void setModal(bool modal) { modal_ = modal; }
  bool isModal() const { return modal_; }
  // A question the person did not ask at this moment (the host's bytes or the session
  // raised it): shown, it leaves the keyboard where it is, so what the person types goes
  // on where they were typing, until they turn to it: a press in its box, or Ctrl+Tab
  // (the key that leaves the terminal for the window's other controls). From then on it
  // holds the keys as every modal alert does. So no key typed before it showed answers it.
  // Until then it is no place for the focus (Tab passes it by, a screen left hands it no
  // keys), and a note in its box says how the keys reach it.
  void setWaitsForPerson(bool waits);
  // It is shown over a window and the person has not turned to it yet.
  bool waitingForPerson() const { return waitsForPerson_ && !turnedTo_ && !ownWindow(); }
  // What its answer holds back (work from outside that waits while exec() asks), as its
  // box says it under the message; empty when nothing waits.
  std::string waitingWork() const;
  // A question whose jobs a quit must not answer (the host's print questions), or a notice
  // only the person may answer (what the last end told): the window's close puts it aside
  // as it does a question of work from outside, and a close the person cancels shows it
  // again. Asked by exec(), its owner reads OutsideWorkGate::ending() after exec() to tell
  // a close gone through from an answer; shown without exec(), a close that goes through
  // leaves it unanswered (buttonPressed is not called).
  void setStaysThroughAClose(bool stays) { staysThroughAClose_ = stays; }
  // The person turns to it: the keyboard focus goes in.
  void turnTo();
  void show();
  void dismiss();
  // Shows the alert and waits in a nested event loop (timers and sockets keep being
  // served) until a button is pressed or the alert's own window is closed (the cancel
  // button), which dismisses it at once; returns the button's index (once the loops of
  // questions opened over it meanwhile have returned). `buttonPressed` is not called
  // meanwhile, and work from outside waits (`OutsideWorkGate`). A question of work from
  // outside (or one that stays through a close) that the window's close answers is put
  // aside, unanswered, until the close is decided: asked again when the person stays,
  // answered with the cancel button when the close goes through. Once the program ends
  // nothing is asked: the cancel button's index at once.
  int exec();
  // exec() has its answer, and returns once the questions opened over it have returned.
  bool answered() const { return answer_ && *answer_ >= 0; }
  QProgressBar* progressView() const { return progress_; }
  // The title and the message as shown: read-only text views.
  QTextEdit* titleView() const;
  QTextEdit* messageView() const;
  QLineEdit* textField() const { return field_; }
  QCheckBox* switchView() const { return switch_; }
  QWidget* box() const { return box_; }
  // The owner's answer to a button press (alertViewButtonPressed:); none: nothing happens.
  std::function<void(int index)> buttonPressed;

  // The alerts on screen, the one shown last at the end.
  static std::vector<MorAlertView*> shown();
  // The window an alert of no particular screen covers: the screen shown modally over
  // the others, else `preferred`, else the active window; none: the alert is a window.
  static QWidget* hostWindow(QWidget* preferred);
  // The control of a window the focus goes to after an alert when the one it came from
  // is gone or hidden (the session screen, which hands it to its terminal). Kept while
  // the control lives.
  static void setFocusHome(QWidget* home);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class MorAlertModality;
  // The focus to the field or the default button, unless it is inside already.
  void takeFocus();
  // Where the focus goes when the alert does: where it was, else the window's home.
  QWidget* focusReturn() const;
  void buttonCallbackWithIndex(int index);
  // Out of sight, unanswered, until the close is decided (exec() of work from outside).
  void putAside();
  void resizeForChildren();
  void layoutBox(const AlertPanelTextHeights& texts, int noteHeight, int workHeight);
  // Asked by work from outside that waited (OutsideWorkGate::asksUnasked): it waits for
  // the person.
  void waitIfUnasked();
  // Work from outside that waits for the answer (OutsideWorkGate's teller of exec()).
  void setWaitingWork(const std::string& told);
  // The focusable controls in the order a person sees them.
  std::vector<QWidget*> focusChain() const;
  bool ownWindow() const { return !parentWidget(); }

  bool tablet_;
  AlertPanelBody body_ = AlertPanelBody::Message;
  int count_ = 2;
  bool stacked_ = false;  // two buttons one above the other: side by side their words would be cut
  int default_ = -1;
  int destructive_ = -1;
  bool modal_ = true;
  bool waitsForPerson_ = false;
  bool turnedTo_ = false;
  bool switchShown_ = false;
  bool linesWhole_ = false;
  int* answer_ = nullptr;  // exec()'s answer and loop while it waits
  QEventLoop* loop_ = nullptr;
  bool fromOutside_ = false;  // exec() asks for work from outside
  bool staysThroughAClose_ = false;
  QWidget* box_;
  MorAlertText* title_;
  MorAlertText* message_;
  MorAlertText* note_;  // how the keys reach a question that waits
  MorAlertText* workNote_;  // what waits for its answer
  std::vector<QPushButton*> buttons_;
  QProgressBar* progress_;
  QLineEdit* field_;
  QCheckBox* switch_;
  QPointer<QWidget> focusBefore_;  // given back when the panel goes
};

}  // namespace bv
