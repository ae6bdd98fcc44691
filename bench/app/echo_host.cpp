// The lean loopback telnet host of the key-to-echo benchmark (bench/app/app_latency.sh):
// the same telnet as bench/app/echo_host.py's echo mode, with nothing between the read
// and the write but the telnet layer, so the benchmark charges the program under test
// as little host time as it can.
//
//   bench_echo_host [--timeout S]
//       listens on 127.0.0.1 on a free port, prints "PORT <n>", accepts one client
//       (TCP_NODELAY), says it will echo (IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD),
//       prints "CONNECTED" and echoes every data byte at once with a blocking read and
//       write; a backspace or delete goes back as "\b \b" (as a terminal line discipline
//       rubs a character out). Telnet commands from the client are read and dropped, a
//       command may span reads. Ends when the client hangs up or after S seconds (600)
//       without a byte from it.
//   bench_echo_host round-trip --port N [--count 2000] [--warmup 200]
//       the host's own round trip, no terminal in it: connects to a host on 127.0.0.1:N
//       (this one or echo_host.py), reads its greeting, then sends one letter at a time
//       and waits for its echo; prints "round-trip n=... median ... p95 ... p99 ..." (ms).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
constexpr uint8_t ECHO = 1, SGA = 3;

// Strips telnet commands from what arrives; a command may span reads.
class TelnetReader {
 public:
  // Appends the data bytes of the chunk to out.
  void data(const uint8_t* chunk, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = chunk[i];
      switch (state_) {
        case State::Data:
          if (b == IAC) state_ = State::Command;
          else out.push_back(b);
          break;
        case State::Command:
          if (b == IAC) {
            out.push_back(b);
            state_ = State::Data;
          } else if (b == WILL || b == WONT || b == DO || b == DONT) {
            state_ = State::Option;
          } else {
            state_ = b == SB ? State::Sub : State::Data;
          }
          break;
        case State::Option: state_ = State::Data; break;
        case State::Sub:
          if (b == IAC) state_ = State::SubCommand;
          break;
        case State::SubCommand: state_ = b == SE ? State::Data : State::Sub; break;
      }
    }
  }

 private:
  enum class State { Data, Command, Option, Sub, SubCommand } state_ = State::Data;
};

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void noDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Waits for the descriptor to be readable; false after the time-out.
bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  while ((r = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  return r > 0;
}

int host(int timeoutSeconds) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "bench_echo_host: cannot listen: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("PORT %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  const int timeoutMs = timeoutSeconds * 1000;
  if (!readable(listener, timeoutMs)) {
    std::fprintf(stderr, "bench_echo_host: no client came\n");
    return 1;
  }
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  if (fd < 0) {
    std::fprintf(stderr, "bench_echo_host: accept: %s\n", std::strerror(errno));
    return 1;
  }
  noDelay(fd);
  const uint8_t greeting[] = {IAC, WILL, ECHO, IAC, WILL, SGA};
  if (!writeAll(fd, greeting, sizeof greeting)) return 1;
  std::printf("CONNECTED\n");
  std::fflush(stdout);
  TelnetReader reader;
  uint8_t chunk[4096];
  std::vector<uint8_t> data, echo;
  while (readable(fd, timeoutMs)) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.clear();
    reader.data(chunk, static_cast<size_t>(n), data);
    if (data.empty()) continue;
    echo.clear();
    for (uint8_t b : data) {
      if (b == 0x08 || b == 0x7F) {
        echo.insert(echo.end(), {'\b', ' ', '\b'});
      } else {
        echo.push_back(b);
        if (b == IAC) echo.push_back(IAC);  // a data byte 255 is doubled on the wire
      }
    }
    if (!writeAll(fd, echo.data(), echo.size())) break;
  }
  ::close(fd);
  return 0;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p / 100 * (v.size() - 1) + 0.5))];
}

int roundTrip(uint16_t port, int count, int warmup) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "round-trip: cannot connect to port %u: %s\n", port, std::strerror(errno));
    return 1;
  }
  noDelay(fd);
  TelnetReader reader;
  std::vector<uint8_t> data;
  uint8_t chunk[256];
  // The greeting holds commands only; it is read whole before the first letter.
  size_t greeting = 0;
  while (greeting < 6 && readable(fd, 10000)) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 1;
    greeting += static_cast<size_t>(n);
    reader.data(chunk, static_cast<size_t>(n), data);
  }
  std::vector<double> times;
  for (int i = 0; i < warmup + count; ++i) {
    const uint8_t letter = static_cast<uint8_t>('a' + i % 26);
    const auto start = std::chrono::steady_clock::now();
    if (!writeAll(fd, &letter, 1)) return 1;
    data.clear();
    while (data.empty()) {
      if (!readable(fd, 10000)) {
        std::fprintf(stderr, "round-trip: no echo in 10 s\n");
        return 1;
      }
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return 1;
      reader.data(chunk, static_cast<size_t>(n), data);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i >= warmup) times.push_back(ms);
  }
  ::close(fd);
  std::printf("round-trip n=%zu median %.3f p95 %.3f p99 %.3f\n", times.size(), percentile(times, 50),
              percentile(times, 95), percentile(times, 99));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto option = [&](const char* name, long fallback) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == name) return std::strtol(args[i + 1].c_str(), nullptr, 10);
    return fallback;
  };
  if (!args.empty() && args[0] == "round-trip") {
    const long port = option("--port", 0);
    if (port <= 0 || port > 65535) {
      std::fprintf(stderr, "usage: bench_echo_host round-trip --port N [--count 2000] [--warmup 200]\n");
      return 2;
    }
    return roundTrip(static_cast<uint16_t>(port), std::max(1L, option("--count", 2000)), option("--warmup", 200));
  }
  return host(static_cast<int>(std::max(1L, option("--timeout", 600))));
}
