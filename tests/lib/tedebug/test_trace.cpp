#include "lib/tedebug/trace.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <regex>
#include <string>

#include "platform/trace/platform_trace.h"
#include "support/tempdir.h"

namespace bv {
namespace {

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.file("debug.log");
    TE_Trace_SetOutputFile(log_.c_str());
    TE_Trace_SetShowTraceTime(false);
    TE_Trace_SetMask(0);
    TE_Trace_SetRoute(0);
  }
  void TearDown() override {
    TE_Trace_SetRoute(0);
    TE_Trace_SetMask(0);
    TE_Trace_SetShowTraceTime(false);
  }
  std::string logText() const { return test::readFile(log_); }
  void fileRoute(uint32_t mask) {
    TE_Trace_SetMask(mask);
    TE_Trace_SetRoute(kRouteLogFile);
  }

  test::TempDir dir_;
  std::string log_;
};

TEST_F(Trace, WritesOnlyWithARouteAndASharedMaskBit) {
  TE_Trace_SetMask(0xFFFFFFFF);
  TE_Trace(0x40, "route zero\n");
  EXPECT_FALSE(std::filesystem::exists(log_)) << "no file is opened without a route";

  fileRoute(0x40);
  TE_Trace(0, "mask zero\n");
  TE_Trace(0x10, "other bit\n");
  TE_Trace(0x400040, "%s: shared %d\n", "fn", 7);
  TE_Trace_SetMask(0x400000);
  TE_Trace(0x400040, "%s: scanner\n", "fn");
  EXPECT_EQ("fn: shared 7\nfn: scanner\n", logText());
}

// The platform kits trace through their own hook; this facility is its sink, with each
// channel in its category, from the first mask or route on.
TEST_F(Trace, ThePlatformKitsChannelsLandInTheirCategories) {
  fileRoute(kTraceScanner);
  EXPECT_TRUE(platform_trace_on(kPlatformTraceScanner));
  EXPECT_TRUE(platform_trace_on(kPlatformTraceScannerErrors));
  EXPECT_FALSE(platform_trace_on(kPlatformTraceErrors));
  platform_trace(kPlatformTraceScanner, "scanner: %s %d\n", "sled", 1);
  platform_trace(kPlatformTraceErrors, "no\n");
  platform_trace(kPlatformTraceInternal, "no\n");
  TE_Trace_SetMask(kTraceErrors | kTraceInternal);
  platform_trace(kPlatformTraceScannerErrors, "scanner: failed\n");
  platform_trace(kPlatformTraceInternal, "store: %s\n", "file");
  TE_Trace_SetRoute(0);
  EXPECT_FALSE(platform_trace_on(kPlatformTraceInternal)) << "no route, nothing written";
  platform_trace(kPlatformTraceInternal, "no route\n");
  EXPECT_EQ("scanner: sled 1\nscanner: failed\nstore: file\n", logText());
}

TEST_F(Trace, ObjectDescriptionsAndLongMessages) {
  fileRoute(0x40);
  std::string big(5000, 'x');
  TE_Trace(0x40, "%s\n", big.c_str());
  EXPECT_EQ(big + "\n", logText());
}

TEST_F(Trace, TimeStampStartsEachLineOnce) {
  fileRoute(0x40);
  TE_Trace_SetShowTraceTime(true);
  TE_Trace(0x40, "fn: first half, ");
  TE_Trace(0x40, "second half\n");
  TE_Trace(0x40, "fn: next\n");
  const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} fn: first half, second half\n)"
                        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} fn: next\n)");
  EXPECT_TRUE(std::regex_match(logText(), line)) << logText();
}

TEST_F(Trace, ChangingStateClosesTheLogAndReopensItForAppending) {
  fileRoute(0x40);
  TE_Trace(0x40, "one\n");
  TE_Trace_SetMask(0x40);  // closes the log
  {
    std::ofstream other(log_, std::ios::app);  // another component writes in between
    other << "other\n";
  }
  TE_Trace(0x40, "two\n");
  EXPECT_EQ("one\nother\ntwo\n", logText());

  // A null path changes nothing: the old path and the open file stay.
  EXPECT_EQ(nullptr, TE_Trace_SetOutputFile(nullptr));
  TE_Trace(0x40, "three\n");
  EXPECT_EQ("one\nother\ntwo\nthree\n", logText());

  std::string second = dir_.file("second.log");
  TE_Trace_SetOutputFile(second.c_str());
  TE_Trace(0x40, "four\n");
  EXPECT_EQ("four\n", test::readFile(second));
}

TEST_F(Trace, UnopenableLogDropsTheFileRouteOnly) {
  TE_Trace_SetOutputFile(dir_.file("no/such/dir/debug.log").c_str());
  TE_Trace_SetMask(0x40);
  TE_Trace_SetRoute(kRouteLogFile | kRouteStderr);
  testing::internal::CaptureStderr();
  TE_Trace(0x40, "still here\n");
  EXPECT_EQ("still here\n", testing::internal::GetCapturedStderr());
}

// The log is the program's own file: made 0600, and a symbolic link or a second name
// planted where it belongs is never written through (the file route is dropped).
TEST_F(Trace, TheLogIsPrivateAndNeverWrittenThroughALink) {
  fileRoute(0x40);
  TE_Trace(0x40, "one\n");
  struct stat st {};
  ASSERT_EQ(stat(log_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string target = dir_.write("target", "KEEP");
  for (bool hard : {false, true}) {
    std::filesystem::remove(log_);
    if (hard) {
      std::filesystem::create_hard_link(target, log_);
    } else {
      std::filesystem::create_symlink(target, log_);
    }
    TE_Trace_SetOutputFile(log_.c_str());  // opened afresh at the next message
    TE_Trace(0x40, "planted\n");
    EXPECT_EQ(test::readFile(target), "KEEP") << (hard ? "hard link" : "symbolic link");
  }
}

TEST_F(Trace, StandardErrorRoutes) {
  TE_Trace_SetMask(0x40);
  for (int32_t route : {kRouteStderr, kRouteStderr2}) {
    TE_Trace_SetRoute(route);
    testing::internal::CaptureStderr();
    TE_Trace(0x40, "fn: to stderr %d\n", route);
    EXPECT_EQ("fn: to stderr " + std::to_string(route) + "\n", testing::internal::GetCapturedStderr());
  }
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(Trace, HexDumps) {
  fileRoute(0x40);
  const uint8_t bytes[20] = {0x41, 0xC1, 0x00, 0x7F, 0x80, 0x20, 0x31, 0x32,
                             0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xC1, 0xC2, 0x0A, 0xFF};
  TE_Trace_Data(0x40, "ascii", bytes, 20);
  TE_Trace_Data_EBC(0x40, "ebcdic", bytes + 16, 1);
  TE_Trace_Data(0x40, "sixteen", bytes, 16);
  TE_Trace_Data(0x40, "empty", bytes, 0);
  // Headers carry a time stamp of their own (checked below); the rest has none.
  const std::string text = std::regex_replace(logText(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )"), "");
  EXPECT_EQ(
      "ascii: 20 Bytes\n"
      "41 c1 00 7f 80 20 31 32 33 34 35 36 37 38 39 30 A.... 1234567890\n"
      "c1 c2 0a ff ....\n"
      "ebcdic: 1 Bytes\n"
      "c1 A\n"
      "sixteen: 16 Bytes\n"
      "41 c1 00 7f 80 20 31 32 33 34 35 36 37 38 39 30 A.... 1234567890\n"
      "empty: 0 Bytes\n",
      text);
}

TEST_F(Trace, DumpHeaderAlwaysCarriesATimeStampAndTheSwitchIsRestored) {
  fileRoute(0x40);
  TE_Trace_SetShowTraceTime(false);
  const uint8_t b[1] = {0x41};
  TE_Trace_Data(0x40, "t", b, 1);
  EXPECT_FALSE(TE_Trace_ShowTraceTime());
  EXPECT_TRUE(std::regex_match(logText(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} t: 1 Bytes\n41 A\n)")))
      << logText();
}

}  // namespace
}  // namespace bv
