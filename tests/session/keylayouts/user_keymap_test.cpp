// The user key map: its file, where it is written, and its entries as key overrides.
#include "session/keylayouts/user_keymap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "session/keylayouts/keyboard_places.h"

namespace bv {
namespace {

class UserKeymap : public test::KeyboardPlaces {
 protected:
  void SetUp() override {
    KeyboardPlaces::SetUp();
    MorFileHandler::codepageFilePath();  // the folder exists
  }
  std::string own() const { return docs_.file("codepages/user.bvcodepage"); }
  bool map(uint16_t value, const std::string& text, const std::string& label) {
    return keymap_.mapUserKey(value, &text, &label);
  }
};

TEST_F(UserKeymap, MapAndUnmapRewriteTheFile) {
  ASSERT_TRUE(map(65, "b", "X"));
  EXPECT_EQ("[user.keyboard]\n65=[X;;keyString=b]\n", test::readFile(own()));
  ASSERT_TRUE(map(66, "\\e[H", "Home"));
  EXPECT_EQ("[user.keyboard]\n65=[X;;keyString=b]\n66=[Home;;keyString=\\e[H]\n", test::readFile(own()));
  EXPECT_TRUE(keymap_.unmapUserKey(65));
  EXPECT_TRUE(keymap_.unmapUserKey(66));
  EXPECT_EQ("[user.keyboard]\n", test::readFile(own()));
  EXPECT_FALSE(map(0, "x", "y"));  // the value 0 changes nothing
  EXPECT_EQ("[user.keyboard]\n", test::readFile(own()));
}

TEST_F(UserKeymap, ReadingTheFile) {
  struct Case {
    const char* content;
    bool table;
    std::vector<std::pair<uint16_t, std::string>> entries;
  } cases[] = {
      {"[user.keyboard]\n65=[X;;keyString=b]\n", true, {{65, "[X;;keyString=b]"}}},
      {"; before\n[other]\n65=[X]\n", false, {}},              // no key map section at all
      {"[user.keyboard]\n65=[A]\n[other]\n66=[B]\n", true, {{65, "[A]"}, {66, ""}}},  // ends at [other]
      {"[user]\r\n66=[A]\r\n66=[B]\r\n", true, {{66, "[B]"}}},  // later wins
      {"[user.keyboard]\n67=\n68\n\n", true, {{67, ""}, {68, ""}}},  // no entry text: no entry
  };
  for (const Case& c : cases) {
    docs_.write("codepages/user.bvcodepage", c.content);
    keymap_.freeUserKeymap();
    keymap_.loadUserKeymap();
    ASSERT_EQ(c.table, keymap_.exists()) << c.content;
    for (const auto& [value, text] : c.entries) {
      const std::string* e = keymap_.entry(value);
      if (text.empty()) {
        EXPECT_EQ(nullptr, e) << c.content << value;
        continue;
      }
      ASSERT_NE(nullptr, e) << c.content << value;
      EXPECT_EQ(text, *e) << c.content;
    }
  }
}

// A key value that is not a whole number from 1 to 65535 makes no entry: the error names
// the file, the line and its text; the other entries load; the line is written back as it
// stood when the table is written.
TEST_F(UserKeymap, KeyValuesOutsideTheirRangeAreRefusedToldAndKept) {
  struct Case {
    const char* line;
    const char* why;
  } cases[] = {
      {"99999999999999999999=[A]", "Key value must be a number from 1 to 65535."},
      {"-9223372036854775809=[A]", "Key value must be a number from 1 to 65535, not \"-9223372036854775809\"."},
      {"65601=[A]", "Key value must be a number from 1 to 65535."},  // not key 65
      {"0000000000000000000000000065601=[A]", "Key value must be a number from 1 to 65535."},
      {"0=[A]", "Key value must be a number from 1 to 65535."},
      {"+66=[A]", "Key value must be a number from 1 to 65535, not \"+66\"."},
      {"66x=[A]", "Key value must be a number from 1 to 65535, not \"66x\"."},
      {" =[A]", "Key value must be a number from 1 to 65535, not blank."},
  };
  for (const Case& c : cases) {
    docs_.write("codepages/user.bvcodepage", std::string("[user.keyboard]\n65=[B]\n") + c.line + "\r\n67=[C]\n");
    keymap_.freeUserKeymap();
    keymap_.loadUserKeymap();
    ASSERT_TRUE(keymap_.exists()) << c.line;
    EXPECT_EQ(std::vector<std::string>{"user.bvcodepage:3: \"" + std::string(c.line) + "\" not read: " + c.why},
              keymap_.errors());
    for (int v = 0; v < 65536; ++v) {
      const std::string* e = keymap_.entry(static_cast<uint16_t>(v));
      const char* expected = v == 65 ? "[B]" : v == 67 ? "[C]" : nullptr;
      if (expected) {
        EXPECT_TRUE(e && *e == expected) << c.line << " at " << v;
      } else if (e) {
        ADD_FAILURE() << c.line << " made an entry of " << v << ": " << *e;
      }
    }
    ASSERT_TRUE(map(70, "x", "Y"));
    EXPECT_EQ("[user.keyboard]\n65=[B]\n67=[C]\n70=[Y;;keyString=x]\n" + std::string(c.line) + "\r\n",
              test::readFile(own()));
  }
  // A key map read without a fault tells nothing.
  docs_.write("codepages/user.bvcodepage", "[user.keyboard]\n0000065=[B]\n65535=[C]\n");
  keymap_.freeUserKeymap();
  keymap_.loadUserKeymap();
  EXPECT_TRUE(keymap_.errors().empty()) << keymap_.errors().front();
  ASSERT_NE(nullptr, keymap_.entry(65));
  ASSERT_NE(nullptr, keymap_.entry(65535));
}

// An option of an entry that a key cannot take is told once at loading; the entry and
// its other options still reach the key.
TEST_F(UserKeymap, AnEntryOptionOutOfRangeIsToldAndTheRestTaken) {
  docs_.write("codepages/user.bvcodepage", "[user.keyboard]\n119=[W;;size=2;;labelPosition=12]\n");
  keymap_.freeUserKeymap();
  std::string path = docs_.write("k.bvkeyboard", "+L\n-labelPosition 3\nqwe\n");
  MorKeyboardFile file(path, &keymap_);
  EXPECT_EQ(std::vector<std::string>{"user.bvcodepage:2: \"labelPosition=12\" not read: labelPosition must be a "
                                     "number from 0 to 9."},
            keymap_.errors());
  const MorKeyModel& w = *file.getKeyboard("L")->rows[0][1];
  ASSERT_TRUE(w.remapped);
  EXPECT_EQ("W", w.getKeyString());
  EXPECT_EQ(2.0f, w.remapModel->size);
  EXPECT_EQ(3, w.remapModel->labelPosition);  // the key's own
  EXPECT_TRUE(file.errors().empty());
}

// A key map shipped in the bundle is read, but changes go to the documents directory
// and the bundle stays as it was.
TEST_F(UserKeymap, WritesOnlyIntoTheDocumentsDirectory) {
  std::string shipped = bundle_.write("user.bvcodepage", "[user.keyboard]\n70=[F;;keyString=f]\n");
  EXPECT_EQ(shipped, MorUserKeymap::readPath());
  keymap_.loadUserKeymap();
  ASSERT_NE(nullptr, keymap_.entry(70));
  ASSERT_TRUE(map(65, "b", "X"));
  EXPECT_EQ("[user.keyboard]\n70=[F;;keyString=f]\n", test::readFile(shipped));
  EXPECT_EQ("[user.keyboard]\n65=[X;;keyString=b]\n70=[F;;keyString=f]\n", test::readFile(own()));
  EXPECT_EQ(own(), MorUserKeymap::readPath());  // from now on the user's copy is read
}

// Labels and texts holding the entry's own marks, line breaks or a final backslash come
// back from the file as they were given.
TEST_F(UserKeymap, LabelsAndTextsReadBackAsWritten) {
  struct Case {
    std::string label, text;
    std::string shown, sent;  // the label shown and the text sent
  } cases[] = {
      {"a;;b", "x;;keyString=y", "a;;b", "x;;keyString=y"},
      {"]", "a]b]", "]", "a]b]"},
      {"x;", ";y", "x;", ";y"},
      {"two\nlines", "cr\rlf\n", "two\nlines", "cr\rlf\n"},
      {"slash\\", "back\\", "slash\\", "back\\"},  // a final backslash stays one
      {"Home", "\\e[H", "Home", "\x1b[H"},  // escapes of the text keep their meaning
  };
  auto file = std::make_unique<MorKeyboardFile>("", &keymap_);
  file->parseText("+L\nA\n", "t");
  MorKeyModel& key = *file->getKeyboard("L")->rows[0][0];
  for (const Case& c : cases) {
    ASSERT_TRUE(map('A', c.text, c.label));
    std::string written = test::readFile(own());
    EXPECT_EQ(2, std::count(written.begin(), written.end(), '\n')) << written;  // one line per entry
    keymap_.freeUserKeymap();
    keymap_.loadUserKeymap();
    file->reloadKeymap();
    ASSERT_TRUE(key.remapped);
    EXPECT_EQ(c.shown, decodeString(key.getLabel())) << written;
    EXPECT_EQ(c.sent, decodeString(key.getKeyString())) << written;
  }
  EXPECT_EQ("\x1b[H", decodeString(key.getKeyString()));
  EXPECT_EQ('A', key.getRealKeyValue());
}

TEST_F(UserKeymap, EntriesBecomeOverrides) {
  ASSERT_TRUE(map('q', "Q!", "Big"));
  std::string hand = test::readFile(own()) + "119=[W;;size=2]\n";  // a hand-edited option
  docs_.write("codepages/user.bvcodepage", hand);
  keymap_.freeUserKeymap();
  std::string path = docs_.write("k.bvkeyboard", "+L\nqwe\n");
  MorKeyboardFile file(path, &keymap_);  // loads the key map itself
  const MorKeyRow& row = file.getKeyboard("L")->rows[0];
  EXPECT_TRUE(row[0]->remapped);
  EXPECT_EQ("Big", row[0]->getLabel());
  EXPECT_EQ("Q!", row[0]->getKeyString());
  EXPECT_EQ(0, row[0]->getKeyValue());  // sends text
  EXPECT_EQ('q', row[0]->getRealKeyValue());
  EXPECT_EQ("W", row[1]->getKeyString());  // label and text from the entry's first part
  EXPECT_EQ(2.0f, row[1]->remapModel->size);
  EXPECT_FALSE(row[2]->remapped);

  ASSERT_TRUE(keymap_.unmapUserKey('q'));
  file.reloadKeymap();
  EXPECT_FALSE(row[0]->remapped);
  EXPECT_EQ("q", std::string(1, static_cast<char>(row[0]->getKeyValue())));
}

TEST_F(UserKeymap, AnEntryTooLongForALineIsRefused) {
  ASSERT_TRUE(map('a', "short", "A"));
  EXPECT_FALSE(map('b', std::string(1100, 'x'), "B"));
  EXPECT_EQ(nullptr, keymap_.entry('b'));
  EXPECT_EQ("[user.keyboard]\n97=[A;;keyString=short]\n", test::readFile(own()));
}

}  // namespace
}  // namespace bv
