#include "lib/util/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "support/tempdir.h"

namespace bv {
namespace {

std::string fmt(const char* format, ...) {
  char out[512];
  va_list args;
  va_start(args, format);
  cvsprintf(out, sizeof out, format, args);
  va_end(args);
  return out;
}

std::string libc(const char* format, int value) {
  char out[512];
  snprintf(out, sizeof out, format, value);
  return out;
}

// Conversions the engine shares with the C library give the same text.
TEST(FormatEngine, AgreesWithSnprintfOnSharedIntegerConversions) {
  const char* formats[] = {"%d", "%5d", "%-5d|", "%05d", "%u", "%8u", "%o", "%x", "%-6x|",
                           "%08x", "%*d", "[%3d]"};
  const int values[] = {0, 1, 7, 42, 255, 65535, 123456789, INT_MAX, -1, -42, INT_MIN};
  for (const char* f : formats) {
    for (int v : values) {
      if (strcmp(f, "%*d") == 0) {
        EXPECT_EQ(fmt(f, 6, v), [&] { char o[64]; snprintf(o, sizeof o, "%*d", 6, v); return std::string(o); }());
        continue;
      }
      bool zeroPadNegative = strchr(f, '0') && f[1] == '0' && v < 0;
      if (zeroPadNegative) continue;  // zero padding goes before the sign here, checked below
      EXPECT_EQ(fmt(f, v), libc(f, v)) << "format " << f << " value " << v;
    }
  }
}

TEST(FormatEngine, AgreesWithSnprintfOnStrings) {
  const char* formats[] = {"%s", "%8s", "%-8s|", "%.2s", "%3.1s", "<%s>"};
  const char* values[] = {"", "a", "ab", "abc", "a longer text"};
  for (const char* f : formats)
    for (const char* v : values) {
      char o[128];
      snprintf(o, sizeof o, f, v);
      EXPECT_EQ(fmt(f, v), o) << f << " " << v;
    }
}

struct Case {
  std::string expected;
  std::string actual;
};

// The engine's own rules where it differs from printf, and the cases callers rely on.
TEST(FormatEngine, KeepsItsOwnRules) {
  const Case cases[] = {
      {"   ab", fmt("%5s", "ab")},
      {"ab   ", fmt("%-5s", "ab")},
      {"ab", fmt("%.2s", "abc")},
      {"abc", fmt("%.0s", "abc")},          // precision 0 means no limit
      {"ff", fmt("%x", 255)},
      {"10", fmt("%o", 8)},
      {"4294967295", fmt("%u", -1)},
      {"-2147483648", fmt("%d", INT_MIN)},
      {"   7", fmt("%*d", 4, 7)},
      {"7   ", fmt("%-*d", 4, 7)},
      {"12", fmt("%.2d", 12345)},           // precision cuts numbers
      {"000-5", fmt("%05d", -5)},           // zeros before the sign
      {"ab", fmt("a%%b")},                  // %% produces nothing
      {"ab", fmt("a\rb")},                  // carriage returns are dropped
      {"xy", fmt("x%fy")},                  // no floating point, and no argument taken
      {"x1", fmt("x%p%i%X%d", 1)},
      {"-5   |", fmt("%-05d|", -5)},        // left-justified: zero flag never pads right
      {"5d", fmt("%0-5d", 3)},              // the flags only in the order - then 0
      {"(null)", fmt("%s", static_cast<const char*>(nullptr))},
      {"name", fmt("%Fs", "name")},
      {"-12", fmt("%li", -12)},
      {"F1", fmt("%kk", 256)},
      {"1b ", fmt("%kd", 27)},
      {"<ESC>", fmt("%km", 27)},
      {"^A", fmt("%kc", 1)},
      {"<ESC>", fmt("%kv", 3, 27)},
      {"UP", fmt("%kx", 276)},
      {"A", fmt("%c", 'A')},
      {"ff", fmt("%lx", 255)},
      {"17", fmt("%lo", 15)},
      {"4294967295", fmt("%lu", -1)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
  EXPECT_EQ("A", fmt("%3c", 'A'));  // width and precision ignored for %c
}

TEST(FormatEngine, CallbackReceivesEveryCharacterInOrder) {
  std::string got;
  auto call = [](std::string* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char untouched[4] = "xyz";
    int n = dofmtex(untouched, sizeof untouched, format, args,
                    [](int ch, intptr_t context) { reinterpret_cast<std::string*>(context)->push_back(static_cast<char>(ch)); },
                    reinterpret_cast<intptr_t>(out));
    va_end(args);
    EXPECT_STREQ("xyz", untouched);
    return n;
  };
  EXPECT_EQ(0, call(&got, "[%04d|%-3s]", 7, "a"));
  EXPECT_EQ("[0007|a  ]", got);
}

TEST(FormatEngine, NeverWritesPastItsBuffer) {
  std::string longText(1000, 'q');
  const char* t = longText.c_str();
  // Each case formats into a buffer of the given size; the guard bytes behind it stay.
  const std::vector<std::function<int(char*, size_t)>> cases = {
      [&](char* b, size_t n) { return csprintf(b, n, "%s%s%s", t, t, t); },
      [&](char* b, size_t n) { return csprintf(b, n, "%100d", 5); },
      [&](char* b, size_t n) { return csprintf(b, n, "%-200s", "x"); },
      [&](char* b, size_t n) { return csprintf(b, n, "%*d", 300, 1); },
      [&](char* b, size_t n) { return csprintf(b, n, "%0300x", 255); },
      [&](char* b, size_t n) { return csprintf(b, n, "%.*s", 999, t); },
      [&](char* b, size_t n) { return csprintf(b, n, "%c%c%c%c", 'a', 'b', 'c', 'd'); },
  };
  for (size_t size = 0; size < 40; ++size) {
    for (size_t which = 0; which < cases.size(); ++which) {
      std::vector<char> buf(size + 32, '#');
      int n = cases[which](buf.data(), size);
      for (size_t i = size; i < buf.size(); ++i) {
        ASSERT_EQ('#', buf[i]) << "case " << which << " size " << size;
      }
      if (size > 0) {
        EXPECT_EQ(static_cast<size_t>(n), strlen(buf.data())) << "case " << which;
      }
    }
  }
}

// Everything the engine sends to a callback, so long fields are seen whole.
std::string viaCallback(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  dofmtex(nullptr, 0, format, args,
          [](int ch, intptr_t context) { reinterpret_cast<std::string*>(context)->push_back(static_cast<char>(ch)); },
          reinterpret_cast<intptr_t>(&out));
  va_end(args);
  return out;
}

// Widths and precisions of any length: digits keep being read to the conversion letter,
// the value stops at the bound, and a negative "*" counts as none.
TEST(FormatEngine, BoundsHugeWidthsAndPrecisions) {
  const std::string maxPad(kFmtMaxField - 1, ' ');
  const Case cases[] = {
      {maxPad + "5|", viaCallback("%2147483648d|", 5)},       // one past INT_MAX
      {maxPad + "5|", viaCallback("%99999999999999999999d|", 5)},
      {maxPad + "5|", viaCallback("%4096d|", 5)},
      {maxPad + "5|", viaCallback("%4097d|", 5)},
      {std::string(kFmtMaxField - 2, '0') + "-5", viaCallback("%0999999999999d", -5)},
      {"ab" + std::string(kFmtMaxField - 2, ' ') + "|", viaCallback("%-77777777777777s|", "ab")},
      {"abc|", viaCallback("%.99999999999999999999s|", "abc")},
      {"12|", viaCallback("%.00000000000000000002d|", 12345)},  // leading zeros are no overflow
      {maxPad + "7|", viaCallback("%*d|", INT_MAX, 7)},
      {"7|", viaCallback("%*d|", INT_MIN, 7)},                  // negative: no width
      {"7|", viaCallback("%*d|", -3, 7)},
      {"abc|", viaCallback("%.*s|", -1, "abc")},                // negative: no cut
      {"abc|", viaCallback("%.*s|", INT_MAX, "abc")},
      {"x|", viaCallback("%.99999999999999999999c|", 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
  // In a buffer the clamped field stops at the buffer's end.
  char small[8];
  EXPECT_EQ(7, csprintf(small, sizeof small, "%99999999999999d", 1));
  EXPECT_STREQ("       ", small);
}

TEST(FormatEngine, ConvradixHandlesEveryRadixAndTheExtremes) {
  char out[40];
  convradix(0, out, 10, true);
  EXPECT_STREQ("0", out);
  convradix(0x80000000u, out, 10, true);
  EXPECT_STREQ("-2147483648", out);
  convradix(0xFFFFFFFFu, out, 8, false);
  EXPECT_STREQ("37777777777", out);
  convradix(0xFFFFFFFFu, out, 2, false);
  EXPECT_STREQ("11111111111111111111111111111111", out);
  convradix(35, out, 36, false);
  EXPECT_STREQ("z", out);
}

TEST(FormatEngine, FprintfWritesUpToTheFirstNulAndCountsEverything) {
  test::TempDir dir;
  std::string path = dir.file("out.txt");
  FILE* f = ::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(8, bv::fprintf(f, "%s=%s\n", "key", "val"));
  EXPECT_EQ(5, bv::fprintf(f, "ab%ccd", 0));
  std::string longValue(2000, 'v');  // longer than any fixed buffer: still written whole
  EXPECT_EQ(2001, bv::fprintf(f, "%s\n", longValue.c_str()));
  ::fclose(f);
  EXPECT_EQ("key=val\nab" + longValue + "\n", test::readFile(path));
}

}  // namespace
}  // namespace bv
