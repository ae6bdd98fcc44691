// The alert panel: its arithmetic as plain functions, then the panel itself under the
// offscreen platform (buttons call the owner and leave it up, body switches, one, two or
// stacked buttons, the keys, the window held back under it, a window of its own) and its
// picture (BV_UPDATE_PICTURES=1 writes it anew).
#include "app/alerts/alert_panel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/shell/application.h"
#include "platform/qt/run_loop.h"
#include "session/config/file_store.h"
#include "support/desktop_schemes.h"
#include "support/qt_app.h"

namespace bv {
namespace {

TEST(AlertPanelLayout, HeightsBoxAndButtons) {
  EXPECT_EQ(alertPanelHeight(AlertPanelBody::Message, 15, 45), 145);
  EXPECT_EQ(alertPanelHeight(AlertPanelBody::Progress, 15, 45), 120);
  EXPECT_EQ(alertPanelHeight(AlertPanelBody::Entry, 15, 45), 140);
  EXPECT_EQ(alertPanelBox(1024, 140, true), (AlertPanelRect{356, 300, 312, 140}));
  EXPECT_EQ(alertPanelBox(375, 140, false), (AlertPanelRect{31, 100, 312, 140}));
  AlertPanelRect cancel, ok;
  alertPanelButtons(312, 145, true, cancel, ok);
  EXPECT_EQ(cancel, (AlertPanelRect{15, 92, 138, 43}));
  EXPECT_EQ(ok, (AlertPanelRect{158, 92, 138, 43}));
  EXPECT_EQ(cancel.y + cancel.height, 145 - 10) << "10 points above the bottom edge";
  alertPanelButtons(312, 145, false, cancel, ok);
  EXPECT_EQ(cancel, (AlertPanelRect{15, 92, 281, 43})) << "one button spans both slots";

  // One and two buttons in a row; from three on stacked, the cancel button lowest.
  EXPECT_EQ(alertPanelButtonRects(312, 145, 1), (std::vector<AlertPanelRect>{{15, 92, 281, 43}}));
  EXPECT_EQ(alertPanelButtonRects(312, 145, 2), (std::vector<AlertPanelRect>{{15, 92, 138, 43}, {158, 92, 138, 43}}));
  EXPECT_EQ(alertPanelButtonRects(312, 241, 3),
            (std::vector<AlertPanelRect>{{15, 188, 281, 43}, {15, 92, 281, 43}, {15, 140, 281, 43}}));
  EXPECT_EQ(alertPanelExtraButtonHeight(2), 0);
  EXPECT_EQ(alertPanelExtraButtonHeight(3), 96) << "two rows more, each with its gap";
  // The box is as wide as a line kept whole, within the room, never narrower than usual.
  EXPECT_EQ(alertPanelWidth(100, 900), 312);
  EXPECT_EQ(alertPanelWidth(430, 900), 450);
  EXPECT_EQ(alertPanelWidth(2000, 900), 900);
  EXPECT_EQ(alertPanelBox(1024, 140, true, 450), (AlertPanelRect{287, 300, 450, 140}));
  EXPECT_EQ(alertPanelWidth(100, 280), 280) << "a room narrower than the usual box: the room";

  // Title and message in the room the box has for them: their own while both fit; else
  // the title keeps up to a third (more while the message needs less), the message the rest.
  const struct {
    int title, message, room;
    AlertPanelTextHeights given;
  } texts[] = {
      {18, 100, 200, {18, 100}},  // both fit
      {18, 500, 150, {18, 132}},  // the message scrolls
      {90, 500, 150, {50, 100}},  // both scroll, the title in a third
      {90, 40, 100, {60, 40}},    // the title takes what the message leaves
      {18, 500, 0, {0, 0}},
      {18, 500, -40, {0, 0}},     // no room at all
  };
  for (const auto& t : texts)
    EXPECT_EQ(alertPanelTextHeights(t.title, t.message, t.room), t.given) << t.title << " " << t.message << " " << t.room;
}

class AlertPanel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureQtApplication();
  }
  void SetUp() override {
    window.resize(1024, 768);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x40, 0x60, 0x80));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
  }
  // The window shown and active, so that the focus moves within it.
  void showActive() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  QWidget window;
};

TEST_F(AlertPanel, ButtonsCallTheOwnerAndLeaveItUp) {
  MorAlertView panel(&window);
  panel.setTitle("Remote Configuration");
  panel.setMessage("Downloading");
  panel.show();
  EXPECT_EQ(panel.geometry(), window.rect());
  std::vector<int> pressed;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  for (auto* b : panel.findChildren<QPushButton*>()) (b->accessibleName() == "OK" ? ok : cancel) = b;
  ASSERT_TRUE(ok && cancel);
  cancel->click();  // no owner: nothing happens
  EXPECT_FALSE(panel.isHidden());
  panel.buttonPressed = [&](int i) { pressed.push_back(i); };
  cancel->click();
  ok->click();
  EXPECT_EQ(pressed, (std::vector<int>{0, 1}));
  EXPECT_FALSE(panel.isHidden());
  panel.showOneButton();
  EXPECT_FALSE(ok->isVisibleTo(&panel));
  EXPECT_EQ(cancel->width(), 281);
  panel.showTwoButtons();
  EXPECT_TRUE(ok->isVisibleTo(&panel));
  EXPECT_EQ(cancel->width(), ok->width());
  panel.dismiss();
  EXPECT_TRUE(panel.isHidden());
}

TEST_F(AlertPanel, BodyShowsOneOfMessageProgressAndEntry) {
  MorAlertView panel(&window);
  panel.setTitle("Password");
  panel.setMessage("short");
  panel.show();
  const int shortHeight = panel.box()->height();
  panel.setMessage(std::string(40, 'w') + " wraps within the box and grows it " + std::string(40, 'w'));
  EXPECT_GT(panel.box()->height(), shortHeight);
  panel.showProgress();
  EXPECT_TRUE(panel.progressView()->isVisibleTo(&panel));
  EXPECT_FALSE(panel.textField()->isVisibleTo(&panel));
  panel.showEntryProtected(false);
  QTest::keyClicks(panel.textField(), "first");
  panel.showEntryProtected(true);
  EXPECT_TRUE(panel.textField()->text().isEmpty()) << "starts empty after an earlier entry";
  EXPECT_EQ(panel.textField()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(panel.progressView()->isVisibleTo(&panel));
  panel.showMessage();
  EXPECT_FALSE(panel.textField()->isVisibleTo(&panel));
}

// Return, Escape and Tab as in every alert, for one, two and three buttons: Return on
// the first focus presses the default button, Escape the cancel button; Tab goes round
// the alert's own controls in the order they show and never into the window under it.
TEST_F(AlertPanel, KeysAnswerAlikeForEveryNumberOfButtons) {
  QLineEdit beside(&window);
  showActive();
  beside.setFocus();
  struct Case {
    std::vector<std::string> buttons;
    int defaultButton;  // -1: the alert's own choice
    int returnPresses;
    std::vector<std::string> tabOrder;  // from the first focus on
  } cases[] = {
      {{"OK"}, -1, 0, {"OK"}},
      {{"Cancel", "OK"}, -1, 1, {"OK", "Cancel"}},
      {{"No", "Yes"}, 0, 0, {"No", "Yes"}},
      {{"Discard", "Try Again", "Save as PDF…"}, -1, 1, {"Try Again", "Save as PDF…", "Discard"}},
  };
  for (const Case& c : cases) {
    const std::string name = c.buttons.back();
    MorAlertView panel(&window);
    panel.setTitle("Print Failed");
    panel.setMessage("Brisvale Print was not printed.");
    panel.setButtonTitles(c.buttons);
    panel.setDefaultButton(c.defaultButton);
    std::vector<int> pressed;
    panel.buttonPressed = [&](int i) { pressed.push_back(i); };
    panel.show();
    ASSERT_EQ(QApplication::focusWidget(), panel.button(c.returnPresses)) << name << ": the default has the focus";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(pressed, (std::vector<int>{c.returnPresses, 0})) << name;
    std::vector<std::string> order;
    for (size_t i = 0; i < c.tabOrder.size() + 1; ++i) {
      ASSERT_TRUE(panel.isAncestorOf(QApplication::focusWidget())) << name << ": Tab left the alert";
      order.push_back(static_cast<QPushButton*>(QApplication::focusWidget())->text().toStdString());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    std::vector<std::string> expected = c.tabOrder;
    expected.push_back(c.tabOrder.front());  // round again
    EXPECT_EQ(order, expected) << name;
    panel.dismiss();
    EXPECT_EQ(QApplication::focusWidget(), &beside) << name << ": the focus comes back";
  }
}

// The buttons' words whole under the desktop's font (Qt's default and a larger one, as a
// desktop sets it) at every window width: each text inside the label its style gives it,
// no button over another or past the box. Two long answers go one above the other where
// side by side they would be cut; the box widens for them where the window has room.
TEST_F(AlertPanel, EveryButtonShowsItsWholeTextAtEveryWidth) {
  const QFont before = QApplication::font();
  const struct {
    const char* desktop;
    int points;
  } fonts[] = {{"default font", 0}, {"larger desktop font", 12}};
  const std::vector<std::vector<std::string>> answers = {
      {"OK"}, {"Cancel", "Disconnect"}, {"Keep the Saved Key", "Replace the Saved Key"}, {"Discard", "Try Again", "Save as PDF…"}};
  for (const auto& font : fonts) {
    QFont f = before;
    if (font.points) f.setPointSize(font.points);
    QApplication::setFont(f);
    for (const int width : {1024, 800, 320}) {
      window.resize(width, 300);
      for (const std::vector<std::string>& titles : answers) {
        SCOPED_TRACE(std::string(font.desktop) + ", " + std::to_string(width) + " wide, " + titles.back());
        MorAlertView panel(&window);
        panel.setTitle("Host Key Changed");
        panel.setMessage("The key is not the one saved.");
        panel.setButtonTitles(titles);
        panel.show();
        const QRect box(QPoint(0, 0), panel.box()->size());
        for (int i = 0; i < panel.buttonCount(); ++i) {
          QPushButton* b = panel.button(i);
          QStyleOptionButton option;
          option.initFrom(b);
          if (b->autoDefault() || b->isDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
          const int label = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
          EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), label) << b->text().toStdString() << " is cut";
          EXPECT_TRUE(box.contains(b->geometry())) << b->text().toStdString() << " passes the box";
          EXPECT_TRUE(window.rect().contains(QRect(panel.box()->mapTo(&window, QPoint(0, 0)), panel.box()->size())))
              << "the box passes the window";
          for (int k = i + 1; k < panel.buttonCount(); ++k)
            EXPECT_FALSE(b->geometry().intersects(panel.button(k)->geometry()))
                << b->text().toStdString() << " lies over " << panel.button(k)->text().toStdString();
        }
      }
    }
  }
  QApplication::setFont(before);
  window.resize(1024, 768);
}

// From the field or the switch, Return is the default button; three buttons stack and
// make the box taller by their rows.
TEST_F(AlertPanel, FieldSwitchAndStackedButtons) {
  MorAlertView panel(&window);
  panel.setTitle("Configuration Password");
  panel.setMessage("Enter the password of \"site.bvconfig\".");
  panel.showEntryProtected(true);
  panel.showSwitch("Save Password", false);
  std::vector<int> pressed;
  panel.buttonPressed = [&](int i) { pressed.push_back(i); };
  showActive();
  panel.show();
  EXPECT_EQ(QApplication::focusWidget(), panel.textField());
  QTest::keyClick(panel.textField(), Qt::Key_Return);
  QTest::keyClick(panel.switchView(), Qt::Key_Return);
  EXPECT_EQ(pressed, (std::vector<int>{1, 1}));
  EXPECT_EQ(panel.switchView()->accessibleName(), "Save Password");
  EXPECT_GE(panel.switchView()->y(), panel.textField()->y() + panel.textField()->height()) << "under the field";

  const int twoButtons = panel.box()->height();
  panel.setButtonTitles({"Discard", "Try Again", "Save as PDF…"});
  EXPECT_EQ(panel.box()->height(), twoButtons + alertPanelExtraButtonHeight(3));
  EXPECT_LT(panel.button(1)->y(), panel.button(2)->y());
  EXPECT_LT(panel.button(2)->y(), panel.button(0)->y()) << "the cancel button lowest";
  EXPECT_GT(panel.button(1)->y(), panel.switchView()->y()) << "the buttons under the body";
  panel.setButtonTitles({"OK"});
  EXPECT_EQ(panel.buttonCount(), 1);
  int visible = 0;
  for (QPushButton* b : panel.findChildren<QPushButton*>()) visible += b->isVisibleTo(&panel);
  EXPECT_EQ(visible, 1);
}

// A modal alert holds back the window under it: keys and clicks meant for a control there
// do nothing, and a control there that takes the focus hands it back; a non-modal one
// leaves the window usable.
TEST_F(AlertPanel, AModalAlertHoldsBackTheWindowUnderIt) {
  QLineEdit field(&window);
  QPushButton button("Connect", &window);
  button.move(0, 40);
  int clicked = 0, shortcuts = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicked; });
  // The window's own Escape, as a screen under an alert may have.
  QShortcut escape(QKeySequence(Qt::Key_Escape), &window);
  QObject::connect(&escape, &QShortcut::activated, [&] { ++shortcuts; });
  showActive();
  field.setFocus();
  for (bool modal : {true, false}) {
    field.clear();
    clicked = 0;
    MorAlertView panel(&window);
    panel.setModal(modal);
    panel.setTitle("Delete Log File");
    std::vector<int> pressed;
    panel.buttonPressed = [&](int i) { pressed.push_back(i); };
    panel.show();
    if (modal) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      EXPECT_EQ(pressed, (std::vector<int>{0})) << "Escape is the alert's";
      EXPECT_EQ(shortcuts, 0) << "not the window's shortcut";
    }
    QTest::keyClicks(&field, "typed");
    QTest::mouseClick(&button, Qt::LeftButton);
    field.setFocus();
    if (modal) {
      EXPECT_TRUE(field.text().isEmpty()) << "keys to the window under it";
      EXPECT_EQ(clicked, 0) << "a click to the window under it";
      EXPECT_TRUE(panel.isAncestorOf(QApplication::focusWidget())) << "the focus stays in the alert";
    } else {
      EXPECT_EQ(field.text(), "typed");
      EXPECT_EQ(clicked, 1);
      EXPECT_EQ(QApplication::focusWidget(), &field);
    }
    panel.dismiss();
    EXPECT_EQ(QApplication::focusWidget(), &field);
    QTest::keyClicks(&field, "!");
    EXPECT_TRUE(field.text().endsWith("!")) << "the window takes keys again";
  }
}

// A question the person did not ask (the host's print raised it) shows while they type:
// what they type goes on to where it was going, Space and Return included, and answers
// nothing, until they turn to it by Ctrl+Tab or by a press in its box; from then on it
// holds the keys as every modal alert does, and the focus goes back afterwards. Clicks on
// the window under it are held back all along. The person's own alert shown over it
// keeps the keys, and Ctrl+Tab stays that alert's.
TEST_F(AlertPanel, AQuestionThePersonDidNotAskWaitsForThemToTurnToIt) {
  QLineEdit terminal(&window);
  QPushButton button("Connect", &window);
  button.move(0, 40);
  int clicked = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicked; });
  showActive();
  const std::function<void(MorAlertView&)> turns[] = {
      [](MorAlertView&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier); },
      [](MorAlertView& q) { QTest::mouseClick(q.box(), Qt::LeftButton, {}, QPoint(q.box()->width() / 2, 20)); },
  };
  for (const auto& turn : turns) {
    terminal.clear();
    terminal.setFocus();
    MorAlertView question(&window);
    question.setTitle("Save as PDF");
    question.setButtonTitles({"Cancel", "Save as PDF…"});
    question.setWaitsForPerson(true);
    std::vector<int> pressed;
    question.buttonPressed = [&](int i) { pressed.push_back(i); };
    question.show();
    EXPECT_EQ(QApplication::focusWidget(), &terminal) << "the question took the keys";
    QTest::keyClicks(QApplication::focusWidget(), "echo one");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(terminal.text(), "echo one ");
    EXPECT_TRUE(pressed.empty()) << "a key typed for the terminal answered the question";
    // A click where the window's button is lands on the question's cover.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button.geometry().center());
    EXPECT_EQ(clicked, 0) << "a click to the window under it";
    EXPECT_EQ(QApplication::focusWidget(), &terminal) << "a click beside the question took the keys";
    turn(question);
    EXPECT_EQ(QApplication::focusWidget(), question.button(1)) << "turned to, the question has the keys";
    QTest::keyClicks(&terminal, "x");
    EXPECT_EQ(terminal.text(), "echo one ") << "keys to the window under it once turned to";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(pressed, (std::vector<int>{0}));
    question.dismiss();
    EXPECT_EQ(QApplication::focusWidget(), &terminal) << "the focus came back";
  }
  // The person's own alert over a question that waits.
  terminal.clear();
  terminal.setFocus();
  MorAlertView question(&window);
  question.setTitle("Printing Stopped");
  question.setWaitsForPerson(true);
  question.show();
  MorAlertView own(&window);
  own.setTitle("Disconnect");
  own.show();
  EXPECT_EQ(QApplication::focusWidget(), own.button(1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_TRUE(own.isAncestorOf(QApplication::focusWidget())) << "Ctrl+Tab left the person's own alert";
  QTest::keyClicks(&terminal, "typed");
  EXPECT_TRUE(terminal.text().isEmpty()) << "keys to the window under the person's own alert";
  own.dismiss();
  question.dismiss();
}

// A question that waits for the person is no place for the focus until they turn to it:
// Tab and Shift+Tab go round the window's controls past it, and a focused control that
// hides (a screen left) hands the keys on to the window's controls, never into it. Turned
// to, it holds the keys and Tab goes round its own buttons. Before, Tab walked into it and
// stayed there, and a hidden control's focus went to its first button.
TEST_F(AlertPanel, AQuestionThatWaitsIsNoPlaceForTheFocus) {
  QLineEdit name(&window), port(&window);
  QPushButton done("Done", &window);
  port.move(0, 40);
  done.move(0, 80);
  showActive();
  name.setFocus();
  MorAlertView question(&window);
  question.setTitle("Save as PDF");
  question.setButtonTitles({"Cancel", "Save as PDF…"});
  question.setWaitsForPerson(true);
  question.show();
  const auto inQuestion = [&] { return question.isAncestorOf(QApplication::focusWidget()); };
  for (const auto& [key, order] : {std::pair{Qt::Key_Tab, std::vector<QWidget*>{&port, &done, &name, &port}},
                                  std::pair{Qt::Key_Backtab, std::vector<QWidget*>{&name, &done, &port, &name}}}) {
    for (QWidget* next : order) {
      QTest::keyClick(QApplication::focusWidget(), key);
      ASSERT_FALSE(inQuestion()) << "Tab walked into the waiting question";
      EXPECT_EQ(QApplication::focusWidget(), next);
    }
  }
  done.setFocus();
  done.hide();
  EXPECT_FALSE(inQuestion()) << "the hidden control's focus went into the waiting question";
  EXPECT_TRUE(QApplication::focusWidget() == &name || QApplication::focusWidget() == &port);
  // Ctrl+Tab turns to it, also where the window makes the key a shortcut (a page's way
  // to its bar).
  QShortcut leave(QKeySequence(Qt::CTRL | Qt::Key_Tab), &window);
  leave.setContext(Qt::WidgetWithChildrenShortcut);
  int left = 0;
  QObject::connect(&leave, &QShortcut::activated, [&] { ++left; });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(left, 0) << "the window's shortcut took Ctrl+Tab";
  EXPECT_EQ(QApplication::focusWidget(), question.button(1)) << "turned to, the question has the keys";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), question.button(0)) << "Tab left the question turned to";
  question.dismiss();
}

// A window of its own raised by the host (the print dialog) waits as the alert does: keys
// go on to the window under it, and Ctrl+Tab turns to it, also where the window under it
// makes the key a shortcut (a page's way to its bar); then the keys are its own.
TEST_F(AlertPanel, CtrlTabTurnsToAWindowThatWaitsWhateverShortcutTheWindowHas) {
  QLineEdit page(&window);
  showActive();
  page.setFocus();
  QShortcut leave(QKeySequence(Qt::CTRL | Qt::Key_Tab), &page);
  leave.setContext(Qt::WidgetWithChildrenShortcut);
  int left = 0;
  QObject::connect(&leave, &QShortcut::activated, [&] { ++left; });
  QWidget dialog(&window, Qt::Dialog);
  dialog.resize(200, 100);
  QTimer::singleShot(0, [&] {
    QTest::keyClicks(&page, "ab");
    EXPECT_EQ(page.text(), "ab") << "the waiting window took the keys";
    QTest::keyClick(&page, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(left, 0) << "the window's shortcut took Ctrl+Tab";
    QTest::keyClicks(&page, "c");
    EXPECT_EQ(page.text(), "ab") << "turned to, the waiting window left the keys to the window under it";
    dialog.hide();
  });
  execWaitingForPerson(dialog);
}

// A question that waits says in its box how the keys reach it, and is an alert to a
// screen reader, its description the message and that way; turned to, the note goes (its
// room stays: the buttons do not move under the press that turned to it) and it is a
// dialog. The person's own question has no note.
TEST_F(AlertPanel, AQuestionThatWaitsSaysHowTheKeysReachIt) {
  showActive();
  const auto note = [](const MorAlertView& alert) -> const QTextEdit* {
    for (const QTextEdit* text : alert.findChildren<QTextEdit*>())
      if (text->toPlainText() == "Press Ctrl+Tab to answer.") return text;
    return nullptr;
  };
  MorAlertView question(&window);
  question.setTitle("Printing Stopped");
  question.setMessage("The host printed to the file \"Kept.txt\", which this configuration did not make.");
  question.setButtonTitles({"OK"});
  question.setWaitsForPerson(true);
  question.show();
  ASSERT_NE(note(question), nullptr);
  EXPECT_TRUE(note(question)->isVisible());
  const QRect noteAt = note(question)->geometry();
  EXPECT_GE(noteAt.top(), question.messageView()->geometry().bottom()) << "the note lies under the message";
  EXPECT_LE(noteAt.bottom(), question.button(0)->geometry().top()) << "the note lies over the buttons";
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&question);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::AlertMessage);
  EXPECT_EQ(a->text(QAccessible::Description),
            "The host printed to the file \"Kept.txt\", which this configuration did not make.\nPress Ctrl+Tab to answer.");
  const QRect button = question.button(0)->geometry(), box = question.box()->geometry();
  question.turnTo();
  EXPECT_FALSE(note(question)->isVisible()) << "the note stayed once turned to";
  EXPECT_EQ(question.button(0)->geometry(), button) << "the button moved as the person turned to it";
  EXPECT_EQ(question.box()->geometry(), box);
  EXPECT_EQ(a->role(), QAccessible::Dialog);
  EXPECT_EQ(a->text(QAccessible::Description),
            "The host printed to the file \"Kept.txt\", which this configuration did not make.");
  question.dismiss();

  MorAlertView own(&window);
  own.setTitle("Settings Not Saved");
  own.show();
  EXPECT_FALSE(note(own) && note(own)->isVisible()) << "the person's own question has a note";
  own.dismiss();
}

// A question answered goes at once, even while a question opened over it meanwhile keeps
// its exec() from returning (the inner loop runs inside the outer one): the keys go back
// where they were before the person turned to it, and the question over it waits on.
// Before, the answered question stayed up, the keys on its button, until the inner one
// was answered.
TEST_F(AlertPanel, AnAnsweredQuestionGoesAtOnceWhateverOpenedOverIt) {
  QLineEdit terminal(&window);
  showActive();
  terminal.setFocus();
  MorAlertView print(&window), error(&window);
  print.setTitle("Save as PDF");
  print.setButtonTitles({"Cancel", "Save as PDF…"});
  print.setWaitsForPerson(true);
  error.setTitle("Connection Error");
  error.setButtonTitles({"Continue"});
  error.setWaitsForPerson(true);
  bool printGoneAtOnce = false, errorWaited = false, keysBack = false;
  int errorAnswer = -1;
  QTimer::singleShot(0, [&] {
    print.turnTo();  // the person turns to the print question, then the host resets
    QTimer::singleShot(0, [&] {
      QTimer::singleShot(0, [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // the print question's
        printGoneAtOnce = !print.isVisible();
        errorWaited = error.isVisible();
        keysBack = QApplication::focusWidget() == &terminal;
        error.turnTo();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      });
      errorAnswer = error.exec();
    });
  });
  EXPECT_EQ(print.exec(), 0);
  EXPECT_TRUE(printGoneAtOnce) << "the answered question stayed up under the one over it";
  EXPECT_TRUE(errorWaited);
  EXPECT_TRUE(keysBack) << "the keys did not come back to the terminal";
  EXPECT_EQ(errorAnswer, 0);
  EXPECT_EQ(QApplication::focusWidget(), &terminal);
}

// After the alert the focus goes back where it was, also from an alert whose field was
// made ready before it showed (the SSH password prompt); when that control has gone or
// is hidden, to the window's focus home (the session's terminal).
TEST_F(AlertPanel, TheFocusGoesBackWhereItWasOrHome) {
  QLineEdit home(&window), field(&window);
  field.move(0, 40);
  MorAlertView::setFocusHome(&home);
  showActive();
  field.setFocus();
  {
    MorAlertView prompt(&window);
    prompt.setTitle("Password");
    prompt.showEntryProtected(true);  // before it shows, as the blocking prompt does
    prompt.show();
    EXPECT_EQ(QApplication::focusWidget(), prompt.textField());
    prompt.dismiss();
  }
  EXPECT_EQ(QApplication::focusWidget(), &field) << "the focus came back to the field";
  {
    MorAlertView notice(&window);
    notice.setTitle("Cannot Disconnect");
    notice.show();
    field.hide();  // the screen under the alert changed meanwhile
    notice.dismiss();
  }
  EXPECT_EQ(QApplication::focusWidget(), &home) << "the focus went home";
  MorAlertView::setFocusHome(nullptr);
}

// For a screen reader the alert is a dialog named by its title, its message the
// description; a message of blanks (room kept for a field) says nothing.
TEST_F(AlertPanel, AScreenReaderHearsADialogWithItsTitleAndMessage) {
  showActive();
  MorAlertView panel(&window);
  panel.setTitle("Delete Log File");
  panel.setMessage("Are you sure you want to delete your log file?");
  panel.setButtonTitles({"Cancel", "Delete"});
  panel.show();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&panel);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Dialog);
  EXPECT_EQ(a->text(QAccessible::Name), "Delete Log File");
  EXPECT_EQ(a->text(QAccessible::Description), "Are you sure you want to delete your log file?");
  panel.setTitle("Password");
  panel.setMessage(std::string(18, ' '));
  EXPECT_EQ(a->text(QAccessible::Name), "Password") << "the name follows the title";
  EXPECT_EQ(a->text(QAccessible::Description), "");
}

// Title and message show outside text as it stands, never as markup.
TEST_F(AlertPanel, OutsideTextIsNeverMarkup) {
  MorAlertView panel(&window);
  const std::string hostile = "<h1><font color=red>SESSION EXPIRED</font></h1>";
  panel.setTitle(hostile);
  panel.setMessage(hostile);
  for (QLabel* label : panel.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  for (QTextEdit* shown : {panel.titleView(), panel.messageView()})
    EXPECT_EQ(shown->toPlainText().toStdString(), hostile) << "read as markup";
  EXPECT_EQ(panel.title(), hostile);
}

// Without a window the alert is a window of its own, titled with its title and as large
// as its box; closing it is the cancel button.
TEST_F(AlertPanel, WithoutAWindowItIsAWindow) {
  MorAlertView alert(nullptr);
  alert.setTitle("Brisvale");
  alert.setMessage("Brisvale cannot start: the secrets folder is not yours.");
  alert.setButtonTitles({"OK"});
  std::vector<int> pressed;
  alert.buttonPressed = [&](int i) { pressed.push_back(i); };
  alert.show();
  EXPECT_TRUE(alert.isWindow());
  EXPECT_EQ(alert.windowTitle(), "Brisvale");
  EXPECT_EQ(alert.size(), alert.box()->size());
  EXPECT_EQ(MorAlertView::shown(), (std::vector<MorAlertView*>{&alert}));
  alert.close();
  EXPECT_EQ(pressed, (std::vector<int>{0}));
  alert.dismiss();
  EXPECT_TRUE(MorAlertView::shown().empty());
}

// What a save of a configuration of a long title tells when 14 of its settings, each of
// a 60-byte name, cannot be written: the first five, then "… and 9 more".
std::string settingsNotSavedMessage() {
  StringDict configuration;
  configuration.set("ConfigTitle", std::string(70, 'W'));
  for (int i = 0; i < 14; ++i) {
    const std::string n = std::to_string(10 + i);
    configuration.set(std::string(58, 'k') + n, "first\nsecond");
  }
  return MorFileHandler::leaveOutUnwritable(configuration).text();
}

// Where a widget lies in the window.
QRect inWindow(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

// The alert fits the window it is shown in, at every size the window takes (a tablet's
// large and small window, a phone, and the least the window may be) and on both schemes:
// the box and every button inside the window, the message's lines broken so that none
// runs past the box (a setting name longer than a line included, so each reads whole),
// and a message taller than its room scrolled, its end ("… and 9 more") reached by the
// wheel, by the keys (Tab to it, then the keys that move through a text) and by touch.
TEST_F(AlertPanel, ATallMessageOfLongNamesFitsTheWindowAtEverySize) {
  const std::string message = settingsNotSavedMessage();
  ASSERT_NE(message.find("\n\xE2\x80\xA6 and 9 more"), std::string::npos) << message;
  QDir().mkpath(BV_PICTURES_DIR);
  const std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
  const struct {
    int width, height;
    bool tablet;
    const char* name;
  } sizes[] = {{800, 600, true, "800x600"}, {400, 300, true, "400x300"}, {375, 667, false, "phone"},
               {MorApplication::kLeastWindowWidth, MorApplication::kLeastWindowHeight, true, "least"}};
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes) {
    test::ScopedDesktopScheme desktop(scheme);
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(scheme.name) + " " + size.name);
      window.resize(size.width, size.height);
      showActive();
      MorAlertView panel(&window, size.tablet);
      panel.setLinesWhole(true);  // as a blocking alert shows it
      panel.setTitle("Settings Not Saved");
      panel.setMessage(message);
      panel.setButtonTitles({"OK"});
      int pressed = -1;
      panel.buttonPressed = [&](int i) { pressed = i; };
      panel.show();
      QApplication::processEvents();
      EXPECT_TRUE(window.rect().contains(inWindow(panel.box(), &window))) << "the box runs past the window";
      for (QPushButton* b : panel.findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(&panel)) continue;
        EXPECT_TRUE(window.rect().contains(inWindow(b, &window))) << b->text().toStdString() << " lies outside";
      }

      // The message as shown: a text view inside the box, every line within it.
      QTextEdit* text = nullptr;
      for (QWidget* w : panel.findChildren<QWidget*>())
        if (w->accessibleName() == QString::fromStdString(message)) text = qobject_cast<QTextEdit*>(w);
      ASSERT_NE(text, nullptr) << "the message is shown in no view that scrolls";
      EXPECT_TRUE(panel.box()->rect().contains(inWindow(text, panel.box())));
      QTextDocument* doc = text->document();
      EXPECT_EQ(doc->toPlainText().toStdString(), message) << "shown whole";
      for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i)
          EXPECT_LE(block.layout()->lineAt(i).naturalTextWidth(), text->viewport()->width())
              << "runs past the edge: " << block.text().mid(block.layout()->lineAt(i).textStart(), 20).toStdString();

      const QImage grab = window.grab().toImage();
      EXPECT_TRUE(grab.save(QString("%1/alert-settings-not-saved-%2%3.png")
                                .arg(BV_PICTURES_DIR, size.name, std::string(scheme.name) == "dark" ? "-dark" : "")));
      for (const std::string& fault : test::unreadableTexts(&window, grab)) ADD_FAILURE() << "hard to read: " << fault;

      // Its end, the count of the rest, comes into sight as the person scrolls.
      const QTextBlock last = doc->lastBlock();
      ASSERT_EQ(last.text().toStdString(), "\xE2\x80\xA6 and 9 more");
      QScrollBar* bar = text->verticalScrollBar();
      auto endShows = [&] {
        const QRectF r = doc->documentLayout()->blockBoundingRect(last);
        return r.bottom() - bar->value() <= text->viewport()->height() + 1;
      };
      if (endShows()) {
        EXPECT_EQ(size.name, std::string("800x600")) << "the whole message shows only where the window has room";
        panel.dismiss();
        continue;
      }
      for (int turns = 0; turns < 100 && !endShows(); ++turns) {
        QWheelEvent down(QPointF(20, 20), text->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(text->viewport(), &down);
      }
      EXPECT_TRUE(endShows()) << "the wheel does not reach the end";
      bar->setValue(0);
      // Tab from the button reaches the text; the keys that move through a text scroll it.
      ASSERT_EQ(QApplication::focusWidget(), panel.button(0));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), text) << "Tab does not reach the text";
      for (int presses = 0; presses < 100 && !endShows(); ++presses) QTest::keyClick(text, Qt::Key_PageDown);
      EXPECT_TRUE(endShows()) << "the keys do not reach the end";
      QTest::keyClick(text, Qt::Key_Return);
      EXPECT_EQ(pressed, 0) << "Return from the text answers with the default button";
      bar->setValue(0);
      // A finger drawn up the text.
      const QPoint from(text->viewport()->width() / 2, text->viewport()->height() - 5);
      QTest::touchEvent(text->viewport(), touch.get()).press(0, from);
      for (int step = 1; step <= 10; ++step)
        QTest::touchEvent(text->viewport(), touch.get()).move(0, from - QPoint(0, step * (text->viewport()->height() - 10) / 10));
      QTest::touchEvent(text->viewport(), touch.get()).release(0, from - QPoint(0, text->viewport()->height() - 10));
      EXPECT_TRUE(runEventsUntil([&] { return bar->value() > 0; }, 5000)) << "touch does not scroll the text";
      panel.dismiss();
    }
  }
}

// Every kind of alert (one, two and three buttons; a field and a switch) with that tall
// message, in the least window: the box and its controls inside the window, the body and
// the switch between the text and the buttons, none over another.
TEST_F(AlertPanel, EveryKindOfAlertFitsTheLeastWindow) {
  const std::string message = settingsNotSavedMessage();
  window.resize(MorApplication::kLeastWindowWidth, MorApplication::kLeastWindowHeight);
  showActive();
  const std::vector<std::vector<std::string>> kinds = {
      {"OK"}, {"Cancel", "Delete"}, {"Discard", "Try Again", "Save as PDF…"}, {"Cancel", "Log In"}};
  for (const std::vector<std::string>& titles : kinds) {
    const bool entry = titles.back() == "Log In";
    SCOPED_TRACE(titles.back());
    MorAlertView panel(&window);
    panel.setTitle("Print Failed");
    panel.setMessage(message);
    panel.setButtonTitles(titles);
    if (entry) {
      panel.showEntryProtected(true);
      panel.showSwitch("Save password", true);
    }
    panel.show();
    QApplication::processEvents();
    // Top to bottom: the texts, the body, then the buttons (one row of one or two, or
    // stacked with the cancel button lowest).
    std::vector<std::vector<QWidget*>> rows = {{panel.titleView()}, {panel.messageView()}};
    if (entry) rows.insert(rows.end(), {{panel.textField()}, {panel.switchView()}});
    const int count = panel.buttonCount();
    if (count <= 2) {
      rows.push_back({});
      for (int i = 0; i < count; ++i) rows.back().push_back(panel.button(i));
    } else {
      for (int i = 1; i <= count; ++i) rows.push_back({panel.button(i % count)});
    }
    int below = 0;
    for (const std::vector<QWidget*>& row : rows) {
      int bottom = below;
      for (QWidget* w : row) {
        const QRect r = inWindow(w, &window);
        EXPECT_TRUE(window.rect().contains(r)) << w->accessibleName().left(20).toStdString() << " lies outside";
        EXPECT_GE(r.top(), below) << w->accessibleName().left(20).toStdString() << " lies over what is above it";
        bottom = std::max(bottom, r.bottom() + 1);
      }
      below = bottom;
    }
    panel.dismiss();
  }
}

// Pictures a person can look at: the alert with one, two and three buttons, and with a
// field and a switch, on a light and a dark desktop scheme; every text of it (title,
// message, buttons, the switch's caption, the field) stands 4.5:1 against its ground.
TEST_F(AlertPanel, PicturesOfOneTwoAndThreeButtonsReadOnALightAndADarkScheme) {
  showActive();
  QDir().mkpath(BV_PICTURES_DIR);
  const std::vector<std::vector<std::string>> buttons = {
      {"OK"}, {"Cancel", "Delete"}, {"Discard", "Try Again", "Save as PDF…"}, {"Cancel", "Log In"}};
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes) {
    test::ScopedDesktopScheme desktop(scheme);
    for (const std::vector<std::string>& titles : buttons) {
      const bool entry = titles.back() == "Log In";
      SCOPED_TRACE(std::string(scheme.name) + " " + titles.back());
      MorAlertView panel(&window);
      panel.setTitle(entry ? "Password" : titles.size() == 3 ? "Print Failed" : titles.size() == 2 ? "Delete Log File" : "Import Finished");
      panel.setMessage(entry               ? "Password for user at host.example"
                       : titles.size() == 3 ? "Brisvale Print was not printed.\nThe printer is out of paper."
                       : titles.size() == 2 ? "Are you sure you want to delete your log file?"
                                            : "Configurations: Default");
      panel.setButtonTitles(titles);
      if (titles.size() == 2 && !entry) panel.setDestructiveButton(1);  // the focus starts on Cancel
      if (entry) {
        panel.showEntryProtected(false);
        panel.showSwitch("Save password", true);
      }
      panel.show();
      if (entry) panel.findChild<QLineEdit*>()->setText("person");
      const QImage grab = window.grab().toImage();
      const QString name = entry ? "entry" : QString("%1-buttons").arg(titles.size());
      EXPECT_TRUE(grab.save(QString("%1/alert-%2%3.png").arg(BV_PICTURES_DIR, name, std::string(scheme.name) == "dark" ? "-dark" : "")));
      for (const std::string& fault : test::unreadableTexts(&window, grab)) ADD_FAILURE() << "hard to read: " << fault;
    }
  }
}

TEST_F(AlertPanel, Picture) {
  MorAlertView panel(&window);
  panel.setTitle("Remote Configuration");
  panel.setMessage("The configuration server asks for the archive password.");
  panel.setOkButtonTitle("Retry");
  panel.show();
  window.show();
  QImage grab = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const std::string reference = std::string(BV_TEST_DATA) + "/alert_panel.png";
  if (getenv("BV_UPDATE_PICTURES")) grab.save(QString::fromStdString(reference));
  QImage expected = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(expected.size(), grab.size());
  int differing = 0;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x) {
      QRgb p = grab.pixel(x, y), q = expected.pixel(x, y);
      differing += std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                   std::abs(qBlue(p) - qBlue(q)) > 8;
    }
  EXPECT_LE(differing, grab.width() * grab.height() / 500);
}

}  // namespace
}  // namespace bv
