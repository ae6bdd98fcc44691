// Arbitrary text as a received session configuration, through the import, then read
// back as the configuration list reads it (over this device's "Default") and as the
// session reads a configuration. Alone, it may name nothing of this device; in an archive
// that also carries the macro "site.bvmacro" and a macro "login.bvmacro" that does not
// replace this device's own, its auto-login may name only the macro the import wrote.
// The device's "Default" names every reference this device has (a stored password, its
// log-in macro, key log-in and a key), in more than one spelling, under a file name that
// sorts before the received one. Whatever the spelling of a key or a value (a NUL inside
// braces included), no reference to this device's password handles, SSH keys or macros
// reaches a received configuration, and the client certificate password this device was
// provisioned with stays as it was. The device's print folder keeps a print the print
// service saved and the Default's capture file (its second printer slot): no print-file
// name of a received configuration, read as the session reads it and resolved as the
// printer controller resolves it, names either. Whatever its encoding (a byte-order mark,
// UTF-16), every configuration the import says it stored is in the list under the title
// it told, and no configuration of the list holds an entry without a name.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "lib/os/print_folder.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "lib/util/config_key.h"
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

const char* const kDeviceCertificatePassword = "provisioned with the certificate";

const char* const kKeepWhatIsThere =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>org.brisvale.overwrite</key><false/></dict></plist>";

// This device's "Default": every reference it can hold, in the spelling the editor writes
// and in others the session reads as the same key.
std::string deviceDefault(const std::string& handle) {
  return "ConfigTitle=Default\nport=2323\n"
         "passwordHash=" + handle + "\nPASSWORDHASH=" + handle + "\n"
         "autologin=1\n Autologin =1\nautologinMacroHash=login.bvmacro\n\tautologinmacrohash=login\n"
         "usePub=1\nUSEPUB = 1\nsshPublicKey=id_device.pub\nSshPublicKey =id_device.pub\n"
         "prnopt2=2\nprnfllst2=capture.txt\n";
}
const char* const kDefaultFile = "0a1b2c3d4e5f60718293a4b5c6d7e8f9.tpx";  // a made name: before "received.tpx"

// Each run starts from this device: its "Default", its own log-in macro and password.
void reset(const std::string& handle) {
  std::error_code ec;
  for (const char* folder : {"tpxfiles", "macros"})
    for (const auto& e : fs::directory_iterator(std::string(getenv("BRISVALE_HOME")) + "/" + folder, ec))
      fs::remove_all(e.path(), ec);
  std::ofstream(bv::MorFileHandler::macroFilePath() + "/login.bvmacro") << "T Login\nE 1\ns device-account\n";
  std::ofstream(bv::MorFileHandler::tpxFilePath() + "/" + kDefaultFile) << deviceDefault(handle);
  const std::string prints = bv::printFolderPath();
  fs::remove_all(prints, ec);
  fs::create_directories(prints, ec);
  std::ofstream(prints + "/Office 1.pdf") << "%PDF saved by the print service";
  bv::notePrintServiceFile(prints + "/Office 1.pdf");
  std::ofstream(prints + "/capture.txt") << "the Default's capture";
  bv::notePrintFileMaker("capture.txt", kDefaultFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Device device;
  static const std::string handle =
      bv::MorConfigModel::storePassword(std::string("device password"), "");
  if (size > 4096) return 0;
  reset(handle);
  if (!bv::MorConfigModel::setPrivateKeyPassword(kDeviceCertificatePassword)) abort();
  device.model->loadTpxFiles();  // the device as it stands before the import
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
  importer.setAgreeHook([](const std::string&) { return false; });  // the device's "Default" stays
  importer.import();
  // As the configuration list reads them: each filled from the "Default".
  device.model->loadTpxFiles();
  if (bv::MorConfigModel::privateKeyPassword() != kDeviceCertificatePassword) abort();
  for (const bv::MorExportModel::Arrival& a : importer.arrived())  // a title left out is told without one
    if (a.kind == bv::MorExportModel::Arrived::Configuration && !a.name.empty() &&
        !device.model->dictionaryWithTitle(a.name))
      abort();
  for (const bv::StringDict& config : device.model->tpxData())
    for (const auto& entry : config.entries())
      if (bv::configKeySpelling(entry.first).empty()) abort();
  for (const bv::StringDict& config : device.model->tpxData()) {
    if (config.value("Filename") == kDefaultFile) continue;
    auto session = bv::morDictFromEntries(config.entries(), "/keys", std::nullopt, 0);
    if (session->intValueForKey("usePub") != 0) abort();
    if (!session->stringValueForKey("sshPublicKey").empty()) abort();
    if (!session->stringValueForKey("passwordHash").empty()) abort();  // the import carried no password
    for (int slot = 1; slot <= 6; ++slot) {
      const std::string key = slot == 1 ? "prnfllst" : "prnfllst" + std::to_string(slot);
      int number = 0;
      const std::string bare =
          bv::choosePrintFileName(session->stringValueForKey(key.c_str()), bv::printFolderPath(), number);
      if (!bare.empty() && bv::printPathTaken(bv::printFolderPath() + "/" + bare)) abort();
    }
    const std::string macro = session->stringValueForKey("autologinMacroHash");
    if (macro.empty()) continue;
    const std::string played = bv::macroFileInDirectory(macro);
    if (!played.empty() && (!archive || fs::path(played).filename() != "site.bvmacro")) abort();
  }
  return 0;
}
