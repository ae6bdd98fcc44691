// The on-screen keyboards under the offscreen platform: loading and showing layouts,
// taps (mouse and touch) that give the keys' codes to the delegate, shift, lock, caps
// and Ctrl keys, repeat, double taps, macro keys, the special keys, the focused text
// field without a delegate, and the keys' codes on the key road to the host. Pictures of
// the bundled layouts: BV_UPDATE_PICTURES=1 writes them anew.
#include "app/onscreen_keyboard/keyboard_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointingDevice>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "session/config/features.h"
#include "session/keylayouts/keyboard_places.h"
#include "app/onscreen_keyboard/key_view.h"
#include "support/finger.h"
#include "support/qt_app.h"

namespace bv {
namespace {

// Everything the keyboard tells its delegate, as lines.
class Recorder : public MorKeyboardDelegate {
 public:
  bool capturesKeys() const override { return capture; }
  void keyDown(MorKey* key) override { log.push_back("keyDown " + label(key)); }
  bool takesText() const override { return text; }
  void insertText(const std::u16string& t) override {
    typed += t;
    log.push_back("insertText " + QString::fromStdU16String(t).toStdString());
  }
  void applyKeyDown(const std::u16string&) override {}
  void applyKeyUp() override { ++keyUps; }
  void hideKeyboard(MorKey* key) override { log.push_back("hideKeyboard " + label(key)); }
  void printScreen(MorKey* key) override { log.push_back("printScreen " + label(key)); }
  void scanBarcode(MorKey* key) override { log.push_back("scanBarcode " + label(key)); }
  void mapKey(MorKey* key) override { log.push_back("mapKey " + label(key)); }
  static std::string label(MorKey* k) { return QString::fromStdU16String(k->label()).toStdString(); }

  bool capture = false, text = true;
  std::vector<std::string> log;
  std::u16string typed;
  int keyUps = 0;
};

class Macros : public MorKeyMacros {
 public:
  std::string macroLabelForKeyValue(uint16_t v) override { return v == bound ? "Login" : ""; }
  bool playMacroForKeyValue(uint16_t v) override {
    if (v != bound) return false;
    ++played;
    return true;
  }
  uint16_t bound = 0;
  int played = 0;
};

// A small file of our own: letters with a one-shot shift, a momentary shift, a caps key,
// Ctrl, the special keys and a blank.
const char* kTestLayouts =
    "-spacing 4\n-margin 2\n"
    "+Test\n"
    "abc[Tab;;keyChar=9][F1;;keyChar=61696]\n"
    "[Shift;;shiftTo=Test.shift;;shiftId=Test.shift][Sym;;shiftTo=Test.sym;;shiftLock=0][Caps;;capsKey=1][Ctrl;;ctrlKey=1][x;;blank=1]\n"
    "[Hide;;hideKey=1][Print;;printScreen=1][Scan;;scanBarcode=1]Q[Esc;;keyChar=27]\n"
    "+Test.shift\n"
    "ABC[Tab;;keyChar=9][F1;;keyChar=61696]\n"
    "[Shift;;shiftTo=Test;;shiftId=Test.shift][Sym;;shiftTo=Test.sym;;shiftLock=0][Caps;;capsKey=1][Ctrl;;ctrlKey=1][x;;blank=1]\n"
    "[Hide;;hideKey=1][Print;;printScreen=1][Scan;;scanBarcode=1]Q[Esc;;keyChar=27]\n"
    "+Test.sym\n"
    "123[;;keyChar=59][:;;keyChar=58]\n"
    "[Shift;;shiftTo=Test.shift;;shiftId=Test.shift][Sym;;shiftTo=Test.sym;;shiftLock=0][Caps;;capsKey=1][Ctrl;;ctrlKey=1][x;;blank=1]\n"
    "[Hide;;hideKey=1][Print;;printScreen=1][Scan;;scanBarcode=1]Q[Esc;;keyChar=27]\n";

class KeyboardViewTest : public test::KeyboardPlaces {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    KeyboardPlaces::SetUp();
    setenv("BRISVALE_BUNDLE", BV_BUNDLE_DIR, 1);  // the layout files we ship
    features_.setLaunchFeatures(false);
    MorKeyboard::setKeyMacros(&macros_);
  }
  void TearDown() override {
    keyboard_.reset();
    MorKeyboard::setKeyMacros(nullptr);
    KeyboardPlaces::TearDown();
  }
  // A keyboard view showing a layout of our own file (an imported copy of mode 0's).
  MorKeyboard& showTest(bool phone = false) {
    std::string folder = MorFileHandler::keyboardFilePath();
    docs_.write("keyboards/keys.bvkeyboard", kTestLayouts);
    catalog_.setKeyboardFileForMode(0);
    return show("Test", QSize(500, 200), phone);
  }
  MorKeyboard& show(const std::string& name, QSize size, bool phone = false) {
    keyboard_ = std::make_unique<MorKeyboard>(catalog_, features_, nullptr, phone);
    keyboard_->resize(size);
    keyboard_->delegate = &recorder_;
    keyboard_->clock = [this] { return now_; };
    keyboard_->inputClick = [this] { ++clicks_; };
    keyboard_->loadKeys(name);
    keyboard_->layoutAll(&name);
    keyboard_->showKeyboard(name);
    keyboard_->show();
    return *keyboard_;
  }
  // The shown key with that label.
  MorKey* key(const std::u16string& label) {
    auto it = keyboard_->keyboards().find(keyboard_->currentLayout());
    if (it == keyboard_->keyboards().end()) return nullptr;
    for (const auto& row : it->second)
      for (MorKey* k : row) if (k)
        if (k->label() == label && k->isVisible()) return k;
    ADD_FAILURE() << "no key " << QString::fromStdU16String(label).toStdString() << " in " << keyboard_->currentLayout();
    return nullptr;
  }
  void press(const std::u16string& label) { QTest::mousePress(key(label), Qt::LeftButton); }
  void release(const std::u16string& label) { QTest::mouseRelease(key(label), Qt::LeftButton); }
  void tap(const std::u16string& label) {
    MorKey* k = key(label);
    ASSERT_NE(nullptr, k);
    QTest::mousePress(k, Qt::LeftButton);
    QTest::mouseRelease(k, Qt::LeftButton);
    now_ += 0.6;  // taps of a test are apart unless it says otherwise
  }

  Recorder recorder_;
  Macros macros_;
  std::unique_ptr<MorKeyboard> keyboard_;
  double now_ = 100;
  int clicks_ = 0;
};

TEST_F(KeyboardViewTest, LoadingAndShowing) {
  MorKeyboard& kb = showTest();
  // The family of the name: the layout and the pages its keys switch to.
  EXPECT_EQ(3u, kb.keyboards().size());
  std::vector<MorKey*> first;
  for (const auto& row : kb.keyboards().at("Test"))
    for (MorKey* k : row) if (k) first.push_back(k);
  kb.loadKeys("Test");  // loaded once
  EXPECT_EQ(first.front(), kb.keyboards().at("Test")[0][0]);
  for (const char* none : {"None", "Standard iPhone", ""}) {
    MorKeyboard other(catalog_, features_);
    other.loadKeys(none);
    EXPECT_TRUE(other.keyboards().empty()) << none;
  }
  // Blank keys and print or scan keys whose feature is off stay hidden.
  EXPECT_FALSE(kb.keyboards().at("Test")[1][4]->isVisible());
  features_.set(MOR_FEATURE_CAMERA_SCAN, 0);
  EXPECT_NE(nullptr, kb.keyWithValue('a'));
  EXPECT_EQ(nullptr, kb.keyWithValue(0));
  EXPECT_EQ(nullptr, kb.keyWithValue('x')) << "only a blank key carries x";
  EXPECT_EQ(kb.keyWithValue(61696), key(u"F1"));
  EXPECT_GT(kb.keyboardSize.height(), 0);
  EXPECT_GT(kb.heightForWidth(500), 0);
  // Showing the current layout again keeps every key in place.
  QRect before = key(u"a")->geometry();
  kb.showKeyboard("Test");
  EXPECT_EQ(before, key(u"a")->geometry());
  EXPECT_TRUE(key(u"a")->isVisible());
}

// A second keyboard view loading a layout the first holds takes its key views over; they
// keep reporting to the first, and either view may go first.
TEST_F(KeyboardViewTest, AKeyboardViewTakesOverTheKeysOfAnother) {
  MorKeyboard& first = showTest();
  MorKey* a = key(u"a");
  auto second = std::make_unique<MorKeyboard>(catalog_, features_);
  second->resize(500, 200);
  second->loadKeys("Test");
  EXPECT_EQ(a, second->keyboards().at("Test")[0][0]);
  EXPECT_EQ(second.get(), a->parentWidget());
  std::string name = "Test";
  second->layoutAll(&name);
  second->showKeyboard(name);
  second->show();
  QTest::mouseClick(a, Qt::LeftButton);
  EXPECT_EQ(u"a", recorder_.typed) << "the first view's delegate hears it";
  second.reset();  // the keys go with the view that holds them
  EXPECT_EQ(nullptr, first.keyWithValue('a'));
  first.clearAllLayouts();
  // And the other way round: the first view goes, a press reaches nobody.
  MorKeyboard* other = new MorKeyboard(catalog_, features_);
  keyboard_->loadKeys("Test");
  other->loadKeys("Test");
  MorKey* b = other->keyboards().at("Test")[0][1];
  ASSERT_NE(nullptr, b);
  keyboard_.reset();
  QTest::mouseClick(b, Qt::LeftButton);
  delete other;
}

// What a key types, with and without caps lock and a remapping.
TEST_F(KeyboardViewTest, TheTextAKeyTypes) {
  MorKeyboard& kb = showTest();
  EXPECT_EQ(u"A", key(u"a")->stringValue(true));
  EXPECT_EQ(u"q", key(u"Q")->stringValue(true));
  EXPECT_EQ(u"\t", key(u"Tab")->stringValue(true));
  // Remapped: the override's text; with an empty text the key's own character.
  std::string text = "ab", label = "AB";
  ASSERT_TRUE(keymap_.mapUserKey('a', &text, &label));
  std::string empty;
  ASSERT_TRUE(keymap_.mapUserKey('b', &empty, &empty));
  catalog_.keyboardFile()->reloadKeymap();
  kb.redisplayKeyWithValue('a');
  EXPECT_EQ(u"ab", key(u"AB")->stringValue(true));
  ASSERT_TRUE(key(u"b")->remapped());
  EXPECT_EQ(u"b", key(u"b")->stringValue(false));
  EXPECT_EQ("AB", key(u"AB")->accessibleName().toStdString());
  // A remapped label too wide for the key is drawn smaller, from the font size + 5 down.
  std::string wide = "A very long label";
  ASSERT_TRUE(keymap_.mapUserKey('c', &text, &wide));
  catalog_.keyboardFile()->reloadKeymap();
  kb.redisplayKeyWithValue('c');
  MorKey* c = key(u"A very long label");
  c->grab();
  EXPECT_GT(c->remappedFontSize, 0);
  EXPECT_LT(c->remappedFontSize, 25);
}

// On the phone a small key pops up while pressed; a coloured one does not; one-row
// layouts slide in and the old row is hidden and back in its place afterwards.
TEST_F(KeyboardViewTest, PhoneKeysPopUpAndRowsSlide) {
  catalog_.setKeyboardFileForMode(0);
  MorKeyboard& kb = show("Terminal Keys", QSize(320, 40), true);
  MorKey* up = key(u"↑");
  QRect home = up->geometry();
  QTest::mousePress(up, Qt::LeftButton);
  EXPECT_LE(up->geometry().top(), home.top()) << "pops up as far as the top edge allows";
  EXPECT_EQ(home.size(), up->geometry().size());
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_EQ(home, up->geometry());
  MorKey* more = key(u"More");
  EXPECT_TRUE(more->needsColored());
  QRect moreHome = more->geometry();
  QTest::mousePress(more, Qt::LeftButton);
  EXPECT_EQ(moreHome, more->geometry());
  QTest::mouseRelease(more, Qt::LeftButton);
  EXPECT_EQ("Terminal Keys.more", kb.currentLayout());
  kb.showKeyboard("Terminal Keys", 1);  // slides in from the right (at once in tests)
  QCoreApplication::processEvents();
  EXPECT_EQ(home, up->geometry());
  EXPECT_TRUE(up->isVisible());
  for (const auto& row : kb.keyboards().at("Terminal Keys.more"))
    for (MorKey* k : row) if (k) {
      EXPECT_FALSE(k->isVisible());
      EXPECT_GE(k->x(), 0) << "back in place";
      EXPECT_LT(k->x(), 320);
    }
}

// Every key of every bundled layout has a name a screen reader can say.
TEST_F(KeyboardViewTest, EveryBundledKeyHasAnAccessibleName) {
  for (int mode : {0, 1, 2}) {
    catalog_.setKeyboardFileForMode(mode);
    MorKeyboard kb(catalog_, features_);
    kb.resize(768, 264);
    for (const auto& layout : catalog_.keyboardFile()->layouts) kb.loadKeys(layout->name);
    for (const auto& [name, rows] : kb.keyboards())
      for (const auto& row : rows)
        for (MorKey* k : row) if (k) {
          if (k->blank) continue;
          EXPECT_FALSE(k->accessibleName().isEmpty()) << name;
          EXPECT_FALSE(k->accessibleName().startsWith("Key ")) << name << " " << k->accessibleName().toStdString();
        }
  }
}

// Taps by mouse and by touch give the keys' own codes.
TEST_F(KeyboardViewTest, TapsGiveTheKeyCodes) {
  catalog_.setKeyboardFileForMode(0);
  show("PC English", QSize(1024, 352));
  struct Case {
    std::u16string label;
    std::u16string sent;
  } cases[] = {
      {u"q", u"q"},       {u"Esc", u"\x1b"},   {u"F1", u"\uF100"}, {u"F12", u"\uF10B"},
      {u"↑", u"\uF114"},  {u"←", u"\uF117"},   {u"Home", u"\uF118"}, {u"PgDn", u"\uF127"},
      {u"Tab", u"\t"},    {u"Enter", u"\r"},   {u"⌫", u"\b"},      {u"[", u"["},
      {u"\\", u"\\"},     {u" ", u" "},
  };
  for (const Case& c : cases) {
    recorder_.typed.clear();
    tap(c.label);
    EXPECT_EQ(c.sent, recorder_.typed) << QString::fromStdU16String(c.label).toStdString();
  }
  // The same by touch.
  std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
  QPointingDevice* touch = device.get();
  for (const Case& c : cases) {
    recorder_.typed.clear();
    MorKey* k = key(c.label);
    ASSERT_NE(nullptr, k);
    QPoint centre = k->geometry().center();
    bv::test::tapByFinger(keyboard_.get(), touch, {centre}, keyboard_.get());
    now_ += 0.6;
    EXPECT_EQ(c.sent, recorder_.typed) << "touch " << QString::fromStdU16String(c.label).toStdString();
  }
}

TEST_F(KeyboardViewTest, IbmKeysGiveTheirKeyCodes) {
  struct Case {
    int mode;
    const char* layout;
    std::u16string label;
    uint16_t code;  // the key code it stands for
  } cases[] = {
      {1, "3270 Landscape", u"PF1", 1120}, {1, "3270 Landscape", u"PF24", 1143}, {1, "3270 Landscape", u"PA2", 1145},
      {1, "3270 Landscape", u"Clear", 1148}, {1, "3270 Landscape", u"Reset", 1174}, {1, "3270 Landscape", u"ErEOF", 1150},
      {1, "3270 Landscape", u"⇤", 1147},   {1, "3270 Landscape", u"Ins", 300},
      {2, "5250 Landscape", u"F13", 1132}, {2, "5250 Landscape", u"Field Exit", 1161}, {2, "5250 Landscape", u"Field +", 1159},
      {2, "5250 Landscape", u"Field −", 1160}, {2, "5250 Landscape", u"Roll↑", 1172}, {2, "5250 Landscape", u"SysRq", 1157},
      {2, "5250 Landscape", u"Attn", 1151}, {2, "5250 Landscape", u"Reset", 1174}, {2, "5250 Landscape", u"Help", 457},
  };
  for (const Case& c : cases) {
    catalog_.setKeyboardFileForMode(c.mode);
    if (!keyboard_ || keyboard_->currentLayout() != c.layout) show(c.layout, QSize(1024, 352));
    recorder_.typed.clear();
    tap(c.label);
    EXPECT_EQ(std::u16string(1, static_cast<char16_t>(0xF000 + c.code)), recorder_.typed)
        << QString::fromStdU16String(c.label).toStdString();
  }
  // Enter is the character 13 in both IBM modes.
  recorder_.typed.clear();
  tap(u"Enter");
  EXPECT_EQ(u"\r", recorder_.typed);
}

TEST_F(KeyboardViewTest, OneShotShiftReturnsAfterTheNextKey) {
  MorKeyboard& kb = showTest();
  tap(u"Shift");
  EXPECT_EQ("Test.shift", kb.currentLayout());
  tap(u"A");
  EXPECT_EQ(u"A", recorder_.typed);
  EXPECT_EQ("Test", kb.currentLayout());
  tap(u"a");
  EXPECT_EQ(u"Aa", recorder_.typed);
}

// Clicks as the window system delivers them: to the window, which routes them. A shift
// key's press swaps the layout under the pointer, and its release must still reach the
// shift key that went down (it went to the key shown in its place, and the layer stayed
// shifted after a character, so each shifted character took two taps).
TEST_F(KeyboardViewTest, ShiftClickedThroughTheWindowShiftsOneCharacter) {
  MorKeyboard& kb = showTest();
  QWindow* window = keyboard_->windowHandle();
  ASSERT_NE(nullptr, window);
  auto click = [&](const std::u16string& label) {
    MorKey* k = key(label);
    ASSERT_NE(nullptr, k);
    QPoint at = k->geometry().center();
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    now_ += 0.8;  // apart by more than a double tap
  };
  for (int round = 0; round < 3; ++round) {
    click(u"Shift");
    EXPECT_EQ("Test.shift", kb.currentLayout()) << round;
    click(u"A");
    EXPECT_EQ("Test", kb.currentLayout()) << "the shift ends after one character, round " << round;
    click(u"a");
  }
  EXPECT_EQ(u"AaAaAa", recorder_.typed);
  // A press and its release by finger, also through the window.
  std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
  QPoint shift = key(u"Shift")->geometry().center();
  bv::test::tapByFinger(window, device.get(), {shift}, window);
  now_ += 0.8;
  EXPECT_EQ("Test.shift", kb.currentLayout());
  QPoint b = key(u"B")->geometry().center();
  bv::test::tapByFinger(window, device.get(), {b}, window);
  EXPECT_EQ("Test", kb.currentLayout());
  EXPECT_EQ(u"AaAaAaB", recorder_.typed);
}

TEST_F(KeyboardViewTest, DoubleTapLocksTheShiftUntilItIsPressedAgain) {
  MorKeyboard& kb = showTest();
  press(u"Shift");
  release(u"Shift");
  now_ += 0.2;
  press(u"Shift");  // the shifted page's shift key: the same group
  release(u"Shift");
  now_ += 1;
  EXPECT_EQ("Test.shift", kb.currentLayout());
  EXPECT_TRUE(key(u"Shift")->selected);
  tap(u"A");
  tap(u"B");
  EXPECT_EQ("Test.shift", kb.currentLayout()) << "locked: typed keys do not return";
  tap(u"Shift");
  EXPECT_EQ("Test", kb.currentLayout());
  EXPECT_EQ(u"AB", recorder_.typed);
}

TEST_F(KeyboardViewTest, HeldShiftReturnsWhenReleased) {
  MorKeyboard& kb = showTest();
  MorKey* shift = key(u"Shift");
  QTest::mousePress(shift, Qt::LeftButton);
  now_ += 0.1;
  tap(u"B");
  EXPECT_EQ("Test.shift", kb.currentLayout());
  QTest::mouseRelease(shift, Qt::LeftButton);
  EXPECT_EQ("Test", kb.currentLayout()) << "a held shift returns at once";
  // A momentary shift (shiftLock 0) shows its page only while held.
  MorKey* sym = key(u"Sym");
  QTest::mousePress(sym, Qt::LeftButton);
  EXPECT_EQ("Test.sym", kb.currentLayout());
  QTest::mouseRelease(sym, Qt::LeftButton);
  EXPECT_EQ("Test", kb.currentLayout());
}

TEST_F(KeyboardViewTest, CapsLockSwapsTheCase) {
  MorKeyboard& kb = showTest();
  tap(u"Caps");
  EXPECT_TRUE(kb.capsLock());
  tap(u"a");
  tap(u"Q");
  tap(u"Tab");
  tap(u"Caps");
  EXPECT_FALSE(kb.capsLock());
  tap(u"a");
  EXPECT_EQ(u"Aq\ta", recorder_.typed);
}

TEST_F(KeyboardViewTest, CtrlHoldsForOneKeyAndLocksOnDoubleTap) {
  MorKeyboard& kb = showTest();
  tap(u"Ctrl");
  EXPECT_TRUE(kb.isCtrlPressed());
  // The session screen asks for every typed character; the one-shot Ctrl ends there.
  press(u"c");
  EXPECT_TRUE(kb.checkClearCtrlKey());
  release(u"c");
  EXPECT_FALSE(kb.isCtrlPressed());
  EXPECT_FALSE(kb.checkClearCtrlKey());
  // Double tap: Control stays until Ctrl is pressed again.
  press(u"Ctrl");
  release(u"Ctrl");
  now_ += 0.2;
  press(u"Ctrl");
  release(u"Ctrl");
  now_ += 1;
  for (const char16_t* k : {u"a", u"b"}) {
    press(k);
    EXPECT_TRUE(kb.checkClearCtrlKey());
    release(k);
    now_ += 1;
  }
  tap(u"Ctrl");  // pressed once more: released
  EXPECT_FALSE(kb.isCtrlPressed());
  EXPECT_EQ("Test", kb.currentLayout());
}

// Shift and Ctrl tapped in every order on every shipped layout that has them (each
// file's layouts the picker offers), then j k l: what is typed, with Control as the
// session screen asks for it for each character ("^" before one typed with Control). A
// double tap is two taps of the same key and each modifier is only itself: a double tap
// on Shift locks the shift and leaves Ctrl as it was (the shifted page's Ctrl carries the
// shift keys' group name, and was locked with them); a Ctrl tapped after a Shift, or
// before one, holds for the next letter, as the Shift does (it was taken as the shift's
// second tap, or lost with the page the Shift showed). Taps 0.12 s apart, and the pairs
// of different modifiers also 0.6 s apart.
TEST_F(KeyboardViewTest, ModifiersInEveryOrderOnEveryShippedLayout) {
  struct Sequence {
    std::vector<std::u16string> modifiers;
    double apart;
    std::u16string typed;  // for j k l after them
  } sequences[] = {
      {{u"⇧", u"⇧"}, 0.12, u"JKL"},         {{u"⇧", u"⇧", u"⇧"}, 0.12, u"jkl"},
      {{u"Ctrl", u"Ctrl"}, 0.12, u"^j^k^l"}, {{u"⇧", u"Ctrl"}, 0.12, u"^Jkl"},
      {{u"Ctrl", u"⇧"}, 0.12, u"^Jkl"},      {{u"⇧", u"Ctrl"}, 0.6, u"^Jkl"},
      {{u"Ctrl", u"⇧"}, 0.6, u"^Jkl"},       {{u"⇧"}, 0.12, u"Jkl"},
      {{u"Ctrl"}, 0.12, u"^jkl"},
  };
  // Control as the session screen applies it: asked once for each character typed.
  struct ControlTyping : Recorder {
    MorKeyboard* keyboard = nullptr;
    void insertText(const std::u16string& t) override {
      for (char16_t c : t) typed += (keyboard->checkClearCtrlKey() ? u"^" : u"") + std::u16string(1, c);
    }
  } typing;
  int tried = 0;
  for (int mode : {0, 1, 2}) {
    catalog_.setKeyboardFileForMode(mode);
    std::vector<std::string> names;
    for (const auto& layout : catalog_.keyboardFile()->layouts)
      if (layout->name.find('.') == std::string::npos) names.push_back(layout->name);
    for (const std::string& name : names) {
      for (const Sequence& sequence : sequences) {
        // The layout as a session starts with it.
        show(name, QSize(1024, 352));
        auto has = [&](const std::u16string& label) {
          for (const auto& row : keyboard_->keyboards().at(name))
            for (MorKey* k : row) if (k && k->label() == label && !k->blank) return true;
          return false;
        };
        if (!has(u"j") || !std::all_of(sequence.modifiers.begin(), sequence.modifiers.end(), has)) continue;
        std::string said = name;
        for (const std::u16string& m : sequence.modifiers) said += " " + QString::fromStdU16String(m).toStdString();
        SCOPED_TRACE(said + " (" + std::to_string(sequence.apart) + " s apart) j k l");
        ++tried;
        typing.keyboard = keyboard_.get();
        typing.typed.clear();
        keyboard_->delegate = &typing;
        for (const std::u16string& m : sequence.modifiers) {
          MorKey* k = key(m);
          ASSERT_NE(nullptr, k);
          QTest::mouseClick(k, Qt::LeftButton);
          now_ += sequence.apart;
        }
        const bool ctrlLocked = sequence.modifiers == std::vector<std::u16string>{u"Ctrl", u"Ctrl"};
        if (has(u"Ctrl")) {
          // Shown pressed while Control is on, as held for one key unless locked.
          EXPECT_EQ(key(u"Ctrl")->selected, keyboard_->isCtrlPressed()) << "Ctrl shows other than it is";
          EXPECT_EQ(keyboard_->waitsForNextKey(*key(u"Ctrl")),
                    std::count(sequence.modifiers.begin(), sequence.modifiers.end(), u"Ctrl") == 1);
        }
        for (const char16_t* letter : {u"j", u"k", u"l"}) {
          now_ += 0.6;
          auto it = keyboard_->keyboards().find(keyboard_->currentLayout());
          MorKey* k = nullptr;
          for (const auto& row : it->second)
            for (MorKey* candidate : row)
              if (candidate && candidate->isVisible() &&
                  QString::fromStdU16String(candidate->label()).toLower() == QString::fromStdU16String(letter))
                k = candidate;
          ASSERT_NE(nullptr, k) << "no letter on " << keyboard_->currentLayout();
          QTest::mouseClick(k, Qt::LeftButton);
        }
        EXPECT_EQ(QString::fromStdU16String(typing.typed).toStdString(),
                  QString::fromStdU16String(sequence.typed).toStdString());
        EXPECT_EQ(keyboard_->isCtrlPressed(), ctrlLocked);
        now_ += 1;
      }
    }
  }
  EXPECT_GE(tried, 40) << "the shipped layouts with Shift and Ctrl were not all tried";
}

// The phone's strip of terminal keys turns its page by "More" and back by "Back", the
// keys in one place of the two pages: tapped quickly one after the other, they are two
// taps (the second was taken for a double tap on a shift key, which showed a page
// named by their shared identifier, that no layout has: the strip went empty).
TEST_F(KeyboardViewTest, TheStripsPageKeysTappedQuicklyAreTwoTaps) {
  catalog_.setKeyboardFileForMode(0);
  MorKeyboard& kb = show("Terminal Keys", QSize(320, 40), true);
  for (double apart : {0.12, 0.6}) {
    SCOPED_TRACE(apart);
    QTest::mouseClick(key(u"More"), Qt::LeftButton);
    EXPECT_EQ("Terminal Keys.more", kb.currentLayout());
    now_ += apart;
    QTest::mouseClick(key(u"Back"), Qt::LeftButton);
    EXPECT_EQ("Terminal Keys", kb.currentLayout());
    now_ += apart;
  }
}

TEST_F(KeyboardViewTest, AHeldKeyRepeats) {
  MorKeyboard& kb = showTest();
  press(u"a");
  EXPECT_EQ(u"a", recorder_.typed);
  EXPECT_EQ(500, kb.keyTimerInterval());
  kb.keyPressTimer();
  EXPECT_EQ(u"aa", recorder_.typed);
  EXPECT_EQ(50, kb.keyTimerInterval());
  kb.keyPressTimer();
  EXPECT_EQ(u"aaa", recorder_.typed);
  release(u"a");
  EXPECT_FALSE(kb.keyTimerPending());
  EXPECT_EQ(1, clicks_) << "one click: repeats make none";
  // On the real timers: held, it goes on typing (three times: the delay, then repeats).
  recorder_.typed.clear();
  keyboard_->clock = nullptr;
  press(u"b");
  EXPECT_TRUE(QTest::qWaitFor([&] { return recorder_.typed.size() >= 3u; }, 30000));
  release(u"b");
  EXPECT_GE(recorder_.typed.size(), 3u);
  EXPECT_EQ(u'b', recorder_.typed.back());
}

// Two different keys typed quickly are no double tap: the second one held repeats.
TEST_F(KeyboardViewTest, ADoubleTapCountsOnlyOnTheSameKey) {
  MorKeyboard& kb = showTest();
  features_.set(MOR_FEATURE_KEY_REMAP, 1);
  features_.set(MOR_FEATURE_KEY_REMAP_DOUBLETAP, 1);
  press(u"a");
  release(u"a");
  now_ += 0.2;
  press(u"b");
  kb.keyPressTimer();
  EXPECT_EQ(u"abb", recorder_.typed);
  release(u"b");
  EXPECT_TRUE(recorder_.log.end() == std::find(recorder_.log.begin(), recorder_.log.end(), "mapKey b"));
  // The same key twice and held: no repeat, a request to remap it.
  now_ += 1;
  recorder_.typed.clear();
  press(u"c");
  release(u"c");
  now_ += 0.2;
  press(u"c");
  kb.keyPressTimer();
  release(u"c");
  EXPECT_EQ(u"cc", recorder_.typed);
  EXPECT_EQ("mapKey c", recorder_.log.back());
}

TEST_F(KeyboardViewTest, AMacroKeyPlaysOncePerPress) {
  showTest();
  macros_.bound = 'b';
  keyboard_->updateMacroLabelForKey('b');
  EXPECT_EQ(u"Login", key(u"Login")->label());
  keyboard_->clock = nullptr;
  press(u"Login");
  QTest::qWait(700);  // held past the repeat delay
  release(u"Login");
  EXPECT_EQ(1, macros_.played);
  EXPECT_TRUE(recorder_.typed.empty()) << "a macro key types nothing";
  press(u"Login");
  release(u"Login");
  EXPECT_EQ(2, macros_.played);
}

TEST_F(KeyboardViewTest, SpecialKeys) {
  features_.set(MOR_FEATURE_CAMERA_SCAN, 1);
  showTest();
  press(u"Print");
  EXPECT_TRUE(recorder_.log.empty()) << "nothing on press";
  release(u"Print");
  tap(u"Hide");
  tap(u"Scan");
  EXPECT_EQ((std::vector<std::string>{"printScreen Print", "hideKeyboard Hide", "scanBarcode Scan"}), recorder_.log);
  recorder_.log.clear();
  features_.set(MOR_FEATURE_PRINT_SCREEN, 0);
  tap(u"Print");
  EXPECT_TRUE(recorder_.log.empty());
  EXPECT_EQ(u"", recorder_.typed);
}

TEST_F(KeyboardViewTest, ACapturingDelegateHearsOnlyTheKey) {
  MorKeyboard& kb = showTest();
  recorder_.capture = true;
  press(u"a");
  EXPECT_FALSE(kb.keyTimerPending());
  release(u"a");
  EXPECT_EQ((std::vector<std::string>{"keyDown a"}), recorder_.log);
  EXPECT_TRUE(recorder_.typed.empty());
}

TEST_F(KeyboardViewTest, WithoutATextDelegateTheFocusedFieldGetsTheCharacter) {
  showTest();
  recorder_.text = false;
  QLineEdit field;
  field.show();
  QApplication::setActiveWindow(&field);
  field.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
  tap(u"a");
  tap(u"Caps");
  tap(u"b");
  EXPECT_EQ("aB", field.text().toStdString());
}

// The pictures of the bundled layouts, each at the keyboard size the session screen
// gives it.
TEST_F(KeyboardViewTest, PicturesOfTheBundledLayouts) {
  struct Picture {
    int mode;
    const char* layout;
    bool phone;
    QSize size;
    const char* file;
  } pictures[] = {
      {0, "QWERTY", true, {320, 216}, "keyboard_qwerty_phone"},
      {0, "QWERTY.fn", true, {320, 216}, "keyboard_qwerty_fn_phone"},
      {0, "QWERTY", true, {568, 130}, "keyboard_qwerty_phone_landscape"},
      {0, "PC English", false, {1024, 352}, "keyboard_pc_english"},
      {0, "VT220", false, {1024, 352}, "keyboard_vt220"},
      {0, "Wyse", false, {1024, 352}, "keyboard_wyse"},
      {0, "PC-TERM", false, {768, 264}, "keyboard_pcterm"},
      {0, "VT Keypad", false, {220, 352}, "keyboard_vt_keypad"},
      {0, "Terminal Keys", true, {320, 40}, "keyboard_terminal_keys"},
      {1, "3270 Portrait", false, {768, 264}, "keyboard_3270_portrait"},
      {1, "3270 Landscape", false, {1024, 352}, "keyboard_3270_landscape"},
      {1, "QWERTY.pf", true, {320, 216}, "keyboard_3270_phone_pf"},
      {2, "5250 Portrait", false, {768, 264}, "keyboard_5250_portrait"},
      {2, "5250 Landscape", false, {1024, 352}, "keyboard_5250_landscape"},
      {2, "QWERTY.fn", true, {320, 216}, "keyboard_5250_phone_fn"},
  };
  for (const Picture& p : pictures) {
    catalog_.setKeyboardFileForMode(p.mode);
    // A layout of a fixed height gets a view of that height, as the session screen does.
    QSize size = p.size;
    if (int fixed = catalog_.keyboardFile()->getKeyboard(p.layout)->keyboardHeight) size.setHeight(fixed);
    show(p.layout, size, p.phone);
    keyboard_->showBackgroundGradient = p.phone;
    QImage grab = keyboard_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::string reference = std::string(BV_TEST_DATA) + "/" + p.file + ".png";
    if (getenv("BV_UPDATE_PICTURES")) grab.save(QString::fromStdString(reference));
    QImage expected = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), grab.size()) << p.file;
    int differing = 0;
    for (int y = 0; y < grab.height(); ++y)
      for (int x = 0; x < grab.width(); ++x) {
        QRgb a = grab.pixel(x, y), b = expected.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 || std::abs(qBlue(a) - qBlue(b)) > 24)
          ++differing;
      }
    EXPECT_LE(differing, grab.width() * grab.height() / 500) << p.file;
  }
}

}  // namespace
}  // namespace bv
