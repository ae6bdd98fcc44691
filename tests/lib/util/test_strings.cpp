#include "lib/util/strings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/util/queue.h"

namespace bv {
namespace {

TEST(Strings, Latoi) {
  const struct {
    const char* text;
    long value;
  } cases[] = {{" -12x", -12}, {"+5", 0}, {"\t 42", 42}, {"", 0}, {"-", 0}, {"007", 7}, {"12 34", 12}};
  for (const auto& c : cases) EXPECT_EQ(c.value, latoi(c.text)) << c.text;
}

TEST(Strings, StrzcpyAlwaysEndsAndNeverOverruns) {
  char out[8];
  memset(out, '#', sizeof out);
  strzcpy(out, "abcdef", 4);
  EXPECT_STREQ("abc", out);
  EXPECT_EQ('#', out[4]);
  memset(out, '#', sizeof out);
  strzcpy(out, "abc", 1);
  EXPECT_EQ('\0', out[0]);
  EXPECT_EQ('#', out[1]);
  memset(out, '#', sizeof out);
  strzcpy(out, "abc", 0);  // no room: nothing written
  EXPECT_EQ('#', out[0]);
  lstrzcpy(out, "xy", 8);
  EXPECT_STREQ("xy", out);
}

TEST(Strings, CharacterClassesAndCase) {
  EXPECT_TRUE(ISblank(' ') && ISblank('\t') && !ISblank('\n'));
  EXPECT_TRUE(ISxdigit('f') && ISxdigit('F') && ISxdigit('9') && !ISxdigit('g'));
  EXPECT_EQ(10, digitTOint('A'));
  EXPECT_EQ(15, digitTOint('f'));
  EXPECT_EQ(7, digitTOint('7'));
  EXPECT_EQ('a', TOlower('A'));
  EXPECT_EQ(0xC4, TOlower(0xC4));  // ASCII only
  char text[] = "MiXed 1";
  char upper[16];
  EXPECT_STREQ("MIXED 1", convup(text, upper));
  EXPECT_STREQ("MiXed 1", text);
  convup(text, nullptr);
  EXPECT_STREQ("MIXED 1", text);
}

TEST(Strings, SearchAndPrefix) {
  EXPECT_EQ(1, any('b', "abc"));
  EXPECT_EQ(0, any('z', "abc"));
  const char* s = "a/b/c";
  EXPECT_EQ(s + 3, lright(s, '/'));
  EXPECT_EQ(s + 1, lleft(s, '/'));
  EXPECT_EQ(s + 1, left(s, '/'));
  EXPECT_EQ(nullptr, lright(s, 'z'));
  EXPECT_EQ(1, prefix("ab", "abc"));
  EXPECT_EQ(0, prefix("abc", "ab"));
  EXPECT_EQ(1, prefix("", "anything"));
  EXPECT_EQ(3, min(3, 9));
  EXPECT_EQ(9, max(3, 9));
}

TEST(Queue, InitSizesOnceAndResetsCursors) {
  queue_s q;
  ASSERT_EQ(0, qinit(&q, 16));
  EXPECT_EQ(16, q.capacity);
  EXPECT_EQ(q.storage.data(), q.first);
  uint16_t* storage = q.storage.data();
  q.first += 3;
  ASSERT_EQ(0, qinit(&q, 16));
  EXPECT_EQ(storage, q.first);  // same count: same storage, cursors back at the start
  ASSERT_EQ(0, qinit(&q, 4));
  EXPECT_EQ(4, q.capacity);
  EXPECT_EQ(q.first, q.second);
  EXPECT_EQ(-1, qinit(&q, -1));
}

// Every length of UTF-8 sequence, its boundaries, and a value past U+10FFFF, which is no
// character and adds nothing.
TEST(Strings, AppendUtf8EncodesEachLength) {
  struct Case {
    uint32_t u;
    const char* bytes;
  } cases[] = {
      {0x41, "A"},           {0x7F, "\x7F"},         {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0x250C, "\xE2\x94\x8C"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0x110000, ""},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    appendUtf8(out, c.u);
    EXPECT_EQ(out, std::string("x") + c.bytes) << std::hex << c.u;
  }
}

}  // namespace
}  // namespace bv
