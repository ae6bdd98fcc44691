// The state of the machine a benchmark ran in, for its table's head and foot: figures
// taken on a busy machine and on a quiet one differ, so each table says which it was.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

namespace bv {

// "1.52 1.20 0.98": the load average over 1, 5 and 15 minutes.
inline std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The cores this process may run on, as "2" or "0-7" or "0,2,4".
inline std::string allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string text;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &set)) continue;
    int last = c;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!text.empty()) text += ",";
    text += std::to_string(c);
    if (last > c) text += "-" + std::to_string(last);
    c = last;
  }
  return text;
}

// "2026-12-14 21:50 UTC, AMD EPYC ..., 8 cores, run on core 2, load 3.10 2.50 1.90"
inline std::string machineState() {
  std::string model = "?";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon != std::string::npos) model = line.substr(line.find_first_not_of(' ', colon + 1));
    break;
  }
  char when[32] = "?";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &utc);
  const std::string cores = allowedCores();
  return std::string(when) + ", " + model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, run on " +
         (cores.find_first_of(",-") == std::string::npos ? "core " : "cores ") + cores + ", load " + loadAverage();
}

}  // namespace bv
