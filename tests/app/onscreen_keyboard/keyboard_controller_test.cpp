// The keyboard controller over the bundled layouts under the offscreen platform: where a
// layout switch puts the keyboards for the window's shape and the session mode, hiding
// and showing, key capture, Ctrl, and scanned text from the sled hub and the camera
// reader (pictures made by qrencode and zint fed through the reader's frame source).
#include "app/onscreen_keyboard/keyboard_controller.h"

#include <gtest/gtest.h>

#include <QTest>

#include "session/config/features.h"
#include "session/keylayouts/keyboard_places.h"
#include "app/onscreen_keyboard/key_view.h"
#include "support/qt_app.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "camera/barcode_pictures.h"
#include "platform/camera/barcode_reader.h"
#include "platform/scanner/scanner_model.h"

namespace bv {
namespace {

class Typist : public MorKeyboardDelegate {
 public:
  bool takesText() const override { return text; }
  void insertText(const std::u16string& t) override { typed.push_back(QString::fromStdU16String(t).toStdString()); }
  bool takesScannedURL() const override { return url; }
  void insertScannedURL(const std::string& u) override { urls.push_back(u); }
  bool capturesKeys() const override { return capture; }
  void keyDown(MorKey* key) override { captured.push_back(key); }
  bool text = true, url = true, capture = false;
  std::vector<std::string> typed, urls;
  std::vector<MorKey*> captured;
};

class KeyboardController : public test::KeyboardPlaces {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    KeyboardPlaces::SetUp();
    setenv("BRISVALE_BUNDLE", BV_BUNDLE_DIR, 1);
    features_.setLaunchFeatures(false);
    root_ = std::make_unique<QWidget>();
    root_->resize(768, 1024);
    DeviceProfile tablet;  // 1024 x 768 points
    controller_ = std::make_unique<MorKeyboardViewController>(screenGeometryFor(tablet), catalog_, features_);
    controller_->titleBarHeight = 44;
    controller_->setDelegate(&typist_);
    controller_->view()->setParent(root_.get());
    root_->show();
  }
  void TearDown() override {
    controller_.reset();
    root_.reset();
    KeyboardPlaces::TearDown();
  }
  MorKey* keyWhere(MorKeyboard* k, const std::function<bool(MorKey*)>& test) {
    auto it = k->keyboards().find(k->currentLayout());
    if (it == k->keyboards().end()) return nullptr;
    for (const auto& row : it->second)
      for (MorKey* key : row)
        if (key && key->isVisible() && test(key)) return key;
    return nullptr;
  }
  std::unique_ptr<QWidget> root_;
  std::unique_ptr<MorKeyboardViewController> controller_;
  Typist typist_;
};

TEST_F(KeyboardController, PortraitMainKeyboardAndKeypadSitAtTheBottomAndReportTheirRoom) {
  catalog_.setKeyboardFileForMode(0);
  controller_->loadPortrait("PC English", "PC English");
  controller_->loadKeypadPortrait("Terminal Keys", "None");
  std::string main = "PC English";
  controller_->switchToPortraitLayout(&main, false);
  MorKeyboard* k = controller_->keyboardView();
  MorKeyboard* pad = controller_->keypadView();
  EXPECT_EQ(controller_->keyboardType(), 1);
  EXPECT_EQ(controller_->view()->geometry(), QRect(0, 44, 768, 980));
  const int h = k->height();
  ASSERT_GT(h, 100);
  EXPECT_EQ(k->geometry(), QRect(0, 980 - h, 768, h));
  EXPECT_TRUE(k->isVisible());
  EXPECT_EQ(pad->geometry(), QRect(0, 980 - h - 40, 768, 40)) << "the strip sits right above the keyboard";
  EXPECT_TRUE(pad->isVisible());
  EXPECT_EQ(controller_->keyboardSize(), (LayoutSize{768, double(h + 40)}));
  EXPECT_EQ(controller_->keypadSize(), (LayoutSize{0, 0}));
  // Touches on the empty part of the container reach the terminal below.
  EXPECT_FALSE(controller_->view()->pointInside(QPoint(300, 100)));
  EXPECT_TRUE(controller_->view()->pointInside(QPoint(300, 980 - h / 2)));
}

TEST_F(KeyboardController, TheWindowsShapeChoosesTheOrientationAndAnUnknownKeypadKeepsTheSizes) {
  catalog_.setKeyboardFileForMode(0);
  controller_->loadPortrait("PC English", "PC English");
  controller_->loadKeypadPortrait("None", "VT Keypad");
  root_->resize(1024, 768);
  controller_->switchForShape(false);
  MorKeyboard* k = controller_->keyboardView();
  MorKeyboard* pad = controller_->keypadView();
  const int h = k->height();
  EXPECT_EQ(k->width(), 1024) << "the landscape width";
  EXPECT_EQ(pad->geometry(), QRect(1024 - 220, 0, 220, 724 - h)) << "the keypad reaches down to the keyboard";
  EXPECT_EQ(controller_->keypadSize(), (LayoutSize{220, double(724 - h)}));
  EXPECT_EQ(controller_->keyboardSize(), (LayoutSize{1024, double(h)}));

  // Back to portrait: no keypad there, and with the system keyboard its room is kept.
  root_->resize(768, 1024);
  controller_->loadPortrait("", "PC English");
  controller_->switchForShape(false);
  EXPECT_EQ(controller_->keyboardType(), 0);
  EXPECT_FALSE(k->isVisible());
  EXPECT_FALSE(pad->isVisible());
  EXPECT_EQ(controller_->keyboardSize(), (LayoutSize{768, 264}));
  // A hardware keyboard with no layout takes nothing.
  controller_->switchToPortraitLayout(nullptr, true);
  EXPECT_EQ(controller_->keyboardSize(), (LayoutSize{768, 0}));
  // A keypad the file lacks is still shown, at its last frame; the sizes are the keyboard's.
  controller_->loadKeypadPortrait("No Such Pad", "VT Keypad");
  controller_->switchToPortraitLayout(nullptr, false);
  EXPECT_EQ(controller_->keyboardSize(), (LayoutSize{768, 264}));
  EXPECT_EQ(controller_->keypadSize(), (LayoutSize{0, 0}));
}

TEST_F(KeyboardController, EachSessionModeShowsItsOwnKeyboards) {
  struct Case {
    int mode;
    const char* layout;
    std::u16string aKey;
  } cases[] = {{0, "PC English", u"Esc"}, {1, "3270 Portrait", u"PF1"}, {2, "5250 Portrait", u"F1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    controller_->useMode(c.mode, false);
    EXPECT_EQ(controller_->portraitKeyboard(), c.layout);
    std::string name = controller_->portraitKeyboard();
    controller_->switchToPortraitLayout(&name, false);
    MorKeyboard* k = controller_->keyboardView();
    EXPECT_EQ(k->currentLayout(), c.layout);
    EXPECT_NE(keyWhere(k, [&](MorKey* key) { return key->label() == c.aKey; }), nullptr);
  }
}

TEST_F(KeyboardController, HidingSlidesTheKeyboardsBelowTheEdgeOnceAndShowingBringsThemBack) {
  catalog_.setKeyboardFileForMode(0);
  controller_->loadPortrait("PC English", "PC English");
  std::string main = "PC English";
  controller_->switchToPortraitLayout(&main, false);
  QRect shown = controller_->view()->geometry();
  controller_->setHideKeyboard(true);
  EXPECT_TRUE(controller_->hideKeyboard());
  EXPECT_TRUE(controller_->view()->isHidden());
  EXPECT_EQ(controller_->view()->geometry().y(), 1024);
  controller_->view()->move(0, 500);  // a second hide must not move it again
  controller_->setHideKeyboard(true);
  EXPECT_EQ(controller_->view()->geometry().y(), 500);
  controller_->setHideKeyboard(false);
  EXPECT_FALSE(controller_->view()->isHidden());
  EXPECT_EQ(controller_->view()->geometry(), QRect(0, 1024 - shown.height(), 768, shown.height()));
}

TEST_F(KeyboardController, CtrlOfTheMainKeyboardCountsOnlyWhileItIsShown) {
  catalog_.setKeyboardFileForMode(0);
  controller_->loadPortrait("PC English", "PC English");
  std::string main = "PC English";
  controller_->switchToPortraitLayout(&main, false);
  MorKeyboard* k = controller_->keyboardView();
  MorKey* ctrl = keyWhere(k, [](MorKey* key) { return key->keyModel() && key->keyModel()->ctrlKey; });
  ASSERT_NE(ctrl, nullptr);
  QTest::mouseClick(ctrl, Qt::LeftButton);
  EXPECT_TRUE(controller_->isCtrlPressed());
  EXPECT_FALSE(controller_->isCtrlPressed()) << "a one-shot Ctrl is cleared when read";
  QTest::mouseClick(ctrl, Qt::LeftButton);
  ASSERT_TRUE(k->isCtrlPressed());
  controller_->switchToPortraitLayout(nullptr, false);  // the system keyboard now
  EXPECT_FALSE(controller_->isCtrlPressed()) << "a Ctrl held on the hidden main keyboard";
  EXPECT_TRUE(k->isCtrlPressed());
}

TEST_F(KeyboardController, KeyCaptureCentresTheKeyboardLendsItAndGivesItBack) {
  catalog_.setKeyboardFileForMode(0);
  controller_->loadPortrait("PC English", "PC English");
  controller_->loadKeypadPortrait("Terminal Keys", "Terminal Keys");
  Typist capture;
  capture.capture = true;
  controller_->doMacroPortrait("VT220", "VT220", &capture);
  MorKeyboard* k = controller_->keyboardView();
  EXPECT_TRUE(controller_->macroMode());
  EXPECT_EQ(k->currentLayout(), "VT220");
  EXPECT_EQ(k->y(), (980 - k->height()) / 2);
  EXPECT_FALSE(controller_->keypadView()->isVisible()) << "no keypad while capturing";
  EXPECT_TRUE(controller_->view()->pointInside(QPoint(5, 5))) << "the capture screen takes every touch";
  MorKey* a = keyWhere(k, [](MorKey* key) { return key->label() == u"a" || key->label() == u"A"; });
  ASSERT_NE(a, nullptr);
  QTest::mouseClick(a, Qt::LeftButton);
  ASSERT_EQ(capture.captured.size(), 1u);
  EXPECT_TRUE(typist_.typed.empty());

  controller_->stopMacroMode();
  EXPECT_FALSE(controller_->macroMode());
  EXPECT_EQ(controller_->delegate(), &typist_);
  EXPECT_EQ(controller_->portraitKeyboard(), "PC English");
  EXPECT_EQ(k->currentLayout(), "PC English");
  EXPECT_EQ(k->y(), 980 - 40 - k->height() + 40) << "back at the bottom";
  EXPECT_NE(keyWhere(k, [](MorKey* key) { return key->label() == u"Ctrl"; }), nullptr)
      << "the session's own keys are back after the capture";
  EXPECT_TRUE(controller_->keypadView()->isVisible());
}

TEST_F(KeyboardController, SledBarcodesAreTypedWithTheLineEndAndUrlsGoWhole) {
  MorScannerModel hub;
  QObject::connect(&hub, &MorScannerModel::barcodeScanned, controller_.get(), &MorKeyboardViewController::enterBarcode);
  MorSimulatedSled sled("serial:test");
  hub.applicationDidBecomeActive();
  hub.accessoryConnected(sled.makeSled());
  controller_->scanEnter = true;
  ASSERT_TRUE(sled.scan("4006381333931"));
  ASSERT_TRUE(sled.scan("https://example.org/x"));
  ASSERT_TRUE(runEventsUntil([&] { return typist_.urls.size() == 1; }, 3000));
  EXPECT_EQ(typist_.typed, (std::vector<std::string>{"4006381333931", "\r"}));
  EXPECT_EQ(typist_.urls, (std::vector<std::string>{"https://example.org/x"}));
  // A delegate that takes no text gets nothing.
  typist_.text = false;
  controller_->enterBarcode("12345");
  EXPECT_EQ(typist_.typed.size(), 2u);
}

TEST_F(KeyboardController, CameraResultsTypeEverySymbolAndNoCameraMeansNoScan) {
  controller_->cameraAvailable = [] { return false; };
  EXPECT_FALSE(controller_->zBarScan());
  EXPECT_EQ(controller_->readerView(), nullptr);

  BarcodePictures pictures;
  std::string blank = pictures.blank();
  std::string both = pictures.sideBySide(pictures.qr("first"), pictures.zint(20, "second"));
  controller_->cameraAvailable = [] { return true; };
  controller_->frameSource = [&] {
    return MorImageFrameSource({QString::fromStdString(blank), QString::fromStdString(both)});
  };
  controller_->scanEnter = true;
  ASSERT_TRUE(controller_->zBarScan());
  ASSERT_NE(controller_->readerView(), nullptr);
  EXPECT_EQ(controller_->readerView()->size(), QSize(320, 480));
  ASSERT_TRUE(runEventsUntil([&] { return typist_.typed.size() == 4; }, 3000));
  std::vector<std::string> texts{typist_.typed[0], typist_.typed[2]};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(typist_.typed[1], "\r");
  EXPECT_EQ(typist_.typed[3], "\r");
  EXPECT_EQ(controller_->readerView(), nullptr) << "the reader closes after a result";

  // Cancelled: nothing typed.
  controller_->frameSource = [&] { return MorImageFrameSource({QString::fromStdString(blank)}); };
  ASSERT_TRUE(controller_->zBarScan());
  controller_->cancelScan();
  runEventsUntil([] { return false; }, 50);
  EXPECT_EQ(typist_.typed.size(), 4u);
}

}  // namespace
}  // namespace bv
