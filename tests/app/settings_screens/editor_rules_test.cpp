// The configuration screens' tables and checks: the emulation families, the palette and
// the colour grid, the connection-type mapping, and what keeps a configuration from
// being saved.
#include "app/settings_screens/rules/editor_rules.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(EmulationFamilies, RowsAndNumbersWithAndWithoutTheAddsTerminals) {
  std::vector<EmulationChoice> plain = emulationChoices(EmulationFamily::Unix, false);
  std::vector<EmulationChoice> adds = emulationChoices(EmulationFamily::Unix, true);
  ASSERT_EQ(plain.size(), 21u);
  ASSERT_EQ(adds.size(), 23u);
  EXPECT_STREQ(plain[3].name, "Linux Console");
  EXPECT_EQ(plain[3].number, 11);
  EXPECT_STREQ(adds[16].name, "ADDS Viewpoint");
  EXPECT_STREQ(adds[20].name, "WYCOL");
  EXPECT_STREQ(adds[21].name, "IBM3101");
  EXPECT_EQ(adds[21].number, 3);
  EXPECT_FALSE(emulationNameFromNumber(EmulationFamily::Unix, false, 28));
  EXPECT_EQ(emulationNameFromNumber(EmulationFamily::Unix, true, 28), "ADDS Viewpoint");
  EXPECT_EQ(emulationNameFromNumber(EmulationFamily::Ibm3270, false, 3), "IBM 3278-5 (27 x 132)");
  EXPECT_EQ(emulationNameFromNumber(EmulationFamily::Ibm5250, false, 2), "IBM 3179-2");
  EXPECT_FALSE(emulationNameFromNumber(EmulationFamily::Ibm5250, false, 3));
}

TEST(Palette, NumbersOutsideTheRangeGiveBlackAndOverridesWin) {
  PaletteRGB c = colorFromIndex(2);
  EXPECT_EQ((std::array<int, 3>{c.r, c.g, c.b}), (std::array<int, 3>{0, 0, 128}));
  c = colorFromIndex(17);
  EXPECT_EQ(c.r + c.g + c.b, 0);
  StringDict d;
  d.set("RGBMap0", "FF8000");
  c = colorFromDictionary(d, 1);
  EXPECT_EQ((std::array<int, 3>{c.r, c.g, c.b}), (std::array<int, 3>{255, 128, 0}));
  c = colorFromDictionary(d, 16);
  EXPECT_EQ((std::array<int, 3>{c.r, c.g, c.b}), (std::array<int, 3>{255, 255, 255}));
}

TEST(ColourGrid, FourButtonsARowWithFivePointGaps) {
  std::vector<PickerRect> r = colorPickerLayout(223, 183);
  ASSERT_EQ(r.size(), 16u);
  const double xs[] = {5, 59.5, 114, 168.5}, ys[] = {5, 49.5, 94, 138.5};
  for (int i = 0; i < 16; ++i) {
    EXPECT_DOUBLE_EQ(r[i].w, 49.5) << i;
    EXPECT_DOUBLE_EQ(r[i].h, 39.5) << i;
    EXPECT_DOUBLE_EQ(r[i].x, xs[i % 4]) << i;
    EXPECT_DOUBLE_EQ(r[i].y, ys[i / 4]) << i;
  }
  // Tall enough: square buttons.
  EXPECT_DOUBLE_EQ(colorPickerLayout(225, 400)[0].h, 50);
}

TEST(ColourSlots, EachModeHasItsRows) {
  auto titles = [](int mode) {
    std::vector<std::string> t;
    for (const ColorSlot& s : colorSlotsForMode(mode)) t.push_back(s.title);
    return t;
  };
  EXPECT_EQ(titles(0), (std::vector<std::string>{"Background", "Foreground", "Cursor", "Bold"}));
  EXPECT_EQ(titles(1), (std::vector<std::string>{"Background", "Cursor", "Protected", "Protected Hilight",
                                                 "Unprotected", "Unprotected Hilight"}));
  EXPECT_EQ(colorSlotsForMode(2).size(), 9u);
  EXPECT_STREQ(colorSlotsForMode(2).back().key, "5250colfg26");
}

TEST(ConnectionType, LoadAndSaveByKindOfEmulation) {
  struct Case {
    const char* commtype;
    const char* port;
    const char* sshport;
    bool ibm;
    int protocol;
    const char* shownPort;
    const char* savedCommtype;
    const char* savedPortKey;
  } const cases[] = {
      {"4", "", "", true, 1, "993", "4", "port"},     // STARTTLS, no port: 993
      {"5", "", "", false, 1, "22", "5", "sshport"},   // SSH, no port: 22
      {"4", "", "2222", false, 1, "2222", "5", "sshport"},  // a character session shows 4 as SSH
      {"8", "992", "", true, 2, "992", "8", "port"},
      {"8", "", "", false, 0, "23", "1", "port"},      // TLS is not offered to character sessions
      {"1", "2323", "", false, 0, "2323", "1", "port"},
      {"", "", "", true, 0, "23", "1", "port"},
      // A stored port that is not a number shows as it is (the save refuses it by name),
      // never as the protocol's port.
      {"1", "+48200", "", false, 0, "+48200", "1", "port"},
      {"1", "3x", "", false, 0, "3x", "1", "port"},
      {"5", "", "22 ", false, 1, "22 ", "5", "sshport"},
      {"4", "0993", "", true, 1, "0993", "4", "port"},
  };
  for (const Case& c : cases) {
    StringDict d;
    d.set("commtype", c.commtype);
    d.set("port", c.port);
    d.set("sshport", c.sshport);
    ConnectionChoice got = loadConnection(d, c.ibm);
    EXPECT_EQ(got.protocol, c.protocol) << c.commtype << " ibm " << c.ibm;
    EXPECT_EQ(got.port, c.shownPort) << c.commtype << " ibm " << c.ibm;
    saveConnection(d, got.protocol, c.ibm, got.port);
    EXPECT_EQ(d.value("commtype"), c.savedCommtype) << c.commtype;
    EXPECT_EQ(d.value(c.savedPortKey), c.shownPort) << c.commtype;
    EXPECT_STREQ(portKey(got.protocol, c.ibm), c.savedPortKey) << c.commtype;
  }
  EXPECT_EQ(defaultPortForProtocol(0, true), 23);
  EXPECT_EQ(defaultPortForProtocol(1, false), 22);
  EXPECT_EQ(defaultPortForProtocol(2, true), 993);
}

TEST(ConfigurationProblems, BadValuesAreNamedAndGoodOnesPass) {
  StringDict good;
  for (auto [k, v] : std::initializer_list<std::pair<const char*, const char*>>{
           {"node", "host.example"}, {"port", "65535"}, {"sshport", "1"}, {"lines", "25"}, {"col", "132"},
           {"lfcol", "132"}, {"pflines", "10"}, {"llines", "0"}, {"colorbg0", "16"}, {"CursorColor", "1"}, {"telnetkeepalive", "3600"},
           {"charset", "13"}, {"wru", ""}})
    good.set(k, v);
  EXPECT_EQ(configurationProblem(good), std::nullopt);

  struct Case {
    const char* key;
    const char* value;
    const char* message;
  } const cases[] = {
      {"port", "0", "Port must be a number from 1 to 65535."},
      {"port", "65536", "Port must be a number from 1 to 65535."},
      {"port", "23x", "Port must be a number from 1 to 65535, not \"23x\"."},
      {"sshport", "-22", "SSH port must be a number from 1 to 65535, not \"-22\"."},
      {"lines", "9", "Rows must be a number from 10 to 80."},
      {"llines", "81", "Landscape rows must be a number from 10 to 80."},
      {"pfcol", "133", "Portrait columns without keyboard must be a number from 10 to 132."},
      {"colorbg0", "17", "The Background colour must be a palette number from 1 to 16."},
      {"5250colfg8", "zero", "The Red colour must be a palette number from 1 to 16."},
      {"telnetkeepalive", "3601", "Keep Alive Timer must be a number from 0 to 3600."},
      {"node", "host|extra", "The host name cannot hold \"|\"."},
      {"node", "host\nport=99", "The value of node must be on one line."},
      {"wru", "a\rb", "The value of wru must be on one line."},
      {"bad=key", "1", "The setting name \"bad=key\" cannot be stored."},
      // Every line break the file store refuses, so nothing the editor takes is lost on saving.
      {"wru", "a\xE2\x80\xA8" "b", "The value of wru must be on one line."},
      {"note", "a\xC2\x85" "b", "The value of note must be on one line."},
      // A name is shown with its line breaks and control characters escaped.
      {"we\xE2\x80\xA9ird", "1", "The setting name \"we\\u2029ird\" cannot be stored."},
      {"a\x1B[2Jb\xC2\x85", "1", "The setting name \"a\\x1B[2Jb\\u0085\" cannot be stored."},
  };
  for (const Case& c : cases) {
    StringDict d = good;
    d.set(c.key, c.value);
    EXPECT_EQ(configurationProblem(d), std::optional<std::string>(c.message)) << c.key << "=" << c.value;
  }
}

// What a number field holds, by the key it fills: a whole number of digits in the setting's
// range passes; anything else is refused with the range the field's setting has, and the
// text itself where it is not digits (blanks and nothing as "blank"). The file's check
// says the same of the same text, but leaves an empty setting to the reader's default.
TEST(ConfigurationProblems, ANumberFieldHoldsDigitsInItsRangeAndNothingElse) {
  struct Case {
    const char* key;
    const char* typed;
    const char* message;  // nullptr: accepted
  } const cases[] = {
      {"lines", "24", nullptr},
      {"lines", "080", nullptr},
      {"llines", "0", nullptr},  // the portrait size
      {"telnetkeepalive", "0", nullptr},
      {"lines", "3x", "Rows must be a number from 10 to 80, not \"3x\"."},
      {"lcol", "9O", "Landscape columns must be a number from 10 to 132, not \"9O\"."},
      {"lines", "", "Rows must be a number from 10 to 80, not blank."},
      {"col", "   ", "Columns must be a number from 10 to 132, not blank."},
      {"col", "\t", "Columns must be a number from 10 to 132, not blank."},
      {"lines", " 24", "Rows must be a number from 10 to 80, not \" 24\"."},
      {"lines", "24 ", "Rows must be a number from 10 to 80, not \"24 \"."},
      {"lines", "+24", "Rows must be a number from 10 to 80, not \"+24\"."},
      {"llines", "-0", "Landscape rows must be a number from 10 to 80, not \"-0\"."},
      {"lines", "2.5e1", "Rows must be a number from 10 to 80, not \"2.5e1\"."},
      {"lines", "\xD9\xA2\xD9\xA4", "Rows must be a number from 10 to 80, not \"\xD9\xA2\xD9\xA4\"."},  // Arabic-Indic 24
      {"lines", "99999999999999999999", "Rows must be a number from 10 to 80."},
      {"lines", "9", "Rows must be a number from 10 to 80."},
      {"pflines", "1\n2", "Portrait rows without keyboard must be a number from 10 to 80, not \"1\\n2\"."},
      {"port", "", "Port must be a number from 1 to 65535, not blank."},
      {"port", "0x17", "Port must be a number from 1 to 65535, not \"0x17\"."},
      {"telnetkeepalive", "", "Keep Alive Timer must be a number from 0 to 3600, not blank."},
      {"telnetkeepalive", "-1", "Keep Alive Timer must be a number from 0 to 3600, not \"-1\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=\"" + c.typed + "\"");
    StringDict fields;
    fields.set(c.key, c.typed);
    const std::optional<std::string> want = c.message ? std::optional<std::string>(c.message) : std::nullopt;
    EXPECT_EQ(numberFieldsProblem(fields), want);
    if (*c.typed && std::string(c.typed).find('\n') == std::string::npos) {
      EXPECT_EQ(configurationProblem(fields), want) << "the file's check";
    }
  }
  // A file may leave a setting empty; a field may not.
  StringDict empty;
  empty.set("lines", "");
  EXPECT_EQ(configurationProblem(empty), std::nullopt);
  // A text too long to show is cut in the message.
  StringDict paste;
  paste.set("lines", std::string(500, 'x'));
  ASSERT_TRUE(numberFieldsProblem(paste));
  EXPECT_LT(numberFieldsProblem(paste)->size(), 120u);
  // Keys no field fills are not the fields' check.
  StringDict other;
  other.set("wru", "");
  EXPECT_EQ(numberFieldsProblem(other), std::nullopt);
}

// What a save has accepted is stored as it is read, whoever reads it: digits without their
// leading zeros, however many (a reader that reads a few characters reads the same number);
// what is not a whole number, and settings that are not numbers, stay as they are.
TEST(ConfigurationProblems, AnAcceptedNumberIsStoredAsItIsRead) {
  const std::string zeros18(18, '0'), zeros19(19, '0'), zeros40(40, '0');
  struct Case {
    const char* key;
    std::string typed;
    const char* stored;
  } const cases[] = {
      {"port", zeros18 + "23", "23"},
      {"port", zeros40 + "8080", "8080"},
      {"lines", zeros18 + "25", "25"},
      {"col", zeros18 + "80", "80"},
      {"col", zeros19 + "132", "132"},
      {"telnetkeepalive", zeros19 + "60", "60"},
      {"telnetkeepalive", "000", "0"},
      {"llines", "0", "0"},
      {"sshport", "022", "22"},
      {"colorbg0", "016", "16"},
      {"charset", "07", "7"},
      {"port", "2323", "2323"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.typed);
    StringDict d;
    d.set(c.key, c.typed);
    d.set("node", "0010.example");  // not a number setting
    d.set("wru", "007");
    ASSERT_EQ(numberFieldsProblem(d), std::nullopt);
    ASSERT_EQ(configurationProblem(d), std::nullopt);
    storeNumbersAsRead(d);
    EXPECT_EQ(d.value(c.key), c.stored);
    EXPECT_EQ(d.value("node"), "0010.example");
    EXPECT_EQ(d.value("wru"), "007");
  }
  // A stored odd value is the save's to refuse, never this one's to mend.
  StringDict odd;
  for (const char* v : {"+48200", "3x", " 23", ""}) {
    odd.set("port", v);
    storeNumbersAsRead(odd);
    EXPECT_EQ(odd.value("port"), v);
  }
}

// A field's own check and the save's: one range and one message for each setting, "+25" or
// a run of zeros taken by both or refused by both.
TEST(ConfigurationProblems, AFieldAndItsSaveJudgeByOneRule) {
  const char* keys[] = {"port", "telnetkeepalive", "lines", "col", "pflines", "lfcol", "rows", "columns",
                        "spoolPrintTimeoutValue"};
  const std::string texts[] = {"+25", "25", std::string(30, '0') + "25", "-0", "25 ", "0", "99999", "3x", ""};
  for (const char* key : keys) {
    const std::optional<NumberRange> range = numberRangeOf(key);
    ASSERT_TRUE(range) << key;
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(key) + "=\"" + text + "\"");
      StringDict fields;
      fields.set(key, text);
      const bool printer = std::string(key) == "rows" || key == std::string("columns") ||
                           key == std::string("spoolPrintTimeoutValue");
      EXPECT_EQ(numberProblem(*range, text), printer ? printerNumberFieldsProblem(fields) : numberFieldsProblem(fields));
    }
  }
  EXPECT_FALSE(numberRangeOf("node"));
  EXPECT_EQ(numberProblem(*numberRangeOf("port"), "+25"), "Port must be a number from 1 to 65535, not \"+25\".");
}

// A stored value played: a whole number brought into the range (too many digits are the
// highest), anything else as the player's "otherwise".
TEST(ConfigurationProblems, AStoredNumberPlaysWithinItsRange) {
  const NumberRange pause{"Pause", 0, 3600};
  const NumberRange sized{"Rows", 10, 80, true};
  struct Case {
    const NumberRange* range;
    std::string stored;
    long plays;
  } const cases[] = {
      {&pause, "3", 3},          {&pause, "0003", 3},      {&pause, "3600", 3600},
      {&pause, "3601", 3600},    {&pause, std::string(20, '9'), 3600},
      {&pause, "3x", -1},        {&pause, "\xD9\xA3", -1}, {&pause, "1e2", -1},
      {&pause, "-5", -1},        {&pause, "", -1},         {&sized, "0", 0},
      {&sized, "5", 10},         {&sized, "00", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(numberInRange(*c.range, c.stored, -1), c.plays) << c.range->name << " \"" << c.stored << "\"";
}

}  // namespace
}  // namespace bv
