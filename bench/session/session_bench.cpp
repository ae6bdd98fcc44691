// Host output through a whole session: a host on loopback writes text lines (100 MB by
// default) and hangs up; the session reads them through its telnet connection, the
// receive loop (pieces of at most 1024 bytes, drawing off after a full piece and back
// on at the next 0.1-second tick) and the character engine. Reports bytes per second,
// the peak resident memory and how much the resident memory grew after the first tenth
// of the stream; fails when the screen does not end with the last lines sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "session/connections/connection.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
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

// A host that writes `total` bytes of numbered lines, then "END-OF-STREAM", and closes.
class Host {
 public:
  explicit Host(int64_t total) : total_(total) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 1);
    socklen_t length = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Host() {
    thread_.join();
    close(listener_);
  }
  int port = 0;

 private:
  void serve() {
    int s = accept(listener_, nullptr, nullptr);
    if (s < 0) return;
    std::string block;
    int64_t line = 0;
    int64_t sent = 0;
    char text[96];
    while (sent < total_) {
      block.clear();
      while (block.size() < 65536) {
        int n = snprintf(text, sizeof text, "line %010lld the quick brown fox jumps over the lazy dog\r\n",
                         static_cast<long long>(line++));
        block.append(text, n);
      }
      if (sent + static_cast<int64_t>(block.size()) > total_) block.resize(total_ - sent);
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
  int64_t total_;
  int listener_ = -1;
  std::thread thread_;
};

class BenchDelegate : public AppDelegate {
 public:
  void useReadSocket(int d) override { socket = d; }
  int socket = 0;
};

void BM_HostOutputThroughSession(benchmark::State& state) {
  const int64_t total = state.range(0) << 20;
  long peak = 0, growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    app_s* app = app_create();
    BenchDelegate delegate;
    app->delegate = &delegate;
    Host host(total);
    auto* d = new MorDict();
    d->setStringForKey("node", "127.0.0.1");
    d->setIntForKey("port", host.port);
    d->setIntForKey("emulate", te_proc_for_id(3) ? 12 : 6);
    d->setIntForKey("lines", 24);
    d->setIntForKey("col", 80);
    state.ResumeTiming();

    app_connect_using_dictionary(app, d);
    auto lastTick = std::chrono::steady_clock::now();
    long early = 0;
    int64_t seen = 0;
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
      seen += 1;
      if (!early && app->te->sbcount >= app->te->sbsize && seen > 1000) early = residentKb();
    }
    state.PauseTiming();
    std::string screen = app_screen_text(app);
    if (screen.find("END-OF-STREAM") == std::string::npos) state.SkipWithError("the screen does not end with the stream's end");
    if (screen.find("the quick brown fox") == std::string::npos) state.SkipWithError("no stream lines on the screen");
    long now = residentKb();
    if (early) growth = now - early;
    app_destroy(app);
    state.ResumeTiming();
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  peak = u.ru_maxrss;
  state.SetBytesProcessed(state.iterations() * total);
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
}

BENCHMARK(BM_HostOutputThroughSession)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace bv
