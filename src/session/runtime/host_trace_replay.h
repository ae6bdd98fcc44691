// A debugging aid for the IBM sessions: the host records of an earlier session's trace
// log, replayed into the 3270 or 5250 engine one by one. The log's "Read: N Bytes" (or
// "TCP_RECV: N") lines announce the bytes that follow as hexadecimal pairs, at most 16
// a line; telnet's end-of-record marks split them into records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct app_s;

class MorHostTraceReplay {
 public:
  // The records of a trace log's text. Pairs that are not hexadecimal are counted in
  // badPairs and skipped; an announced count larger than the lines that follow takes
  // what is there.
  static MorHostTraceReplay parse(const std::string& traceText);

  size_t count() const { return screenList_.empty() ? 0 : screenList_.size() - 1; }
  // Record i (0-based), without its end-of-record mark; empty outside.
  std::string_view record(size_t i) const;
  int badPairs() const { return badPairs_; }

 private:
  std::string bytes_;                // the records one after another
  std::vector<size_t> screenList_;   // each record's offset, then the total length
  int badPairs_ = 0;
};

// Record i into the session's IBM engine as a complete record, and the screen redrawn;
// false when the session has no IBM engine or there is no such record.
bool MorReplayHostRecord(app_s* app, const MorHostTraceReplay& replay, size_t i);
// "Dump Host Buffer": the IBM engine's buffers to the trace under the IBM Screen category
// alone for the moment, whatever categories are on.
void MorDumpHostBuffer(app_s* app);

}  // namespace bv
