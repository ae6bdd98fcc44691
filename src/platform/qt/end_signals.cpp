#include "platform/qt/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/qt/run_loop.h"

namespace bv {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, which may run on any thread: lock-free, so safe inside it.
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free);
// When the last end signal came (CLOCK_MONOTONIC, nanoseconds; 0: none yet).
std::atomic<int64_t> g_lastAt{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);
// The pipe the handler wakes the event loop through; made once, kept for the process.
int g_pipe[2] = {-1, -1};

void endByDefault(int signal) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Async-signal-safe: clock_gettime, atomic exchanges, write, sigaction and raise only.
void onEndSignal(int signal) {
  const int saved = errno;
  const int64_t at = monotonicNs();
  const int64_t before = g_lastAt.exchange(at);
  int none = 0;
  if (g_received.compare_exchange_strong(none, signal)) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
  } else if (before != 0 && at - before >= int64_t{kSameEndMs} * 1'000'000) {
    // The end is under way already and this one came later than its own signals do: a
    // person insisting, not waited for. Raised with its default action it ends the
    // process as soon as the handler returns. (before is 0 only while the first one is
    // being noted on another thread: the same end.)
    endByDefault(signal);
  }
  errno = saved;
}

bool installOnce() {
  if (g_pipe[0] >= 0) return true;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = onEndSignal;
  // A call the handler interrupts goes on where the kernel can restart it.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int signal : kEndSignals) sigaddset(&sa.sa_mask, signal);  // one at a time
  for (int signal : kEndSignals) sigaction(signal, &sa, nullptr);
  return true;
}

}  // namespace

EndSignals::EndSignals(std::function<void(int)> end)
    : watch_(std::make_unique<SocketSource>(SocketSource::Kind::Read)), end_(std::move(end)) {
  if (!installOnce()) {
    fprintf(stderr, "%s: SIGTERM, SIGINT and SIGHUP end the program at once: %s\n", program_invocation_short_name,
            strerror(errno));
    return;
  }
  watch_->watch(g_pipe[0], [this] {
    char bytes[8];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // Handed on once: the end it starts may run the event loop again.
    if (std::function<void(int)> end = std::move(end_)) {
      end_ = nullptr;
      end(g_received.load());
    }
  });
}

EndSignals::~EndSignals() = default;

void EndSignals::endAsSignalled() {
  const int signal = g_received.load();
  if (signal == 0) return;
  fflush(nullptr);
  endByDefault(signal);
  _exit(128 + signal);  // not reached: the signal ends the process
}

const char* EndSignals::name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace bv
