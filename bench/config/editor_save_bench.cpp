// The session editor's save of a configuration that holds n settings it shows no row for
// and a configuration file cannot carry (a line separator in each value), from 10k to
// 80k: the save leaves them out and says so in a few lines, in one pass over the
// configuration; the work per setting stays flat. Under callgrind, counting the editor's
// sync and the file store's save alone (--collect-atstart=no --toggle-collect=
// 'bv::MorConfigDetailViewController::syncDictionary()' --toggle-collect=
// 'bv::MorFileHandler::writeDictionary(bv::StringDict&)'): about 700 instructions more for
// each further setting from 10k to 80k (12.6, 19.6, 33.7 and 61.8 million in all).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/settings_screens/session_editor.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/macros/macro_model.h"
#include "session/printing/print_config.h"

namespace bv {
namespace {

void BM_EditorSaveUnwritable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  namespace fs = std::filesystem;
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  const fs::path documents = fs::temp_directory_path() / ("bv-bench-editor-" + std::to_string(getpid()));
  fs::create_directories(documents);
  setenv("BRISVALE_HOME", documents.c_str(), 1);
  MemoryUserDefaults defaults;
  setStandardUserDefaults(&defaults);
  {
    MorFileHandler files;
    MorFeatureList features;
    features.setLaunchFeatures(false);
    MorConfigModel model(files, features);
    MorPrintConfigModel printers;
    MorMacroModel macros;
    StringDict original = model.defaultDictionaryForMode(0);
    original.set("ConfigTitle", "Many");
    original.set("configType", "0");
    original.set("node", "many.example");
    for (int i = 0; i < n; ++i) original.set("note" + std::to_string(i), "first\xE2\x80\xA8second");
    MorConfigDetailViewController editor(model, printers, macros, false);
    size_t told = 0;
    MorFileHandler::setNotKeptListener([&](const ToldList& lines) { told = lines.count(); });
    for (auto _ : state) {
      state.PauseTiming();
      StringDict d = original;
      editor.useDictionary(&d);
      state.ResumeTiming();
      // What the list does when the person opens another configuration: the editor's
      // values into the configuration, then its file.
      if (editor.syncDictionary() || !files.writeDictionary(d) || told != static_cast<size_t>(n))
        state.SkipWithError("not saved");
      state.PauseTiming();
      editor.useDictionary(nullptr);
      state.ResumeTiming();
    }
    MorFileHandler::setNotKeptListener(nullptr);
  }
  setStandardUserDefaults(nullptr);
  std::error_code ec;
  fs::remove_all(documents, ec);
  state.SetComplexityN(n);
  state.counters["settings/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EditorSaveUnwritable)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace bv
