// What a crash report is sent as: the log tail read straight from the file at the edge
// of its size, and the multipart body part by part.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/crash/crash_upload.h"
#include "support/tempdir.h"

namespace bv {
namespace {

TEST(CrashUpload, LogTailIsTheLastBytesOfTheFileItself) {
  test::TempDir dir;
  const std::string log = dir.path() + "/debug.log";
  EXPECT_FALSE(MorCrashLogTail(log)) << "no log, no tail";
  struct Case {
    int64_t size;
    int64_t expected;
  } const cases[] = {{0, 0}, {10, 10}, {131072, 131072}, {131073, 131072}, {400000, 131072}};
  for (const Case& c : cases) {
    std::string content;
    for (int64_t i = 0; i < c.size; ++i) content += char('a' + i % 26);
    std::ofstream(log, std::ios::binary | std::ios::trunc) << content;
    std::optional<std::string> tail = MorCrashLogTail(log);
    ASSERT_TRUE(tail) << c.size;
    EXPECT_EQ(int64_t(tail->size()), c.expected) << c.size;
    EXPECT_EQ(*tail, content.substr(content.size() - tail->size())) << c.size;
  }
  // Nothing is written beside the log.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(CrashUpload, BodyPartsInOrderWithAndWithoutTheLog) {
  CrashUpload u{"Brisvale 0.1\r\n", "", "REPORT\x01\x02", std::nullopt};
  const std::string b = "XyZ";
  EXPECT_EQ(MorCrashUploadBody(u, b),
            "--XyZ\r\nContent-Disposition: form-data; name=\"appname\"\r\n\r\nBrisvale 0.1\r\n"
            "--XyZ\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nUnknown User\r\n"
            "--XyZ\r\nContent-Disposition: form-data; name=\"crash_log\"; filename=\"crash.log\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nREPORT\x01\x02"
            "\r\n--XyZ--\r\n");
  u.email = "ops@example.org";
  u.logTail = "trace lines";
  const std::string body = MorCrashUploadBody(u, b);
  EXPECT_NE(body.find("name=\"email\"\r\n\r\nops@example.org\r\n"), std::string::npos);
  EXPECT_NE(body.find("REPORT\x01\x02\r\n--XyZ\r\nContent-Disposition: form-data; name=\"debug_log\"; "
                      "filename=\"debug.log\"\r\nContent-Type: application/octet-stream\r\n\r\ntrace lines\r\n--XyZ--\r\n"),
            std::string::npos);
}

TEST(CrashUpload, BoundariesAreRandom) {
  std::string a = MorCrashRandomBoundary(), b = MorCrashRandomBoundary();
  EXPECT_NE(a, b);
  EXPECT_GE(a.size(), 40u);
  EXPECT_NE(a, "0xMclZmpD807VcNbG72");
}

}  // namespace
}  // namespace bv
