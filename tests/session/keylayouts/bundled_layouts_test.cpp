// The layout files shipped in the bundle: they load without a fault, hold the default
// layouts of every mode, send key codes the key road knows (on the IBM keyboards, keys of
// the one key-name table), and lay out without keys overlapping or leaving the view, at
// every size the session screen gives a keyboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "session/keylayouts/keyboard_file.h"
#include "session/keylayouts/user_keymap.h"
#include "lib/util/keynames.h"
#include "lib/util/named_keys.h"

namespace bv {
namespace {

struct BundledFile {
  int mode;
  std::vector<std::string> defaults;
};
const BundledFile kFiles[] = {
    {0, {"QWERTY", "PC English"}},
    {1, {"QWERTY", "3270 Portrait", "3270 Landscape"}},
    {2, {"QWERTY", "5250 Portrait", "5250 Landscape"}},
};

// Keyboard view sizes of the session screen: phone portrait and landscape (3.5- and
// 4-inch screens), tablet portrait and landscape.
struct ViewSize {
  const char* what;
  bool phone;
  int width, height;   // the main keyboard's view
  int besideHeight;    // the height left at the right edge for a keypad beside it
};
const ViewSize kSizes[] = {
    {"phone portrait", true, 320, 216, 200},
    {"phone landscape 3.5\"", true, 480, 130, 126},
    {"phone landscape 4\"", true, 568, 130, 126},
    {"tablet portrait", false, 768, 264, 696},
    {"tablet landscape", false, 1024, 352, 352},
};

// The smallest side of a key a finger can hit all day: on every layout at the tablet's
// sizes, and on the phone's own layouts (the letters and the strips above them) at the
// phone's; a whole PC keyboard on a phone is the user's choice.
constexpr float kMinKeySide = 18.0f;
bool forPhone(const std::string& name) { return name.rfind("QWERTY", 0) == 0 || name.rfind("Terminal Keys", 0) == 0; }

std::unique_ptr<MorKeyboardFile> load(int mode) {
  auto file = std::make_unique<MorKeyboardFile>();
  std::string path = std::string(BV_BUNDLE_DIR) + "/" + MorKeyboardFile::keyboardFilenameForMode(mode);
  EXPECT_EQ(0, file->parseFile(path)) << path;
  return file;
}

bool isSpecial(const MorKeyModel& k) {
  return !k.shiftTo.empty() || k.ctrlKey || k.capsKey || k.hideKey || k.printScreen || k.scanBarcode;
}

TEST(BundledLayouts, LoadWithoutFaultsAndHoldTheDefaults) {
  for (const BundledFile& f : kFiles) {
    auto file = load(f.mode);
    EXPECT_TRUE(file->errors().empty()) << file->errors().front();
    for (const std::string& name : f.defaults) EXPECT_NE(nullptr, file->getKeyboard(name)) << f.mode << " " << name;
    EXPECT_EQ(f.defaults[1], MorKeyboardFile::defaultPortraitForMode(f.mode, false));
    EXPECT_EQ(f.defaults.back(), MorKeyboardFile::defaultLandscapeForMode(f.mode, false));
  }
}

TEST(BundledLayouts, EveryKeyDoesSomethingTheKeyRoadKnows) {
  for (const BundledFile& f : kFiles) {
    auto file = load(f.mode);
    for (const auto& layout : file->layouts) {
      for (const MorKeyRow& row : layout->rows) {
        for (const auto& k : row) {
          std::string where = MorKeyboardFile::keyboardFilenameForMode(f.mode) + " " + layout->name + " \"" + k->label + "\"";
          if (!k->shiftTo.empty()) {
            EXPECT_NE(nullptr, file->getKeyboard(k->shiftTo)) << where;
          }
          if (k->blank || isSpecial(*k)) continue;
          uint16_t v = k->getRealKeyValue();
          ASSERT_NE(0, v) << where;
          // Keys without a character travel as 0xF000 plus a key code of the code space.
          if (v >= 0xF000 && v != kMorPrintScreenKey) {
            EXPECT_NE("NONE", keyname(v - 0xF000)) << where;
            // On an IBM keyboard, a key of that keyboard in the one key-name table: one the
            // engine takes (the 5250 Reset and Help included), never typed as a character.
            if (f.mode != 0) {
              const KeyFamily family = f.mode == 1 ? KeyFamily::Ibm3270 : KeyFamily::Ibm5250;
              EXPECT_NE("", keyNameForCode(v - 0xF000, family)) << where;
              EXPECT_GE(ibmEngineKey(family, v - 0xF000), 0) << where;
            }
          } else if (v != kMorPrintScreenKey) {
            EXPECT_LT(v, 0xE000) << where;  // no other private-use value
          }
        }
      }
    }
  }
}

// Rows of one layout are equally wide, so its keys line up and its edges are straight.
TEST(BundledLayouts, RowsOfALayoutAreEquallyWide) {
  for (const BundledFile& f : kFiles) {
    auto file = load(f.mode);
    for (const auto& layout : file->layouts) {
      const MorKeyRow* widest = layout->maxLineSize();
      ASSERT_NE(nullptr, widest) << layout->name;
      float width = 0;
      for (const auto& k : *widest) width += k->size;
      for (size_t r = 0; r < layout->rows.size(); ++r) {
        float total = 0;
        for (const auto& k : layout->rows[r]) total += k->size;
        EXPECT_NEAR(width, total, 0.01) << layout->name << " row " << r + 1;
      }
    }
  }
}

TEST(BundledLayouts, LayOutWithoutOverlapsAtEverySize) {
  for (const BundledFile& f : kFiles) {
    auto file = load(f.mode);
    for (const auto& layout : file->layouts) {
      for (const ViewSize& size : kSizes) {
        // The view size the keyboard view gives the layout: its own fixed sides, else
        // the main keyboard's view, or the strip beside it for a keypad at the right.
        bool beside = layout->layoutType == 2 || layout->layoutType == 4;
        int width = layout->keyboardWidth ? layout->keyboardWidth : size.width;
        int height = layout->keyboardHeight ? layout->keyboardHeight : beside ? size.besideHeight : size.height;
        layout->layoutWidth = layout->layoutHeight = -1;
        ASSERT_EQ(1, layout->layout(width, height)) << layout->name;
        std::string where = layout->name + " at " + size.what;
        std::vector<const MorKeyModel*> keys;
        for (const MorKeyRow& row : layout->rows)
          for (const auto& k : row) keys.push_back(k.get());
        for (size_t i = 0; i < keys.size(); ++i) {
          const MorKeyFrame& a = keys[i]->keyFrame;
          std::string key = where + " key \"" + keys[i]->label + "\"";
          EXPECT_GE(a.x, 0) << key;
          EXPECT_GE(a.y, 0) << key;
          EXPECT_LE(a.x + a.width, width + 0.01f) << key;
          EXPECT_LE(a.y + a.height, height + 0.01f) << key;
          if (!keys[i]->blank && (!size.phone || forPhone(layout->name))) {
            EXPECT_GE(std::min(a.width, a.height), kMinKeySide) << key;
          }
          for (size_t j = i + 1; j < keys.size(); ++j) {
            const MorKeyFrame& b = keys[j]->keyFrame;
            bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << key << " overlaps \"" << keys[j]->label << "\"";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace bv
