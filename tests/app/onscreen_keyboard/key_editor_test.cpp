// The key editor: one key of a shown keyboard edited in place, reset, and the system
// keyboard forced visible while it is open.
#include "app/onscreen_keyboard/key_editor.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "session/config/features.h"
#include "session/keylayouts/keyboard_places.h"
#include "session/keylayouts/user_keymap.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "support/picture_check.h"
#include "support/qt_app.h"
#include "app/session_screen/rules/screen_geometry.h"

namespace bv {
namespace {

class KeyEditor : public test::KeyboardPlaces {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    KeyboardPlaces::SetUp();
    setenv("BRISVALE_BUNDLE", BV_BUNDLE_DIR, 1);
    features_.setLaunchFeatures(false);
    session_ = std::make_unique<QWidget>();
    session_->resize(768, 1024);
    keyboards_ = std::make_unique<MorKeyboardViewController>(screenGeometryFor(DeviceProfile{}), catalog_, features_);
    auto& c = *keyboards_;
    c.titleBarHeight = 44;
    c.view()->setParent(session_.get());
    catalog_.setKeyboardFileForMode(0);
    std::string layout = "PC English.shift";
    c.loadPortrait(layout, layout);
    c.switchToPortraitLayout(&layout, false);
    session_->show();
  }
  void TearDown() override {
    auto& c = *keyboards_;
    c.view()->setParent(nullptr);
    c.clearAllLayouts();
    keyboards_.reset();
    session_.reset();
    KeyboardPlaces::TearDown();
  }
  // As the session bar does: what the editor stores reaches the window's keyboards.
  void wire(MorKeyEditViewController& editor) {
    QObject::connect(&editor, &MorKeyEditViewController::keyRemapped, keyboards_.get(),
                     &MorKeyboardViewController::keymapChanged);
  }
  MorKey* shownKey(const std::u16string& label) {
    MorKeyboard* k = keyboards_->keyboardView();
    auto it = k->keyboards().find(k->currentLayout());
    if (it == k->keyboards().end()) return nullptr;
    for (const auto& row : it->second)
      for (MorKey* key : row)
        if (key && key->isVisible() && key->label() == label) return key;
    return nullptr;
  }
  std::unique_ptr<QWidget> session_;
  std::unique_ptr<MorKeyboardViewController> keyboards_;
};

struct Resets : MorKeyEditDelegate {
  void mapKeyReset(MorKeyEditViewController* e) override {
    ++count;
    e->apply();
  }
  int count = 0;
};

TEST_F(KeyEditor, EditsOneKeyInPlaceAndForcesTheSystemKeyboardWhileOpen) {
  MorKey* a = shownKey(u"A");
  ASSERT_NE(a, nullptr);
  auto& c = *keyboards_;
  {
    MorKeyEditViewController editor(a, keymap_);
    wire(editor);
    EXPECT_TRUE(c.requireKeyboard());
    EXPECT_EQ(editor.size(), QSize(320, 160));
    EXPECT_EQ(editor.keySends->text(), "\\x0041") << "a key never remapped shows its character's escape";
    EXPECT_EQ(editor.label->text(), "A");
    EXPECT_TRUE(editor.advancedView->isHidden());
    editor.label->setText("Yes");
    editor.keySends->setText("Y\\r");
    editor.apply();
  }
  EXPECT_FALSE(c.requireKeyboard()) << "released when the editor goes";
  // The same key view shows and sends the new texts; the other keys are untouched.
  EXPECT_EQ(a->label(), u"Yes");
  EXPECT_EQ(a->stringValue(false), u"Y\r");
  EXPECT_NE(shownKey(u"B"), nullptr);
  ASSERT_NE(keymap_.entry('A'), nullptr);

  // Opened again, the remapped text is what it starts from.
  MorKeyEditViewController again(a, keymap_);
  wire(again);
  EXPECT_EQ(again.keySends->text(), "Y\\r");
  EXPECT_EQ(again.label->text(), "Yes");
}

TEST_F(KeyEditor, ResetAfterEditingDropsTheEntryWhateverTheFieldsSay) {
  MorKey* b = shownKey(u"B");
  ASSERT_NE(b, nullptr);
  std::string text = "bee", label = "Bee";
  ASSERT_TRUE(keymap_.mapUserKey('B', &text, &label));
  keyboards_->keymapChanged('B');
  ASSERT_EQ(b->label(), u"Bee");
  {
    MorKeyEditViewController editor(b, keymap_);
    wire(editor);
    editor.label->setText("Changed");
    editor.keySends->setText("changed");
    editor.markReset();  // the reset action with a sender only marks it
    editor.apply();
  }
  EXPECT_EQ(keymap_.entry('B'), nullptr);
  EXPECT_EQ(b->label(), u"B");
  EXPECT_FALSE(b->remapped());

  // The reset button with a delegate resets at once.
  ASSERT_TRUE(keymap_.mapUserKey('B', &text, &label));
  keyboards_->keymapChanged('B');
  Resets resets;
  MorKeyEditViewController editor(b, keymap_);
  wire(editor);
  editor.delegate = &resets;
  QTest::mouseClick(editor.resetButton, Qt::LeftButton);
  EXPECT_TRUE(editor.wasReset);
  EXPECT_EQ(resets.count, 1);
  EXPECT_EQ(keymap_.entry('B'), nullptr);
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// The editor in its popover next to the keyboard, on a tablet and on a phone.
// BV_UPDATE_PICTURES=1 writes them anew.
TEST_F(KeyEditor, PicturesOnPhoneAndTablet) {
  struct Case {
    DeviceIdiom idiom;
    const char* name;
  } cases[] = {{DeviceIdiom::Tablet, "key_editor_tablet"}, {DeviceIdiom::Phone, "key_editor_phone"}};
  for (const Case& c : cases) {
    MorKey* k = shownKey(u"Q");
    ASSERT_NE(k, nullptr);
    MorKeyEditViewController editor(k, keymap_);
    wire(editor);
    editor.show();
    QCoreApplication::processEvents();
    test::expectPicture(test::settledGrab(editor), c.name);
  }
}

}  // namespace
}  // namespace bv
