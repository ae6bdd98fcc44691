// The one popover of the screens: where it stands against its anchor inside the window,
// how a person closes it (a press elsewhere in the window, which goes no further; Escape)
// and that closing it in code tells nobody; the phone's modal screen with "Done"; and the
// presenter a settings screen shows its pickers with (a popover beside the row, or a
// pushed page with its way back).
#include "platform/forms/popover.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "support/qt_app.h"

namespace bv {
namespace {

class FormsPopover : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    window_.resize(400, 300);
    anchor_ = new QPushButton("Anchor", &window_);
    anchor_->setGeometry(300, 10, 80, 30);
    other_ = new QPushButton("Other", &window_);
    other_->setGeometry(10, 250, 80, 30);
    window_.show();
  }
  // A popover of a 200 x 150 screen (204 x 154 with its frame).
  MorPopover* popover() {
    auto* content = new QWidget;
    content->resize(200, 150);
    return new MorPopover(content, "Test Popover", &window_);
  }

  QWidget window_;
  QPushButton* anchor_ = nullptr;
  QPushButton* other_ = nullptr;
};

TEST_F(FormsPopover, StandsAgainstItsAnchorInsideTheWindow) {
  struct Case {
    QRect anchor;
    MorPopover::Placement placement;
    QRect expected;
  } const cases[] = {
      {{300, 10, 80, 30}, MorPopover::Placement::BelowRightAligned, {176, 40, 204, 154}},
      {{10, 10, 80, 30}, MorPopover::Placement::BelowRightAligned, {0, 40, 204, 154}},  // kept on the left edge
      {{100, 60, 80, 30}, MorPopover::Placement::BelowFromCentre, {140, 90, 204, 154}},
      {{300, 60, 80, 30}, MorPopover::Placement::BelowFromCentre, {196, 90, 204, 154}},  // kept on the right edge
      {{20, 20, 80, 30}, MorPopover::Placement::OverTopLeft, {20, 20, 204, 154}},
      {{100, 200, 80, 30}, MorPopover::Placement::BelowFromCentre, {140, 146, 204, 154}},  // moved up, whole
  };
  for (const Case& c : cases) {
    anchor_->setGeometry(c.anchor);
    MorPopover* pop = popover();
    pop->presentFrom(anchor_, c.placement);
    EXPECT_EQ(pop->geometry(), c.expected) << c.anchor.x() << "," << c.anchor.y();
    EXPECT_TRUE(pop->isVisible());
    pop->dismiss();
  }
}

// A question's answer to Escape: counted and taken, as an alert takes it.
struct EscapeCount : QObject {
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    ++count;
    return true;
  }
  int count = 0;
};

// Never larger than its window: a screen asking for more is given the window, and one
// that cannot be so small scrolls inside it (the scroll area takes no focus: the screen's
// first control does); a window made smaller fits it again.
TEST_F(FormsPopover, NeverLargerThanItsWindow) {
  auto* content = new QWidget;
  content->setMinimumSize(300, 500);  // cannot be as short as the window
  content->resize(600, 500);
  auto* field = new QLineEdit(content);
  field->setAccessibleName("Field");
  MorPopover* pop = new MorPopover(content, "Tall Popover", &window_);
  window_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  pop->presentFrom(anchor_);
  EXPECT_EQ(pop->geometry(), QRect(0, 0, 400, 300));
  auto* area = qobject_cast<QScrollArea*>(content->parentWidget() ? content->parentWidget()->parentWidget() : nullptr);
  ASSERT_NE(area, nullptr) << "the screen does not scroll";
  EXPECT_EQ(area->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(QApplication::focusWidget(), field);
  window_.resize(300, 200);
  EXPECT_EQ(pop->geometry(), QRect(0, 0, 300, 200));
  pop->dismiss();
}

// A question shown over the popover (an alert covering the window) keeps its own keys and
// presses: Escape in its field and a press on it leave the popover open.
TEST_F(FormsPopover, AQuestionOverItKeepsItsEscapeAndPresses) {
  MorPopover* pop = popover();
  QSignalSpy closed(pop, &MorPopover::dismissedByUser);
  pop->presentFrom(anchor_);
  QWidget question(&window_);
  question.setGeometry(window_.rect());
  auto* field = new QLineEdit(&question);
  EscapeCount escapes;
  field->installEventFilter(&escapes);
  question.show();
  question.raise();
  window_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  field->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), field);
  QTest::keyClick(field, Qt::Key_Escape);
  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_TRUE(pop->isVisible());
  EXPECT_EQ(closed.count(), 0);
  EXPECT_EQ(escapes.count, 1) << "the question did not have its Escape";
  question.hide();
  QTest::keyClick(anchor_, Qt::Key_Escape);
  EXPECT_FALSE(pop->isVisible()) << "the question gone, Escape is the popover's again";
}

TEST_F(FormsPopover, APressElsewhereClosesItAndGoesNoFurther) {
  QPointer<MorPopover> pop = popover();
  QSignalSpy closed(pop.data(), &MorPopover::dismissedByUser);
  QSignalSpy clicked(other_, &QPushButton::clicked);
  pop->presentFrom(anchor_);
  QTest::mouseClick(pop->content(), Qt::LeftButton);  // a place in it that takes no presses
  EXPECT_TRUE(pop->isVisible()) << "a press inside leaves it open";
  QTest::mouseClick(other_, Qt::LeftButton);
  EXPECT_FALSE(pop->isVisible());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(clicked.count(), 0) << "the press that closed it reached nothing else";
  EXPECT_TRUE(QTest::qWaitFor([&] { return pop.isNull(); }, 2000)) << "it goes once closed";
  QTest::mouseClick(other_, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1) << "later presses go where they belong";
}

TEST_F(FormsPopover, EscapeClosesItAndOtherWindowsLeaveItOpen) {
  MorPopover* pop = popover();
  QSignalSpy closed(pop, &MorPopover::dismissedByUser);
  pop->presentFrom(anchor_);
  QWidget elsewhere;  // a window the popover opened (a capture screen)
  elsewhere.resize(100, 100);
  elsewhere.show();
  QTest::mouseClick(&elsewhere, Qt::LeftButton);
  EXPECT_TRUE(pop->isVisible());
  QTest::keyClick(pop->content(), Qt::Key_Escape);
  EXPECT_FALSE(pop->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(FormsPopover, ClosingItInCodeTellsNobody) {
  QPointer<MorPopover> pop = popover();
  QSignalSpy closed(pop.data(), &MorPopover::dismissedByUser);
  pop->presentFrom(anchor_);
  pop->dismiss();
  EXPECT_FALSE(pop->isVisible());
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return pop.isNull(); }, 2000));
}

TEST_F(FormsPopover, TheModalScreensDoneButton) {
  auto* content = new QWidget;
  MorModalScreen modal(content, "Keyboards", "Done");
  QSignalSpy done(&modal, &MorModalScreen::done);
  EXPECT_EQ(modal.content(), content);
  EXPECT_EQ(content->parentWidget(), &modal);
  EXPECT_EQ(modal.doneButton()->accessibleName(), "Done");
  modal.resize(375, 667);
  modal.show();
  QTest::mouseClick(modal.doneButton(), Qt::LeftButton);
  EXPECT_EQ(done.count(), 1);
}

// Tab and Shift+Tab go round the controls of a popover and of the phone's modal screen
// (its Done included) and never reach the window's controls under it; a screen with
// nothing to focus keeps the focus where it is; a text area that takes Tab as a character
// keeps it.
TEST_F(FormsPopover, TabGoesRoundItsOwnControlsOnly) {
  for (const bool modal : {false, true}) {
    for (const int controls : {0, 2}) {
      SCOPED_TRACE(std::string(modal ? "modal screen" : "popover") + " with " + std::to_string(controls) + " controls");
      auto* content = new QWidget;
      content->resize(200, 150);
      std::vector<QWidget*> own;
      for (int i = 0; i < controls; ++i) {
        auto* b = new QPushButton(QString("Choice %1").arg(i), content);
        b->setGeometry(10, 10 + 40 * i, 100, 30);
        own.push_back(b);
      }
      QPointer<QWidget> screen;
      if (modal) {
        auto* m = new MorModalScreen(content, "Keyboards", "Done");
        m->setParent(&window_);
        m->setGeometry(0, 0, 300, 200);  // the window's other button stays in sight below it
        own.push_back(m->doneButton());
        m->show();
        screen = m;
      } else {
        auto* pop = new MorPopover(content, "Test Popover", &window_);
        pop->presentFrom(anchor_);
        screen = pop;
      }
      QApplication::setActiveWindow(&window_);
      std::set<QWidget*> seen;
      for (const Qt::Key k : {Qt::Key_Tab, Qt::Key_Backtab}) {
        for (int i = 0; i < 5; ++i) {
          QWidget* from = QApplication::focusWidget();
          ASSERT_NE(from, nullptr);
          QTest::keyClick(from, k);
          QWidget* to = QApplication::focusWidget();
          ASSERT_TRUE(to == screen || screen->isAncestorOf(to)) << "the focus left for "
                                                             << (qobject_cast<QPushButton*>(to) ? qobject_cast<QPushButton*>(to)->text().toStdString()
                                                                                                : std::string(to->metaObject()->className()));
          seen.insert(to);
        }
      }
      EXPECT_EQ(seen.size(), std::max<size_t>(1, own.size()));
      delete screen;
    }
  }
  auto* content = new QWidget;
  auto* notes = new QPlainTextEdit(content);
  MorPopover* pop = new MorPopover(content, "Notes Popover", &window_);
  pop->presentFrom(anchor_);
  notes->setFocus();
  QTest::keyClick(notes, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), notes);
  EXPECT_EQ(notes->toPlainText(), "\t");
  delete pop;
}

class ScreenPresenter : public FormsPopover {
 protected:
  void SetUp() override {
    FormsPopover::SetUp();
    owner_ = new QWidget(&window_);
    owner_->setGeometry(20, 20, 360, 220);
    owner_->show();
    presenter_ = new MorScreenPresenter(owner_, "Back to Owner");
    QObject::connect(presenter_, &MorScreenPresenter::pushScreen, [this](QWidget* w) { pushed_.push_back(w); });
    QObject::connect(presenter_, &MorScreenPresenter::popScreen, [this](QWidget* w) { popped_.push_back(w); });
  }
  static QWidget* screen() {
    auto* w = new QWidget;
    w->resize(200, 150);
    return w;
  }
  static bool gone(const QPointer<QWidget>& w) {
    return QTest::qWaitFor([&] { return w.isNull(); }, 2000);
  }
  QWidget* owner_ = nullptr;
  MorScreenPresenter* presenter_ = nullptr;
  std::vector<QWidget*> pushed_, popped_;
};

// Pushed: in a page whose back button (or Escape) closes it, or as it stands when it has
// its own way back; either way what was pushed is popped, and the screen goes.
TEST_F(ScreenPresenter, PushedScreensArePoppedAndGo) {
  for (bool ownWayBack : {false, true}) {
    SCOPED_TRACE(ownWayBack ? "its own way back" : "in a page");
    pushed_.clear();
    popped_.clear();
    QPointer<QWidget> s = screen();
    presenter_->push(s, ownWayBack);
    ASSERT_EQ(pushed_.size(), 1u);
    QPointer<QWidget> page = pushed_[0];
    EXPECT_EQ(presenter_->shown(), s.data());
    if (ownWayBack) {
      EXPECT_EQ(page.data(), s.data());
      presenter_->close();
    } else {
      EXPECT_EQ(s->parentWidget(), page.data());
      auto* back = page->findChild<QPushButton*>();
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->accessibleName(), "Back to Owner");
      page->setParent(&window_);  // where a navigation stack would show it
      page->show();
      back->click();
    }
    EXPECT_EQ(popped_, std::vector<QWidget*>{page.data()});
    EXPECT_EQ(presenter_->shown(), nullptr);
    EXPECT_TRUE(gone(s));
    EXPECT_TRUE(gone(page));
  }
}

// A popover beside the row (over the owner's corner without one), named by its maker;
// the person's Escape closes it, nothing is popped, and the screen goes with it.
TEST_F(ScreenPresenter, APopoverStandsBesideItsRowAndThePersonClosesIt) {
  anchor_->setGeometry(100, 60, 80, 30);
  struct Case {
    QWidget* from;
    QPoint corner;
  } const cases[] = {{anchor_, {140, 90}}, {nullptr, {20, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from ? "from a row" : "without a row");
    QPointer<QWidget> s = screen();
    presenter_->popOver(s, c.from, "Chooser Popover");
    auto* pop = qobject_cast<MorPopover*>(s->parentWidget());
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->accessibleName(), "Chooser Popover");
    EXPECT_EQ(pop->pos(), c.corner);
    EXPECT_TRUE(pop->isVisible());
    QTest::keyClick(s, Qt::Key_Escape);
    EXPECT_EQ(presenter_->shown(), nullptr);
    EXPECT_TRUE(gone(s));
  }
  EXPECT_TRUE(pushed_.empty());
  EXPECT_TRUE(popped_.empty());
}

// Showing another closes the first; the kept screen outlives every close without a
// parent, and the presenter going takes an open popover with it.
TEST_F(ScreenPresenter, TheNextScreenClosesTheLastAndTheKeptOneStays) {
  QPointer<QWidget> first = screen();
  presenter_->popOver(first, anchor_, "First Popover");
  auto kept = std::make_unique<QWidget>();
  presenter_->keep(kept.get());
  presenter_->push(kept.get());
  EXPECT_TRUE(gone(first));
  presenter_->popOver(kept.get(), anchor_, "Kept Popover");
  EXPECT_EQ(popped_.size(), 1u) << "the pushed one was popped";
  presenter_->close();
  EXPECT_EQ(kept->parentWidget(), nullptr);
  QPointer<QWidget> last = screen();
  presenter_->popOver(last, anchor_, "Last Popover");
  QPointer<QWidget> pop = last->parentWidget();
  delete presenter_;
  EXPECT_TRUE(gone(pop));
}

}  // namespace
}  // namespace bv
