// The layout picker over the bundled layout files, and key remapping end to end: a key
// chosen on the capture keyboard gets a new label and text that the session keyboard
// shows at once and that persist in the user key map of the documents directory.
#include "app/onscreen_keyboard/layout_picker.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "session/config/features.h"
#include "session/keylayouts/keyboard_places.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "platform/forms/focus_marks.h"
#include "support/desktop_schemes.h"
#include "support/focus_mark.h"
#include "support/picture_check.h"
#include "support/qt_app.h"
#include "app/session_screen/rules/screen_geometry.h"

namespace bv {
namespace {

class Chooser : public MorKeybPickerDelegate {
 public:
  void layoutSelected(const std::string& name) override { log.push_back("layoutSelected " + name); }
  void layoutSelected(const std::string& name, int type) override {
    log.push_back("layoutSelected " + name + " type " + std::to_string(type));
  }
  void transparentValueChanged(float alpha, bool on) override {
    log.push_back("transparent " + std::to_string(int(alpha * 100)) + (on ? " on" : " off"));
  }
  std::vector<std::string> log;
};

class LayoutPicker : public test::KeyboardPlaces {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    KeyboardPlaces::SetUp();
    setenv("BRISVALE_BUNDLE", BV_BUNDLE_DIR, 1);
    features_.setLaunchFeatures(false);
    keyboards_ = std::make_unique<MorKeyboardViewController>(screenGeometryFor(DeviceProfile{}), catalog_, features_);
  }
  void TearDown() override {
    auto& c = *keyboards_;
    if (c.macroMode()) c.stopMacroMode();
    c.view()->setParent(nullptr);
    c.setDelegate(nullptr);
    c.clearAllLayouts();
    keyboards_.reset();
    session_.reset();
    KeyboardPlaces::TearDown();
  }
  // A session screen stand-in showing a main layout through the window's controller.
  MorKeyboard* sessionKeyboard(const std::string& layout) {
    session_ = std::make_unique<QWidget>();
    session_->resize(768, 1024);
    auto& c = *keyboards_;
    c.titleBarHeight = 44;
    c.view()->setParent(session_.get());
    catalog_.setKeyboardFileForMode(0);
    c.loadPortrait(layout, layout);
    c.switchToPortraitLayout(&layout, false);
    session_->show();
    return c.keyboardView();
  }
  static MorKey* shownKey(MorKeyboard* k, const std::u16string& label) {
    auto it = k->keyboards().find(k->currentLayout());
    if (it == k->keyboards().end()) return nullptr;
    for (const auto& row : it->second)
      for (MorKey* key : row)
        if (key && key->isVisible() && key->label() == label) return key;
    return nullptr;
  }
  std::unique_ptr<QWidget> session_;
  std::unique_ptr<MorKeyboardViewController> keyboards_;
  Chooser chooser_;
};

TEST_F(LayoutPicker, TappingARowReportsItsNameAndTypeAndMovesTheCheckMarkInItsSection) {
  MorKeybPicker picker(catalog_, keyboards_.get(), kPickPortrait | kPickMainLayout | kPickSupplementalLayout | kPickExternalLayout, 0,
                       "PC English", "None", "None");
  picker.delegate = &chooser_;
  EXPECT_TRUE(picker.grouped());
  const auto& list = picker.keybList();
  ASSERT_GE(list.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 4),
            (std::vector<std::string>{"Standard iPhone", "None", "None", "Use Main Layout"}));
  int pcEnglish = int(std::find(list.begin(), list.end(), "PC English") - list.begin()) + 1;
  int vt220 = int(std::find(list.begin(), list.end(), "VT220") - list.begin()) + 1;
  int pad = int(std::find(list.begin(), list.end(), "VT Keypad") - list.begin()) + 1;
  ASSERT_LE(size_t(vt220), list.size());
  ASSERT_LE(size_t(pad), list.size());
  EXPECT_TRUE(picker.checked(pcEnglish));
  EXPECT_TRUE(picker.checked(2));
  EXPECT_TRUE(picker.checked(3));
  EXPECT_EQ(picker.rowTitled("PC English.shift"), nullptr) << "shifted layouts are not offered";

  picker.selectRow(vt220);
  EXPECT_TRUE(picker.checked(vt220));
  EXPECT_FALSE(picker.checked(pcEnglish));
  EXPECT_TRUE(picker.checked(2)) << "the other sections keep their marks";
  picker.selectRow(4);
  picker.selectRow(pad);
  EXPECT_EQ(chooser_.log, (std::vector<std::string>{"layoutSelected VT220", "layoutSelected VT220 type 0",
                                                    "layoutSelected Use Main Layout",
                                                    "layoutSelected Use Main Layout type 5",
                                                    "layoutSelected VT Keypad", "layoutSelected VT Keypad type 6"}));
  EXPECT_FALSE(picker.checked(3));
  EXPECT_TRUE(picker.checked(4));
}

TEST_F(LayoutPicker, TransparencyReportsEveryChangeButNotTheOpenersFirstValues) {
  MorKeybPicker picker(catalog_, keyboards_.get(), kPickTransparency | kPickScanBarcode | kPickKeyRemapping | kPickMainLayout | kPickPortrait, 0,
                       "PC English", "", "");
  picker.setKbdAlpha(0.25f);
  picker.setKbdTransparent(true);
  picker.delegate = &chooser_;
  EXPECT_EQ(picker.alphaSlider()->value(), 25);
  EXPECT_TRUE(picker.transparentSwitch()->isChecked());
  picker.alphaSlider()->setValue(60);
  picker.transparentSwitch()->setChecked(false);
  EXPECT_EQ(chooser_.log, (std::vector<std::string>{"transparent 60 on", "transparent 60 off"}));
  EXPECT_FALSE(picker.grouped());

  int scans = 0;
  picker.scanBarcode = [&] { ++scans; };
  QTreeWidgetItem* scan = picker.rowTitled("Scan Barcode");
  ASSERT_NE(scan, nullptr);
  emit picker.table()->itemClicked(scan, 0);
  EXPECT_EQ(scans, 1);
}

TEST_F(LayoutPicker, ARemappedKeyShowsItsNewLabelAtOnceAndKeepsItInTheDocumentsKeyMap) {
  MorKeyboard* session = sessionKeyboard("PC English");
  int changes = 0;
  QObject::connect(keyboards_.get(), &MorKeyboardViewController::keysChanged, [&] { ++changes; });
  MorKeybPicker picker(catalog_, keyboards_.get(), kPickKeyRemapping | kPickMainLayout | kPickPortrait, 0, "PC English", "", "");
  picker.resize(400, 600);
  picker.show();
  MorKeyRemapSection* remap = picker.remapSection();
  ASSERT_NE(remap, nullptr);
  emit picker.table()->itemClicked(picker.rowTitled("Remap Key"), 0);
  ASSERT_TRUE(remap->isVisible());

  // Select Key: the capture keyboard takes the next key instead of the session.
  QTest::mouseClick(remap->selectKeyRow(), Qt::LeftButton);
  auto& c = *keyboards_;
  ASSERT_TRUE(c.macroMode());
  ASSERT_NE(remap->captureScreen(), nullptr);
  MorKey* q = shownKey(c.keyboardView(), u"q");
  ASSERT_NE(q, nullptr);
  QTest::mouseClick(q, Qt::LeftButton);
  EXPECT_FALSE(c.macroMode());
  EXPECT_EQ(c.view()->parentWidget(), session_.get()) << "the keyboard went back to the session";
  EXPECT_EQ(remap->item.keyText, "q");
  EXPECT_EQ(remap->keySendsField()->text(), "\\x0071");
  EXPECT_EQ(remap->keyLabelField()->text(), "q");

  remap->keyLabelField()->setText("Quit;;]");
  remap->keySendsField()->setText("quit\\r");
  remap->done();
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(remap->isVisible()) << "Done closes the detail screen";

  // The session keyboard shows the new label now, and the key types the new text.
  MorKey* remapped = shownKey(session, u"Quit;;]");
  ASSERT_NE(remapped, nullptr);
  EXPECT_EQ(remapped->stringValue(false), u"quit\r");

  // Only the documents directory holds the key map; it reads back as written.
  std::string path = MorUserKeymap::writePath();
  EXPECT_EQ(path.rfind(docs_.path(), 0), 0u) << path;
  EXPECT_TRUE(std::filesystem::exists(path));
  for (auto& e : std::filesystem::recursive_directory_iterator(BV_BUNDLE_DIR))
    EXPECT_NE(e.path().filename(), std::filesystem::path(path).filename()) << "written into the bundle";
  // A fresh read of everything: the keyboards let go of the file's keys first.
  keyboards_->clearAllLayouts();
  keymap_.freeUserKeymap();
  catalog_.clearKeyfileCache();
  MorKeyboardFile* file = catalog_.setKeyboardFileForMode(0);
  MorKeyModel* model = nullptr;
  for (auto& row : file->getKeyboard("PC English")->rows)
    for (auto& k : row)
      if (k->keyChar == 'q') model = k.get();
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->remapped);
  EXPECT_EQ(decodeString(model->getLabel()), "Quit;;]");
}

TEST_F(LayoutPicker, DeletingAnAssignmentRemovesTheEntryAndAlwaysAnnouncesIt) {
  MorKeyboard* session = sessionKeyboard("PC English");
  MorKey* w = shownKey(session, u"w");
  ASSERT_NE(w, nullptr);
  std::string text = "W!", label = "Wx";
  ASSERT_TRUE(keymap_.mapUserKey('w', &text, &label));
  keyboards_->keymapChanged('w');
  ASSERT_NE(shownKey(session, u"Wx"), nullptr);

  std::vector<int64_t> values;
  QObject::connect(keyboards_.get(), &MorKeyboardViewController::keysChanged, [&](uint16_t value) { values.push_back(value); });
  MorKeybPicker picker(catalog_, keyboards_.get(), kPickKeyRemapping, 0, "", "", "");
  MorKeyRemapSection* remap = picker.remapSection();
  remap->item.setKey(shownKey(session, u"Wx"));
  EXPECT_EQ(remap->item.keySends, "W!") << "a remapped key starts from its text";
  remap->deleteKeyAssignment();
  EXPECT_EQ(keymap_.entry('w'), nullptr);
  EXPECT_NE(shownKey(session, u"w"), nullptr);
  EXPECT_EQ(remap->item.keySends, "\\x0077");
  // A key that was never remapped: still announced.
  remap->item.setKey(shownKey(session, u"e"));
  remap->deleteKeyAssignment();
  EXPECT_EQ(values, (std::vector<int64_t>{'w', 'e'}));
  // Cancel changes nothing; Done without a key stores nothing.
  remap->open();
  remap->keySendsField()->setText("x");
  remap->done();
  EXPECT_EQ(keymap_.entry(0), nullptr);
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// The picker as the session screen's keyboard button opens it, on a phone (full screen)
// and a tablet (a popover), on a light and a dark desktop scheme, every text read against
// its ground. BV_UPDATE_PICTURES=1 writes them anew.
TEST_F(LayoutPicker, PicturesOnPhoneAndTablet) {
  struct Case {
    DeviceIdiom idiom;
    QSize size;
    const char* name;
  } cases[] = {{DeviceIdiom::Phone, {320, 480}, "picker_phone"}, {DeviceIdiom::Tablet, {400, 640}, "picker_tablet"}};
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes)
  for (const Case& c : cases) {
    test::ScopedDesktopScheme desktop(scheme);
    const std::string name = std::string(c.name) + (std::string(scheme.name) == "dark" ? "_dark" : "");
    DeviceProfile device;
    device.idiom = c.idiom;
    MorKeyboardViewController keyboards(screenGeometryFor(device), catalog_, features_);
    MorKeybPicker picker(catalog_, &keyboards, kPickTransparency | kPickScanBarcode | kPickKeyRemapping | kPickMainLayout |
                             kPickSupplementalLayout | kPickPortrait,
                         0, "PC English", "None", "");
    picker.setKbdAlpha(0.3f);
    picker.resize(c.size);
    picker.show();
    QCoreApplication::processEvents();
    const QImage grab = test::settledGrab(picker);
    test::expectPicture(grab, name);
    for (const std::string& fault : test::unreadableTexts(&picker, grab)) ADD_FAILURE() << name << " hard to read: " << fault;
  }
}

TEST_F(LayoutPicker, PictureOfTheRemappingScreen) {
  MorKeyboard* session = sessionKeyboard("PC English");
  MorKeybPicker picker(catalog_, keyboards_.get(), kPickKeyRemapping | kPickMainLayout | kPickPortrait, 0, "PC English", "", "");
  picker.resize(400, 640);
  picker.show();
  emit picker.table()->itemClicked(picker.rowTitled("Remap Key"), 0);
  picker.remapSection()->item.setKey(shownKey(session, u"q"));
  picker.remapSection()->keyDown(shownKey(session, u"q"));
  QCoreApplication::processEvents();
  test::expectPicture(test::settledGrab(picker), "picker_remap_tablet");
}

// The picker's own controls show where the keys go on a light and a dark scheme: the
// "Transparent Keys" switch and the transparency slider, as Tab reaches them in the
// tablet's popover, each mark standing 3:1 against what was there (pictures kept).
TEST_F(LayoutPicker, ItsControlsShowTheirFocusOnALightAndADarkScheme) {
  installFocusMarks();
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/focus-marks");
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes) {
    test::ScopedDesktopScheme desktop(scheme);
    MorKeybPicker picker(catalog_, keyboards_.get(), kPickTransparency | kPickScanBarcode | kPickMainLayout | kPickPortrait,
                         0, "PC English", "", "");
    picker.resize(400, 640);
    picker.show();
    QApplication::setActiveWindow(&picker);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    QCheckBox* transparent = picker.findChild<QCheckBox*>();
    QSlider* slider = picker.findChild<QSlider*>();
    ASSERT_NE(transparent, nullptr);
    ASSERT_NE(slider, nullptr);
    for (QWidget* control : {static_cast<QWidget*>(transparent), static_cast<QWidget*>(slider)}) {
      const QString kind = control == transparent ? "picker-switch" : "picker-slider";
      SCOPED_TRACE(kind.toStdString() + " (" + scheme.name + ")");
      const std::optional<double> mark =
          test::focusMarkOnTab(&picker, control, QString("%1/focus-marks/%2-%3.png").arg(BV_PICTURES_DIR, kind, scheme.name));
      ASSERT_TRUE(mark) << "Tab never reached it";
      EXPECT_GE(*mark, 3.0);
    }
  }
}

}  // namespace
}  // namespace bv
