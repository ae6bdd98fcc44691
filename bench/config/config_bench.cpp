// Loading a configuration of n keys: reading the .tpx file into a configuration, the
// configuration into the session's dictionary, and a lookup of every key. Time per key
// stays flat from 1k to 32k keys (the complexity fit reports O(N)). A received
// configuration of n keys that hold a line break, every one of them left out and counted,
// the first few told, from 10k to 80k keys: the work per key is flat (under callgrind,
// counting the reading and the check alone, --collect-atstart=no
// --toggle-collect='bv::MorFileHandler::dictionaryFromText*'
// --toggle-collect='bv::keepOnlyWhatCameAlong*': about 3,800 instructions a key at 10k
// and 80k alike); the time per key on a busy machine less so, as the strings it
// allocates outgrow the caches.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/notify/notifications.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/config/mordict.h"
#include "session/exchange/export_model.h"
#include "session/exchange/received_config.h"
#include "session/exchange/zip_archive.h"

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
    if (check.leftOut.count() != static_cast<size_t>(n)) state.SkipWithError("not every key was left out");
    benchmark::DoNotOptimize(received);
  }
  state.SetComplexityN(n);
  state.counters["keys/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReceiveLeftOutKeys)->RangeMultiplier(2)->Range(10000, 80000)->Unit(benchmark::kMillisecond)->Complexity();

// An archive of n configurations imported into a documents folder of its own (emptied
// before each round): the work per configuration stays flat, and the configuration list
// is read once per import ("list reads"), however many configurations it holds. Under
// callgrind, counting import() alone (--collect-atstart=no
// --toggle-collect='bv::MorExportModel::import()'): about 910,000 instructions a
// configuration at 125, 250, 500 and 1,000 alike.
void BM_ImportArchiveOfConfigurations(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("bv-bench-import-" + std::to_string(getpid()));
  const std::string documents = root / "documents", archive = root / "many.bvconfig";
  fs::create_directories(documents);
  setenv("BRISVALE_HOME", documents.c_str(), 1);
  MemoryUserDefaults defaults;
  setStandardUserDefaults(&defaults);
  std::unique_ptr<SecretStore> before = installSecretStore(std::make_unique<MemorySecretStore>());
  {
    std::string error;
    auto zip = ZipWriter::create(archive, &error);
    for (int i = 0; zip && i < n; ++i)
      zip->add("c" + std::to_string(i) + ".tpx",
               "ConfigTitle=Configuration " + std::to_string(i) + "\nnode=host" + std::to_string(i) +
                   ".example\nport=23\nemulate=12\nconfigType=0\n",
               &error);
    if (!zip || !zip->close(&error)) state.SkipWithError("cannot make the archive");
  }
  size_t reads = 0, rounds = 0;
  ScopedObserver listed(MorConfigsWereModifiedNotification, nullptr, [&](const Notification&) { ++reads; });
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(documents + "/tpxfiles");
    MorFileHandler files;
    MorFeatureList features;
    features.setLaunchFeatures(false);
    MorConfigModel model(files, features);
    model.tpxData();
    reads = 0;
    state.ResumeTiming();
    MorExportModel importer(model, archive);
    if (!importer.import() || importer.arrived().size() != static_cast<size_t>(n)) state.SkipWithError("not imported");
    ++rounds;
  }
  state.counters["list reads"] = static_cast<double>(reads);
  state.SetComplexityN(n);
  state.counters["configurations/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  installSecretStore(std::move(before));
  setStandardUserDefaults(nullptr);
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_ImportArchiveOfConfigurations)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace bv
