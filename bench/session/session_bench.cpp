// Host output through a whole session: a host on loopback writes text lines and hangs
// up; the session reads them through its telnet connection, the receive loop (pieces of
// at most 1024 bytes, drawing off after a full piece and back on at the next 0.1-second
// tick) and the character engine. Fails when the screen does not end with the last lines
// sent.
//
// BM_HostOutputThroughSession: 100 MB of CR LF lines; bytes per second, the peak resident
// memory and how much the resident memory grew after the first tenth of the stream.
//
// BM_TelnetLineCoding: the same lines in the codings a telnet host puts on the line, each
// beside its plain twin (the same data, no byte of it coded): CrNulLf beside CrLf (a
// server not sending binary writes a CR of its output as CR NUL, and a DOS text file's
// lines end CR LF, so `cat` of one gives CR NUL LF); IacIac, lines half of whose bytes
// are 255, each sent as IAC IAC, beside HighBytes, the same lines with 254 in place of
// each 255, sent as it stands. The telnet layer takes the NUL and the second 255 out, so
// each full read of the connection gives the engine fewer bytes. Bytes per second count
// the bytes on the line; "cpu_vs_plain" is the session thread's processor time for the
// same number of lines over its plain twin's in the same run (1.0: the coding costs
// nothing more than the bytes it adds).
//   build/bin/bench_session --benchmark_filter=LineCoding
//
// BM_IbmRecordsThroughSession: IBM hosts' screens through the telnet connection, the
// receive loop and the 3270 or 5250 engine: a host that asks for END-OF-RECORD and BINARY
// both ways, then sends full screens (24 rows of text, each screen numbered) as records;
// bytes per second on the line and the session thread's processor time per MiB.
//   build/bin/bench_session --benchmark_filter=IbmRecords
//
// BM_TelnetReader: the telnet layer alone, as a session's reads take the host's bytes
// (MorTelnetConnection::ProcessInput over reads of 1023 bytes): a character session's NVT
// text in the four line codings of BM_TelnetLineCoding, and the full screens of BM_IbmRecordsThroughSession
// (each row ending in a data byte 255, doubled on the line) in a 3270 and a 5250 session;
// bytes per second on the line.
//   build/bin/bench_session --benchmark_filter=TelnetReader
//
// BM_PrintFileSeries: a host's burst of prints into a numbered print-file series
// ("job#####.txt"), each into a new file; the session thread's processor time per print,
// for bursts of 1,000 and 8,000. A print costs what the first of the burst does, so the two
// stand level (a print that looked at every name of the series before its own made the
// burst quadratic).
//   build/bin/bench_session --benchmark_filter=PrintFileSeries
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "session/connections/connection.h"
#include "session/connections/telnet_connection.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "lib/tcs/ebcdic.h"
#include "lib/te/te/emulations.h"

namespace bv {
namespace {

long residentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// How the host codes its lines on the telnet connection.
enum class LineCoding { CrLf, CrNulLf, HighBytes, IacIac };

// Line number `line` as the host puts it on the connection.
std::string codedLine(LineCoding coding, int64_t line) {
  char text[96];
  int n = snprintf(text, sizeof text, "line %010lld the quick brown fox jumps over the lazy dog",
                   static_cast<long long>(line));
  std::string out(text, n);
  switch (coding) {
    case LineCoding::CrLf: out += "\r\n"; break;
    case LineCoding::CrNulLf: out += std::string("\r\0\n", 3); break;
    case LineCoding::HighBytes:
    case LineCoding::IacIac:
      // As many bytes 254 or 255 as the text has; a 255 is doubled on the line.
      out.resize(36);
      for (int i = 0; i < 36; ++i) out += coding == LineCoding::IacIac ? "\xff\xff" : "\xfe";
      out += "\r\n";
      break;
  }
  return out;
}

// A host that writes `lines` numbered lines in the given coding, then "END-OF-STREAM",
// and closes.
class Host {
 public:
  Host(int64_t lines, LineCoding coding) : lines_(lines), coding_(coding) { listen(); }
  // A host that writes the bytes given, then "END-OF-STREAM", and closes.
  explicit Host(std::string bytes) : bytes_(std::move(bytes)) { listen(); }
  ~Host() {
    thread_.join();
    close(listener_);
  }
  int port = 0;
  std::atomic<int64_t> sent{0};  // bytes put on the connection

 private:
  void listen() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t length = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  void serve() {
    int s = accept(listener_, nullptr, nullptr);
    if (s < 0) return;
    std::string block;
    int64_t line = 0;
    size_t at = 0;
    while (line < lines_ || at < bytes_.size()) {
      block.clear();
      while (block.size() < 65536 && line < lines_) block += codedLine(coding_, line++);
      block += bytes_.substr(at, 65536);
      at = std::min(bytes_.size(), at + 65536);
      if (!writeAll(s, block)) break;
      sent += static_cast<int64_t>(block.size());
      // Drain what the client negotiates so its writes never block.
      char sink[4096];
      while (recv(s, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
    }
    writeAll(s, "\r\nEND-OF-STREAM\r\n");
    shutdown(s, SHUT_WR);
    char sink[256];
    while (recv(s, sink, sizeof sink, 0) > 0) {
    }
    close(s);
  }
  static bool writeAll(int s, const std::string& b) {
    size_t done = 0;
    while (done < b.size()) {
      ssize_t n = send(s, b.data() + done, b.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  int64_t lines_ = 0;
  LineCoding coding_ = LineCoding::CrLf;
  std::string bytes_;
  int listener_ = -1;
  std::thread thread_;
};

class BenchDelegate : public AppDelegate {
 public:
  void useReadSocket(int d) override { socket = d; }
  int socket = 0;
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads the session's connection as the application does until the host hangs up,
// ticking every 0.1 s as its update timer does; each() after every turn.
void readUntilHangUp(app_s* app, BenchDelegate& delegate, const std::function<void()>& each = {}) {
  auto lastTick = std::chrono::steady_clock::now();
  while (app->connection) {
    if (app->socket == -2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      app_update_timer(app);
      continue;
    }
    pollfd p{delegate.socket, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) app_oncom(app);
    if (std::chrono::steady_clock::now() - lastTick >= std::chrono::milliseconds(100)) {
      lastTick = std::chrono::steady_clock::now();
      app_update_timer(app);
    }
    if (each) each();
  }
}

// Connects the session with the configuration and reads until the host hangs up, the
// benchmark's timer running only meanwhile; the session thread's processor time.
double timedUntilHangUp(benchmark::State& state, app_s* app, BenchDelegate& delegate, MorDict* d) {
  state.ResumeTiming();
  const double start = threadSeconds();
  app_connect_using_dictionary(app, d);
  readUntilHangUp(app, delegate);
  const double seconds = threadSeconds() - start;
  state.PauseTiming();
  return seconds;
}

struct SessionRun {
  int64_t bytes = 0;   // what the host sent
  double seconds = 0;  // the session thread's processor time from the connect to the end
};

// A VT session of 24 lines by 80 columns to the bench's host on `port`.
MorDict* hostConfiguration(int port) {
  auto* d = new MorDict();
  d->setStringForKey("node", "127.0.0.1");
  d->setIntForKey("port", port);
  d->setIntForKey("emulate", te_proc_for_id(3) ? 12 : 6);
  d->setIntForKey("lines", 24);
  d->setIntForKey("col", 80);
  return d;
}

// One session over a host that sends `lines` lines in `coding`: connects, reads until the
// host hangs up, ticking every 0.1 s as the application's update timer does, and checks
// the final screen. `early` gets the resident memory once the history is full (0 when it
// never was).
SessionRun runSession(benchmark::State& state, int64_t lines, LineCoding coding, long* early) {
  state.PauseTiming();
  app_s* app = app_create();
  BenchDelegate delegate;
  app->delegate = &delegate;
  Host host(lines, coding);
  auto* d = hostConfiguration(host.port);
  state.ResumeTiming();

  double start = threadSeconds();
  app_connect_using_dictionary(app, d);
  int64_t seen = 0;
  readUntilHangUp(app, delegate, [&] {
    seen += 1;
    if (early && !*early && app->te->sbcount >= app->te->sbsize && seen > 1000) *early = residentKb();
  });
  SessionRun run;
  run.seconds = threadSeconds() - start;
  state.PauseTiming();
  std::string screen = app_screen_text(app);
  if (screen.find("END-OF-STREAM") == std::string::npos) state.SkipWithError("the screen does not end with the stream's end");
  char last[32];
  snprintf(last, sizeof last, "line %010lld ", static_cast<long long>(lines - 1));
  if (screen.find(last) == std::string::npos) state.SkipWithError("the screen does not show the last line sent");
  app_destroy(app);
  run.bytes = host.sent;
  state.ResumeTiming();
  return run;
}

void BM_HostOutputThroughSession(benchmark::State& state) {
  const int64_t lines = (state.range(0) << 20) / static_cast<int64_t>(codedLine(LineCoding::CrLf, 0).size());
  long growth = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    long early = 0;
    bytes += runSession(state, lines, LineCoding::CrLf, &early).bytes;
    state.PauseTiming();
    if (early) growth = residentKb() - early;
    state.ResumeTiming();
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.SetBytesProcessed(bytes);
  state.counters["peak_rss_kb"] = static_cast<double>(u.ru_maxrss);
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
}

BENCHMARK(BM_HostOutputThroughSession)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The session thread's processor time of a line coding's run, for the ratios of those
// measured after it.
double g_seconds[4] = {};

// The same data without the telnet layer's coding.
LineCoding plainTwin(LineCoding coding) {
  switch (coding) {
    case LineCoding::CrNulLf: return LineCoding::CrLf;
    case LineCoding::IacIac: return LineCoding::HighBytes;
    default: return coding;
  }
}

// Argument: how many lines, in thousands (the same for every coding).
void BM_TelnetLineCoding(benchmark::State& state, LineCoding coding) {
  const int64_t lines = state.range(0) * 1000;
  int64_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    SessionRun run = runSession(state, lines, coding, nullptr);
    bytes += run.bytes;
    seconds += run.seconds;
  }
  const double each = seconds / static_cast<double>(state.iterations());
  g_seconds[static_cast<int>(coding)] = each;
  state.SetBytesProcessed(bytes);
  state.counters["lines_per_cpu_s"] = static_cast<double>(lines) / each;
  const double plain = g_seconds[static_cast<int>(plainTwin(coding))];
  if (plain > 0) state.counters["cpu_vs_plain"] = each / plain;
}

// Each plain twin first: the coded ones are measured against it.
#define LINE_CODING(name) \
  BENCHMARK_CAPTURE(BM_TelnetLineCoding, name, LineCoding::name) \
      ->Arg(250)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()
LINE_CODING(CrLf);
LINE_CODING(CrNulLf);
LINE_CODING(HighBytes);
LINE_CODING(IacIac);

// A full screen of the IBM mode numbered `screen`, as one record on the line: 3270
// Erase/Write, 5250 Write to Display with its header; each row's text after a buffer
// address, its first row "S" and the number.
std::string ibmScreen(int emulate, int64_t screen) {
  const bool is3270 = emulateMode(emulate) == kMode3270;
  std::string data = is3270 ? std::string("\xf5\xc3", 2) : std::string("\x04\x11\x00\x08", 4);
  for (int row = 0; row < 24; ++row) {
    char text[96];
    snprintf(text, sizeof text, "S%07lld row %02d the quick brown fox jumps over the lazy dog and on and on",
             static_cast<long long>(screen), row);
    if (is3270) {
      static const char kCodes[] = "\x40\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\x4a\x4b\x4c\x4d\x4e\x4f"
                                   "\x50\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\x5a\x5b\x5c\x5d\x5e\x5f"
                                   "\x60\x61\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\x6a\x6b\x6c\x6d\x6e\x6f"
                                   "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\x7a\x7b\x7c\x7d\x7e\x7f";
      const int address = row * 80;
      data += {'\x11', kCodes[(address >> 6) & 63], kCodes[address & 63]};
    } else {
      data += {'\x11', static_cast<char>(row + 1), '\x01'};
    }
    for (int i = 0; i < 78; ++i) data += static_cast<char>(us_asc_ebc[static_cast<unsigned char>(text[i])]);
    data += '\xff';
  }
  if (!is3270) {
    const size_t length = 10 + data.size();
    data = std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), '\x12', '\xa0', 0, 0, 4, 0, 0, 3} +
           data;
  }
  std::string out;
  for (char c : data) {
    out += c;
    if (c == '\xff') out += c;
  }
  return out + "\xff\xef";
}

// Argument: MiB of screens. The screen the session ends on must be the host's last.
void BM_IbmRecordsThroughSession(benchmark::State& state, int emulate) {
  const int64_t size = state.range(0) << 20;
  std::string stream("\xff\xfd\x19\xff\xfb\x19\xff\xfd\x00\xff\xfb\x00", 12);
  int64_t screens = 0;
  while (static_cast<int64_t>(stream.size()) < size) stream += ibmScreen(emulate, screens++);
  char last[16];
  snprintf(last, sizeof last, "S%07lld", static_cast<long long>(screens - 1));
  int64_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    app_s* app = app_create();
    BenchDelegate delegate;
    app->delegate = &delegate;
    Host host(stream);
    auto* d = hostConfiguration(host.port);
    d->setIntForKey("emulate", emulate);
    seconds += timedUntilHangUp(state, app, delegate, d);
    if (app_screen_text(app).find(last) == std::string::npos) state.SkipWithError("the screen is not the host's last");
    app_destroy(app);
    bytes += host.sent;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  state.counters["cpu_ms_per_mib"] = seconds * 1e3 / (static_cast<double>(bytes) / (1 << 20));
}

BENCHMARK_CAPTURE(BM_IbmRecordsThroughSession, TN3270, kEmulate3270First)
    ->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_IbmRecordsThroughSession, TN5250, kEmulate5250First)
    ->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Argument: MiB on the line.
void BM_TelnetReader(benchmark::State& state, int emulate, LineCoding coding) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::string stream;
  if (emulateMode(emulate) == kModeCharacter) {
    for (int64_t line = 0; stream.size() < size; ++line) stream += codedLine(coding, line);
  } else {
    stream.assign("\xff\xfd\x19\xff\xfb\x19\xff\xfd\x00\xff\xfb\x00", 12);
    for (int64_t screen = 0; stream.size() < size; ++screen) stream += ibmScreen(emulate, screen);
  }
  MorDict dict;
  dict.setIntForKey("emulate", emulate);
  dict.setIntForKey("commtype", 1);
  unsigned char buffer[1024];
  int64_t data = 0;
  for (auto _ : state) {
    auto* c = new MorTelnetConnection();
    c->UseDictionary(&dict);
    c->setOutputHook([](void*, const unsigned char*, int) {}, nullptr);
    for (size_t at = 0; at < stream.size();) {
      const int n = static_cast<int>(std::min<size_t>(sizeof buffer - 1, stream.size() - at));
      memcpy(buffer, stream.data() + at, static_cast<size_t>(n));
      data += c->ProcessInput(buffer, n, sizeof buffer);
      at += static_cast<size_t>(n);
    }
    c->Release();
  }
  benchmark::DoNotOptimize(data);
  state.SetBytesProcessed(static_cast<int64_t>(stream.size()) * state.iterations());
}

BENCHMARK_CAPTURE(BM_TelnetReader, CrLf, 12, LineCoding::CrLf)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TelnetReader, CrNulLf, 12, LineCoding::CrNulLf)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TelnetReader, HighBytes, 12, LineCoding::HighBytes)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TelnetReader, IacIac, 12, LineCoding::IacIac)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TelnetReader, TN3270, kEmulate3270First, LineCoding::CrLf)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TelnetReader, TN5250, kEmulate5250First, LineCoding::CrLf)->Arg(64)->Unit(benchmark::kMillisecond);

// Argument: how many prints the host bursts into a numbered print-file series, each into
// a file of its own, in a documents folder of its own.
void BM_PrintFileSeries(benchmark::State& state) {
  const int64_t prints = state.range(0);
  std::string burst;
  for (int64_t i = 0; i < prints; ++i) burst += "\x1b[5iP" + std::to_string(i) + "\x1b[4i";
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    char folder[] = "/tmp/bench-prints-XXXXXX";
    if (!mkdtemp(folder)) {
      state.SkipWithError("no temporary folder");
      return;
    }
    setenv("BRISVALE_HOME", folder, 1);
    app_s* app = app_create();
    BenchDelegate delegate;
    app->delegate = &delegate;
    Host host(burst + "\r\nEND-OF-STREAM\r\n");
    auto* d = hostConfiguration(host.port);
    d->setIntForKey("prnopt", 2);
    d->setStringForKey("prnfllst", "job#####.txt");
    d->setIntForKey("prnftype", 1);
    seconds += timedUntilHangUp(state, app, delegate, d);
    app_destroy(app);
    std::error_code ec;
    int64_t made = 0;
    for (std::filesystem::directory_iterator it(std::string(folder) + "/prints", ec), end; !ec && it != end;
         it.increment(ec))
      made += it->path().filename().string().starts_with("job");
    std::filesystem::remove_all(folder, ec);
    if (made != prints) state.SkipWithError("not every print made its file");
    state.ResumeTiming();
  }
  state.counters["us_per_print"] = seconds * 1e6 / static_cast<double>(prints * state.iterations());
}

BENCHMARK(BM_PrintFileSeries)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace bv
