// Real signals sent to a process one after the other as the signals of one end come: two
// of the same kind that both wait for a process are taken as one, so the next is sent
// only once the process has taken the one before.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace bv::test {

// Whether the signal waits for the process: sent to it or one of its threads, not yet taken.
inline bool signalWaiting(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  uint64_t mask = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) mask |= std::stoull(line.substr(7), nullptr, 16);
  return mask & (uint64_t{1} << (signal - 1));
}

// Sends the signal and waits until the process has taken it (or has ended); false when
// it could not be sent or still waited after a minute.
inline bool sendTaken(pid_t pid, int signal) {
  if (kill(pid, signal) != 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (signalWaiting(pid, signal)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace bv::test
