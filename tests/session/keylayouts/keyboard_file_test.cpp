// Layout files: what each kind of line does to the layouts and keys, the escapes, the
// errors for bad lines, the layout arithmetic and the lookup of a mode's file.
#include "session/keylayouts/keyboard_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "session/keylayouts/keyboard_places.h"

namespace bv {
namespace {

class KeyboardFiles : public test::KeyboardPlaces {
 protected:
  static std::unique_ptr<MorKeyboardFile> parse(const std::string& text) {
    auto file = std::make_unique<MorKeyboardFile>();
    file->parseText(text, "test.bvkeyboard");
    return file;
  }
};

const MorKeyModel& key(const MorKeyboardFile& f, const char* layout, size_t row, size_t index) {
  const MorKeyboardModel* l = f.getKeyboard(layout);
  EXPECT_NE(nullptr, l) << layout;
  return *l->rows.at(row).at(index);
}

// Where options stand decides what they reach.
TEST_F(KeyboardFiles, OptionsBeforeAndAfterTheLayoutLine) {
  struct Case {
    const char* text;
    int32_t keyboardHeight;
    bool autoHeight;
    float margin;
  } cases[] = {
      {"+QWERTY.P\n-keyboardHeight 216\nqw\n", 216, false, 0},
      {"-keyboardHeight 216\n+QWERTY.P\nqw\n", 0, true, 0},  // reset by the "+" line
      {"-margin 4\n+QWERTY.P\nqw\n", 0, true, 4},            // a running default
      {"\xEF\xBB\xBF-margin 4\n+QWERTY.P\nqw\n", 0, true, 4},  // byte-order mark
      {"+QWERTY.P\n-keyboardHeight\nqw\n", 0, true, 0},      // no value
      {"+QWERTY.P\n-keyboardHeight    \nqw\n", 0, true, 0},  // blanks only
      {"+QWERTY.P\n-margins 4\nqw\n", 0, true, 0},           // names match exactly
  };
  for (const Case& c : cases) {
    auto f = parse(c.text);
    const MorKeyboardModel* l = f->getKeyboard("QWERTY.P");
    ASSERT_NE(nullptr, l) << c.text;
    EXPECT_EQ(c.keyboardHeight, l->keyboardHeight) << c.text;
    EXPECT_EQ(c.autoHeight, l->autoHeight) << c.text;
    EXPECT_EQ(c.margin, l->margin) << c.text;
    EXPECT_EQ(c.margin, l->rows.at(0).at(0)->margin) << c.text;
  }
}

TEST_F(KeyboardFiles, AnOptionBetweenRowsReachesOnlyLaterKeys) {
  auto f = parse("# a comment\n\n\r\nstray row before any layout\n+A\n-fontSize 12\na\n-fontSize 30\nb\n+B\nc\n");
  ASSERT_EQ(2u, f->layouts.size());
  EXPECT_EQ(12.0f, key(*f, "A", 0, 0).fontSize);
  EXPECT_EQ(30.0f, key(*f, "A", 1, 0).fontSize);
  EXPECT_EQ(30.0f, key(*f, "B", 0, 0).fontSize);  // and the layouts after it
  EXPECT_EQ(2u, f->getKeyboard("A")->rows.size());
  EXPECT_TRUE(f->errors().empty());
}

TEST_F(KeyboardFiles, RowCharactersAreKeys) {
  auto f = parse("+L\r\nab c\xC3\xA9\xE2\x86\x90\xF0\x9F\x98\x80\r\n");
  const MorKeyRow& row = f->getKeyboard("L")->rows.at(0);
  std::vector<uint16_t> values;
  for (const auto& k : row) values.push_back(k->keyChar);
  // The CR is no key; a character beyond 16 bits keeps its low 16 bits.
  EXPECT_EQ((std::vector<uint16_t>{'a', 'b', ' ', 'c', 0xE9, 0x2190, 0xF600}), values);
  EXPECT_EQ("L", f->layouts[0]->name);  // CR and LF removed from the name
}

TEST_F(KeyboardFiles, OptionKeys) {
  struct Case {
    const char* row;
    const char* label;
    const char* keyString;
    float size;
    uint16_t keyChar;
    int32_t labelPosition;
  } cases[] = {
      {"[Tab;;keyString=\\t;;size=1.5]", "Tab", "\\t", 1.5f, 0, 4},
      {"[X;;sizeABC=2]", "X", "X", 2.0f, 0, 4},                 // compared on the known length
      {"[X;;labelPositionXY=7]", "X", "X", 1.0f, 0, 7},
      {"[X;;labelX=Y]", "X", "X", 1.0f, 0, 4},                  // "label" only exactly
      {"[X;;label=Y]", "Y", "X", 1.0f, 0, 4},
      {"[X;;unknown=1;;size=]", "X", "X", 1.0f, 0, 4},          // ignored, empty value ignored
      {"[X;;size=  3]", "X", "X", 3.0f, 0, 4},                  // blanks before the value
      {"[a\\]b;;keyChar=0000000000000000000000000065]", "a\\]b", "a\\]b", 1.0f, 65, 4},  // leading zeros
      {"[X;;keyChar=65535]", "X", "X", 1.0f, 65535, 4},
      {"[P;;keyChar=63278]", "P", "P", 1.0f, kMorPrintScreenKey, 4},
      {"[P;;printScreen=0]", "P", "P", 1.0f, kMorPrintScreenKey, 4},
      {"[a\\;;b]", "a\\;;b", "a\\;;b", 1.0f, 0, 4},               // an escaped ";" is no separator
  };
  for (const Case& c : cases) {
    auto f = parse(std::string("+L\n") + c.row + "\n");
    ASSERT_TRUE(f->errors().empty()) << c.row;
    const MorKeyModel& k = key(*f, "L", 0, 0);
    EXPECT_EQ(c.label, k.label) << c.row;
    EXPECT_EQ(c.keyString, k.keyString) << c.row;
    EXPECT_EQ(c.size, k.size) << c.row;
    EXPECT_EQ(c.keyChar, k.keyChar) << c.row;
    EXPECT_EQ(c.labelPosition, k.labelPosition) << c.row;
    // The flag follows the option's value; the value is the print-screen key's either way.
    EXPECT_EQ(c.keyChar == kMorPrintScreenKey && !strstr(c.row, "=0"), k.printScreen) << c.row;
  }
}

TEST_F(KeyboardFiles, ShiftOptions) {
  auto f = parse(
      "+PC English.P\n"
      "[Ctrl;;ctrlKey=1][Ctrl;;ctrlKey=0][S;;shiftLock=Symbols][S;;shiftTo=Shifted;;shiftLock=3]"
      "[S;;shiftId=grp;;shiftTo=Other][S;;shiftLock=7]\n");
  const MorKeyRow& row = f->getKeyboard("PC English.P")->rows.at(0);
  struct Expect {
    bool ctrl;
    const char* shiftTo;
    const char* shiftId;
    int32_t shiftLock;
  } expect[] = {
      {true, "PC English.P", "PC English.P", 4},
      {false, "PC English.P", "PC English.P", 4},
      {false, "Symbols", "Symbols", 1},
      {false, "Shifted", "Shifted", 3},
      {false, "Other", "grp", 4},
      {false, "", "", 7},
  };
  ASSERT_EQ(std::size(expect), row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    EXPECT_EQ(expect[i].ctrl, row[i]->ctrlKey) << i;
    EXPECT_EQ(expect[i].shiftTo, row[i]->shiftTo) << i;
    EXPECT_EQ(expect[i].shiftId, row[i]->shiftId) << i;
    EXPECT_EQ(expect[i].shiftLock, row[i]->shiftLock) << i;
  }
}

TEST_F(KeyboardFiles, EscapesExpand) {
  struct Case {
    const char* text;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"a\\tb", "a\tb", u"a\tb"},
      {"\\r\\n\\b\\e", "\r\n\b\x1b", u"\r\n\b\x1b"},
      {"\\033[H", "\x1b[H", u"\x1b[H"},
      {"\\x00e9", "\xC3\xA9", u"\u00e9"},
      {"\\x00E9!", "\xC3\xA9!", u"\u00e9!"},
      {"\\1a", "", u""},                      // octal cut short: dropped with the letter
      {"\\x0g1", "1", u"1"},                  // hexadecimal cut short
      {"\\477", "477", u"477"},               // 4 is no octal lead: the byte itself
      {"\\\\\\;", "\\;", u"\\;"},
      {"\\000x", "x", std::u16string(u"\0x", 2)},  // a code of 0: nothing in UTF-8, a unit in UTF-16
      {"caf\xC3\xA9\\t", "caf\xC3\xA9\t", u"caf\u00e9\t"},
      {"end\\", "end", u"end"},
      {"\\x12", "", u""},                     // cut by the end of the text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.utf8, decodeString(c.text)) << c.text;
    EXPECT_EQ(c.utf16, decodeStringUtf16(c.text)) << c.text;
  }
  auto f = parse("+L\n[S;;shiftId=\\x00e9]\n");
  EXPECT_EQ("\xC3\xA9", key(*f, "L", 0, 0).getShiftId());
}

// A bad line says where it is and keeps what could be read; nothing reads past a line.
TEST_F(KeyboardFiles, BadLinesGiveErrorsNamingFileAndLine) {
  auto f = parse("+L\nab[Open;;size=2\n-margin\ncd\n\xE2\x86\n");
  const MorKeyboardModel* l = f->getKeyboard("L");
  ASSERT_EQ(3u, l->rows.size());
  EXPECT_EQ(2u, l->rows[0].size());  // the keys before the open one stay
  EXPECT_EQ(2u, l->rows[1].size());
  EXPECT_TRUE(l->rows[2].empty());  // a character cut short by the line's end
  ASSERT_EQ(3u, f->errors().size());
  EXPECT_EQ(0u, f->errors()[0].find("test.bvkeyboard:2: ")) << f->errors()[0];
  EXPECT_EQ(0u, f->errors()[1].find("test.bvkeyboard:3: ")) << f->errors()[1];
  EXPECT_EQ(0u, f->errors()[2].find("test.bvkeyboard:5: ")) << f->errors()[2];

  // An option key whose closing bracket is escaped at the very end of the line.
  auto g = parse("+L\n[x\\]\n[y\\");
  EXPECT_EQ(2u, g->errors().size());
}

// What a layout gives to a key road, to compare two readings of a text.
auto layoutFields(const MorKeyboardModel& l) {
  return std::make_tuple(l.orientation, l.layoutType, l.keyboardHeight, l.keyboardWidth, l.autoHeight, l.labelPosition,
                         l.shiftLabelPosition, l.lineJustification, l.rows.size());
}
auto keyFields(const MorKeyModel& k) {
  return std::make_tuple(k.label, k.keyString, k.keyChar, k.labelPosition, k.shiftLabelPosition, k.shiftFontSize,
                         k.shiftLock, k.shiftTo, k.shiftId, k.blank, k.ctrlKey, k.printScreen, k.scanBarcode,
                         k.hideKey, k.capsKey, k.remapped, k.size, k.lineJustification);
}

// A whole number that is not one in the range of its use is not taken: the error names
// the file, the line and the text as written, the field keeps what it had, and every
// other option and key of the file loads as it would without it.
TEST_F(KeyboardFiles, NumbersOutsideTheirRangeAreRefusedAndTold) {
  struct Case {
    const char* odd;   // the third line
    const char* same;  // that line without the odd option
    const char* told;  // after "test.bvkeyboard:3: "
  } cases[] = {
      // File options.
      {"-orientation 99999999999999999999", "",
       "\"orientation 99999999999999999999\" not read: orientation must be a number from 0 to 2."},
      {"-keyboardHeight -9223372036854775809", "",
       "\"keyboardHeight -9223372036854775809\" not read: keyboardHeight must be a number from 0 to 10000, not "
       "\"-9223372036854775809\"."},
      {"-keyboardWidth 000000000000000000000000000010001", "",
       "\"keyboardWidth 000000000000000000000000000010001\" not read: keyboardWidth must be a number from 0 to "
       "10000."},
      {"-layout +1", "", "\"layout +1\" not read: layout must be a number from 0 to 4, not \"+1\"."},
      {"-labelPosition 5x", "", "\"labelPosition 5x\" not read: labelPosition must be a number from 0 to 9, not \"5x\"."},
      {"-shiftLabelPosition 10", "", "\"shiftLabelPosition 10\" not read: shiftLabelPosition must be a number from 0 to 9."},
      {"-lineJustification 2147483648", "",
       "\"lineJustification 2147483648\" not read: lineJustification must be a number from 0 to 2."},
      // Option keys.
      {"[X;;keyChar=99999999999999999999]", "[X]",
       "\"keyChar=99999999999999999999\" not read: keyChar must be a number from 0 to 65535."},
      {"[X;;keyChar=65601]", "[X]", "\"keyChar=65601\" not read: keyChar must be a number from 0 to 65535."},
      {"[X;;keyChar=-1]", "[X]", "\"keyChar=-1\" not read: keyChar must be a number from 0 to 65535, not \"-1\"."},
      {"[X;;labelPosition=+5]", "[X]",
       "\"labelPosition=+5\" not read: labelPosition must be a number from 0 to 9, not \"+5\"."},
      {"[X;;shiftLabelPosition=-9223372036854775809]", "[X]",
       "\"shiftLabelPosition=-9223372036854775809\" not read: shiftLabelPosition must be a number from 0 to 9, not "
       "\"-9223372036854775809\"."},
      {"[X;;shiftFontSize=2147483648]", "[X]",
       "\"shiftFontSize=2147483648\" not read: shiftFontSize must be a number from 0 to 1000."},
      {"[X;;blank=2]", "[X]", "\"blank=2\" not read: blank must be a number from 0 to 1."},
      {"[X;;ctrlKey=1x]", "[X]", "\"ctrlKey=1x\" not read: ctrlKey must be a number from 0 to 1, not \"1x\"."},
      {"[X;;printScreen=-0]", "[X]",
       "\"printScreen=-0\" not read: printScreen must be a number from 0 to 1, not \"-0\"."},
      {"[X;;hideKey=00000000000000000000000000000002]", "[X]",
       "\"hideKey=00000000000000000000000000000002\" not read: hideKey must be a number from 0 to 1."},
  };
  auto text = [](const char* third) {
    return std::string("+L\n-labelPosition 7\n") + third + "\na[K;;keyChar=66]\n-shiftLabelPosition 3\n[M]\n";
  };
  for (const Case& c : cases) {
    auto odd = parse(text(c.odd));
    auto same = parse(text(c.same));
    ASSERT_TRUE(same->errors().empty()) << c.same;
    ASSERT_EQ(std::vector<std::string>{std::string("test.bvkeyboard:3: ") + c.told}, odd->errors()) << c.odd;
    const MorKeyboardModel& o = *odd->getKeyboard("L");
    const MorKeyboardModel& s = *same->getKeyboard("L");
    EXPECT_EQ(layoutFields(s), layoutFields(o)) << c.odd;
    ASSERT_EQ(s.rows.size(), o.rows.size()) << c.odd;
    for (size_t r = 0; r < s.rows.size(); ++r) {
      ASSERT_EQ(s.rows[r].size(), o.rows[r].size()) << c.odd << " row " << r;
      for (size_t k = 0; k < s.rows[r].size(); ++k)
        EXPECT_EQ(keyFields(*s.rows[r][k]), keyFields(*o.rows[r][k])) << c.odd << " row " << r << " key " << k;
    }
    // The options around the odd one are read.
    EXPECT_EQ(66, key(*odd, "L", o.rows.size() - 2, 1).keyChar) << c.odd;
    EXPECT_EQ(3, key(*odd, "L", o.rows.size() - 1, 0).shiftLabelPosition) << c.odd;
  }
}

TEST_F(KeyboardFiles, LongLinesAreReadInPieces) {
  std::string row(3000, 'k');
  auto f = parse("+L\n" + row + "\n");
  const MorKeyboardModel* l = f->getKeyboard("L");
  ASSERT_EQ(2u, l->rows.size());
  EXPECT_EQ(2047u, l->rows[0].size());
  EXPECT_EQ(953u, l->rows[1].size());
}

// A layout file larger than its cap, or one that is no regular file, is refused whole.
TEST_F(KeyboardFiles, OnlyRegularFilesWithinTheCapAreRead) {
  char dir[] = "/tmp/bv-layouts-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string big = std::string(dir) + "/big.bvkeyboard";
  std::string fifo = std::string(dir) + "/fifo.bvkeyboard";
  std::string small = std::string(dir) + "/small.bvkeyboard";
  {
    std::ofstream(big) << "+L\n" << std::string(5 << 20, 'k') << "\n";
    std::ofstream(small) << "+L\nab\n";
  }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  MorKeyboardFile file;
  EXPECT_EQ(file.parseFile(big), -1);
  EXPECT_EQ(file.parseFile(fifo), -1);
  EXPECT_EQ(file.getKeyboard("L"), nullptr);
  EXPECT_EQ(file.parseFile(small), 0);
  EXPECT_NE(file.getKeyboard("L"), nullptr);
  std::filesystem::remove_all(dir);
}

TEST_F(KeyboardFiles, LayoutArithmetic) {
  auto f = parse("-margin 2\n-spacing 4\n+L\nqwertyuiop\nasdf\n");
  MorKeyboardModel* l = f->getKeyboard("L");
  EXPECT_EQ(1, l->layout(320, 216));
  // keySize = (316 - 36) / 10 = 28, unit 27.
  const MorKeyModel& q = *l->rows[0][0];
  EXPECT_EQ(27.0f, q.keyFrame.width);
  EXPECT_EQ(27.0f, q.keyFrame.height);
  EXPECT_EQ(2.0f, q.keyFrame.y);
  // Rows are centred: the second row's 4 keys.
  const MorKeyModel& a = *l->rows[1][0];
  float lineSize = 4 * (4 + 27) - 4;
  EXPECT_EQ(2 + (316 - lineSize) * 0.5f, a.keyFrame.x);
  EXPECT_EQ(2 + 4 + 27.0f, a.keyFrame.y);
  EXPECT_EQ(0, l->layout(320, 216));  // same size: nothing to do

  // The height fit: two rows in 40 points shrink the unit.
  EXPECT_EQ(1, l->layout(320, 40));
  EXPECT_LE(2 * 2 + 4 * 2 + 2 * q.keyFrame.height, 40.0f);

  // Keys of height 0 and a view too small for anything still end.
  auto z = parse("+Z\n[a;;keyHeight=0]\n");
  EXPECT_EQ(1, z->getKeyboard("Z")->layout(10, 0));
  // A huge width with a small height fits the rows at once.
  EXPECT_EQ(1, l->layout(2000000000, 100));
  EXPECT_LE(2 * 2 + 4 * 2 + 2 * q.keyFrame.height, 100.0f);
  EXPECT_GT(q.keyFrame.height, 40.0f);
  auto none = parse("+N\n[unclosed\n");
  EXPECT_EQ(0, none->getKeyboard("N")->layout(320, 200));
}

TEST_F(KeyboardFiles, NamesAndValues) {
  EXPECT_EQ("QWERTY", MorKeyboardModel::cleanName("QWERTY.P"));
  EXPECT_EQ("QWERTY", MorKeyboardModel::cleanName("QWERTY.L"));
  EXPECT_EQ("P", MorKeyboardModel::cleanName("P"));
  EXPECT_EQ("QWERTY.X", MorKeyboardModel::cleanName("QWERTY.X"));
  auto f = parse("+L\na[Tab;;keyString=\\t][x;;keyString=xy][;;keyString=]\n");
  const MorKeyRow& row = f->getKeyboard("L")->rows[0];
  EXPECT_EQ('a', row[0]->getKeyValue());
  EXPECT_EQ(0, row[1]->getKeyValue());  // "\t" is two bytes as written: text
  EXPECT_EQ(0, row[2]->getKeyValue());
  EXPECT_EQ(0, row[2]->getRealKeyValue());
  EXPECT_EQ(nullptr, f->getKeyboard(""));
  EXPECT_EQ(nullptr, f->getKeyboard("l"));
}

TEST_F(KeyboardFiles, ModeFilesComeFromDocumentsThenBundleAndAreCached) {
  EXPECT_EQ("tn3270.bvkeyboard", MorKeyboardFile::keyboardFilenameForMode(1));
  EXPECT_EQ("keys.bvkeyboard", MorKeyboardFile::keyboardFilenameForMode(7));
  bundle_.write("tn3270.bvkeyboard", "+3270 Portrait\nab\n");
  MorKeyboardFile* f = catalog_.setKeyboardFileForMode(1);
  ASSERT_NE(nullptr, f->getKeyboard("3270 Portrait"));
  EXPECT_EQ(f, catalog_.loadKeyboardFileForMode(1));  // cached
  EXPECT_EQ(f, catalog_.keyboardFile());
  EXPECT_TRUE(catalog_.loadKeyboardFileForMode(2)->layouts.empty());  // neither copy

  // An imported copy takes over once the cache is cleared.
  docs_.write("keyboards/tn3270.bvkeyboard", "+Mine\nx\n");
  catalog_.clearKeyfileCache();
  EXPECT_NE(nullptr, catalog_.loadKeyboardFileForMode(1)->getKeyboard("Mine"));

  EXPECT_EQ("QWERTY", MorKeyboardFile::defaultPortraitForMode(1, true));
  EXPECT_EQ("3270 Landscape", MorKeyboardFile::defaultLandscapeForMode(1, false));
  EXPECT_EQ("5250 Portrait", MorKeyboardFile::defaultPortraitForMode(2, false));
  EXPECT_EQ("PC English", MorKeyboardFile::defaultLandscapeForMode(0, false));
}

}  // namespace
}  // namespace bv
