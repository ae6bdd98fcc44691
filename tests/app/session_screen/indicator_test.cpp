// The indicator button: its faces as pictures, the battery gauge's bars, presses and long
// presses; and the colour and focus helpers the screens share.
#include "app/session_screen/indicator.h"

#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <memory>
#include <vector>

#include "support/picture_check.h"
#include "support/qt_app.h"
#include "app/session_screen/ui_extensions.h"

namespace bv::test {
namespace {

class Indicator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }
};

struct Face {
  const char* label;
  int type;
  double battery = 0;
  bool light = false;
  int keyboardType = 0;
  bool selected = false;
};

// A sheet of faces on the title bar's colour, one column per face.
QImage sheet(bool flat) {
  const std::vector<Face> faces = {
      {"", MorIndicator::kKeyboard},        {"", 9},  // any unknown type is the keyboard glyph
      {"", MorIndicator::kKeyboard, 0, false, 2}, {"", MorIndicator::kArrows},
      {"", MorIndicator::kArrows, 0, false, 0, true}, {"", MorIndicator::kBackspace},
      {"", MorIndicator::kCustom},          {"Connect", MorIndicator::kText},
      {"", MorIndicator::kTitleBar},        {"", MorIndicator::kTitleBar, 0, true},
      {"", MorIndicator::kBattery, 0.3},    {"", MorIndicator::kBattery, 0.5},
      {"", MorIndicator::kBattery, 0.9},    {"", MorIndicator::kBattery, -1},
      {"", MorIndicator::kBattery, -10},
  };
  QWidget board;
  board.setAutoFillBackground(true);
  QPalette pal = board.palette();
  pal.setColor(QPalette::Window, QColor(36, 38, 44));
  board.setPalette(pal);
  board.resize(static_cast<int>(faces.size()) * 90 + 10, 60);
  std::vector<MorIndicator*> buttons;
  int x = 10;
  for (const Face& f : faces) {
    int w = f.type == MorIndicator::kText ? 85 : f.type == MorIndicator::kBattery ? 40 : 40;
    auto* b = new MorIndicator(QRect(x, 15, w, 30), f.label, f.type, nullptr, &board);
    b->setFlatStyle(flat);
    b->setBatteryLevel(f.battery);
    b->setLightBackground(f.light);
    b->setKeyboardType(f.keyboardType);
    if (f.type == MorIndicator::kCustom)
      b->setCustomDrawing([](QPainter& p, const QRectF& r) { p.fillRect(r.adjusted(8, 8, -8, -8), Qt::magenta); });
    if (f.selected) QTest::mousePress(b, Qt::LeftButton);
    x += 90;
  }
  board.show();
  QImage picture = board.grab().toImage();
  return picture;
}

TEST_F(Indicator, EachFaceInBothStyles) {
  expectPicture(sheet(true), "indicator_faces_flat");
  expectPicture(sheet(false), "indicator_faces_classic");
}

// Bars of the battery gauge along its middle row: their count and colour.
TEST_F(Indicator, TheBatteryGaugeShowsTheLevelInBars) {
  struct Row {
    double level;
    int bars;
    QColor colour;
  };
  for (Row r : {Row{0.3, 1, QColor(204, 0, 0)}, Row{0.5, 2, QColor(204, 204, 0)}, Row{0.9, 4, QColor(0, 204, 0)},
                Row{1.0, 4, QColor(0, 204, 0)}, Row{0.0, 0, QColor()}}) {
    MorIndicator b(QRect(0, 0, 100, 40), "", MorIndicator::kBattery, nullptr);
    b.setBatteryLevel(r.level);
    QImage img = b.grab().toImage();
    int bars = 0;
    bool inBar = false;
    for (int x = 0; x < img.width(); ++x) {
      QColor c = img.pixelColor(x, 20);
      bool coloured = c.alpha() > 200 && std::abs(c.red() - r.colour.red()) < 12 &&
                      std::abs(c.green() - r.colour.green()) < 12 && std::abs(c.blue() - r.colour.blue()) < 12;
      if (coloured && !inBar) ++bars;
      inBar = coloured;
    }
    EXPECT_EQ(bars, r.bars) << r.level;
  }
}

// A screen reader hears the gauge: its name and the charge, or the power it runs on; the
// button's own name comes back when the gauge goes.
TEST_F(Indicator, TheBatteryGaugeIsNamedWithItsCharge) {
  MorIndicator b(QRect(0, 0, 40, 40), QString(), MorIndicator::kTitleBar, nullptr);
  b.setAccessibleName("Show title bar");
  b.setLayerType(MorIndicator::kBattery);
  const struct {
    double level;
    const char* says;
  } cases[] = {{0.75, "75%"}, {0.0, "0%"}, {1.0, "100%"}, {-1, "on external power"}, {-10, "level not available"}};
  for (const auto& c : cases) {
    b.setBatteryLevel(c.level);
    EXPECT_EQ(b.accessibleName().toStdString(), "Scanner Battery");
    EXPECT_EQ(b.accessibleDescription().toStdString(), c.says) << c.level;
  }
  b.setLayerType(MorIndicator::kTitleBar);
  EXPECT_EQ(b.accessibleName().toStdString(), "Show title bar");
  EXPECT_TRUE(b.accessibleDescription().isEmpty());
}

TEST_F(Indicator, TheActionRunsWhenTheFingerLifts) {
  std::vector<MorIndicator::Press> presses;
  MorIndicator b(QRect(0, 0, 40, 30), "", MorIndicator::kKeyboard,
                 [&](MorIndicator*, MorIndicator::Press p) { presses.push_back(p); });
  QTest::mousePress(&b, Qt::LeftButton);
  EXPECT_TRUE(b.isSelected());
  EXPECT_TRUE(presses.empty());
  QTest::mouseRelease(&b, Qt::LeftButton);
  EXPECT_FALSE(b.isSelected());
  EXPECT_EQ(presses, std::vector<MorIndicator::Press>{MorIndicator::Press::Tap});
}

TEST_F(Indicator, TheArrowsFaceTogglesAndStays) {
  MorIndicator b(QRect(0, 0, 40, 30), "", MorIndicator::kArrows, nullptr);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_TRUE(b.isSelected());
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_FALSE(b.isSelected());
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_TRUE(b.isSelected());
}

// A long press runs the action when it is recognised and when the finger lifts; no tap
// follows it, and the next short press is a tap again.
TEST_F(Indicator, ALongPressAndItsLift) {
  std::vector<MorIndicator::Press> presses;
  MorIndicator b(QRect(0, 0, 40, 30), "", MorIndicator::kTitleBar,
                 [&](MorIndicator* sender, MorIndicator::Press p) {
                   presses.push_back(p);
                   EXPECT_EQ(sender->lastLongPress(), p == MorIndicator::Press::LongPressBegan);
                 });
  QTest::mousePress(&b, Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return !presses.empty(); }, 2000));
  EXPECT_EQ(presses, std::vector<MorIndicator::Press>{MorIndicator::Press::LongPressBegan});
  QTest::mouseRelease(&b, Qt::LeftButton);
  EXPECT_EQ(presses, (std::vector<MorIndicator::Press>{MorIndicator::Press::LongPressBegan,
                                                        MorIndicator::Press::LongPressEnded}));
  EXPECT_FALSE(b.lastLongPress());
  presses.clear();
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(presses, std::vector<MorIndicator::Press>{MorIndicator::Press::Tap});
  // A press released before the long press leaves no long press pending.
  QTest::qWait(MorIndicator::kLongPressMs + 100);
  EXPECT_EQ(presses.size(), 1u);
}

TEST_F(Indicator, ColoursFromColorrefAndDarkened) {
  QColor c = colorWithCOLORREF(0x00FF8000);
  EXPECT_EQ(c.red(), 0);
  EXPECT_EQ(c.green(), 128);
  EXPECT_EQ(c.blue(), 255);
  EXPECT_EQ(c.alpha(), 255);
  EXPECT_EQ(colorWithCOLORREF(0xFF000000), QColor(0, 0, 0));
  QColor d = colorByDarkeningColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.5f), 0.5);
  EXPECT_NEAR(d.redF(), 0.4, 1e-4);  // 16-bit channels
  EXPECT_NEAR(d.greenF(), 0.4, 1e-4);  // 16-bit channels
  EXPECT_NEAR(d.blueF(), 0.4, 1e-4);  // 16-bit channels
  EXPECT_NEAR(d.alphaF(), 0.5, 1e-4);  // 16-bit channels
  EXPECT_NEAR(colorByDarkeningColor(QColor::fromRgbF(1, 0.5f, 0)).greenF(), 0.25, 1e-4);  // 16-bit channels
}

TEST_F(Indicator, TheFocusedWidgetOfATree) {
  QWidget root;
  EXPECT_EQ(findFirstResponder(&root), nullptr);
  auto* inner = new QWidget(&root);
  auto* edit = new QLineEdit(inner);
  root.show();
  QApplication::setActiveWindow(&root);
  edit->setFocus();
  ASSERT_TRUE(runEventsUntil([&] { return edit->hasFocus(); }, 2000));
  EXPECT_EQ(findFirstResponder(&root), edit);
  EXPECT_EQ(findFirstResponder(nullptr), nullptr);
}

}  // namespace
}  // namespace bv::test
