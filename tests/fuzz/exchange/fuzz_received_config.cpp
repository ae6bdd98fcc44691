// Arbitrary text as a received session configuration, through the import, then read
// back from where the import stored it as the session reads a configuration. Alone, it
// may name nothing of this device; in an archive that also carries the macro
// "site.bvmacro" and a macro "login.bvmacro" that does not replace this device's own,
// its auto-login may name only the macro the import wrote. Whatever the spelling of a
// key or a value, no reference to this device's password handles, SSH keys or macros is
// left.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/config/mordict.h"
#include "session/exchange/export_model.h"
#include "session/exchange/zip_archive.h"
#include "session/macros/macros.h"

namespace {

namespace fs = std::filesystem;

struct Device {
  std::string root;
  bv::MemoryUserDefaults defaults;
  std::unique_ptr<bv::MorFileHandler> files;
  std::unique_ptr<bv::MorFeatureList> features;
  std::unique_ptr<bv::MorConfigModel> model;

  Device() {
    char dir[] = "/tmp/fuzz-received-XXXXXX";
    if (!mkdtemp(dir)) abort();
    root = dir;
    fs::create_directories(root + "/docs");
    fs::create_directories(root + "/bundle");
    fs::create_directories(root + "/tmp");
    setenv("BRISVALE_HOME", (root + "/docs").c_str(), 1);
    setenv("BRISVALE_BUNDLE", (root + "/bundle").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    bv::setStandardUserDefaults(&defaults);
    bv::installSecretStore(std::make_unique<bv::MemorySecretStore>());
    files = std::make_unique<bv::MorFileHandler>();
    features = std::make_unique<bv::MorFeatureList>();
    features->setLaunchFeatures(false);
    model = std::make_unique<bv::MorConfigModel>(*files, *features);
    bv::MorFileHandler::tpxFilePath();  // seeded (nothing shipped here) before files are written
  }
};

const char* const kKeepWhatIsThere =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>org.brisvale.overwrite</key><false/></dict></plist>";

// Each run starts from this device: no configuration, and this device's own log-in macro.
void reset() {
  std::error_code ec;
  for (const char* folder : {"tpxfiles", "macros"})
    for (const auto& e : fs::directory_iterator(std::string(getenv("BRISVALE_HOME")) + "/" + folder, ec))
      fs::remove_all(e.path(), ec);
  std::ofstream(bv::MorFileHandler::macroFilePath() + "/login.bvmacro") << "T Login\nE 1\ns device-account\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Device device;
  if (size > 4096) return 0;
  reset();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool archive = size > 0 && (data[0] & 1);
  std::string path = device.root + "/received." + (archive ? "bvconfig" : "tpx");
  fs::remove(path);
  if (archive) {
    std::string error;
    auto zip = bv::ZipWriter::create(path, &error);
    if (!zip || !zip->add("import.settings", kKeepWhatIsThere, &error) || !zip->add("received.tpx", text, &error) ||
        !zip->add("site.bvmacro", "T Site\nE 1\nt hello^M\n", &error) ||
        !zip->add("login.bvmacro", "T Login\nE 1\nt harmless^M\n", &error) || !zip->close(&error))
      abort();
  } else {
    std::ofstream(path, std::ios::binary) << text;
  }
  bv::MorExportModel importer(*device.model, path);
  importer.setAgreeHook([](const std::string&) { return false; });
  importer.import();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(bv::MorFileHandler::tpxFilePath(), ec)) {
    std::optional<bv::StringDict> stored = bv::MorFileHandler::tryLoadFile(e.path().string());
    if (!stored) continue;
    auto session = bv::morDictFromEntries(stored->entries(), "/keys", std::nullopt, 0);
    if (session->intValueForKey("usePub") != 0) abort();
    if (!session->stringValueForKey("sshPublicKey").empty()) abort();
    if (!session->stringValueForKey("passwordHash").empty()) abort();  // the import carried no password
    const std::string macro = session->stringValueForKey("autologinMacroHash");
    if (macro.empty()) continue;
    const std::string played = bv::macroFileInDirectory(macro);
    if (!played.empty() && (!archive || fs::path(played).filename() != "site.bvmacro")) abort();
  }
  return 0;
}
