#include <gtest/gtest.h>

#include <string>

#include "lib/os/driver.h"
#include "lib/tedebug/trace.h"
#include "support/tempdir.h"

namespace bv {
namespace {

// Without a strings driver every report retries the load and traces the number.
TEST(NumberedErrors, WithoutAStringsDriverEachReportIsTraced) {
  test::TempDir dir;
  std::string log = dir.file("debug.log");
  TE_Trace_SetOutputFile(log.c_str());
  TE_Trace_SetMask(kTraceErrors | kTraceInternal);
  TE_Trace_SetRoute(kRouteLogFile);
  EXPECT_EQ(200, error(200));
  EXPECT_EQ(2087, error(2087, "99"));
  EXPECT_EQ(1130, error(1130, "LPT1"));
  TE_Trace_SetRoute(0);
  std::string text = test::readFile(log);
  size_t failures = 0, reports = 0;
  for (size_t p = 0; (p = text.find("LoadStringsDLL load failed: diravo\n", p)) != std::string::npos; ++p) ++failures;
  for (size_t p = 0; (p = text.find(" (no strings file)\n", p)) != std::string::npos; ++p) ++reports;
  EXPECT_EQ(3u, failures);
  EXPECT_EQ(3u, reports);
  EXPECT_NE(std::string::npos, text.find("Error #200 (no strings file)\n"));
  EXPECT_NE(std::string::npos, text.find("Error #2087 (no strings file)\n"));
}

// Only errors are on: the numbered-error line (mask 0x50) still reaches the log.
TEST(NumberedErrors, ReachTheLogWhenOnlyErrorsAreTraced) {
  test::TempDir dir;
  std::string log = dir.file("debug.log");
  TE_Trace_SetOutputFile(log.c_str());
  TE_Trace_SetMask(kTraceErrors);
  TE_Trace_SetRoute(kRouteLogFile);
  error(204);
  TE_Trace_SetRoute(0);
  EXPECT_NE(std::string::npos, test::readFile(log).find("Error #204 (no strings file)\n"));
}

}  // namespace
}  // namespace bv
