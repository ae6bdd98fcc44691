// A click on an IBM screen and the letters typed right after it, before the click's wait
// for a double click is over: the letters go where the click put the cursor, whether they
// come as desktop keys, an input method's commit string, a paste or the text the
// on-screen keyboards and scanners type, and the host's Enter record holds the word whole
// there; a double click still toggles the keyboard and moves no cursor. On a character
// screen a key right after a click finds the selection the click ended gone. The hosts
// are the scripted TN3270 and TN5250 hosts of tests/peers on loopback; the clicks and
// keys are QTest's, one right after the other.
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <functional>

#include "app/session_screen/text_input.h"
#include "session_window_fixture.h"
#include "support/ibm_form.h"

namespace bv::test {
namespace {

using namespace ibm_form;

// The cell clicked: the third of field B.
constexpr int kClicked = kFieldB + 2;

class ClickThenKeys : public SessionWindow {
 protected:
  void SetUp() override {
    SessionWindow::SetUp();
    setBlockingPrompt(&prompt);
    // The owner's answer to a double click.
    view->setActions({[this] { ++keyboardToggles; }, nullptr, nullptr});
  }
  // A session in the IBM mode (1 3270, 2 5250) at the host, its view on the screen.
  bool connectIbm(int mode, int port) {
    StringDict configuration = defaultDictionaryForMode(mode, DeviceIdiom::Tablet, "ibm");
    configuration.set("emulate", mode == 1 ? "24" : "22");
    configuration.set(mode == 1 ? "em3270idx" : "em5250idx", mode == 1 ? "0" : "2");
    configuration.set("node", "127.0.0.1");
    configuration.set("port", std::to_string(port));
    if (!connectUsing(configuration, 15000)) return false;
    // Return is Enter, as the session screen sets it from the IBM sessions' defaults.
    view->textInput().setExternalNLCR(true);
    view->resize(view->sizeHint());
    view->show();
    return QTest::qWaitForWindowExposed(view.get());
  }
  QPoint cellCentre(int column, int row) { return view->viewRectFromStart({column, row}, {column, row}).center().toPoint(); }
  // The letters of the IBM screen's row from a column.
  std::string ibmText(int row, int column, int length) {
    std::string out;
    for (int c = column; c < column + length; ++c) out += static_cast<char>(app->ibm->cellAt(row, c) & 0xFF);
    return out;
  }
  bool cursorAt(int row, int column) { return app->ibm->cursorRow() == row && app->ibm->cursorCol() == column; }

  int keyboardToggles = 0;
};

// On both IBM screens: a click into field B and "hello" at once, by every road a text is
// typed, go to the clicked cell, and Enter sends the word whole there; then a double click
// into B with "hi" at once toggles the keyboard and leaves the cursor, so "hi" goes to A.
TEST_F(ClickThenKeys, LettersTypedRightAfterAClickGoWhereTheClickPutTheCursor) {
  struct Typing {
    const char* road;
    std::function<void()> type;
  } typings[] = {
      {"desktop keys", [this] { QTest::keyClicks(view.get(), "hello"); }},
      {"input method",
       [this] {
         QInputMethodEvent commit;
         commit.setCommitString("hello");
         QApplication::sendEvent(view.get(), &commit);
       }},
      {"paste",
       [this] {
         QGuiApplication::clipboard()->setText("hello");
         QTest::keyClick(view.get(), Qt::Key_Insert, Qt::ShiftModifier);
       }},
      // The session screen hands the on-screen keyboards' keys and a scanner's reads on so.
      {"on-screen keyboard and scanner", [this] { view->textInput().insertText(u"hello", false); }},
  };
  struct Mode {
    const char* name;
    int mode;
    std::string (*form)(const std::string& title);
    std::string clickedRecord, doubleClickRecord;
  } modes[] = {
      {"3270", 1, [](const std::string& title) { return "send " + hex(form3270(title)); },
       "expect " + hex(enter3270(kClicked + 5, kFieldB, "hello")), "expect " + hex(enter3270(kFieldA + 2, kFieldA, "hi"))},
      {"5250", 2, [](const std::string& title) { return "record " + hex(form5250(title)); },
       "expect " + hex(enter5250(kClicked + 5, kFieldB, kClicked, "hello")),
       "expect " + hex(enter5250(kFieldA + 2, kFieldA, kFieldA, "hi"))},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    keyboardToggles = 0;
    // A form for each road, then one for the double click.
    std::vector<std::string> steps;
    for (size_t i = 0; i < std::size(typings); ++i)
      steps.insert(steps.end(), {mode.form("FORM" + std::to_string(i)), mode.clickedRecord});
    steps.insert(steps.end(), {mode.form("AGAIN"), mode.doubleClickRecord, "close"});
    ScriptedHost host;
    ASSERT_TRUE(host.start(mode.mode, home, steps)) << host.process.errors();
    ASSERT_TRUE(connectIbm(mode.mode, host.port));

    for (size_t i = 0; i < std::size(typings); ++i) {
      SCOPED_TRACE(typings[i].road);
      ASSERT_TRUE(screenShows("FORM" + std::to_string(i)))
          << app_screen_text(app) << "the host's records:\n" << host.records() << host.process.errors();
      ASSERT_TRUE(runEventsUntil([&] { return cursorAt(kRow, kFieldA); }, 10000)) << app_screen_text(app);
      QTest::mouseClick(view.get(), Qt::LeftButton, {}, cellCentre(kClicked, kRow));
      typings[i].type();
      EXPECT_EQ(ibmText(kRow, kClicked, 5), "hello") << app_screen_text(app);
      EXPECT_TRUE(cursorAt(kRow, kClicked + 5)) << app->ibm->cursorRow() << "," << app->ibm->cursorCol();
      QTest::keyClick(view.get(), Qt::Key_Return);
    }
    ASSERT_TRUE(screenShows("AGAIN")) << "the host's records:\n" << host.records() << host.process.errors();
    EXPECT_EQ(keyboardToggles, 0);

    ASSERT_TRUE(runEventsUntil([&] { return cursorAt(kRow, kFieldA); }, 10000)) << app_screen_text(app);
    for (int i = 0; i < 2; ++i) QTest::mouseClick(view.get(), Qt::LeftButton, {}, cellCentre(kClicked, kRow));
    QTest::keyClicks(view.get(), "hi");
    EXPECT_EQ(keyboardToggles, 1) << "the double click was decided before the letters";
    EXPECT_EQ(ibmText(kRow, kFieldA, 2), "hi") << app_screen_text(app);
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(host.process.wait(30000), 0) << "the host's records:\n" << host.records() << host.process.errors();
    EXPECT_TRUE(view->gestures().settled());
    EXPECT_EQ(keyboardToggles, 1);
    ASSERT_TRUE(runEventsUntil([&] { return !app->connection; }, 10000));
  }
}

// A character screen: a click ends a selection, and a key right after the click (here
// the menu key) already finds it ended: the menu has nothing to copy.
TEST_F(ClickThenKeys, OnACharacterScreenAKeyAfterAClickFindsTheSelectionEnded) {
  StringDict configuration = defaultDictionaryForMode(0, DeviceIdiom::Tablet, "view");
  configuration.set("emulate", "10");
  app_set_te_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
  view->resize(view->sizeHint());
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  view->updateHighlightStart({2, 2}, {6, 2});
  ASSERT_TRUE(view->selection().exists());
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, cellCentre(30, 10));
  QTest::keyClick(view.get(), Qt::Key_Menu);
  EXPECT_FALSE(view->selection().exists());
  ASSERT_NE(view->contextMenu(), nullptr);
  ASSERT_FALSE(view->contextMenu()->actions().isEmpty());
  EXPECT_EQ(view->contextMenu()->actions().front()->text(), "Copy");
  EXPECT_FALSE(view->contextMenu()->actions().front()->isEnabled()) << "Copy offered the ended selection";
  view->contextMenu()->hide();
}

}  // namespace
}  // namespace bv::test
