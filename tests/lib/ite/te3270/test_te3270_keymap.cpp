// The 3270 key map: the key table, the key-map language on good and bad texts (what the
// tree then binds, and what a fault leaves of it), and the built-in map.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/ite/te3270/te3270_keymap.h"

namespace bv::test {
namespace {

constexpr int32_t kNoMatch = -100;  // the bytes lead nowhere in the tree

// The value the tree gives a byte sequence: a row, one of the tree's values, or kNoMatch.
int32_t Match(const Te3270Keymap* tree, const std::string& bytes) {
  if (!tree) return kNoMatch;
  int level = tree->root;
  for (size_t i = 0; i < bytes.size(); ++i) {
    int found = -1;
    for (int n = level; n >= 0; n = tree->nodes[static_cast<size_t>(n)].next)
      if (tree->nodes[static_cast<size_t>(n)].character == static_cast<uint8_t>(bytes[i])) found = n;
    if (found < 0) return kNoMatch;
    const Te3270Keymap::Node& node = tree->nodes[static_cast<size_t>(found)];
    if (i + 1 == bytes.size()) return node.value;
    if (node.value != kKeymapHasChildren) return kNoMatch;
    level = node.child;
  }
  return kNoMatch;
}

Te3270KeymapBuild Build(const std::string& text) { return CKeyTermCap(text, Te3270KeymapLookup).GetEntry(); }

// Rows of the key table the cases bind.
enum : int32_t {
  kEnter = 185, kTab = 133, kClear = 132, kReset = 189, kUp = 177, kPfk1 = 167, kPfk18 = 163, kInsrt = 138,
  kDelete = 128, kPa1 = 147, kFieldMark = 30, kFerase = 195, kLeft = 142,
};

struct LanguageCase {
  const char* name;
  std::string text;
  const char* error;  // a piece of the error, or null when the text is good
  std::vector<std::pair<std::string, int32_t>> binds;  // sequences and what they give
};

const std::string k500(500, 'a');

const LanguageCase kLanguageCases[] = {
    {"OneDefinition", "generic { enter = '^m'; }", nullptr, {{"\r", kEnter}, {"\t", kNoMatch}}},
    {"CaretAndQuestionMark", "x { delete = '^d' | '^?'; clear = '^Z'; }", nullptr,
     {{"\x04", kDelete}, {"\x7F", kDelete}, {"\x1A", kClear}}},
    {"BackslashEscapes", "x { enter = '\\n'; tab = '\\t'; reset = '\\r'; up = '\\ex'; pfk1 = '\\E\\q' '\\\\' '\\''; }",
     nullptr, {{"\n", kEnter}, {"\t", kTab}, {"\r", kReset}, {"\x1B" "x", kUp}, {"\x1B" "q\\'", kPfk1}}},
    {"AdjacentStringsAreOneInput", "x { pfk1 = '\\E' '1' 'a'; }", nullptr, {{"\x1B" "1a", kPfk1}, {"\x1B", kKeymapHasChildren}}},
    {"SpaceInsideQuotes", "x { insrt = '\\E '; }", nullptr, {{"\x1B ", kInsrt}}},
    {"CommentsNameGroupsAndWhiteSpace", "# keys\ngeneric vt100 | ansi\t{ # the keys\n enter = '^m' ; # Return\n\n }\n",
     nullptr, {{"\r", kEnter}}},
    {"NamesWithoutRegardToCase", "x { ENTER = '^m'; Tab = '^i'; }", nullptr, {{"\r", kEnter}, {"\t", kTab}}},
    {"NameWordCharacters", "x-1.y_z { pfk18 = '\\E\\^'; }", nullptr, {{"\x1B^", kPfk18}}},
    {"EmptyInputAllowed", "x { enter = '' | '^m'; }", nullptr, {{"\r", kEnter}}},
    {"SameSequenceSameFunctionTwice", "x { enter = '^m' | '^m'; }", nullptr, {{"\r", kEnter}}},
    {"UnknownNameHasNoFunction", "x { flinp = '^x'; enter = '^m'; }", nullptr, {{"\x18", kKeymapNoFunction}, {"\r", kEnter}}},
    {"SequenceOf500Bytes", "x { enter = '^a" + k500.substr(1) + "'; }", nullptr, {{"\x01" + k500.substr(1), kEnter}}},
    {"TextAfterTheEntryIgnored", "x { enter = '^m'; } y { tab = '^i'; }", nullptr, {{"\r", kEnter}, {"\t", kNoMatch}}},
    // Faults: the definitions before the fault stay.
    {"PrefixOfALaterSequence", "x { enter = '^m'; tab = '^m^i'; }", "begins with a shorter one",
     {{"\r", kEnter}, {"\r\t", kNoMatch}}},
    {"PrefixOfAnEarlierSequence", "x { tab = '^m^i'; enter = '^m'; }", "begins a longer one",
     {{"\r\t", kTab}, {"\r", kKeymapHasChildren}}},
    {"SameSequenceTwoFunctions", "x { enter = '^m'; tab = '^m'; }", "bound to two functions", {{"\r", kEnter}}},
    {"AFailingDefinitionAddsNone", "x { enter = '^m'; tab = '^i' | '^m^j'; up = '^k'; }", "('tab')",
     {{"\r", kEnter}, {"\t", kNoMatch}, {"\x0B", kNoMatch}}},
    {"PrintableFirstByte", "x { enter = 'a'; }", "begins with a printable character", {}},
    {"SpaceFirstByte", "x { up = '^k'; enter = ' ^m'; }", "begins with a printable character", {{"\x0B", kUp}}},
    {"SequenceOver500Bytes", "x { enter = '^a" + k500 + "'; }", "longer than 500 bytes", {}},
    {"JoinedInputOver500Bytes", "x { enter = '^a' '" + k500 + "'; }", "longer than 500 bytes", {}},
    {"NameOver200Characters", "x { " + std::string(201, 'n') + " = '^m'; }", "longer than 200 characters", {}},
    {"UnterminatedString", "x { enter = '^m; }", "closing quote", {}},
    {"StringEndsAtTheLine", "x { enter = '^m\n'; }", "closing quote", {}},
    {"CaretAtTheEnd", "x { enter = '^", "caret without its character", {}},
    {"BackslashAtTheEnd", "x { enter = '\\", "backslash without its character", {}},
    {"RawControlCharacterInAString", "x { enter = '\x01'; }", "character 0x01 in a string", {}},
    {"HighByteInAString", "x { enter = '^a\xE9'; }", "character 0xe9 in a string", {}},
    {"MissingEquals", "x { enter '^m'; }", "without '='", {}},
    {"MissingInput", "x { enter = ; }", "without a quoted input", {}},
    {"MissingSemicolon", "x { enter = '^m' }", "not ended by ';'", {}},
    {"MissingOpeningBrace", "x enter = '^m'; }", "followed by '{'", {}},
    {"MissingClosingBrace", "x { enter = '^m';", "not ended by '}'", {{"\r", kEnter}}},
    {"NoNames", "{ enter = '^m'; }", "begin with its names", {}},
    {"NameGroupWithoutAName", "x | { enter = '^m'; }", "name group without a name", {}},
    {"UnexpectedCharacter", "x { enter = '^m'; @ }", "unexpected character 0x40", {{"\r", kEnter}}},
    {"DefinitionWithoutAName", "x { = '^m'; }", "must begin with a name", {}},
    {"NoDefinitions", "x { }", "no key is defined", {}},
    {"EmptyText", "", "begin with its names", {}},
    {"ErrorNamesItsLine", "x {\n enter = '^m';\n tab = 'a'; }", "line 3", {{"\r", kEnter}}},
};

class Te3270KeymapLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(Te3270KeymapLanguage, Build) {
  const LanguageCase& c = GetParam();
  Te3270KeymapBuild built = Build(c.text);
  if (c.error) {
    EXPECT_NE(built.error.find(c.error), std::string::npos) << built.error;
  } else {
    EXPECT_EQ(built.error, "");
  }
  if (c.binds.empty()) {
    EXPECT_EQ(built.tree, nullptr) << "nothing was bound";
  }
  for (const auto& [bytes, value] : c.binds) EXPECT_EQ(Match(built.tree.get(), bytes), value) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, Te3270KeymapLanguage, ::testing::ValuesIn(kLanguageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every sequence the terminal keyboard sends for the 3270 keys, in the built-in map.
TEST(Te3270Keymap, BuiltInMapBindsEveryKeySequence) {
  Te3270KeymapBuild built = InitKeyTermCapControl(nullptr, Te3270KeymapLookup);
  EXPECT_EQ(built.error, "");
  ASSERT_NE(built.tree, nullptr);
  const Te3270Keymap* tree = built.tree.get();
  const std::pair<std::string, int32_t> kBinds[] = {
      {"\r", kEnter},        {"\t", kTab},          {"\x1A", kClear},         {"\x14", kReset},
      {"\x0B", kUp},         {"\x0A", 166},         {"\x0C", 131},            {"\x08", kLeft},
      {"\x1B ", kInsrt},     {"\x7F", kDelete},     {"\x04", kDelete},        {"\x15", kFerase},
      {"\x19", kFieldMark},  {"\x02", 143},         {"\x0E", 141},            {"\x05", 165},
      {"\x17", 162},         {"\x10" "1", kPa1},    {"\x10" "2", 149},        {"\x10" "3", 150},
      {"\x1B" "1", kPfk1},   {"\x1B" "0", 151},     {"\x1B-", 152},           {"\x1B=", 153},
      {"\x1B!", 157},        {"\x1B^", kPfk18},     {"\x1B+", 140},           {"\x16", kKeymapRedisplay},
      {"\x18", kKeymapNoFunction}, {"\x12", kKeymapNoFunction}, {"\x13", kKeymapNoFunction},
      {"\x11", kKeymapNoFunction}, {"\x03", kKeymapNoFunction}, {"\x07", kNoMatch}, {"\x01", kNoMatch},
  };
  for (const auto& [bytes, value] : kBinds) EXPECT_EQ(Match(tree, bytes), value) << static_cast<int>(bytes[0]);
  // The 24 PF keys: ESC and the keys of the top row, unshifted then shifted.
  const std::string top = "1234567890-=!@#$%^&*()_+";
  for (size_t i = 0; i < top.size(); ++i) {
    int32_t row = Match(tree, std::string("\x1B") + top[i]);
    ASSERT_GE(row, 0) << top[i];
    EXPECT_EQ(KeyTableRow(row).function, kKfAttention);
    EXPECT_EQ(std::string(KeyTableRow(row).name), "PFK" + std::to_string(i + 1));
  }
}

TEST(Te3270Keymap, KeyTableRowsAndNames) {
  struct Row {
    int index;
    uint8_t function;
    uint8_t code;
    const char* name;
  };
  const Row kRows[] = {
      {28, kKfDup, 0, "DP"},          {30, kKfFieldMark, 0, "FM"},      {33, kKfCharacter, '!', ""},
      {65, kKfCharacter, 'A', ""},    {126, kKfCharacter, '~', ""},     {32, 0, 0, ""},
      {127, 0, 0, ""},                {128, kKfDelete, 0, "DELETE"},    {132, kKfAttention, 0x6D, "CLEAR"},
      {147, kKfAttention, 0x6C, "PA1"}, {150, kKfAttention, 0x6B, "PA3"}, {163, kKfAttention, 0xC6, "PFK18"},
      {170, kKfSpace, 0, "SPACE"},    {185, kKfAttention, 0x7D, "ENTER"}, {188, kKfAttention, 0xF0, "TREQ"},
      {195, kKfErasePrevious, 0, "FERASE"}, {196, kKfCharacter, 0x81, ""}, {322, kKfCharacter, 0xFF, ""},
      {323, 0, 0, ""},
      {324, 0, 0, ""},                {-1, 0, 0, ""},
  };
  for (const Row& r : kRows) {
    const Te3270KeyRow& row = KeyTableRow(r.index);
    EXPECT_EQ(row.function, r.function) << r.index;
    EXPECT_EQ(row.code, r.code) << r.index;
    EXPECT_STREQ(row.name, r.name) << r.index;
  }
  // The first row of a name, without regard to case.
  EXPECT_EQ(ascii_to_index("fm"), 30);
  EXPECT_EQ(ascii_to_index("dp"), 28);
  EXPECT_EQ(ascii_to_index("Pfk24"), 140);
  EXPECT_EQ(ascii_to_index("break_shift"), 192);
  EXPECT_EQ(ascii_to_index("reshow"), -1);
  EXPECT_EQ(ascii_to_index(""), -1);
  EXPECT_EQ(ascii_to_index("A"), -1) << "character rows have no name";
}

}  // namespace
}  // namespace bv::test
