#include "app/alerts/alert_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QTextDocument>
#include <QTextEdit>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

#include "app/alerts/outside_work.h"
#include "platform/forms/button_room.h"
#include "platform/forms/plain_label.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

constexpr int kButtonHeight = 43, kButtonGap = 5, kSwitchHeight = 30, kBodyGap = 8;
// What a question that waits for the person says in its own box: how the keys reach it.
constexpr const char* kWaitingNote = "Press Ctrl+Tab to answer.";
// Between the box and the window's edges: across (each side) and down.
constexpr int kRoomAcross = 20, kRoomDown = 10;

}  // namespace

int alertPanelHeight(AlertPanelBody body, int titleHeight, int messageHeight) {
  switch (body) {
    case AlertPanelBody::Message: return 85 + titleHeight + messageHeight;
    case AlertPanelBody::Progress: return 85 + titleHeight + 20;
    case AlertPanelBody::Entry: return 85 + titleHeight + 40;
  }
  return 85 + titleHeight;
}

int alertPanelWidth(int longestLine, int room) {
  room = std::max(room, 1);
  return std::clamp(longestLine + 20, std::min(kAlertPanelWidth, room), room);
}

AlertPanelTextHeights alertPanelTextHeights(int titleHeight, int messageHeight, int room) {
  room = std::max(room, 0);
  if (titleHeight + messageHeight <= room) return {titleHeight, messageHeight};
  const int title = std::min(titleHeight, std::max(room - messageHeight, room / 3));
  return {title, std::min(messageHeight, room - title)};
}

AlertPanelRect alertPanelBox(int windowWidth, int boxHeight, bool tablet, int boxWidth) {
  return {windowWidth / 2 - boxWidth / 2, tablet ? 300 : 100, boxWidth, boxHeight};
}

void alertPanelButtons(int boxWidth, int boxHeight, bool twoButtons, AlertPanelRect& cancel, AlertPanelRect& ok) {
  const int width = (boxWidth - 35) / 2, top = boxHeight - 10 - kButtonHeight;
  cancel = {15, top, width, kButtonHeight};
  ok = {15 + width + kButtonGap, top, width, kButtonHeight};
  if (!twoButtons) cancel.width = ok.x + ok.width - cancel.x;
}

int alertPanelWidthForButtons(int width, int widestButton, int count, int room) {
  room = std::max(room, 1);
  const int sideBySide = count == 2 ? 2 * widestButton + 35 : widestButton + 30;
  return std::max(width, std::min(room, sideBySide));
}

bool alertPanelButtonsStacked(int boxWidth, int widestButton, int count) {
  return count >= 3 || (count == 2 && (boxWidth - 35) / 2 < widestButton);
}

std::vector<AlertPanelRect> alertPanelButtonRects(int boxWidth, int boxHeight, int count) {
  return alertPanelButtonRects(boxWidth, boxHeight, count, count >= 3);
}

std::vector<AlertPanelRect> alertPanelButtonRects(int boxWidth, int boxHeight, int count, bool stacked) {
  AlertPanelRect cancel, ok;
  alertPanelButtons(boxWidth, boxHeight, count == 2, cancel, ok);
  if (count <= 1) return {cancel};
  if (count == 2 && !stacked) return {cancel, ok};
  // Stacked, each as wide as one button alone; the cancel button in the bottom row.
  alertPanelButtons(boxWidth, boxHeight, false, cancel, ok);
  std::vector<AlertPanelRect> rects(count, cancel);
  for (int i = 1; i < count; ++i) rects[i].y -= (count - i) * (kButtonHeight + kButtonGap);
  return rects;
}

int alertPanelExtraButtonHeight(int count, bool stacked) {
  return count >= 2 && stacked ? (count - 1) * (kButtonHeight + kButtonGap) : 0;
}
int alertPanelExtraButtonHeight(int count) { return alertPanelExtraButtonHeight(count, count >= 3); }

namespace {

QRect qrect(const AlertPanelRect& r) { return QRect(r.x, r.y, r.width, r.height); }

bool blank(const QString& text) { return text.trimmed().isEmpty(); }

// The drawn box: a dark rounded gradient with a hatched strip behind the buttons.
class MorSubAlertView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  int strip = 0;  // the strip's top

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF shape = QRectF(rect()).adjusted(6.5, 6.5, -6.5, -6.5);
    QPainterPath path;
    path.addRoundedRect(shape, 10, 10);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(70, 70, 70));
    gradient.setColorAt(0.57, QColor(55, 55, 55));
    gradient.setColorAt(1, QColor(40, 40, 40));
    p.fillPath(path, gradient);
    p.save();
    p.setClipPath(path);
    p.setClipRect(QRect(0, strip, width(), height() - strip), Qt::IntersectClip);
    p.setPen(QPen(QColor(0, 0, 0, 38), 1, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i <= (width() + height()) / 4; ++i) p.drawLine(4 * i, strip, 0, strip + 4 * i);
    p.restore();
    p.setPen(QPen(QColor(0, 0, 0, 153), 1));
    p.drawLine(QPointF(6.5, strip - 1), QPointF(width() - 6.5, strip - 1));
    p.setPen(QPen(QColor(210, 210, 210), 3));
    p.drawPath(path);
  }
};

}  // namespace

// The alert's title, message or note: its text as it stands (plain text, never markup),
// white on the box, centred, its lines broken at word boundaries and, where a word is
// longer than the line, anywhere in it. Given less height than its text takes, the title
// and the message scroll by keys, the wheel and touch, and Tab reaches them.
class MorAlertText : public QTextEdit {
 public:
  enum class Kind { Title, Message, Note };
  MorAlertText(QWidget* parent, Kind kind) : QTextEdit(parent), kind_(kind) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setUndoRedoEnabled(false);
    QFont font = this->font();
    font.setPointSize(12);
    font.setBold(kind == Kind::Title);
    font.setItalic(kind == Kind::Note);
    setFont(font);
    document()->setDocumentMargin(0);
    document()->setDefaultTextOption(textOption());
    // On the alert's dark face whatever the desktop's colours.
    QPalette onDark = palette();
    onDark.setColor(QPalette::Text, Qt::white);
    onDark.setColor(QPalette::Base, Qt::transparent);
    setPalette(onDark);
    viewport()->setAutoFillBackground(false);
    // The message can be selected and copied (a key's fingerprint compared elsewhere);
    // the title is read, and scrolled by the keys should it be taller than its room.
    setTextInteractionFlags(kind == Kind::Message ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                  : Qt::NoTextInteraction);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    fitIn(true, true);
  }

  void setShownText(const QString& text) {
    text_ = text;
    setPlainText(text);
    setAccessibleName(text);
  }
  const QString& shownText() const { return text_; }

  // The height all of its text takes at that width.
  int heightFor(int width) const {
    if (text_.isEmpty()) return 0;
    QTextDocument measured;
    measured.setDefaultFont(font());
    measured.setDocumentMargin(0);
    measured.setDefaultTextOption(textOption());
    measured.setPlainText(text_);
    measured.setTextWidth(width);
    return static_cast<int>(std::ceil(measured.size().height()));
  }

  // The widest of its lines, unbroken.
  int widestLine() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : text_.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
  }

  // Whether its whole text has the room it is given: one that scrolls is in the Tab
  // order, so that the keys reach what is below; else the message takes the focus from
  // a click only (to select) and the title none, as labels do. The note never does, nor
  // any of them while the alert may not take the focus (`reachable`).
  void fitIn(bool whole, bool reachable) {
    const Qt::FocusPolicy policy = kind_ == Kind::Note      ? Qt::NoFocus
                                   : !whole                 ? Qt::StrongFocus
                                   : kind_ == Kind::Message ? Qt::ClickFocus
                                                            : Qt::NoFocus;
    setFocusPolicy(reachable ? policy : Qt::NoFocus);
    if (whole) verticalScrollBar()->setValue(0);
  }

 protected:
  // A finger drawn along the text scrolls it (the mouse selects).
  bool viewportEvent(QEvent* event) override {
    switch (event->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel: {
        const auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->pointCount() == 1) {
          const QEventPoint& finger = touch->points().front();
          QScrollBar* bar = verticalScrollBar();
          bar->setValue(bar->value() - qRound(finger.position().y() - finger.lastPosition().y()));
        }
        event->accept();
        return true;
      }
      default:
        return QTextEdit::viewportEvent(event);
    }
  }

 private:
  static QTextOption textOption() {
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
  }

  Kind kind_;
  QString text_;
};

namespace {

std::vector<MorAlertView*>& registry() {
  static std::vector<MorAlertView*> alerts;
  return alerts;
}

std::vector<QPointer<QWidget>>& focusHomes() {
  static std::vector<QPointer<QWidget>> homes;
  return homes;
}

// A control the focus may go to: alive, shown and enabled.
bool canTakeFocus(const QWidget* w) { return w && w->isVisible() && w->isEnabled(); }

// The alert for a screen reader: a dialog (not a filler) named by its title, its message
// the description, so that its words are heard as it shows. A question that waits for the
// person, which takes no focus to be heard by, is an alert, and its description says how
// the keys reach it.
class MorAlertAccessible : public QAccessibleWidget {
 public:
  explicit MorAlertAccessible(MorAlertView* alert) : QAccessibleWidget(alert, QAccessible::Dialog) {}
  QAccessible::Role role() const override {
    return alert()->waitingForPerson() ? QAccessible::AlertMessage : QAccessible::Dialog;
  }
  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        if (!alert()->title().empty()) return QString::fromStdString(alert()->title());
        return alert()->accessibleName().isEmpty() ? QString("Alert") : alert()->accessibleName();
      case QAccessible::Description: {
        QString said = QString::fromStdString(alert()->message()).trimmed();  // blanks keep room, say nothing
        if (alert()->waitingForPerson()) said += (said.isEmpty() ? "" : "\n") + QString(kWaitingNote);
        if (const std::string work = alert()->waitingWork(); !work.empty())
          said += (said.isEmpty() ? "" : "\n") + QString::fromStdString(work);
        return said;
      }
      default:
        return QAccessibleWidget::text(t);
    }
  }

 private:
  const MorAlertView* alert() const { return static_cast<const MorAlertView*>(widget()); }
};

QAccessibleInterface* alertAccessible(const QString&, QObject* object) {
  auto* alert = qobject_cast<MorAlertView*>(object);
  return alert ? new MorAlertAccessible(alert) : nullptr;
}

}  // namespace

namespace {

// The key that turns the person to a question that waits for them: Ctrl+Tab (or
// Ctrl+Shift+Tab), which leaves the terminal for the window's other controls.
bool turnsToTheQuestion(const QKeyEvent* key) {
  return (key->modifiers() & Qt::ControlModifier) && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab);
}

}  // namespace

// Holds back the input to a window under a modal alert: keys, clicks, wheel, touches and
// shortcuts that would reach a control outside the topmost modal alert of its window, and
// the focus, which goes back into the alert. The desktop's close key (Alt+F4) is never
// held back: the window closes over its questions, answering them.
class MorAlertModality : public QObject {
 public:
  static void watch() {
    static QPointer<MorAlertModality> modality;
    if (!modality && qApp) modality = new MorAlertModality;
  }

 private:
  MorAlertModality() : QObject(qApp) {
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [](QWidget*, QWidget* now) {
      if (MorAlertView* alert = now ? topmostOver(now, Input::Keys) : nullptr) alert->takeFocus();
    });
  }

  // Keys pass an alert that waits for the person to turn to it; the pointer does not.
  enum class Input { Keys, Pointer };

  // The topmost modal alert of the control's window that holds back that input, when the
  // control is outside it.
  static MorAlertView* topmostOver(QWidget* control, Input input) {
    const std::vector<MorAlertView*>& alerts = registry();
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
      MorAlertView* alert = *it;
      if (!alert->isVisible() || !alert->isModal() || alert->ownWindow() || alert->window() != control->window())
        continue;
      if (input == Input::Keys && alert->waitingForPerson()) continue;
      return alert == control || alert->isAncestorOf(control) ? nullptr : alert;
    }
    return nullptr;
  }

  // The topmost alert of the control's window that waits for the person, when no alert
  // that holds the keys is over it.
  static MorAlertView* waitingOver(QWidget* control) {
    const std::vector<MorAlertView*>& alerts = registry();
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
      MorAlertView* alert = *it;
      if (!alert->isVisible() || alert->ownWindow() || alert->window() != control->window()) continue;
      if (alert->waitingForPerson()) return alert;
      if (alert->isModal()) return nullptr;
    }
    return nullptr;
  }

  // The alert a press inside its box turns to.
  static MorAlertView* waitingAlertPressed(QWidget* control) {
    for (QWidget* w = control; w; w = w->parentWidget())
      if (auto* alert = qobject_cast<MorAlertView*>(w))
        return alert->waitingForPerson() && (control == alert->box() || alert->box()->isAncestorOf(control)) ? alert
                                                                                                              : nullptr;
    return nullptr;
  }

  static bool inModalAlert(QWidget* control) {
    for (QWidget* w = control; w; w = w->parentWidget())
      if (auto* alert = qobject_cast<MorAlertView*>(w); alert && alert->isModal() && alert->isVisible()) return true;
    return false;
  }

  // Every object's events pass here, the web engine's own items too, whose type
  // information the engine keeps to itself: the sanitizer's check of a call through
  // their base class cannot see that base and would stop the program for nothing.
  __attribute__((no_sanitize("vptr"))) static QWidget* widgetOf(QObject* receiver) {
    return receiver && receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
  }

  static bool closesTheWindow(const QKeySequence& keys) { return keys == QKeySequence(Qt::ALT | Qt::Key_F4); }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Shortcut:
        // An alert has no shortcuts: none fires while the focus is in a modal one.
        if (closesTheWindow(static_cast<QShortcutEvent*>(event)->key())) return false;
        return inModalAlert(QApplication::focusWidget());
      case QEvent::ShortcutOverride: {
        // A key typed in a modal alert, or meant for the window under one, is no shortcut
        // of that window: the alert's control takes it (a window's Escape or Return
        // shortcut would take it from the alert), or it goes nowhere. Ctrl+Tab under a
        // question that waits is no shortcut either (the page's way to its bar): it comes
        // as a key, which turns the person to the question.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (closesTheWindow(QKeySequence(key->keyCombination()))) return false;
        QWidget* control = widgetOf(receiver);
        if (!control) return false;
        if (!(inModalAlert(control) || topmostOver(control, Input::Keys) ||
              (turnsToTheQuestion(key) && waitingOver(control))))
          return false;
        event->accept();
        return true;
      }
      case QEvent::KeyPress: {
        QWidget* control = widgetOf(receiver);
        if (!control) return false;
        if (MorAlertView* waiting = waitingOver(control); waiting && turnsToTheQuestion(static_cast<QKeyEvent*>(event))) {
          waiting->turnTo();
          return true;
        }
        return topmostOver(control, Input::Keys);
      }
      case QEvent::KeyRelease: {
        QWidget* control = widgetOf(receiver);
        return control && topmostOver(control, Input::Keys);
      }
      case QEvent::MouseButtonPress:
      case QEvent::TouchBegin:
        if (QWidget* control = widgetOf(receiver)) {
          if (MorAlertView* alert = waitingAlertPressed(control)) alert->turnTo();
          return topmostOver(control, Input::Pointer);
        }
        return false;
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::ContextMenu: {
        QWidget* control = widgetOf(receiver);
        return control && topmostOver(control, Input::Pointer);
      }
      default:
        return false;
    }
  }
};

namespace {

// The input rules of a window of its own that waits for the person, for as long as it
// is up.
class MorWindowWaits : public QObject {
 public:
  MorWindowWaits(QWidget& question, QWidget* under) : question_(question), under_(under) {
    qApp->installEventFilter(this);
    shown().push_back(this);
  }
  ~MorWindowWaits() override {
    std::erase(shown(), this);
    qApp->removeEventFilter(this);
  }

  void turnTo() {
    if (turned_) return;
    turned_ = true;
    question_.raise();
    question_.activateWindow();
  }
  static MorWindowWaits* of(const QWidget& question) {
    for (MorWindowWaits* waits : shown())
      if (&waits->question_ == &question) return waits;
    return nullptr;
  }

 private:
  __attribute__((no_sanitize("vptr"))) static QWidget* widgetOf(QObject* receiver) {
    return receiver && receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
  }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    QWidget* w = widgetOf(receiver);
    if (!w) return false;
    const bool inQuestion = w->window() == &question_;
    const bool underIt = !inQuestion && under_ && w->window() == under_;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::TouchBegin:
        if (inQuestion) turnTo();
        return underIt;
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::ContextMenu:
        return underIt;
      case QEvent::KeyPress: {
        if (underIt && !turned_ && turnsToTheQuestion(static_cast<QKeyEvent*>(event))) {
          turnTo();
          return true;
        }
        return underIt && turned_;
      }
      case QEvent::ShortcutOverride:
        // Ctrl+Tab is no shortcut of the window under it (the page's way to its bar): it
        // comes as a key, which turns the person to the question.
        if (underIt && !turned_ && turnsToTheQuestion(static_cast<QKeyEvent*>(event))) {
          event->accept();
          return true;
        }
        return underIt && turned_;
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
        return underIt && turned_;
      default:
        return false;
    }
  }

  static std::vector<MorWindowWaits*>& shown() {
    static std::vector<MorWindowWaits*> all;
    return all;
  }

  QWidget& question_;
  QPointer<QWidget> under_;
  bool turned_ = false;
};

}  // namespace

void turnToWaitingQuestion(QWidget& question) {
  if (MorWindowWaits* waits = MorWindowWaits::of(question)) waits->turnTo();
}

void execWaitingForPerson(QWidget& question, bool turnedTo) {
  QWidget* under = question.parentWidget() ? question.parentWidget()->window() : nullptr;
  question.setWindowModality(under ? Qt::NonModal : Qt::ApplicationModal);
  question.setAttribute(Qt::WA_ShowWithoutActivating, under != nullptr && !turnedTo);
  MorWindowWaits waits(question, under);
  QEventLoop loop;
  struct Hidden : QObject {
    QEventLoop& loop;
    explicit Hidden(QEventLoop& l) : loop(l) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Hide) loop.quit();
      return false;
    }
  } hidden(loop);
  QPointer<QWidget> alive(&question);
  question.installEventFilter(&hidden);
  QObject::connect(&question, &QObject::destroyed, &loop, &QEventLoop::quit);
  question.show();
  question.raise();
  if (turnedTo) waits.turnTo();
  if (!under) question.activateWindow();
  if (question.isVisible()) loop.exec();
  if (alive) question.removeEventFilter(&hidden);
}

namespace {

// The note of what waits in a question that is not an alert of ours: under its other
// controls where it lays them out, else along its bottom edge; readable on its own colours.
void showWaitingWorkNote(QWidget& question, const std::string& told) {
  QLabel* note = question.findChild<QLabel*>("Waiting work", Qt::FindDirectChildrenOnly);
  if (!note) {
    if (told.empty()) return;
    note = plainLabel(&question);
    note->setObjectName("Waiting work");
    note->setWordWrap(true);
    note->setAutoFillBackground(true);
    note->setMargin(6);
    if (auto* box = qobject_cast<QBoxLayout*>(question.layout()))
      box->addWidget(note);
    else if (auto* grid = qobject_cast<QGridLayout*>(question.layout()))
      grid->addWidget(note, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
  }
  const QString text = QString::fromStdString(told);
  note->setText(text);
  note->setAccessibleName(text);
  note->setVisible(!told.empty());
  if (!question.layout()) {
    const int height = note->heightForWidth(question.width() - 20);
    note->setGeometry(10, question.height() - height - 10, question.width() - 20, height);
    note->raise();
  }
}

}  // namespace

std::function<void(const std::string&)> waitingWorkNoteIn(QWidget* question) {
  if (question) {
    QPointer<QWidget> shown(question);
    return [shown](const std::string& told) {
      if (shown) showWaitingWorkNote(*shown, told);
    };
  }
  return [](const std::string& told) {
    QTimer::singleShot(0, qApp, [told] {
      // The toolkit's dialog (the file dialog), never an alert of ours.
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog && dialog->inherits("QDialog")) showWaitingWorkNote(*dialog, told);
    });
  };
}

MorAlertView::MorAlertView(QWidget* window, bool tablet) : QWidget(window), tablet_(tablet) {
  static const bool accessible = (QAccessible::installFactory(alertAccessible), true);
  (void)accessible;
  setAccessibleName("Alert");
  setAttribute(Qt::WA_NoMousePropagation);
  box_ = new MorSubAlertView(this);
  // The title and message are read out as their own text (their names).
  title_ = new MorAlertText(box_, MorAlertText::Kind::Title);
  message_ = new MorAlertText(box_, MorAlertText::Kind::Message);
  note_ = new MorAlertText(box_, MorAlertText::Kind::Note);
  note_->setShownText(kWaitingNote);
  note_->hide();
  workNote_ = new MorAlertText(box_, MorAlertText::Kind::Note);
  workNote_->hide();
  progress_ = new QProgressBar(box_);
  progress_->setAccessibleName("Progress");
  progress_->setTextVisible(false);
  progress_->hide();
  field_ = new QLineEdit(box_);
  field_->setAccessibleName("Entry");
  field_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  field_->hide();
  switch_ = new QCheckBox(box_);
  // On the alert's dark face whatever the desktop's colours: a white box with a dark tick
  // and a white caption.
  QPalette onDark = switch_->palette();
  onDark.setColor(QPalette::WindowText, Qt::white);
  onDark.setColor(QPalette::Base, Qt::white);
  onDark.setColor(QPalette::Text, Qt::black);
  switch_->setPalette(onDark);
  switch_->hide();
  setButtonTitles({"Cancel", "OK"});
  if (window) window->installEventFilter(this);
  QWidget::hide();
}

MorAlertView::~MorAlertView() {
  std::erase(registry(), this);
  OutsideWorkGate::shared().takeBack(this);
  if (loop_) loop_->quit();
}

void MorAlertView::setTitle(const std::string& title) {
  title_->setShownText(QString::fromStdString(title));
  if (ownWindow()) setWindowTitle(title_->shownText());
  resizeForChildren();
}
void MorAlertView::setMessage(const std::string& message) {
  message_->setShownText(QString::fromStdString(message));
  resizeForChildren();
}
std::string MorAlertView::title() const { return title_->shownText().toStdString(); }
std::string MorAlertView::message() const { return message_->shownText().toStdString(); }
QTextEdit* MorAlertView::titleView() const { return title_; }
QTextEdit* MorAlertView::messageView() const { return message_; }

void MorAlertView::setButtonTitles(const std::vector<std::string>& titles) {
  const int count = std::max<int>(1, static_cast<int>(titles.size()));
  while (static_cast<int>(buttons_.size()) < count) {
    const int index = static_cast<int>(buttons_.size());
    auto* button = new QPushButton(box_);
    button->setAutoDefault(true);  // Return presses the focused one
    connect(button, &QPushButton::clicked, this, [this, index] { buttonCallbackWithIndex(index); });
    buttons_.push_back(button);
  }
  for (int i = 0; i < count; ++i) {
    const QString text = i < static_cast<int>(titles.size()) ? QString::fromStdString(titles[i]) : QString("OK");
    buttons_[i]->setText(text);
    buttons_[i]->setAccessibleName(text);
  }
  const bool hadFocus = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
  count_ = count;
  resizeForChildren();
  if (hadFocus && isVisible()) takeFocus();
}

std::vector<std::string> MorAlertView::buttonTitles() const {
  std::vector<std::string> titles;
  for (int i = 0; i < count_; ++i) titles.push_back(buttons_[i]->text().toStdString());
  return titles;
}

QPushButton* MorAlertView::button(int index) const {
  return index >= 0 && index < count_ ? buttons_[index] : nullptr;
}

void MorAlertView::setDefaultButton(int index) { default_ = index; }
int MorAlertView::defaultButton() const {
  const int chosen = default_ >= 0 && default_ < count_ ? default_ : (count_ >= 2 ? 1 : 0);
  return chosen == destructive_ ? 0 : chosen;
}

void MorAlertView::setCancelButtonTitle(const std::string& t) {
  buttons_[0]->setText(QString::fromStdString(t));
  buttons_[0]->setAccessibleName(buttons_[0]->text());
}
// The cancel and OK buttons exist from the start; fewer or more come with setButtonTitles.
void MorAlertView::setOkButtonTitle(const std::string& t) {
  buttons_[1]->setText(QString::fromStdString(t));
  buttons_[1]->setAccessibleName(buttons_[1]->text());
}
std::string MorAlertView::cancelButtonTitle() const { return buttons_[0]->text().toStdString(); }
std::string MorAlertView::okButtonTitle() const { return buttons_[1]->text().toStdString(); }

void MorAlertView::showOneButton() {
  const bool hadFocus = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
  count_ = 1;
  resizeForChildren();
  if (hadFocus) takeFocus();
}
void MorAlertView::showTwoButtons() {
  count_ = 2;
  resizeForChildren();
}

void MorAlertView::showMessage() {
  body_ = AlertPanelBody::Message;
  field_->clearFocus();
  resizeForChildren();
}
void MorAlertView::showProgress() {
  body_ = AlertPanelBody::Progress;
  field_->clearFocus();
  resizeForChildren();
}
void MorAlertView::showEntryProtected(bool masked) {
  body_ = AlertPanelBody::Entry;
  field_->clear();
  field_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  field_->setAccessibleName(masked ? "Password" : "Entry");
  // Nothing typed is corrected or predicted, and a password is not kept by the input method.
  field_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                              (masked ? Qt::ImhSensitiveData | Qt::ImhHiddenText : Qt::ImhNone));
  resizeForChildren();
  // Shown already, the field takes the focus now; otherwise show() gives it. (A hidden
  // field given the focus takes it, and the control that had it would be forgotten.)
  if (isVisible() && !waitingForPerson()) field_->setFocus();
}

void MorAlertView::showSwitch(const std::string& caption, bool on) {
  switchShown_ = true;
  switch_->setText(QString::fromStdString(caption));
  switch_->setAccessibleName(caption.empty() ? QString("Switch") : switch_->text());
  switch_->setChecked(on);
  resizeForChildren();
}
void MorAlertView::hideSwitch() {
  switchShown_ = false;
  resizeForChildren();
}

void MorAlertView::setLinesWhole(bool whole) {
  linesWhole_ = whole;
  resizeForChildren();
}

void MorAlertView::show() {
  waitIfUnasked();
  std::erase(registry(), this);
  registry().push_back(this);
  if (modal_ || waitsForPerson_) MorAlertModality::watch();
  if (ownWindow()) {
    setWindowTitle(title_->shownText());
    setWindowModality(modal_ ? Qt::ApplicationModal : Qt::NonModal);
  }
  if (QWidget* now = QApplication::focusWidget(); now && !isAncestorOf(now)) focusBefore_ = now;
  resizeForChildren();
  raise();
  QWidget::show();
  if (ownWindow()) activateWindow();
  if (!waitingForPerson()) takeFocus();
}

void MorAlertView::setWaitsForPerson(bool waits) {
  waitsForPerson_ = waits;
  resizeForChildren();
}

void MorAlertView::waitIfUnasked() {
  // Raised by work from outside that waited for another question: nothing the person did
  // at this moment asked it, and it waits for them as a question of the host does.
  // (One shown already, which the person has, stays theirs.)
  if (!waitsForPerson_ && !isVisible() && OutsideWorkGate::shared().asksUnasked()) setWaitsForPerson(true);
}

std::string MorAlertView::waitingWork() const { return workNote_->shownText().toStdString(); }

void MorAlertView::setWaitingWork(const std::string& told) {
  if (waitingWork() == told) return;
  workNote_->setShownText(QString::fromStdString(told));
  resizeForChildren();
  if (isVisible()) {
    // A screen reader hears what waits as it comes.
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

void MorAlertView::turnTo() {
  if (turnedTo_) return;
  turnedTo_ = true;
  resizeForChildren();  // its note goes, its controls take the focus again
  if (isVisible()) takeFocus();
}

int MorAlertView::exec() {
  OutsideWorkGate& gate = OutsideWorkGate::shared();
  // Once the close has gone through nothing more is asked: the program ends.
  if (gate.ending()) {
    TE_Trace(kTraceInternal, "%s: \"%s\" not asked, the program is ending\n", "MorAlertView", title().c_str());
    return 0;
  }
  QPointer<MorAlertView> self(this);
  int answer = -1;
  fromOutside_ = gate.outsideWorkAsks();
  waitIfUnasked();  // before it holds the gate itself
  {
    QEventLoop loop;
    // Nothing from outside starts while it is asked; what waits for it meanwhile, its box
    // says.
    const OutsideWorkGate::Hold question([self](const std::string& waiting) {
      if (self) self->setWaitingWork(waiting);
    });
    answer_ = &answer;
    loop_ = &loop;
    show();
    loop.exec();
    if (!self) return 0;  // gone with its window: answered as cancelled
  }
  setWaitingWork("");
  gate.takeBack(this);
  answer_ = nullptr;
  loop_ = nullptr;
  fromOutside_ = false;
  dismiss();
  return std::max(answer, 0);
}

void MorAlertView::putAside() {
  dismiss();
  QPointer<MorAlertView> self(this);
  // A close that goes through answers a question asked with its cancel button; one only
  // shown is left unanswered: nobody pressed a button of it.
  OutsideWorkGate::shared().putAside(
      this, [self] { if (self) self->show(); },
      [self] {
        if (self && self->answer_) self->buttonCallbackWithIndex(0);
      });
}

void MorAlertView::takeFocus() {
  QWidget* now = QApplication::focusWidget();
  if (now && isAncestorOf(now) && now->isVisible()) return;
  if (now && !isAncestorOf(now)) focusBefore_ = now;
  QWidget* to = field_->isVisible() ? static_cast<QWidget*>(field_) : button(defaultButton());
  if (to) to->setFocus(Qt::OtherFocusReason);
}

QWidget* MorAlertView::focusReturn() const {
  if (canTakeFocus(focusBefore_) && !isAncestorOf(focusBefore_)) return focusBefore_;
  // The focus home of the window the alert covers (any, for an alert of its own).
  const QWidget* covered = ownWindow() ? nullptr : window();
  for (const QPointer<QWidget>& home : focusHomes())
    if (canTakeFocus(home) && (!covered || home->window() == covered)) return home;
  // Else the first control of the covered window that Tab would reach.
  if (covered)
    for (QWidget* w = covered->nextInFocusChain(); w && w != covered; w = w->nextInFocusChain())
      if ((w->focusPolicy() & Qt::TabFocus) && canTakeFocus(w) && w != this && !isAncestorOf(w)) return w;
  return nullptr;
}

void MorAlertView::dismiss() {
  std::erase(registry(), this);
  // The focus goes back before the alert hides: hiding with the focus inside would leave
  // it on a hidden control, where keys go nowhere. A focus the person moved elsewhere
  // meanwhile stays.
  QWidget* now = QApplication::focusWidget();
  if (isVisible() && (!now || isAncestorOf(now) || !now->isVisible())) {
    if (QWidget* to = focusReturn()) {
      if (to->window() != window()) to->activateWindow();
      to->setFocus(Qt::OtherFocusReason);
    } else if (now && isAncestorOf(now)) {
      now->clearFocus();  // nowhere to go: at least on no hidden control
    }
  }
  QWidget::hide();
  focusBefore_ = nullptr;
}

void MorAlertView::setFocusHome(QWidget* home) {
  std::erase_if(focusHomes(), [](const QPointer<QWidget>& w) { return !w; });
  if (home) focusHomes().push_back(home);
}

std::vector<MorAlertView*> MorAlertView::shown() {
  std::vector<MorAlertView*> alerts;
  for (MorAlertView* alert : registry())
    if (alert->isVisible()) alerts.push_back(alert);
  return alerts;
}

QWidget* MorAlertView::hostWindow(QWidget* preferred) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && !qobject_cast<MorAlertView*>(modal)) return modal;
  if (preferred) return preferred->window();
  QWidget* active = QApplication::activeWindow();
  return active && !qobject_cast<MorAlertView*>(active) ? active : nullptr;
}

void MorAlertView::keyPressEvent(QKeyEvent* event) {
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (plain && event->key() == Qt::Key_Escape) return buttonCallbackWithIndex(0);
  // A focused button presses itself; from the field or the switch Return is the default.
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
    return buttonCallbackWithIndex(defaultButton());
  QWidget::keyPressEvent(event);
}

void MorAlertView::closeEvent(QCloseEvent* event) {
  // Its own window closed: the cancel button; the owner decides whether it goes.
  event->ignore();
  // The window's close over a question of work from outside, or over one that stays
  // through a close (asked or shown), answers nothing yet: it goes aside until the close
  // is decided.
  if (((answer_ && fromOutside_) || staysThroughAClose_) && OutsideWorkGate::shared().closeAsked()) return putAside();
  buttonCallbackWithIndex(0);
}

std::vector<QWidget*> MorAlertView::focusChain() const {
  std::vector<QWidget*> chain;
  for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(message_), static_cast<QWidget*>(field_),
                    static_cast<QWidget*>(switch_)})
    if (w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(w);
  if (count_ >= 3)
    for (int i = 1; i < count_; ++i) chain.push_back(buttons_[i]);
  for (int i = 0; i < count_; ++i)
    if (count_ < 3 || i == 0) chain.push_back(buttons_[i]);
  return chain;
}

bool MorAlertView::focusNextPrevChild(bool next) {
  // Tab goes round the alert's own controls, never to the window under it.
  const std::vector<QWidget*> chain = focusChain();
  if (chain.empty()) return true;
  const auto at = std::find(chain.begin(), chain.end(), QApplication::focusWidget());
  const int n = static_cast<int>(chain.size());
  const int from = at == chain.end() ? (next ? -1 : 0) : static_cast<int>(at - chain.begin());
  chain[((from + (next ? 1 : -1)) % n + n) % n]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool MorAlertView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) resizeForChildren();
  return QWidget::eventFilter(watched, event);
}

void MorAlertView::buttonCallbackWithIndex(int index) {
  if (answer_) {
    if (*answer_ < 0) *answer_ = index;
    loop_->quit();
    // Answered, it goes at once, the keys with it: exec() returns only once the questions
    // opened over it meanwhile have returned (their loops run inside its own).
    dismiss();
    return;
  }
  if (buttonPressed) buttonPressed(index);
}

void MorAlertView::resizeForChildren() {
  const bool hasTitle = !title_->shownText().isEmpty();
  const bool hasMessage = !blank(message_->shownText());
  const bool waiting = waitingForPerson();
  title_->setVisible(hasTitle);
  message_->setVisible(hasMessage);
  note_->setVisible(waiting);
  const bool workWaits = !workNote_->shownText().isEmpty();
  workNote_->setVisible(workWaits);
  progress_->setVisible(body_ == AlertPanelBody::Progress);
  field_->setVisible(body_ == AlertPanelBody::Entry);
  switch_->setVisible(switchShown_);
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setVisible(static_cast<int>(i) < count_);
  // A question that waits is no place for the focus: neither Tab nor a control that hides
  // (a screen left) hands it the keys, until the person turns to it.
  const Qt::FocusPolicy controls = waiting ? Qt::NoFocus : Qt::StrongFocus;
  field_->setFocusPolicy(controls);
  switch_->setFocusPolicy(controls);
  for (QPushButton* button : buttons_) button->setFocusPolicy(controls);

  // The room the box has: the window less a margin, or most of the screen for an alert of
  // its own.
  QWidget* window = parentWidget();
  const QScreen* screen = this->screen();
  const QSize room = window ? QSize(window->width() - 2 * kRoomAcross, window->height() - 2 * kRoomDown)
                     : screen ? screen->availableGeometry().size() * 9 / 10
                              : QSize(800, 600);
  const int longest = linesWhole_ ? std::max(title_->widestLine(), hasMessage ? message_->widestLine() : 0) + 2 : 0;
  // The buttons' words whole: the box widens for them, or two go one above the other.
  int widestButton = 0;
  for (int i = 0; i < count_; ++i) widestButton = std::max(widestButton, buttonWidth(buttons_[i]));
  const int width = alertPanelWidthForButtons(alertPanelWidth(longest, room.width()), widestButton, count_, room.width());
  stacked_ = alertPanelButtonsStacked(width, widestButton, count_);
  const int textWidth = width - 20;
  // What the box holds besides the title and message, then as much of those as fits.
  int rest = alertPanelHeight(body_, 0, 0) + alertPanelExtraButtonHeight(count_, stacked_);
  if (body_ != AlertPanelBody::Message && hasMessage) rest += kBodyGap;
  if (switchShown_) rest += kSwitchHeight;
  // The note's room stays once the person has turned to the question: its buttons stay
  // where the press that turned to it found them.
  const bool noteRoom = waitsForPerson_ && !ownWindow();
  const int noteHeight = noteRoom ? note_->heightFor(textWidth) : 0;
  if (noteRoom) rest += noteHeight + kBodyGap;
  const int workHeight = workWaits ? workNote_->heightFor(textWidth) : 0;
  if (workWaits) rest += workHeight + kBodyGap;
  const int titleHeight = hasTitle ? title_->heightFor(textWidth) : 0;
  const int messageHeight = hasMessage ? message_->heightFor(textWidth) : 0;
  const AlertPanelTextHeights texts = alertPanelTextHeights(titleHeight, messageHeight, room.height() - rest);
  title_->fitIn(texts.title >= titleHeight, !waiting);
  message_->fitIn(texts.message >= messageHeight, !waiting);
  const int height = rest + texts.title + texts.message;

  if (window) {
    setGeometry(0, 0, window->width(), window->height());
    AlertPanelRect box = alertPanelBox(window->width(), height, tablet_, width);
    box.y = std::max(0, std::min(box.y, window->height() - kRoomDown - height));  // a tall alert stays inside
    box_->setGeometry(qrect(box));
  } else {
    setFixedSize(width, height);
    box_->setGeometry(0, 0, width, height);
  }
  layoutBox(texts, noteHeight, workHeight);
}

void MorAlertView::layoutBox(const AlertPanelTextHeights& texts, int noteHeight, int workHeight) {
  const int w = box_->width(), h = box_->height();
  const std::vector<AlertPanelRect> places = alertPanelButtonRects(w, h, count_, stacked_);
  int top = h;
  for (int i = 0; i < count_; ++i) {
    buttons_[i]->setGeometry(qrect(places[i]));
    top = std::min(top, places[i].y);
  }
  static_cast<MorSubAlertView*>(box_)->strip = top - 5;
  const int textWidth = w - 20;
  title_->setGeometry(10, 15, textWidth, texts.title);
  int y = texts.title + 18;
  if (message_->isVisibleTo(this)) {
    message_->setGeometry(10, y, textWidth, texts.message);
    y += texts.message + kBodyGap;
  }
  progress_->setGeometry(15, y, w - 30, 20);
  field_->setGeometry(15, y, w - 30, 30);
  y += body_ == AlertPanelBody::Entry ? 30 + kBodyGap : body_ == AlertPanelBody::Progress ? 20 + kBodyGap : 0;
  switch_->setGeometry(15, y, w - 30, kSwitchHeight - 6);
  if (switchShown_) y += kSwitchHeight;
  note_->setGeometry(10, y, textWidth, noteHeight);
  if (noteHeight) y += noteHeight + kBodyGap;
  workNote_->setGeometry(10, y, textWidth, workHeight);
}

void MorAlertView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (ownWindow())
    p.fillRect(rect(), QColor(40, 40, 40));
  else
    p.fillRect(rect(), QColor(0, 0, 0, 102));  // the window around the box is dimmed
}

}  // namespace bv

#include "alert_panel.moc"
