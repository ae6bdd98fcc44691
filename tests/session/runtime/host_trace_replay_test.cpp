// The host-trace replay: host records read back from a trace log (framing, doubled 0xFF,
// bad pairs, counts past the end), replayed into the real 3270 and 5250 engines, and the
// 3270 buffers dumped to the trace under the IBM Screen category alone.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/tedebug/trace.h"
#include "session/runtime/host_trace_replay.h"
#include "session/runtime/ibm_engines.h"
#include "runtime_fixture.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

// A trace log's lines for bytes, as the connection writes them: the count, then up to 16
// pairs a line followed by their characters.
std::string traced(const std::string& bytes, const char* title = "Read") {
  char b[64];
  snprintf(b, sizeof b, "12:00:00.000 %s: %zu Bytes\n", title, bytes.size());
  std::string out = b;
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(b, sizeof b, "%02x ", uint8_t(bytes[i]));
    out += b;
    if (i % 16 == 15 || i + 1 == bytes.size()) out += " ....\n";
  }
  return out;
}

TEST(HostTraceReplay, RecordsAreSplitAtTheirMarks) {
  struct Case {
    std::string trace;
    std::vector<std::string> records;
    int badPairs;
  } const cases[] = {
      {traced(std::string("\xF5\xC3\xC1\xFF\xEF", 5)), {"\xF5\xC3\xC1"}, 0},
      // Two reads, one record across them, a doubled 0xFF, a negotiation and a
      // subnegotiation dropped whole.
      {traced(std::string("\xFF\xFB\x19\xFF\xFA\x18\x01\xFF\xF0\xF5\xC3", 11)) + "unrelated line\n" +
           traced(std::string("\xFF\xFF\xC1\xFF\xEF\x7E\xFF\xEF", 8), "TCP_RECV"),
       {std::string("\xF5\xC3\xFF\xC1", 4), "\x7E"},
       0},
      // Bytes after the last mark make no record; a count past the end takes what is there.
      {"Read: 40 Bytes\nf5 c3 ff ef c1\n", {"\xF5\xC3"}, 0},
      // A pair that is no hexadecimal ends that line.
      {"Read: 4 Bytes\nf5 zz c3 c1\nc3 ff ef\n", {"\xF5\xC3"}, 1},
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    MorHostTraceReplay r = MorHostTraceReplay::parse(c.trace);
    ASSERT_EQ(r.count(), c.records.size()) << c.trace;
    for (size_t i = 0; i < r.count(); ++i) EXPECT_EQ(std::string(r.record(i)), c.records[i]) << i;
    EXPECT_EQ(r.badPairs(), c.badPairs) << c.trace;
    EXPECT_TRUE(r.record(r.count()).empty());
  }
}

class HostTraceEngines : public RuntimeTest {};

TEST_F(HostTraceEngines, RecordsReachTheEngineAndTheBuffersAreDumped) {
  // 3270: a Write with "HI" at the top left.
  FakeConnection* c = connectFake({{"emulate", "24"}});
  (void)c;
  ASSERT_NE(app->ibm, nullptr);
  MorHostTraceReplay r = MorHostTraceReplay::parse(traced(std::string("\xF5\xC3\xC8\xC9\xFF\xEF", 6)));
  ASSERT_EQ(r.count(), 1u);
  EXPECT_TRUE(MorReplayHostRecord(app, r, 0));
  EXPECT_FALSE(MorReplayHostRecord(app, r, 1));
  EXPECT_EQ(app->ibm->cellAt(0, 0) & 0xFF, 'H');
  EXPECT_EQ(app->ibm->cellAt(0, 1) & 0xFF, 'I');

  TempDir dir;
  const std::string log = dir.path() + "/trace.log";
  TE_Trace_SetOutputFile(log.c_str());
  TE_Trace_SetRoute(kRouteLogFile);
  TE_Trace_SetMask(kTraceErrors);
  MorDumpHostBuffer(app);
  EXPECT_EQ(TE_Trace_Mask(), uint32_t(kTraceErrors)) << "the categories come back";
  TE_Trace_SetRoute(0);
  const std::string dump = readFile(log);
  EXPECT_EQ(dump.find("Host buffer:\n0000: "), 0u) << dump.substr(0, 200);
  EXPECT_NE(dump.find(" ; HI"), std::string::npos) << dump.substr(0, 200);
  EXPECT_NE(dump.find("---------\nAttr buffer:\n0000: 0000 "), std::string::npos);
  app_disconnect(app);
}

}  // namespace
}  // namespace bv::test
