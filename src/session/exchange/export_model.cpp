#include "session/exchange/export_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "lib/tedebug/trace.h"
#include "platform/notify/notifications.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/debug_options.h"
#include "session/config/file_store.h"
#include "session/config/mordict.h"
#include "session/config/property_list.h"
#include "session/exchange/envelope.h"
#include "session/macros/macro_model.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kImportSettingsName = "import.settings";
constexpr const char* kDecryptedName = "BVConfigImport.bvconfig";
constexpr const char* kKeyboardFiles[] = {"tn3270.bvkeyboard", "tn5250.bvkeyboard", "keys.bvkeyboard"};
constexpr const char* kCodepageFiles[] = {"codepage.bvcodepage", "external.bvcodepage", "user.bvcodepage"};

std::string lastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& path) {
  std::string name = lastComponent(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The whole file when it is a regular file no larger than limit.
std::optional<std::string> readBounded(const std::string& path, uint64_t limit, std::string* error = nullptr) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = strerror(errno);
    return std::nullopt;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    if (error) *error = "not a regular file of at most " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > limit) {
      ::close(fd);
      if (error) *error = "larger than " + std::to_string(limit) + " bytes";
      return std::nullopt;
    }
  }
  ::close(fd);
  return data;
}

// A new private file (0600) holding the bytes; false when it exists or cannot be written.
bool writeNewFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = ::close(fd) == 0 && done == data.size();
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// The private folder of one import, removed with everything in it when the import ends.
class WorkFolder {
 public:
  WorkFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brisvale-import-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;  // mkdtemp makes it 0700
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Names the export takes from a directory listing: bare, sound, not hidden.
std::vector<std::string> exportableNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names)
    if (!name.empty() && name[0] != '.' && !entryNameProblem(name) && name.find('/') == std::string::npos)
      out.push_back(name);
  return out;
}

// A configuration file's text less the lines of secret keys.
std::string withoutSecretLines(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t stop = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, stop - start);
    std::string key = line.substr(0, line.find('='));
    if (!MorDict::isSecretKey(key.c_str())) out += line;
    start = stop;
  }
  return out;
}

// The app-wide options an imported settings file may set, and how each is kept.
enum class OptionKind { Boolean, Index, Orientation, FeatureSet, Secret };
struct AllowedOption {
  std::string name;
  OptionKind kind;
};

const std::vector<AllowedOption>& allowedOptions() {
  static const std::vector<AllowedOption> list = [] {
    std::vector<AllowedOption> l = {
        {"hideTitleBar", OptionKind::Boolean},         {"idleTimeoutEnabled", OptionKind::Boolean},
        {"backgroundOperation", OptionKind::Boolean},  {"backgroundAdvOperation", OptionKind::Boolean},
        {"passcodeTimeoutIndex", OptionKind::Index},   {"configLockTimeoutIndex", OptionKind::Index},
        {"rotationLock", OptionKind::Orientation},     {"featureSet", OptionKind::FeatureSet},
        {"Passcode", OptionKind::Secret},              {"configLockPassword", OptionKind::Secret},
    };
    for (const DebugCategory& c : kDebugCategories) l.push_back({c.key, OptionKind::Boolean});
    return l;
  }();
  return list;
}

const AllowedOption* allowedOption(const std::string& key) {
  const std::string prefix = kMorrantDefaultsPrefix;
  if (!key.starts_with(prefix)) return nullptr;
  const std::string name = key.substr(prefix.size());
  for (const AllowedOption& o : allowedOptions())
    if (o.name == name) return &o;
  return nullptr;
}

std::optional<int64_t> numberOf(const DefaultValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Export

std::optional<std::string> MorExportModel::exportDataTypes(uint32_t types, const std::optional<std::string>& password) {
  WorkFolder work;
  if (work.path().empty()) return std::nullopt;
  const std::string archivePath = work.path() + "/" + config_.appTitle() + "Config.bvconfig";
  std::string error;
  auto zip = ZipWriter::create(archivePath, &error);
  if (!zip) {
    TE_Trace(kTraceErrors, "%s: %s\n", "exportDataTypes", error.c_str());
    return std::nullopt;
  }
  const bool secretsAllowed = password.has_value();
  auto add = [&](const std::string& name, const std::optional<std::string>& data) {
    if (!data || data->empty()) return;
    if (!zip->add(name, *data, &error)) TE_Trace(kTraceErrors, "%s: %s\n", "exportDataTypes", error.c_str());
  };
  auto addFiles = [&](const std::string& directory, const std::vector<std::string>& names, bool stripSecrets) {
    for (const std::string& name : names) {
      auto data = readBounded(directory + "/" + name, MorFileHandler::kMaxFileSize);
      if (data && stripSecrets) *data = withoutSecretLines(*data);
      add(name, data);
    }
  };

  const std::string p = kMorrantDefaultsPrefix;
  std::string settingsError;
  auto options = writePropertyList({{p + "removeAll", (types & kMorImportRemoveAll) != 0},
                                    {p + "overwrite", (types & kMorImportOverwrite) != 0},
                                    {p + "silent", (types & kMorImportSilent) != 0}},
                                   &settingsError);
  if (!options)
    TE_Trace(kTraceErrors, "%s: Failed to create export settings, [%s]\n", "exportDataTypes", settingsError.c_str());
  add(kImportSettingsName, options);

  if (types & kMorExportEverything) types = 0x00ffffff;
  MorFileHandler& files = config_.files();
  MorConfigModel& model = config_;
  if (types & kMorExportConfigurations) addFiles(files.tpxFilePath(), exportableNames(files.tpxFiles()), !secretsAllowed);
  if (types & kMorExportMacros) {
    addFiles(files.macroFilePath(), exportableNames(files.macroFiles()), false);
    if (secretsAllowed) add("Macro.bvpassword", MorMacroModel::secureActionData());
  }
  if (types & kMorExportPrinters) addFiles(files.printerFilePath(), exportableNames(files.printerFiles()), false);
  if (types & kMorExportKeyboards)
    addFiles(files.keyboardFilePath(), std::vector<std::string>(std::begin(kKeyboardFiles), std::end(kKeyboardFiles)),
             false);
  if (types & kMorExportCodepages)
    addFiles(files.codepageFilePath(), std::vector<std::string>(std::begin(kCodepageFiles), std::end(kCodepageFiles)),
             false);
  if (types & kMorExportSettings) add("Preferences.bvsettings", model.settingsData());
  if ((types & kMorExportPasswords) && secretsAllowed) add("Passwords.bvpassword", model.passwordData());

  if (!zip->close(&error)) {
    TE_Trace(kTraceErrors, "%s: %s\n", "exportDataTypes", error.c_str());
    return std::nullopt;
  }
  auto plain = readBounded(archivePath, limits.maxTotalSize * 2);
  if (!plain || !password) return plain;
  return sealEnvelope(*plain, *password);
}

// ---------------------------------------------------------------------------
// Import

bool MorExportModel::canImportFile(const std::string& path) {
  static const char* const kKnown[] = {"tpx",        "bvkeyboard", "bvcodepage", "bvconfig", "bvmacro", "bvsettings",
                                       "bvpassword", "bvprinter",  "bvcert",     "p12bv",    "pem",     "p12",
                                       "bvapp"};
  const std::string ext = extensionOf(path);
  for (const char* k : kKnown)
    if (ext == k) return true;
  return false;
}

bool MorExportModel::encrypted() const {
  char head[2] = {};
  std::ifstream in(path_, std::ios::binary);
  return in.read(head, 2) && isEnvelope(std::string_view(head, 2));
}

void MorExportModel::refuse(const std::string& name, const std::string& reason) {
  TE_Trace(kTraceErrors, "%s: refused %s: %s\n", "import", name.c_str(), reason.c_str());
  refused_.push_back(name + ": " + reason);
}

bool MorExportModel::import() {
  didRemoveTPX_ = didRemovePrinter_ = didRemoveMacros_ = false;
  refused_.clear();
  // A single typed file comes in with every option off.
  overwrite_ = remove_ = silent_ = false;
  WorkFolder work;
  if (work.path().empty()) {
    TE_Trace(kTraceErrors, "%s: no private folder for the import: %s\n", "import", strerror(errno));
    return false;
  }
  workDir_ = work.path();
  bool ok = importFromFile(path_, false);
  workDir_.clear();
  return ok;
}

bool MorExportModel::importFromFile(const std::string& path, bool insideArchive) {
  if (lastComponent(path).starts_with("._")) return false;
  using Importer = bool (MorExportModel::*)(const std::string&);
  static const std::map<std::string, Importer> kImporters = {
      {"tpx", &MorExportModel::importTPXFile},           {"bvkeyboard", &MorExportModel::importKeyboardFile},
      {"bvcodepage", &MorExportModel::importCodepageFile}, {"bvconfig", &MorExportModel::importConfigArchiveFile},
      {"bvmacro", &MorExportModel::importMacroFile},     {"bvsettings", &MorExportModel::importSettingsFile},
      {"bvpassword", &MorExportModel::importPasswordFile}, {"bvprinter", &MorExportModel::importPrinterFile},
      {"bvcert", &MorExportModel::importCertFile},       {"p12bv", &MorExportModel::importCertFile},
      {"pem", &MorExportModel::importCertFile},          {"p12", &MorExportModel::importCertFile},
      {"bvapp", &MorExportModel::importAppFile},
  };
  const std::string ext = extensionOf(path);
  auto it = kImporters.find(ext);
  if (it == kImporters.end()) {
    TE_Trace(kTraceErrors, "Unknown file type passed as launchOption (%s). Ignoring.\n", ext.c_str());
    return true;
  }
  if (insideArchive && ext == "bvconfig") {
    // An archive inside the archive would re-enter the reader.
    refuse(lastComponent(path), "an archive inside the archive");
    return false;
  }
  return (this->*(it->second))(path);
}

void MorExportModel::loadArchiveSettings(ZipReader& zip) {
  overwrite_ = true;
  remove_ = false;
  silent_ = true;
  const auto& entries = zip.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].lastName != kImportSettingsName || !entries[i].refused.empty()) continue;
    std::string data, error;
    std::optional<PropertyListRead> read;
    if (zip.read(i, data, &error)) read = readPropertyList(data, &error);
    if (!read) {
      TE_Trace(kTraceErrors, "%s: Failed to load archive settings file, [%s]\n", "loadArchiveSettings", error.c_str());
      refuse(kImportSettingsName, error);
      return;
    }
    auto flag = [&](const char* name) {
      auto v = read->values.find(std::string(kMorrantDefaultsPrefix) + name);
      if (v == read->values.end()) return false;
      auto n = numberOf(v->second);
      return n && *n != 0;
    };
    overwrite_ = flag("overwrite");
    remove_ = flag("removeAll");
    silent_ = flag("silent");
    return;
  }
}

bool MorExportModel::importConfigArchiveFile(const std::string& path) {
  std::string error;
  auto bytes = readBounded(path, limits.maxTotalSize * 2, &error);
  if (!bytes) {
    TE_Trace(kTraceErrors, "%s: ZIP Exception, %s\n", "importConfigArchiveFile", error.c_str());
    return false;
  }
  std::string zipPath = path;
  if (isEnvelope(*bytes)) {
    requirePassword_ = false;
    if (!password_) {
      requirePassword_ = true;
      return false;
    }
    std::string plain;
    switch (openEnvelope(*bytes, *password_, plain)) {
      case EnvelopeResult::WrongPassword:
        requirePassword_ = true;
        return false;
      case EnvelopeResult::Damaged:
        TE_Trace(kTraceErrors, "%s: ZIP Exception, %s\n", "importConfigArchiveFile", "the envelope is damaged");
        return false;
      case EnvelopeResult::Opened:
        break;
    }
    zipPath = workDir_ + "/" + kDecryptedName;
    ::unlink(zipPath.c_str());
    bool written = writeNewFile(zipPath, plain);
    explicit_bzero(plain.data(), plain.size());
    if (!written) {
      TE_Trace(kTraceErrors, "%s: Could not open file for writing %s\n", "importConfigArchiveFile", zipPath.c_str());
      return false;
    }
  }
  bytes.reset();
  auto zip = ZipReader::open(zipPath, limits, &error);
  if (!zip) {
    TE_Trace(kTraceErrors, "%s: ZIP Exception, %s\n", "importConfigArchiveFile", error.c_str());
    return false;
  }
  loadArchiveSettings(*zip);
  const std::string entryDir = workDir_ + "/entries";
  ::mkdir(entryDir.c_str(), 0700);
  const auto& entries = zip->entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    TE_Trace(kTraceInternal, "%s: Got a file %s\n", "importConfigArchiveFile", e.name.c_str());
    if (e.directory) continue;
    if (!e.refused.empty()) {
      refuse(e.name, e.refused);
      continue;
    }
    if (e.lastName == kImportSettingsName) continue;
    const std::string out = entryDir + "/" + e.lastName;
    ::unlink(out.c_str());  // the file of an earlier entry with the same last name
    if (!zip->extract(i, out, &error)) {
      refuse(e.name, error);
      continue;
    }
    importFromFile(out, true);
    ::unlink(out.c_str());
  }
  return true;
}

bool MorExportModel::importAppFile(const std::string& path) {
  // A browser application: its files go below the installed application's folder, in
  // their own sub-folders; a file that is there already is kept.
  std::string error;
  auto zip = ZipReader::open(path, limits, &error);
  if (!zip) {
    TE_Trace(kTraceErrors, "%s: ZIP Exception, %s\n", "importAppFile", error.c_str());
    return false;
  }
  const std::string root = MorFileHandler::installedBrowserAppPath();
  const auto& entries = zip->entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    TE_Trace(kTraceInternal, "%s: Got a file %s\n", "importAppFile", e.name.c_str());
    if (e.name.starts_with("__MACOSX") || e.directory) continue;
    if (!e.refused.empty()) {
      refuse(e.name, e.refused);
      continue;
    }
    // The entry's folders, made one by one; none may be a link (the checks of the
    // name already keep it below the root).
    std::string folder = root;
    bool sound = !root.empty();
    size_t start = 0;
    for (size_t slash; sound && (slash = e.name.find('/', start)) != std::string::npos; start = slash + 1) {
      folder += "/" + e.name.substr(start, slash - start);
      ::mkdir(folder.c_str(), 0700);
      std::error_code ec;
      sound = fs::symlink_status(folder, ec).type() == fs::file_type::directory;
    }
    if (!sound) {
      refuse(e.name, "its folder cannot be made");
      continue;
    }
    const std::string destination = folder + "/" + e.lastName;
    if (fs::exists(fs::symlink_status(destination))) continue;
    if (!zip->extract(i, destination, &error)) refuse(e.name, error);
  }
  return true;
}

bool MorExportModel::importTPXFile(const std::string& path) {
  MorFileHandler& files = config_.files();
  if (remove_ && !didRemoveTPX_) {
    for (const std::string& name : files.tpxFiles()) ::unlink((files.tpxFilePath() + "/" + name).c_str());
    didRemoveTPX_ = true;
  }
  const std::string name = lastComponent(path);
  const std::string destination = files.tpxFilePath() + "/" + name;
  if (!overwrite_ && fs::exists(fs::symlink_status(destination))) {
    refuse(name, "a configuration of that name exists and overwriting is off");
    return true;
  }
  std::string error;
  auto dict = MorFileHandler::tryLoadFile(path, &error);
  if (!dict) {
    refuse(name, error);
    return true;
  }
  dict->set("Filename", name);
  if (!files.writeDictionary(*dict)) refuse(name, "the configuration cannot be written");
  config_.loadTpxFiles();
  return true;
}

bool MorExportModel::importIntoDirectory(const std::string& path, const std::string& directory, bool& didRemove) {
  if (remove_ && !didRemove) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec))
      if (entry.is_regular_file(ec) || entry.is_symlink(ec)) fs::remove(entry.path(), ec);
    didRemove = true;
  }
  const std::string name = lastComponent(path);
  const std::string destination = directory + "/" + name;
  if (!overwrite_ && fs::exists(fs::symlink_status(destination))) return true;
  std::string error;
  auto data = readBounded(path, MorFileHandler::kMaxFileSize, &error);
  if (!data || !MorFileHandler::replaceFile(destination, *data)) refuse(name, data ? "cannot be written" : error);
  return true;
}

bool MorExportModel::importMacroFile(const std::string& path) {
  return importIntoDirectory(path, MorFileHandler::macroFilePath(), didRemoveMacros_);
}

bool MorExportModel::importPrinterFile(const std::string& path) {
  return importIntoDirectory(path, MorFileHandler::printerFilePath(), didRemovePrinter_);
}

bool MorExportModel::importCertFile(const std::string& path) {
  // A ".pem" is the bundle of certificate authorities; the others the client certificate.
  const bool authorities = extensionOf(path) == "pem";
  const std::string target = authorities ? "cacerts.pem" : "privkey.p12";
  const std::string question = authorities ? "Replace the trusted certificate authorities (cacerts.pem)?"
                                           : "Replace the client certificate (privkey.p12)?";
  if (!agrees(question)) {
    refuse(lastComponent(path), "the certificate was not accepted");
    return true;
  }
  std::string error;
  auto data = readBounded(path, MorFileHandler::kMaxFileSize, &error);
  if (!data || !MorFileHandler::replaceFile(MorFileHandler::certFilePath() + "/" + target, *data))
    refuse(lastComponent(path), data ? "cannot be written" : error);
  return true;
}

bool MorExportModel::importCodepageFile(const std::string& path) {
  const std::string name = lastComponent(path);
  const std::string target = name == "external.bvcodepage" || name == "user.bvcodepage" ? name : "codepage.bvcodepage";
  auto data = readBounded(path, MorFileHandler::kMaxFileSize);
  if (!data || data->empty()) return true;
  if (!MorFileHandler::replaceFile(MorFileHandler::codepageFilePath() + "/" + target, *data)) {
    refuse(name, "cannot be written");
    return true;
  }
  MorCodepageModel::reloadCodepages();
  NotificationCenter::defaultCenter().post(MorCodepageWasChangedNotification);
  return true;
}

bool MorExportModel::importKeyboardFile(const std::string& path) {
  const std::string name = lastComponent(path);
  auto data = readBounded(path, MorFileHandler::kMaxFileSize);
  if (!data || data->empty()) return true;
  if (data->find('\0') != std::string::npos) {
    refuse(name, "not text");
    return true;
  }
  if (!MorFileHandler::replaceFile(MorFileHandler::keyboardFilePath() + "/" + name, *data)) {
    refuse(name, "cannot be written");
    return true;
  }
  NotificationCenter::defaultCenter().post(MorKeyboardsWereChangedNotification);
  return true;
}

bool MorExportModel::importPasswordFile(const std::string& path) {
  std::string error;
  auto data = readBounded(path, kMaxPropertyListSize, &error);
  std::optional<std::map<std::string, std::string>> read;
  if (data) read = readStringPropertyList(*data, &error);
  if (!read) {
    TE_Trace(kTraceErrors, "%s: Failed to import password file, [%s]\n", "importPasswordFile", error.c_str());
    refuse(lastComponent(path), error);
    return true;
  }
  for (const auto& [account, secret] : *read) {
    if (account.empty() || account.find('\0') != std::string::npos) continue;
    if (!secretStore().set(kSecretServiceMacro, account, secret)) refuse(account, "the secret store refused it");
  }
  standardUserDefaults().synchronize();
  return true;
}

bool MorExportModel::importSettingsFile(const std::string& path) {
  std::string error;
  auto data = readBounded(path, kMaxPropertyListSize, &error);
  std::optional<PropertyListRead> read;
  if (data) read = readPropertyList(*data, &error);
  if (!read) {
    TE_Trace(kTraceErrors, "%s: Failed to import settings file, [%s]\n", "importSettingsFile", error.c_str());
    refuse(lastComponent(path), error);
    return true;
  }
  UserDefaults& defaults = standardUserDefaults();
  MorConfigModel& model = config_;
  bool featuresChanged = false;
  for (const auto& [key, value] : read->values) {
    const AllowedOption* option = allowedOption(key);
    if (!option) {
      refuse(key, "not a setting an import may change");
      continue;
    }
    const auto number = numberOf(value);
    switch (option->kind) {
      case OptionKind::Boolean:
        if (!number) {
          refuse(key, "not a boolean");
          continue;
        }
        defaults.setObject(key, *number != 0);  // kept a boolean, whatever number it came as
        break;
      case OptionKind::Index:
      case OptionKind::Orientation:
        if (!number || *number < 0 || *number > 4) {
          refuse(key, "out of range");
          continue;
        }
        defaults.setObject(key, *number);
        break;
      case OptionKind::FeatureSet:
        if (!std::holds_alternative<BoolMap>(value)) {
          refuse(key, "not a set of switches");
          continue;
        }
        if (!trusted_ && !agrees("Change the features switched on in this application?")) {
          refuse(key, "the feature set was not accepted");
          continue;
        }
        defaults.setObject(key, value);
        featuresChanged = true;
        break;
      case OptionKind::Secret: {
        const auto* text = std::get_if<std::string>(&value);
        const bool passcode = option->name == "Passcode";
        if (!text || (passcode && (text->size() != 4 || text->find_first_not_of("0123456789") != std::string::npos))) {
          refuse(key, "not a valid value");
          continue;
        }
        if (!agrees(passcode ? "Set the passcode from the imported settings?"
                             : "Set the configuration lock password from the imported settings?")) {
          refuse(key, "not accepted");
          continue;
        }
        // Stored as a salted hash only.
        if (passcode)
          model.setPasscode(*text);
        else
          model.setConfigLockPassword(*text);
        break;
      }
    }
  }
  for (const std::string& key : read->skipped) refuse(key, "a value of a kind settings never hold");
  if (featuresChanged) model.loadFeatureSet();
  defaults.synchronize();
  NotificationCenter::defaultCenter().post(MorDebugSettingsChangedNotification, &model);
  return true;
}

}  // namespace bv
