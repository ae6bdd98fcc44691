// A libFuzzer target for the check of scripts/fuzz_target.sh. What every unit does is
// set by $UNIT_DOES: "stall" takes four seconds while the file $STALL_FILE exists (and
// removes it first when $STALL_ONCE is set: a machine that was busy once), "read-freed"
// reads freed memory, "ask-too-much" asks for more memory than the run may have; without
// it a unit returns at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) {
  const char* does = std::getenv("UNIT_DOES");
  const std::string what = does ? does : "";
  if (what == "stall") {
    const char* file = std::getenv("STALL_FILE");
    if (!file || access(file, F_OK) != 0) return 0;
    if (std::getenv("STALL_ONCE")) std::remove(file);
    // Slept in short steps: libFuzzer's alarm would cut one long sleep short.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else if (what == "read-freed") {
    auto* p = static_cast<volatile char*>(std::malloc(8));
    std::free(const_cast<char*>(p));
    return p[0];
  } else if (what == "ask-too-much") {
    auto* p = static_cast<volatile char*>(std::malloc(size_t{3} << 30));
    if (p) p[0] = 1;
    std::free(const_cast<char*>(p));
  }
  return 0;
}
