// Selecting, copying and pasting in the terminal view: a long press selects the word
// under it with two handles and the edit bar, the handles drag the ends, Block and Line
// switch the kind, a copy puts the characters as shown on the clipboard, a paste is
// typed to the host through the key road; and the view's taps call the owner's actions.
// The picture of a selection on a VT screen is compared with a reference picture
// (BV_UPDATE_PICTURES=1 writes it anew for a person to look at).
#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <filesystem>

#include "session/config/mordict.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/session_screen/session_frame.h"
#include "app/session_screen/text_input.h"
#include "lib/te/te/engine.h"
#include "lib/te/vid/vid.h"
#include "lib/te/te/te.h"
#include "session_window_fixture.h"
#include "support/finger.h"

namespace bv::test {
namespace {

class SelectionView : public SessionWindow {
 protected:
  void SetUp() override {
    SessionWindow::SetUp();
    setBlockingPrompt(&prompt);
    QGuiApplication::clipboard()->clear();
  }
  // A VT100 screen without a host.
  void vtScreen() {
    StringDict configuration = defaultDictionaryForMode(0, DeviceIdiom::Tablet, "view");
    configuration.set("emulate", "10");
    app_set_te_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    showView();
  }
  void showView() {
    view->resize(view->sizeHint());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  void feed(const std::string& bytes) {
    ttyoutbuf(app->te, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    ttflush(app->te);
  }
  // Runs the loop until the view's recognisers wait for no time of theirs: every tap
  // sequence and press begun has been decided.
  static void settle(const GestureRecognizers& g) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return g.settled(); }, 30000)) << "a gesture never ended";
  }
  QPoint cellCentre(int column, int row) { return view->viewRectFromStart({column, row}, {column, row}).center().toPoint(); }
  void longPressAt(QPoint p) {
    QTest::mousePress(view.get(), Qt::LeftButton, {}, p);
    settle(view->gestures());  // held until the long press is recognised
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, p);
  }
  // Drags a handle by a number of cells. The handle moves under the finger, so the
  // events carry fixed screen positions, as a real finger's do.
  void drag(MorTextThumb* thumb, int columns, int rows) {
    CellGeometry g = view->cellGeometry();
    QPointF grip = thumb->rect().center();
    QPointF global = thumb->mapToGlobal(grip);
    QPointF by(columns * g.cellWidth, rows * g.cellHeight);
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent e(type, thumb->mapFromGlobal(at), at, Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(thumb, &e);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton);
    send(QEvent::MouseMove, global + by / 2, Qt::LeftButton);
    send(QEvent::MouseMove, global + by, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, global + by, Qt::NoButton);
  }
  QPushButton* menuButton(const QString& name) {
    if (!view->editMenu()) return nullptr;
    for (auto* b : view->editMenu()->findChildren<QPushButton*>())
      if (b->accessibleName() == name && b->isVisible()) return b;
    return nullptr;
  }
  void expectSelection(CellPoint start, CellPoint end) {
    EXPECT_EQ(view->selection().start, start) << view->selection().start.column << "," << view->selection().start.row;
    EXPECT_EQ(view->selection().end, end) << view->selection().end.column << "," << view->selection().end.row;
  }
  static int differingPixels(const QImage& a, const QImage& b, int tolerance) {
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
            std::abs(qBlue(p) - qBlue(q)) > tolerance)
          ++n;
      }
    return n;
  }
};

TEST_F(SelectionView, ALongPressSelectsTheWordAndATapClearsIt) {
  vtScreen();
  feed("\x1b[2J\x1b[3;1H  hello world, again");
  longPressAt(cellCentre(6, 2));
  expectSelection({2, 2}, {6, 2});
  ASSERT_NE(view->startThumb(), nullptr);
  ASSERT_NE(view->endThumb(), nullptr);
  EXPECT_TRUE(view->startThumb()->isVisible());
  EXPECT_TRUE(view->endThumb()->isVisible());
  EXPECT_TRUE(view->endThumb()->isEndThumb());
  EXPECT_NE(menuButton("Copy"), nullptr);
  EXPECT_NE(menuButton("Block"), nullptr);
  EXPECT_EQ(menuButton("Paste"), nullptr) << "nothing to paste";

  // The blank between two words alone; a comma alone.
  longPressAt(cellCentre(7, 2));
  expectSelection({7, 2}, {7, 2});
  longPressAt(cellCentre(13, 2));
  expectSelection({13, 2}, {13, 2});

  // A tap ends the selection: no handles, no bar.
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, cellCentre(30, 10));
  settle(view->gestures());
  EXPECT_FALSE(view->selection().exists());
  EXPECT_EQ(view->startThumb(), nullptr);
  EXPECT_EQ(view->endThumb(), nullptr);
  EXPECT_FALSE(view->editMenu()->isVisible());

  // Without the feature a long press does nothing.
  config.features.set(MOR_FEATURE_COPY_PASTE, 0);
  longPressAt(cellCentre(6, 2));
  EXPECT_FALSE(view->selection().exists());
}

// A press left of or above the screen selects in column or row 0, never reads a cell
// before the row.
TEST_F(SelectionView, APressOutsideTheScreenClampsToItsEdge) {
  vtScreen();
  feed("\x1b[2J\x1b[1;1Hedge words");
  EXPECT_EQ(view->viewToRowCol(QPointF(-40, -30)), (CellPoint{0, 0}));
  EXPECT_EQ(view->viewToRowCol(QPointF(-40, cellCentre(0, 5).y())), (CellPoint{0, 5}));
  view->longPress(GesturePhase::Began, QPointF(-40, -30));
  expectSelection({0, 0}, {3, 0});
}

TEST_F(SelectionView, HandlesDragAndBlockAndLineSwitch) {
  vtScreen();
  feed("\x1b[2J\x1b[3;1H  hello world\r\n0123456789abcdef\r\nABCDEFGHIJKLMNOP");
  longPressAt(cellCentre(6, 2));
  expectSelection({2, 2}, {6, 2});
  drag(view->endThumb(), 5, 2);
  expectSelection({2, 2}, {11, 4});
  EXPECT_FALSE(view->movingThumb());
  EXPECT_NE(menuButton("Copy"), nullptr) << "the bar is back once the handle is let go";

  // The start handle cannot pass the end.
  drag(view->startThumb(), 12, 4);
  expectSelection({11, 4}, {11, 4});
  drag(view->startThumb(), -6, -2);
  expectSelection({5, 2}, {11, 4});

  // Block and Line.
  ASSERT_NE(menuButton("Block"), nullptr);
  menuButton("Block")->click();
  EXPECT_EQ(view->highlightType(), kHighlightBlock);
  ASSERT_NE(menuButton("Line"), nullptr);
  menuButton("Copy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "lo worl\n56789ab\nFGHIJKL");
  EXPECT_FALSE(view->selection().exists());
  EXPECT_EQ(view->startThumb(), nullptr);
}

// A copy takes the characters as the screen shows them: translated cells through the
// code page, and a row that runs on joined to the next.
TEST_F(SelectionView, CopyTakesTheCharactersAsShown) {
  vtScreen();
  feed("\x1b[2J\x1b[1;1H\x1b(0lqqk\x1b(B box \x1b(0x\x1b(B");
  std::string shown = app_screen_text(app);
  std::string firstRow = shown.substr(0, shown.find('\n'));
  ASSERT_EQ(QString::fromStdString(firstRow), QString::fromUtf8("\u250c\u2500\u2500\u2510 box \u2502"));
  view->updateHighlightStart({0, 0}, {9, 0});
  view->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(firstRow));

  std::string longLine(app->te->cols + 5, 'w');
  feed("\x1b[5;1H" + longLine);
  view->updateHighlightStart({0, 4}, {4, 5});
  view->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), longLine) << "no line end inside a wrapped line";

  // Nothing selected: the clipboard keeps what it had.
  view->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), longLine);
}

// A wide character takes two cells and is copied once, also from its second half.
TEST_F(SelectionView, CopyTakesAWideCharacterOnce) {
  vtScreen();
  feed("\x1b[2J\x1b[1;1Ha\xe4\xb8\xad" "b");  // a, U+4E2D (two columns), b
  view->updateHighlightStart({0, 0}, {3, 0});
  view->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(app_screen_text(app).substr(0, 3)));
  EXPECT_EQ(QGuiApplication::clipboard()->text().size(), 3);
  view->updateHighlightStart({2, 0}, {3, 0});
  view->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(app_screen_text(app).substr(1, 2)));
}

// A paste types the clipboard's text to the host through the key road: control
// characters other than tab and line ends are dropped; the selection ends.
TEST_F(SelectionView, PasteIsTypedThroughTheKeyRoad) {
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"sendtext \x1b[2;1Hready to paste", "expect 6c 73 20 2d 6c 09 78 5b 33 31 6d 0d 0a 79",
                                      "sendtext done", "expecttext bye", "close"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(connectTo(port));
  showView();
  ASSERT_TRUE(screenShows("ready"));
  QGuiApplication::clipboard()->setText(QString::fromUtf8("ls -l\tx\x1b[31m\r\ny\x07"));
  longPressAt(cellCentre(2, 1));
  expectSelection({0, 1}, {4, 1});
  ASSERT_NE(menuButton("Paste"), nullptr);
  menuButton("Paste")->click();
  EXPECT_FALSE(view->selection().exists());
  EXPECT_EQ(view->startThumb(), nullptr);
  ASSERT_TRUE(screenShows("done")) << (peer.wait(5000), peer.errors());
  for (char c : std::string("bye")) app_onkey(app, c);
  ASSERT_TRUE(runEventsUntil([&] { return !app->connection; }, 5000));
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

// The desktop's context-menu keys open the terminal's menu at the caret: a popup menu to
// screen readers whose items are named, Paste chosen by the arrows and Return types the
// clipboard to the host, Escape closes it without reaching the host; the focus is the
// terminal's again either way.
TEST_F(SelectionView, TheContextMenuKeysOpenAMenuUsedByTheKeyboard) {
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"sendtext ready", "expect 68 69", "sendtext done", "expecttext bye", "close"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(connectTo(port));
  showView();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->setFocus();
  ASSERT_TRUE(screenShows("ready"));
  QGuiApplication::clipboard()->setText("hi");
  auto menuShown = [&] { return view->contextMenu() && view->contextMenu()->isVisible(); };
  struct Road {
    const char* keys;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<Qt::Key> inMenu;
  } roads[] = {
      {"Menu, then Escape", Qt::Key_Menu, Qt::NoModifier, {Qt::Key_Escape}},
      {"Shift+F10, then Down and Return", Qt::Key_F10, Qt::ShiftModifier, {Qt::Key_Down, Qt::Key_Return}},
  };
  for (const Road& road : roads) {
    QTest::keyClick(view.get(), road.key, road.modifiers);
    ASSERT_TRUE(QTest::qWaitFor(menuShown, 5000)) << road.keys << ": no menu";
    QMenu* menu = view->contextMenu();
    // At the caret, inside the view.
    const QRectF caret = view->cursorRowRect();
    EXPECT_EQ(menu->pos(), view->mapToGlobal(caret.bottomLeft().toPoint())) << road.keys;
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::PopupMenu) << road.keys;
    std::vector<std::string> items;
    for (int i = 0; i < tree->childCount(); ++i) {
      QAccessibleInterface* item = tree->child(i);
      items.push_back(item->text(QAccessible::Name).toStdString() + (item->state().disabled ? " (off)" : ""));
      EXPECT_EQ(item->role(), QAccessible::MenuItem);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Copy (off)", "Paste"})) << "no selection to copy";
    // Found by a reader walking the tree: a child of the terminal while it shows.
    QAccessibleInterface* terminal = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_GT(terminal->childCount(), 0);
    EXPECT_EQ(terminal->child(terminal->childCount() - 1), tree) << road.keys;
    EXPECT_EQ(terminal->indexOfChild(tree), terminal->childCount() - 1);
    if (road.key == Qt::Key_F10) {
      QImage picture = menu->grab().toImage();
      std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/terminal");
      picture.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/terminal/context-menu.png"));
    }
    for (Qt::Key k : road.inMenu) QTest::keyClick(QApplication::activePopupWidget(), k);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menuShown(); }, 5000)) << road.keys;
    EXPECT_EQ(QApplication::focusWidget(), view.get()) << road.keys << ": the focus is the terminal's";
  }
  ASSERT_TRUE(screenShows("done")) << (peer.wait(5000), peer.errors());
  for (char c : std::string("bye")) app_onkey(app, c);
  ASSERT_TRUE(runEventsUntil([&] { return !app->connection; }, 5000));
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();

  // With copy and paste off the keys open nothing.
  config.features.set(MOR_FEATURE_COPY_PASTE, 0);
  QTest::keyClick(view.get(), Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_FALSE(menuShown());
}

// Double, triple and two-finger double taps call the owner's actions, each alone.
TEST_F(SelectionView, TapsCallTheOwnersActions) {
  vtScreen();
  std::vector<std::string> called;
  view->setActions({[&] { called.push_back("toggleKeyboard"); }, [&] { called.push_back("showTitleBar"); },
                    [&] { called.push_back("scanBarcode"); }});
  QPoint p = cellCentre(10, 10);
  for (int i = 0; i < 3; ++i) QTest::mouseClick(view.get(), Qt::LeftButton, {}, p);
  settle(view->gestures());
  EXPECT_EQ(called, std::vector<std::string>{"showTitleBar"});
  called.clear();
  for (int i = 0; i < 2; ++i) QTest::mouseClick(view.get(), Qt::LeftButton, {}, p);
  settle(view->gestures());
  EXPECT_EQ(called, std::vector<std::string>{"toggleKeyboard"});
  called.clear();
  std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
  for (int i = 0; i < 2; ++i) {
    bv::test::tapByFinger(view.get(), touch.get(), {p, p + QPoint(40, 0)});
  }
  settle(view->gestures());
  EXPECT_EQ(called, std::vector<std::string>{"scanBarcode"});
  // An owner that answers nothing: the taps do nothing.
  view->setActions({});
  for (int i = 0; i < 3; ++i) QTest::mouseClick(view.get(), Qt::LeftButton, {}, p);
  settle(view->gestures());
}

// On the session screen the view's double tap toggles the keyboard, its triple tap
// brings a hidden title bar back, and the session's bsdel and externalNLCR reach the
// view's text input.
TEST_F(SelectionView, TheSessionScreenAnswersTheViewsGestures) {
  vtScreen();
  app->dict->setIntForKey("bsdel", 1);
  app->dict->setIntForKey("externalNLCR", 1);
  MorFrame frame(app, delegate.get(), ScreenGeometry{});
  frame.setHardwareKeyboard(false);
  frame.resize(1024, 768);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.useDictionary(*app->dict, true);
  EXPECT_TRUE(frame.teView()->textInput().bsdel());
  EXPECT_TRUE(frame.teView()->textInput().externalNLCR());

  QPoint p = frame.teView()->rect().center();
  bool before = frame.keyboardVisible();
  for (int i = 0; i < 2; ++i) QTest::mouseClick(frame.teView(), Qt::LeftButton, {}, p);
  settle(frame.teView()->gestures());
  EXPECT_NE(frame.keyboardVisible(), before);
  for (int i = 0; i < 2; ++i) QTest::mouseClick(frame.teView(), Qt::LeftButton, {}, p);
  settle(frame.teView()->gestures());
  EXPECT_EQ(frame.keyboardVisible(), before);

  frame.setHideTitleBar(true);
  ASSERT_FALSE(frame.titleBar()->isVisible());
  for (int i = 0; i < 3; ++i) QTest::mouseClick(frame.teView(), Qt::LeftButton, {}, p);
  EXPECT_TRUE(frame.titleBar()->isVisible());
}

// The selection shows as the inversion of its cells, in the three pieces of a line
// selection, with both handles.
TEST_F(SelectionView, PictureOfASelectionWithHandles) {
  vtScreen();
  feed("\x1b[2J\x1b[H\x1b[1mBrisvale\x1b[0m selection\r\n"
       "\x1b[31mred \x1b[32mgreen \x1b[34;47mblue on white\x1b[0m plain text runs on\r\n"
       "a third row of text to select\r\nand a fourth one\r\n\x1b[44;33m status \x1b[0m");
  view->longPress(GesturePhase::Began, cellCentre(6, 1));
  expectSelection({4, 1}, {8, 1});  // "green"
  drag(view->startThumb(), 2, 0);
  drag(view->endThumb(), 1, 2);
  expectSelection({6, 1}, {9, 3});
  app->pgl->caretvisible = 0;
  QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage frame = view->imageFromBacking().convertToFormat(QImage::Format_RGB32);
  // Inside the selection every pixel is inverted; outside the handles' area none is.
  QRectF inside = view->viewRectFromStart({6, 2}, {20, 2});
  for (int y = int(inside.top()) + 1; y < int(inside.bottom()) - 1; y += 3)
    for (int x = int(inside.left()) + 1; x < int(inside.right()) - 1; x += 3)
      ASSERT_EQ(grab.pixel(x, y) & 0xFFFFFF, ~frame.pixel(x, y) & 0xFFFFFF) << x << "," << y;
  QRectF outside = view->viewRectFromStart({0, 0}, {79, 10});
  QRegion overlays = QRegion(view->viewRectFromStart({6, 1}, {79, 1}).toAlignedRect()) +
                     view->viewRectFromStart({0, 2}, {79, 2}).toAlignedRect() +
                     view->viewRectFromStart({0, 3}, {9, 3}).toAlignedRect() + view->editMenu()->geometry() +
                     view->startThumb()->geometry() + view->endThumb()->geometry();
  for (int y = int(outside.top()); y < int(outside.bottom()); y += 3)
    for (int x = int(outside.left()); x < int(outside.right()); x += 3)
      if (!overlays.contains(QPoint(x, y))) { ASSERT_EQ(grab.pixel(x, y), frame.pixel(x, y)) << x << "," << y; }

  const std::string reference = std::string(BV_TEST_DATA) + "/selection_vt.png";
  if (getenv("BV_UPDATE_PICTURES")) grab.save(QString::fromStdString(reference));
  QImage expected(QString::fromStdString(reference));
  ASSERT_FALSE(expected.isNull()) << "no reference picture " << reference;
  EXPECT_LE(differingPixels(grab, expected.convertToFormat(QImage::Format_RGB32), 8), grab.width() * grab.height() / 1000);
}

}  // namespace
}  // namespace bv::test
