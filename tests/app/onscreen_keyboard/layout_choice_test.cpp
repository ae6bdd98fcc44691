#include "app/onscreen_keyboard/rules/layout_choice.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

std::vector<std::string> titles(const ChoiceSection& s) {
  std::vector<std::string> t;
  for (const auto& r : s.rows) t.push_back(r.title);
  return t;
}

TEST(LayoutChoice, SuffixesAndOrientationDecideWhatTheMainListOffers) {
  std::vector<LayoutEntry> file = {
      {"Keys.P", 1, 0}, {"Keys.L", 2, 0}, {"Plain", 0, 0}, {"Plain.shift", 0, 0}, {"Pad", 0, 1}};
  struct Case {
    int mask;
    std::vector<std::string> main;
  } cases[] = {
      {kPickPortrait | kPickMainLayout, {"System Keyboard", "Keys", "Plain"}},
      {kPickLandscape | kPickMainLayout, {"System Keyboard", "Keys", "Plain"}},
      {kPickAnyOrientation | kPickMainLayout, {"System Keyboard", "Plain"}},
      {kPickMainLayout, {"System Keyboard"}},  // no orientation bit: no file layout
  };
  for (const Case& c : cases) {
    LayoutChoices l = buildLayoutChoices(c.mask, file, "", "", "");
    ASSERT_EQ(l.sections.size(), 1u);
    EXPECT_EQ(l.sections[0].header, "Main Layout");
    EXPECT_EQ(titles(l.sections[0]), c.main) << std::hex << c.mask;
    EXPECT_FALSE(l.grouped);
  }
  // The portrait row reports the full name.
  LayoutChoices l = buildLayoutChoices(kPickPortrait | kPickMainLayout, file, "Keys.P", "", "");
  EXPECT_EQ(l.sections[0].rows[1], (ChoiceRow{"Keys", "Keys.P", kChoiceMain, 2, true}));
  EXPECT_FALSE(l.sections[0].rows[0].checked);
}

TEST(LayoutChoice, ThreeSectionsAreGroupedWithTheirFixedRowsAndTagsCountAcrossThem) {
  std::vector<LayoutEntry> file = {{"Main", 0, 0}, {"Bottom Pad", 0, 1}, {"Right Pad", 0, 2},
                                   {"Ext", 0, 3},  {"Ext Right", 0, 4},  {"Odd", 0, 7}};
  LayoutChoices l = buildLayoutChoices(0x1c8 | kPickLandscape, file, "Main", "None", "Use Main Layout");
  EXPECT_TRUE(l.grouped);
  ASSERT_EQ(l.sections.size(), 3u);
  EXPECT_EQ(titles(l.sections[0]), (std::vector<std::string>{"System Keyboard", "Main"}));
  EXPECT_EQ(titles(l.sections[1]), (std::vector<std::string>{"None", "Bottom Pad", "Right Pad"}));
  EXPECT_EQ(titles(l.sections[2]), (std::vector<std::string>{"None", "Use Main Layout", "Ext", "Ext Right"}));
  EXPECT_EQ(l.keybList, (std::vector<std::string>{"Standard iPhone", "None", "None", "Use Main Layout", "Main",
                                                  "Bottom Pad", "Right Pad", "Ext", "Ext Right"}));
  for (const auto& s : l.sections)
    for (const auto& r : s.rows) EXPECT_EQ(l.keybList[size_t(r.tag - 1)], r.name);
  EXPECT_EQ(l.sections[2].rows[1], (ChoiceRow{"Use Main Layout", "Use Main Layout", kChoiceExternal, 4, true}));
  EXPECT_EQ(l.sections[1].rows[0].type, kChoiceSupplemental);
  EXPECT_TRUE(l.sections[1].rows[0].checked);
  EXPECT_FALSE(l.sections[2].rows[0].checked) << "the check mark stays in its own section";
  EXPECT_TRUE(l.sections[0].rows[1].checked);
}

// The system keyboard's stored name stays what existing configurations hold; the desktop
// shows it as its own keyboard (it was shown as "Standard iPhone").
TEST(LayoutChoice, TheSystemKeyboardKeepsItsStoredNameAndShowsTheDesktopsTitle) {
  LayoutChoices l = buildLayoutChoices(kPickMainLayout, {}, "Standard iPhone", "", "");
  ASSERT_EQ(l.sections.size(), 1u);
  EXPECT_EQ(l.sections[0].rows[0], (ChoiceRow{"System Keyboard", "Standard iPhone", kChoiceMain, 1, true}));
  struct Case {
    const char* name;
    const char* title;
  } cases[] = {{"Standard iPhone", "System Keyboard"}, {"PC English.P", "PC English"}, {"QWERTY.L", "QWERTY"},
               {"None", "None"}, {".P", ".P"}, {"Standard iPhone.P", "Standard iPhone"}};
  for (const Case& c : cases) EXPECT_EQ(layoutTitle(c.name), c.title) << c.name;
}

TEST(LayoutChoice, KeySendsTextStartsFromTheRemappingOrTheEscapedCharacter) {
  EXPECT_EQ(keySendsText(0x61, false, "a"), "\\x0061");
  EXPECT_EQ(keySendsText(0x41, false, ""), "\\x0041");
  EXPECT_EQ(keySendsText(0xF100, false, ""), "\\xf100");
  EXPECT_EQ(keySendsText(0x61, true, "logout\\r"), "logout\\r");
  EXPECT_EQ(keySendsText(0, false, "text key"), "text key");
}

}  // namespace
}  // namespace bv
