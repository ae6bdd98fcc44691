// The alert panel: its arithmetic as plain functions, then the panel itself under the
// offscreen platform (buttons call the owner and leave it up, body switches, one or two
// buttons) and its picture (BV_UPDATE_PICTURES=1 writes it anew).
#include "app/alerts/alert_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "platform/qt/run_loop.h"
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
