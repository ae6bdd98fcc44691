// Loading a configuration of n keys: reading the .tpx file into a configuration, the
// configuration into the session's dictionary, and a lookup of every key. Time per key
// stays flat from 1k to 32k keys (the complexity fit reports O(N)). A received
// configuration of n keys that hold a line break, every one of them left out and told,
// from 10k to 80k keys: the work per key is flat (under callgrind, about 8,400
// instructions a key at 10k, 32k and 80k alike); the time per key on a busy machine
// less so, as the strings it allocates outgrow the caches.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "session/config/file_store.h"
#include "session/config/mordict.h"
#include "session/exchange/received_config.h"

namespace bv {
namespace {

std::string key(int i) { return "settingNumber" + std::to_string(i); }

// A .tpx file of n keys with values of ordinary lengths, written once per n.
std::string configurationFile(int n) {
  std::string path = std::filesystem::temp_directory_path() / ("bv-bench-" + std::to_string(getpid()) + "-" +
                                                               std::to_string(n) + ".tpx");
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < n; ++i) out << key(i) << "=value " << i << " of the configuration\n";
  }
  return path;
}

void BM_LoadConfiguration(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = configurationFile(n);
  for (auto _ : state) {
    std::optional<StringDict> file = MorFileHandler::tryLoadFile(path);
    if (!file) {
      state.SkipWithError("cannot load the configuration");
      break;
    }
    std::unique_ptr<MorDict> dict = morDictFromEntries(file->entries(), "/keys", std::nullopt, 0);
    benchmark::DoNotOptimize(dict.get());
  }
  std::remove(path.c_str());
  state.SetComplexityN(n);
  state.counters["keys/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadConfiguration)->RangeMultiplier(2)->Range(1 << 10, 32 << 10)->Unit(benchmark::kMillisecond)->Complexity();

void BM_LookupEveryKey(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MorDict dict;
  for (int i = 0; i < n; ++i) dict.setStringForKey(key(i).c_str(), "value");
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < n; ++i) found += dict.charValueForKey(key(i).c_str()) != nullptr;
    if (found != n) state.SkipWithError("a key was lost");
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_LookupEveryKey)->RangeMultiplier(2)->Range(1 << 10, 32 << 10)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ReceiveLeftOutKeys(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string text = "ConfigTitle=Many\nnode=host\n";
  for (int i = 0; i < n; ++i) text += key(i) + "\xC2\x85=1\n";  // a NEL in every key
  for (auto _ : state) {
    StringDict received = MorFileHandler::dictionaryFromText(text, "many.tpx");
    const ReceivedCheck check = keepOnlyWhatCameAlong(received, {});
    if (check.leftOut.size() != static_cast<size_t>(n)) state.SkipWithError("not every key was left out");
    benchmark::DoNotOptimize(received);
  }
  state.SetComplexityN(n);
  state.counters["keys/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReceiveLeftOutKeys)->RangeMultiplier(2)->Range(10000, 80000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace bv
