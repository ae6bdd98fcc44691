// The platform kits' trace hook on its own: nothing without a sink; with one, each message
// formatted whole, and only where the sink wants its channel.
#include "platform/trace/platform_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv {
namespace {

std::vector<std::pair<PlatformTraceChannel, std::string>> g_written;

TEST(PlatformTrace, WritesOnlyThroughASinkThatWantsTheChannel) {
  PlatformTraceSink before = platform_set_trace_sink({});
  EXPECT_FALSE(platform_trace_on(kPlatformTraceErrors));
  platform_trace(kPlatformTraceErrors, "lost %d\n", 1);  // no sink: nothing, and no crash

  platform_set_trace_sink({[](PlatformTraceChannel c, const char* text) { g_written.emplace_back(c, text); },
                           [](PlatformTraceChannel c) { return c != kPlatformTraceInternal; }});
  EXPECT_TRUE(platform_trace_on(kPlatformTraceScanner));
  EXPECT_FALSE(platform_trace_on(kPlatformTraceInternal));
  const std::string longText(3000, 'x');
  platform_trace(kPlatformTraceScanner, "scanner: %s [%s]\n", "opened", longText.c_str());
  platform_trace(kPlatformTraceInternal, "not wanted\n");
  platform_trace(kPlatformTraceErrors, "%d%%\n", 50);
  platform_set_trace_sink(before);
  ASSERT_EQ(g_written.size(), 2u);
  EXPECT_EQ(g_written[0].first, kPlatformTraceScanner);
  EXPECT_EQ(g_written[0].second, "scanner: opened [" + longText + "]\n");
  EXPECT_EQ(g_written[1], std::make_pair(kPlatformTraceErrors, std::string("50%\n")));
}

}  // namespace
}  // namespace bv
