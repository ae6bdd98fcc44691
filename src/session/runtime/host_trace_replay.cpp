#include "session/runtime/host_trace_replay.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "lib/tedebug/trace.h"
#include "session/runtime/app.h"
#include "session/runtime/ibm_engines.h"

namespace bv {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The count a line announces after one of the markers; -1 for other lines.
long announced(const std::string& line) {
  for (const char* marker : {"Read: ", "TCP_RECV: "}) {
    size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    const char* digits = line.c_str() + at + strlen(marker);
    char* end = nullptr;
    long n = strtol(digits, &end, 10);
    if (end != digits && n > 0) return n;
  }
  return -1;
}

}  // namespace

MorHostTraceReplay MorHostTraceReplay::parse(const std::string& text) {
  MorHostTraceReplay replay;
  std::string collected;
  std::istringstream in(text);
  std::string line;
  long pending = 0;  // bytes still announced
  while (std::getline(in, line)) {
    if (line.size() > 1023) line.resize(1023);
    if (long n = announced(line); n > 0) {
      pending = n;
      continue;
    }
    // Up to 16 pairs, three characters apart.
    for (size_t at = 0; pending > 0 && at + 1 < line.size() && at < 16 * 3; at += 3) {
      int hi = hexDigit(line[at]), lo = hexDigit(line[at + 1]);
      if (hi < 0 || lo < 0) {
        ++replay.badPairs_;
        break;  // not a line of bytes
      }
      collected += char(hi * 16 + lo);
      --pending;
    }
  }
  // Records end at IAC EOR; IAC IAC is one 0xFF; telnet's commands are dropped whole
  // (a negotiation's option byte and a subnegotiation with them, never left in a record).
  replay.screenList_.push_back(0);
  for (size_t i = 0; i < collected.size(); ++i) {
    uint8_t b = uint8_t(collected[i]);
    if (b != 0xFF) {
      replay.bytes_ += char(b);
      continue;
    }
    if (i + 1 >= collected.size()) break;
    uint8_t next = uint8_t(collected[++i]);
    if (next == 0xFF) {
      replay.bytes_ += char(0xFF);
    } else if (next == 0xEF) {
      replay.screenList_.push_back(replay.bytes_.size());
    } else if (next >= 0xFB && next <= 0xFE) {
      ++i;  // WILL, WONT, DO, DONT: their option byte goes with them
    } else if (next == 0xFA) {
      // A subnegotiation, up to and with its IAC SE.
      while (i + 1 < collected.size() && !(uint8_t(collected[i]) == 0xFF && uint8_t(collected[i + 1]) == 0xF0)) ++i;
      ++i;
    }
  }
  // Bytes after the last mark make no record.
  replay.bytes_.resize(replay.screenList_.back());
  return replay;
}

std::string_view MorHostTraceReplay::record(size_t i) const {
  if (i >= count()) return {};
  return std::string_view(bytes_).substr(screenList_[i], screenList_[i + 1] - screenList_[i]);
}

bool MorReplayHostRecord(app_s* app, const MorHostTraceReplay& replay, size_t i) {
  if (!app || !app->ibm || i >= replay.count()) return false;
  std::string_view r = replay.record(i);
  app->ibm->gotData(reinterpret_cast<const uint8_t*>(r.data()), int(r.size()), true);
  return true;
}

void MorDumpHostBuffer(app_s* app) {
  if (!app || !app->ibm) return;
  const uint32_t saved = TE_Trace_SetMask(kTraceIbmScreen);
  app->ibm->dumpHostBuffer();
  TE_Trace_SetMask(saved);
}

}  // namespace bv
