#include "lib/util/keynames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace bv {
namespace {

TEST(KeyNames, TableHasEveryRowOnce) {
  int rows = 0;
  std::set<std::string> names;
  for (const keytrans_s* r = keytrans; r->name; ++r, ++rows) names.insert(r->name);
  EXPECT_EQ(118, rows);
  EXPECT_EQ(118u, names.size());
}

TEST(KeyNames, Keyname) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {256, "F1"},     {274, "F19"},    {329, "SF1"},     {348, "SF20"},   {349, "CF1"},
      {369, "AF1"},    {389, "CSF1"},   {409, "ALTA"},    {434, "ALTZ"},   {435, "ALT1"},
      {443, "ALT9"},   {444, "ALT0"},   {445, "ALT-"},    {446, "ALT="},   {276, "UP"},
      {320, "C-UP"},   {313, "C-KP*"},  {314, "KP*"},     {13, "ENTER"},   {27, "ESC"},
      {9, "TAB"},      {1, "^A"},       {0, "^@"},        {31, "^_"},      {127, "^?"},
      {65, "A"},       {600, "X"},      {800, "<320>"},   {1118, "<45e>"}, {1120, "PF1"},
      {1176, "RECORDBACKSPACE"},        {1168, "NONE"},   {1177, "NONE"},  {-1, "NONE"},
      {486, "PASTE"},  {453, "NONE"},   {292, "KP,"},     {309, "C-ENTER"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, keyname(c.code)) << c.code;
}

TEST(KeyNames, Chname) {
  const struct {
    int code, type;
    const char* name;
  } cases[] = {
      {27, 3, "<ESC>"}, {155, 3, "+<ESC>"}, {65, 3, "A"}, {127, 3, "<DEL>"}, {17, 3, "<XON>"},
      {25, 3, "<EOM>"}, {1, 4, "^A"},      {193, 4, "+A"}, {27, 2, "1b "},  {0x1ff, 2, "ff "},
      {256, 4, "F1"},   {256, 5, "F1"},    {65, 9, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, chname(c.code, c.type)) << c.code << "/" << c.type;
}

// Each name is the caller's own: two names held at once stay apart.
TEST(KeyNames, NamesHeldTogetherStayApart) {
  EXPECT_NE(keyname(256), keyname(257));
  EXPECT_NE(chname(1, 4), chname(2, 4));
  EXPECT_EQ(keyname(256) + keyname(276), "F1UP");
}

std::string expand(const char* text) {
  char out[256];
  strconv(out, text, 0);
  return out;
}

TEST(EscapeStrings, Expand) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"\\e[H", "\x1b[H"}, {"^M", "\r"},      {"\\x412", "A2"},   {"\\X41", "A"},
      {"\\101", "A"},     {"\\0101", "\x08" "1"},                 {"\\n\\R\\t", "\n\r\t"},
      {"\\\"\\$\\'\\-\\\\\\^", "\"$'-\\^"},   {"plain", "plain"}, {"^[", "\x1b"},
      {"\\q", ""},        {"\\x", ""},        {"^", ""},          {"end\\", ""},
      {"", ""},           {"a\\000b", "a"},   // an escaped NUL ends the text
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.bytes), expand(c.text)) << c.text;
}

TEST(EscapeStrings, ExpstrCountsAndStopsAt255) {
  uint8_t counted[256];
  ASSERT_NE(nullptr, expstr("a^Ab", counted));
  EXPECT_EQ(3, counted[0]);
  EXPECT_EQ(1, counted[2]);
  std::string longText(400, 'z');
  ASSERT_NE(nullptr, expstr(longText.c_str(), counted));
  EXPECT_EQ(255, counted[0]);
  EXPECT_EQ(nullptr, expstr("", counted));
}

TEST(EscapeStrings, DisplayAndScriptForms) {
  char out[256];
  EXPECT_STREQ("^[[1m^M", strconv(out, "\x1b[1m\r", 1));
  EXPECT_STREQ("\\x22\\x24^[\\x27\\\\^", strconv(out, "\"$\x1b'\\^", 2));
  EXPECT_STREQ("\"$", strconv(out, "\"$", 1));
  // Script form read back gives the original text (a caret aside).
  const char* original = "say \"hi\" $HOME 'x' \\ \x1b[0m\r\n";
  char script[256];
  strconv(script, original, 2);
  EXPECT_STREQ(original, strconv(out, script, 0));
}

TEST(EscapeStrings, LongInputStaysWithinTheOutput) {
  std::string input(600, '\x01');  // every byte grows to two characters
  char out[300];
  memset(out, '#', sizeof out);
  strconv(out, input.c_str(), 2);
  EXPECT_LE(strlen(out), 255u);
  EXPECT_EQ('#', out[256]);
  std::string quotes(600, '"');    // four characters each
  strconv(out, quotes.c_str(), 2);
  EXPECT_LE(strlen(out), 255u);
}

TEST(ProtectedStrings, RoundTripAndMalformed) {
  const char* texts[] = {"", "a", "ab", "abc", "password1", "with \"quotes\" and $ and = and \\"};
  for (const char* t : texts) {
    char encoded[512], decoded[512];
    ASSERT_GE(tslencrypt(t, encoded, sizeof encoded), 0) << t;
    for (const char* c = encoded; *c; ++c) EXPECT_EQ(nullptr, strchr("\"$'=\\ ", *c)) << encoded;
    EXPECT_EQ(static_cast<int>(strlen(t)), tsldecrypt(encoded, decoded, static_cast<int>(strlen(encoded)), sizeof decoded));
    EXPECT_STREQ(t, decoded);
  }
  char out[64];
  EXPECT_EQ(-1, tsldecrypt("abcde", out, 5, sizeof out));     // not a multiple of four
  EXPECT_EQ(-1, tsldecrypt("ab\x01" "d", out, 4, sizeof out));  // a character below 32
  EXPECT_EQ(-1, tsldecrypt("ab", out, 8, sizeof out));         // shorter than it claims
  char tiny[2];
  char encoded[64];
  tslencrypt("longer text", encoded, sizeof encoded);
  EXPECT_EQ(-1, tsldecrypt(encoded, tiny, static_cast<int>(strlen(encoded)), sizeof tiny));
}

}  // namespace
}  // namespace bv
