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
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "lib/os/files.h"
#include "lib/os/paths.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"
#include "lib/util/config_key.h"
#include "lib/util/keynames.h"
#include "lib/util/strings.h"
#include "platform/notify/notifications.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/debug_options.h"
#include "session/config/exchanged_settings.h"
#include "session/config/file_store.h"
#include "session/config/mordict.h"
#include "session/config/property_list.h"
#include "session/exchange/envelope.h"
#include "session/exchange/received_config.h"
#include "session/exchange/received_keys.h"
#include "session/macros/macro_model.h"
#include "session/macros/macros.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kImportSettingsName = "import.settings";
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

// Whether something stands at the path, a link not followed (a dangling one stands too).
// None when the file system cannot tell (a name too long for it, a folder without search
// permission, a link loop): why then says so, as a refused entry's reason.
std::optional<bool> standsAt(const std::string& path, std::string& why) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::none) {
    why = "this device cannot look for a file of that name (" + ec.message() + ")";
    return std::nullopt;
  }
  return fs::exists(status);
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

// The private folder of one export, removed with everything in it when the export ends.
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

// A configuration file's text less the lines of secret keys, its lines as the file store
// reads them (its text as UTF-8, whatever the file's encoding).
std::string withoutSecretLines(const std::string& bytes) {
  const std::string text = utf8FromFileText(bytes);
  std::string out;
  for (const ConfigLine& line : configLines(text)) {
    const std::string key(line.text.substr(0, line.text.find('=')));
    if (!MorDict::isSecretKey(key.c_str())) out += line.whole;
  }
  return out;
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

std::string MorExportModel::archiveStem(const std::string& appTitle) {
  return bareFileName(appTitle, "Brisvale") + "Config";
}

std::string MorExportModel::keepForMail(const std::string& data, const std::string& appTitle, std::string* why) {
  const std::string folder = documents_dir() + "/exports";
  if (!ensure_private_dir(folder, why)) return {};
  const std::string stem = archiveStem(appTitle);
  NewFile file = make_new_file(
      folder, [&](int n) { return stem + (n == 1 ? "" : " " + std::to_string(n)) + ".bvconfig"; }, why, 1);
  if (!file.made()) return {};
  if (!(write_whole(file.fd.get(), data) && file.fd.close())) {
    if (why) *why = "cannot write " + file.path + ": " + strerror(errno);
    unlink(file.path.c_str());
    return {};
  }
  return file.path;
}

std::optional<std::string> MorExportModel::exportDataTypes(uint32_t types, const std::optional<std::string>& password) {
  WorkFolder work;
  if (work.path().empty()) return std::nullopt;
  const std::string archivePath = work.path() + "/" + archiveStem(config_.appTitle()) + ".bvconfig";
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
    if (secretsAllowed) {
      // The secure texts of every macro the archive carries, read from their files.
      MorMacroModel macros;
      macros.reloadMacros(kMacroTypeAll);
      add("Macro.bvpassword", macros.secureActionData());
    }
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

bool MorExportModel::encrypted() const {
  char head[2] = {};
  std::ifstream in(path_, std::ios::binary);
  return in.read(head, 2) && isEnvelope(std::string_view(head, 2));
}

void MorExportModel::refuse(const std::string& name, const std::string& reason) {
  // Traced as told: the first ones, then (at the end of the import) how many more.
  refused_.tell([&] {
    std::string line = MorFileHandler::shownName(name) + ": " + reason;
    TE_Trace(kTraceErrors, "%s: refused %s\n", "import", line.c_str());
    return line;
  });
}

std::string MorExportModel::refusedByTheStore() { return "the secret store refused it: " + secretStore().whyRefused(); }

std::string MorExportModel::storeCarried(const std::string& secret, const std::string& what) {
  std::string account = MorConfigModel::storePassword(secret, "");
  if (account.empty()) refuse(what, refusedByTheStore());
  return account;
}

void MorExportModel::arrive(Arrived kind, std::string name) {
  if (arrivedOnce_.emplace(kind, name).second) arrived_.push_back({kind, std::move(name)});
}

const std::unordered_map<std::string, std::string>& MorExportModel::savedByTitle() {
  if (!savedByTitle_) {
    savedByTitle_.emplace();
    for (const StringDict& d : config_.tpxData()) savedByTitle_->emplace(d.value("ConfigTitle"), d.value("Filename"));
  }
  return *savedByTitle_;
}

const StringDict& MorExportModel::lent() {
  if (!lent_) lent_ = config_.getDefaultSettings();
  return *lent_;
}

std::string MorExportModel::summary(const std::vector<Arrival>& arrived, const ToldList& refused,
                                   const ToldList& leftOut) {
  // Each kind on a line of its own, in this order; a kind without names is counted.
  struct Kind {
    Arrived kind;
    const char* words;
    bool counted;  // its names mean nothing to a person (the secret store's accounts)
  };
  static const Kind kKinds[] = {
      {Arrived::Configuration, "Configurations", false}, {Arrived::Macro, "Macros", false},
      {Arrived::Printer, "Printer definitions", false},  {Arrived::Keyboard, "Keyboard definitions", false},
      {Arrived::Codepage, "Codepages", false},           {Arrived::Certificate, "Certificates", false},
      {Arrived::Settings, "Application settings", false}, {Arrived::Password, "Passwords", true},
      {Arrived::BrowserApp, "Browser application", false},
  };
  // The lines were made of names already cut (refuse, the received-file check): only
  // their control characters are escaped here.
  auto listed = [](const ToldList& names, bool cut) {
    return names.joined([cut](const std::string& name) {
      return cut ? MorFileHandler::shownName(name) : MorFileHandler::shownText(name);
    });
  };
  std::string text;
  for (const auto& [kind, words, counted] : kKinds) {
    ToldList names(kListed);
    size_t count = 0;
    for (const Arrival& a : arrived)
      if (a.kind == kind) {
        ++count;
        if (!a.name.empty() && !counted) names.tell([&] { return a.name; });
      }
    if (!count) continue;
    text += words;
    if (!names.empty())
      text += ": " + listed(names, true);
    else if (count > 1)
      text += ": " + std::to_string(count);
    text += "\n";
  }
  if (text.empty()) text = "Nothing was imported.\n";
  // A file of thousands of settings no file can carry is told in a few lines: the first
  // ones, then how many more.
  for (const std::string& line : leftOut) text += MorFileHandler::shownText(line) + "\n";
  if (leftOut.more()) text += leftOut.moreText() + "\n";
  if (!refused.empty()) text += "Not imported: " + listed(refused, false) + "\n";
  text.pop_back();
  return text;
}

namespace {

// The questions of an import: what each says ("%s" is the list of what it concerns),
// whether an archive from a trusted source answers it by itself, and why an item stays
// out when the person says no.
struct TopicText {
  bool trustedAgrees;
  const char* question;
  const char* refusal;
};

}  // namespace

MorFileHandler::FileNew MorExportModel::fileNewAt(const std::string& path, Topic topic) const {
  return topic == Topic::None && !madeFiles_.contains(path) ? MorFileHandler::FileNew::Only
                                                             : MorFileHandler::FileNew::Replace;
}

void MorExportModel::plan(const std::string& item, Topic topic, std::string detail, std::function<void()> apply,
                          bool afterFiles) {
  changes_.push_back({item, topic, std::move(detail), std::move(apply), afterFiles});
}

void MorExportModel::askAndApply() {
  static const std::map<Topic, TopicText> kTopics = {
      {Topic::FeatureSet, {true, "Change the features switched on in this application?", "the feature set was not accepted"}},
      {Topic::Passcode, {false, "Set the passcode from the imported settings?", "not accepted"}},
      {Topic::ConfigLock, {false, "Set the configuration lock password from the imported settings?", "not accepted"}},
      {Topic::Authorities,
       {false, "Replace the trusted certificate authorities (cacerts.pem)?", "the certificate was not accepted"}},
      {Topic::ClientCert, {false, "Replace the client certificate (privkey.p12)?", "the certificate was not accepted"}},
      {Topic::Tracing,
       {false, "Switch on tracing of %s? The trace log then records what is typed and received.",
        "tracing was not accepted"}},
      {Topic::RemoveExisting,
       {true, "The imported file removes what this device holds: %s. Remove it?", "what the device holds was kept"}},
      {Topic::ReplaceFiles,
       {true, "The imported file replaces %s. Replace them?", "the file of that name on this device was kept"}},
      {Topic::ReplaceConfigs,
       {true, "The imported file replaces the configurations %s. Replace them?", "the configuration of that name was kept"}},
      {Topic::Keys,
       {true, "The imported file changes the keys of every session: %s. Change them?",
        "the keys of this device were kept as they were"}},
  };
  // Every question before anything is written, each once, in the order first met.
  std::map<Topic, bool> answers;
  std::vector<Topic> order;
  // What each question lists: the first few, then how many more.
  std::map<Topic, ToldList> details;
  std::map<Topic, std::set<std::string_view>> met;
  for (const Change& c : changes_) {
    if (c.topic == Topic::None) continue;
    if (!details.count(c.topic)) order.push_back(c.topic);
    ToldList& list = details.try_emplace(c.topic, kListed).first->second;
    if (!c.detail.empty() && met[c.topic].insert(c.detail).second) list.tell([&] { return c.detail; });
  }
  for (Topic topic : order) {
    if (stopsHere()) return;
    const TopicText& text = kTopics.at(topic);
    const std::string listed = details.at(topic).joined(MorFileHandler::shownName);
    std::string question = text.question;
    if (size_t at = question.find("%s"); at != std::string::npos) question.replace(at, 2, listed);
    answers[topic] = (trusted_ && text.trustedAgrees) || (agree_ && agree_(question));
  }
  if (stopsHere()) return;
  auto run = [&](std::vector<Change>& changes, bool afterFiles) {
    for (Change& c : changes) {
      if (c.afterFiles != afterFiles) continue;
      if (c.topic == Topic::None || answers[c.topic])
        c.apply();
      else
        refuse(c.item, kTopics.at(c.topic).refusal);
    }
  };
  run(changes_, false);
  run(changes_, true);
  // The list read again once, with every configuration of the import in it (the
  // password lists below look at it).
  if (tpxChanged_) config_.loadTpxFiles();
  tpxChanged_ = false;
  run(passwordChanges_, false);
}

bool MorExportModel::stopsHere() {
  if (stop_ && stop_()) stopped_ = true;
  return stopped_;
}

MorExportModel::Importer MorExportModel::importerFor(const std::string& name) {
  static const std::map<std::string, Importer> kImporters = {
      {"tpx", &MorExportModel::importTPXFile},           {"bvkeyboard", &MorExportModel::importKeyboardFile},
      {"bvcodepage", &MorExportModel::importCodepageFile}, {"bvconfig", &MorExportModel::importConfigArchiveFile},
      {"bvmacro", &MorExportModel::importMacroFile},     {"bvsettings", &MorExportModel::importSettingsFile},
      {"bvpassword", &MorExportModel::importPasswordFile}, {"bvprinter", &MorExportModel::importPrinterFile},
      {"bvcert", &MorExportModel::importCertFile},       {"p12bv", &MorExportModel::importCertFile},
      {"pem", &MorExportModel::importCertFile},          {"p12", &MorExportModel::importCertFile},
      {"bvapp", &MorExportModel::importAppFile},
  };
  auto it = kImporters.find(extensionOf(name));
  return it == kImporters.end() ? nullptr : it->second;
}

std::string MorExportModel::failure() const {
  if (damaged_) return "The file is damaged and cannot be opened.";
  if (failed_.empty()) return "The file could not be imported.";
  return MorFileHandler::shownText("The file could not be imported: " + failed_ + ".");
}

bool MorExportModel::canImportFile(const std::string& path) { return importerFor(lastComponent(path)) != nullptr; }

bool MorExportModel::import() {
  didRemoveTPX_ = didRemovePrinter_ = didRemoveMacros_ = false;
  damaged_ = featuresChanged_ = stopped_ = false;
  failed_.clear();
  refused_ = ToldList(kListed);
  leftOut_ = ToldList();
  savedByTitle_.reset();
  lent_.reset();
  tpxChanged_ = false;
  writtenMacros_.clear();
  madeFiles_.clear();
  keptMacros_.clear();
  arrived_.clear();
  arrivedOnce_.clear();
  configsByTitle_.clear();
  changes_.clear();
  passwordChanges_.clear();
  claimedHandles_.clear();
  budget_ = {limits.maxEntries, limits.maxTotalSize};
  // A single typed file comes in with every option off.
  overwrite_ = remove_ = silent_ = false;
  const std::string name = lastComponent(path_);
  if (name.starts_with("._")) return false;
  Importer importer = importerFor(name);
  if (!importer) {
    TE_Trace(kTraceErrors, "Unknown file type passed as launchOption (%s). Ignoring.\n", extensionOf(name).c_str());
    return true;
  }
  const bool archive = importer == &MorExportModel::importConfigArchiveFile || importer == &MorExportModel::importAppFile;
  std::string error;
  auto bytes = readBounded(path_, archive ? limits.maxTotalSize * 2 : MorFileHandler::kMaxFileSize, &error);
  bool ok = true;
  if (!bytes) {
    if (archive) TE_Trace(kTraceErrors, "%s: ZIP Exception, %s\n", "import", error.c_str());
    if (archive) failed_ = error;
    refuse(name, error);
    ok = !archive;
  } else if (importItem(name, std::move(*bytes), false)) {
    askAndApply();
  } else {
    ok = false;
  }
  changes_.clear();
  passwordChanges_.clear();
  for (auto& [handle, secret] : importedPasswords_) explicit_bzero(secret.data(), secret.size());
  importedPasswords_.clear();
  if (refused_.more()) TE_Trace(kTraceErrors, "%s: refused %s\n", "import", refused_.moreText().c_str());
  return ok && !stopped_;
}

bool MorExportModel::importItem(const std::string& name, std::string data, bool insideArchive) {
  if (name.starts_with("._")) return false;
  Importer importer = importerFor(name);
  if (!importer) {
    TE_Trace(kTraceErrors, "Unknown file type passed as launchOption (%s). Ignoring.\n", extensionOf(name).c_str());
    return true;
  }
  if (insideArchive && importer == &MorExportModel::importConfigArchiveFile) {
    // An archive inside the archive would re-enter the reader.
    refuse(name, "an archive inside the archive");
    return false;
  }
  return (this->*importer)(name, std::move(data));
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

bool MorExportModel::importConfigArchiveFile(const std::string& name, std::string bytes) {
  std::string error;
  const bool sealed = isEnvelope(bytes);
  if (sealed) {
    requirePassword_ = false;
    if (!envelopeShapeSound(bytes)) {
      damaged_ = true;
      TE_Trace(kTraceErrors, "%s: ZIP Exception, %s\n", "importConfigArchiveFile", "the envelope is cut short");
      return false;
    }
    if (!password_) {
      requirePassword_ = true;
      return false;
    }
    // Opened in memory: the plain archive, stored passwords and all, never reaches a file.
    std::string plain;
    switch (openEnvelope(bytes, *password_, plain)) {
      case EnvelopeResult::WrongPassword:
        requirePassword_ = true;
        return false;
      case EnvelopeResult::Damaged:
        damaged_ = true;
        TE_Trace(kTraceErrors, "%s: ZIP Exception, %s\n", "importConfigArchiveFile", "the envelope is damaged");
        return false;
      case EnvelopeResult::Opened:
        break;
    }
    bytes.swap(plain);
    explicit_bzero(plain.data(), plain.size());
  }
  auto zip = ZipReader::open(std::move(bytes), limits, &budget_, &error);
  if (!zip) {
    TE_Trace(kTraceErrors, "%s: ZIP Exception, %s\n", "importConfigArchiveFile", error.c_str());
    // The password was right (the header said so), so what it sealed is damaged: a
    // damaged last block can still end in a padding that looks whole.
    if (sealed) damaged_ = true;
    failed_ = error;
    refuse(name, error);
    return false;
  }
  loadArchiveSettings(*zip);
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
    std::string data;
    if (!zip->read(i, data, &error)) {
      refuse(e.name, error);
      continue;
    }
    importItem(e.lastName, std::move(data), true);
  }
  return true;
}

bool MorExportModel::importAppFile(const std::string& name, std::string bytes) {
  // A browser application: its files go below the installed application's folder, in
  // their own sub-folders; a file that is there already is kept. Its entries and bytes
  // come out of the import's one allowance, checked now, before anything is written.
  std::string error;
  std::shared_ptr<ZipReader> zip = ZipReader::open(std::move(bytes), limits, &budget_, &error);
  if (!zip) {
    TE_Trace(kTraceErrors, "%s: ZIP Exception, %s\n", "importAppFile", error.c_str());
    failed_ = error;
    refuse(name, error);
    return false;
  }
  plan(name, Topic::None, "", [this, name, zip] {
    const std::string root = MorFileHandler::installedBrowserAppPath();
    const auto& entries = zip->entries();
    std::string error;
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
      const std::optional<bool> there = standsAt(destination, error);
      if (!there) refuse(e.name, error);
      if (there.value_or(true)) continue;
      if (!zip->extract(i, destination, &error)) refuse(e.name, error);
    }
    arrive(Arrived::BrowserApp, name);
  });
  return true;
}

void MorExportModel::planRemoval(const std::string& item, const std::string& directory, const std::string& what,
                                 bool& planned) {
  if (!remove_ || planned) return;
  planned = true;
  std::error_code ec;
  if (fs::is_empty(directory, ec)) return;
  plan(item, Topic::RemoveExisting, what, [this, directory] {
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code removeError;
      if (it->is_regular_file(removeError) || it->is_symlink(removeError)) fs::remove(it->path(), removeError);
    }
    if (ec) TE_Trace(kTraceErrors, "planRemoval: %s: %s\n", directory.c_str(), ec.message().c_str());
    if (directory == MorFileHandler::macroFilePath()) keptMacros_.clear();  // none of the device's is left
    if (directory == MorFileHandler::tpxFilePath()) {
      // No "Default" of the device is left to lend its settings: the built-in ones do.
      lent_ = config_.lentBy({});
      tpxChanged_ = true;
    }
  });
}

bool MorExportModel::importTPXFile(const std::string& name, std::string data) {
  MorFileHandler& files = config_.files();
  if (remove_ && !didRemoveTPX_) {
    // The question names the first few of the device's configurations, then how many more.
    ToldList existing(kListed);
    for (const StringDict& d : config_.tpxData()) existing.tell([&] { return d.value("ConfigTitle"); });
    planRemoval(name, files.tpxFilePath(), "the configurations " + existing.joined(MorFileHandler::shownName),
                didRemoveTPX_);
  }
  ToldList leftOutReading;
  StringDict dict = MorFileHandler::dictionaryFromText(data, name, &leftOutReading);
  explicit_bzero(data.data(), data.size());
  // One whose file the store could not read back (text grown past the reading's limit as
  // UTF-8) stays out before anything is asked.
  if (std::optional<std::string> large = MorFileHandler::tooLargeToStore(dict)) {
    refuse(name, *large);
    return true;
  }
  // A configuration takes the place of the saved one of its title, so the list never
  // shows two of one name; without one, of the file of its own name. A second one of
  // the same title in this import goes where the first went, under the same question.
  const std::string title = dict.value("ConfigTitle");
  std::string target = name;
  Topic topic = Topic::None;
  std::string replaced;
  if (auto planned = configsByTitle_.find(title); !title.empty() && planned != configsByTitle_.end()) {
    std::tie(target, topic) = planned->second;
    replaced = title;
  } else {
    if (auto same = title.empty() ? savedByTitle().end() : savedByTitle().find(title);
        same != savedByTitle().end() && !same->second.empty())
      target = same->second;
    std::string why;
    const std::optional<bool> there = standsAt(files.tpxFilePath() + "/" + target, why);
    if (!there) {
      refuse(name, why);
      return true;
    }
    if (*there) {
      if (!remove_ && !overwrite_) {
        refuse(name, "a configuration of that name exists and overwriting is off");
        return true;
      }
      // Taking the place of a saved configuration needs the person's word.
      topic = remove_ ? Topic::RemoveExisting : Topic::ReplaceConfigs;
      replaced = files.loadTpxfile(target).value("ConfigTitle");
    }
    if (!title.empty()) configsByTitle_[title] = {target, topic};
  }
  plan(
      name, topic, topic == Topic::ReplaceConfigs ? replaced : "",
      [this, name, target, topic, dict, leftOutReading]() mutable {
        // What it names of this device stays only when this import brought it; its
        // password handle is made anew and holds the password this import carried for it.
        ReceivedWith with;
        with.trusted = trusted_;
        with.lent = lent();
        with.leftOutReading = std::move(leftOutReading);
        with.macroFiles = writtenMacros_;
        with.keptMacros = keptMacros_;
        with.password = [this, title = dict.value("ConfigTitle")](const std::string& handle) {
          claimedHandles_.insert(handle);
          auto carried = importedPasswords_.find(handle);
          if (carried == importedPasswords_.end()) return std::string();
          // Refused, the configuration comes without it (its password is asked at connect).
          const std::string fresh = storeCarried(carried->second, "the password of " + title);
          if (!fresh.empty()) arrive(Arrived::Password, fresh);
          return fresh;
        };
        ReceivedCheck check = keepOnlyWhatCameAlong(dict, with);
        if (!check.refused.empty()) {
          refuse(name, check.refused);
          return;
        }
        leftOut_.append(check.leftOut);
        dict.set("Filename", target);
        tpxChanged_ = true;
        // Written only as the store reads it back; else the file it would replace stays. One
        // that found no file at its name is made new there: a file another program made
        // there meanwhile is kept, and this one refused.
        const std::string path = MorFileHandler::tpxFilePath() + "/" + target;
        if (std::string why; !config_.files().writeDictionary(dict, &why, fileNewAt(path, topic))) {
          refuse(name, why.empty() ? "the configuration cannot be written" : why);
        } else {
          madeFiles_.insert(path);
          arrive(Arrived::Configuration, dict.value("ConfigTitle"));
          // It takes the place of the device's "Default" (the one the list reads first):
          // the configurations after it are judged with what it lends.
          if (isDefault(dict)) lent_ = config_.lentBy(dict);
        }
      },
      true);
  return true;
}

void MorExportModel::importIntoDirectory(const std::string& name, std::string data, const std::string& directory,
                                         bool& planned, Prepare prepare) {
  const bool macro = directory == MorFileHandler::macroFilePath();
  planRemoval(name, directory, macro ? "the macros" : "the printer definitions", planned);
  const std::string destination = directory + "/" + name;
  Topic topic = Topic::None;
  std::string detail, why;
  const std::optional<bool> there = standsAt(destination, why);
  if (!there) {
    refuse(name, why);
    return;
  }
  if (*there) {
    // The device's own file stays as it is until this import writes over it.
    if (macro) keptMacros_.insert(name);
    if (!remove_ && !overwrite_) {
      refuse(name, "the file of that name on this device was kept as it was (overwriting is off)");
      return;
    }
    // A macro or printer definition of this device replaced by a received one would run
    // for the device's own configurations and hosts: the person's word first.
    topic = remove_ ? Topic::RemoveExisting : Topic::ReplaceFiles;
    if (topic == Topic::ReplaceFiles) detail = (macro ? "the macro " : "the printer definition ") + name;
  }
  plan(name, topic, detail, [this, name, destination, topic, data = std::move(data), prepare]() mutable {
    std::vector<std::string> told;
    if (prepare) data = prepare(std::move(data), told);
    // One that found no file at its name is made new there, as a configuration is.
    const MorFileHandler::FileNew fileNew = fileNewAt(destination, topic);
    if (!MorFileHandler::replaceFile(destination, data, nullptr, fileNew)) {
      refuse(name, fileNew == MorFileHandler::FileNew::Only && errno == EEXIST ? MorFileHandler::kTakenMeanwhile
                                                                                : "cannot be written");
      return;
    }
    madeFiles_.insert(destination);
    for (std::string& line : told) leftOut_.push_back(std::move(line));
    if (destination.starts_with(MorFileHandler::macroFilePath() + "/")) {
      keptMacros_.erase(name);
      writtenMacros_.insert(name);
      std::string title;
      for (const auto& [key, value] : macroHeaderValues(data))
        if (key == "title") title = value;
      arrive(Arrived::Macro, title.empty() ? name : title);
    } else {
      arrive(Arrived::Printer, name);
    }
  });
}

bool MorExportModel::importMacroFile(const std::string& name, std::string data) {
  // The accounts its secure-text steps name are this import's: none of them is stored as
  // it stands, whatever the password lists carry for it.
  const std::set<std::string> named = macroSecureAccounts(data);
  claimedHandles_.insert(named.begin(), named.end());
  importIntoDirectory(name, std::move(data), MorFileHandler::macroFilePath(), didRemoveMacros_,
                      [this, name](std::string data, std::vector<std::string>& told) {
    std::string title = name;
    for (const auto& [field, value] : macroHeaderValues(data))
      if (field == "title" && !value.empty()) title = value;
    // Each step's account is made anew and holds the text this import carried for it;
    // a step whose text did not come along, or that the secret store refused, keeps no
    // account (it sends nothing).
    data = macroWithSecureAccounts(data, [this, &title](const std::string& account) {
      auto carried = importedPasswords_.find(account);
      return carried == importedPasswords_.end() ? std::string() : storeCarried(carried->second, "a secure text of " + title);
    });
    // A received macro takes no key of this device: bound to one, it would play instead
    // of that key in every session, the device's own ones too (typing their passwords to
    // whatever command line it chose). It comes unbound; the person binds it on the
    // Macros screen. The trusted roads keep their bindings.
    if (const int32_t key = trusted_ ? 0 : macroBoundKey(data)) {
      data = macroWithoutKeyBinding(data);
      told.push_back("Left out of " + MorFileHandler::shownName(title) + ": the binding to " + keyShown(key) +
                     ", which a received macro never takes on this device (bind it on the Macros screen)");
    }
    return data;
  });
  return true;
}

bool MorExportModel::importPrinterFile(const std::string& name, std::string data) {
  importIntoDirectory(name, std::move(data), MorFileHandler::printerFilePath(), didRemovePrinter_);
  return true;
}

bool MorExportModel::importCertFile(const std::string& name, std::string data) {
  // A ".pem" is the bundle of certificate authorities; the others the client certificate.
  const bool authorities = extensionOf(name) == "pem";
  const std::string target = MorFileHandler::certFilePath() + "/" + (authorities ? "cacerts.pem" : "privkey.p12");
  plan(name, authorities ? Topic::Authorities : Topic::ClientCert, "", [this, name, target, data = std::move(data)] {
    if (!MorFileHandler::replaceFile(target, data))
      refuse(name, "cannot be written");
    else
      arrive(Arrived::Certificate, fs::path(target).filename().string());
  });
  return true;
}

bool MorExportModel::importCodepageFile(const std::string& name, std::string data) {
  const std::string target = name == "external.bvcodepage" || name == "user.bvcodepage" ? name : "codepage.bvcodepage";
  if (data.empty()) return true;
  // Every kind (the code page, the external and the user key map) changes what the keys
  // of every session send, the device's own sessions too: the person's word first.
  planKeys(name, target, MorFileHandler::codepageFilePath() + "/" + target, std::move(data), Arrived::Codepage, [] {
    MorCodepageModel::reloadCodepages();
    NotificationCenter::defaultCenter().post(MorCodepageWasChangedNotification);
  });
  return true;
}

bool MorExportModel::importKeyboardFile(const std::string& name, std::string data) {
  if (data.empty()) return true;
  if (data.find('\0') != std::string::npos) {
    refuse(name, "not text");
    return true;
  }
  // A layout's keys send what the file says in every session of its mode: the person's
  // word first.
  planKeys(name, name, MorFileHandler::keyboardFilePath() + "/" + name, std::move(data), Arrived::Keyboard,
           [] { NotificationCenter::defaultCenter().post(MorKeyboardsWereChangedNotification); });
  return true;
}

void MorExportModel::planKeys(const std::string& name, const std::string& target, const std::string& destination,
                              std::string data, Arrived kind, std::function<void()> changed) {
  // Written after the macros of the import, so that the device's macros are known: a key
  // that would send the value of one is left out (the trusted roads keep theirs); the
  // macros this import wrote are the sender's own.
  plan(
      name, Topic::Keys, target,
      [this, name, target, destination, data = std::move(data), kind, changed = std::move(changed)]() mutable {
        ReceivedKeys keys{std::move(data), {}, {}};
        if (!trusted_) keys = withoutDeviceMacroKeys(target, std::move(keys.data), deviceMacroKeys(writtenMacros_));
        if (!keys.refused.empty()) {
          refuse(name, keys.refused);
          return;
        }
        if (!MorFileHandler::replaceFile(destination, keys.data)) {
          refuse(name, "cannot be written");
          return;
        }
        leftOut_.append(keys.leftOut);
        arrive(kind, target);
        changed();
      },
      true);
}

bool MorExportModel::importPasswordFile(const std::string& name, std::string data) {
  std::string error;
  auto read = readStringPropertyList(data, &error);
  explicit_bzero(data.data(), data.size());
  if (!read) {
    TE_Trace(kTraceErrors, "%s: Failed to import password file, [%s]\n", "importPasswordFile", error.c_str());
    refuse(name, error);
    return true;
  }
  for (auto& [account, secret] : *read) {
    if (account.empty() || account.find('\0') != std::string::npos) continue;
    importedPasswords_[account] = secret;
    explicit_bzero(secret.data(), secret.size());
  }
  // Stored after the configurations and macros: those an imported configuration or macro
  // claimed went with it under a handle of its own, and a password or secure text stored
  // for a configuration or macro on this device is never replaced.
  passwordChanges_.push_back({name, Topic::None, "", [this] {
    std::set<std::string> inUse;
    for (const StringDict& d : config_.tpxData())
      if (!d.value("passwordHash").empty()) inUse.insert(d.value("passwordHash"));
    for (const std::string& macro : config_.files().macroFiles())
      if (std::optional<std::string> content = readMacroFile(MorFileHandler::macroFilePath() + "/" + macro))
        inUse.merge(macroSecureAccounts(*content));
    for (const auto& [account, secret] : importedPasswords_) {
      if (claimedHandles_.count(account)) continue;
      if (inUse.count(account)) {
        refuse(account, "the password of a configuration or macro on this device");
        continue;
      }
      if (!secretStore().set(kSecretServiceMacro, account, secret))
        refuse(account, refusedByTheStore());
      else
        arrive(Arrived::Password, account);
    }
    standardUserDefaults().synchronize();
  }});
  return true;
}

bool MorExportModel::importSettingsFile(const std::string& name, std::string data) {
  std::string error;
  auto read = readPropertyList(data, &error);
  if (!read) {
    TE_Trace(kTraceErrors, "%s: Failed to import settings file, [%s]\n", "importSettingsFile", error.c_str());
    refuse(name, error);
    return true;
  }
  UserDefaults& defaults = standardUserDefaults();
  for (const auto& [key, value] : read->values) {
    const ExchangedSetting* option = exchangedSetting(key);
    if (!option && keptForItself(key)) {
      TE_Trace(kTraceInternal, "%s: Passed over [%s], the program's own bookkeeping\n", "importSettingsFile", key.c_str());
      continue;
    }
    if (!option) {
      refuse(key, "not a setting an import may change");
      continue;
    }
    const auto number = numberOf(value);
    switch (option->kind) {
      case ExchangedKind::Boolean: {
        if (!number) {
          refuse(key, "not a boolean");
          continue;
        }
        // Switching a trace category on is asked: the log then keeps what is typed.
        const DebugCategory* category = nullptr;
        for (const DebugCategory& c : kDebugCategories)
          if (option->name == c.key) category = &c;
        const bool on = *number != 0;
        plan(key, category && on ? Topic::Tracing : Topic::None, category ? category->title : "",
             [this, &defaults, key = key, on] {
               defaults.setObject(key, on);
               arrive(Arrived::Settings);
             });  // kept a boolean, whatever number it came as
        break;
      }
      case ExchangedKind::Index:
      case ExchangedKind::Orientation:
        if (!number || *number < 0 || *number > 4) {
          refuse(key, "out of range");
          continue;
        }
        plan(key, Topic::None, "", [this, &defaults, key = key, n = *number] {
          defaults.setObject(key, n);
          arrive(Arrived::Settings);
        });
        break;
      case ExchangedKind::FeatureSet:
        if (!std::holds_alternative<BoolMap>(value)) {
          refuse(key, "not a set of switches");
          continue;
        }
        plan(key, Topic::FeatureSet, "", [this, &defaults, key = key, value = value] {
          defaults.setObject(key, value);
          featuresChanged_ = true;
          arrive(Arrived::Settings);
        });
        break;
      case ExchangedKind::Secret: {
        const auto* text = std::get_if<std::string>(&value);
        const bool passcode = option->name == "Passcode";
        if (!text || (passcode && (text->size() != 4 || text->find_first_not_of("0123456789") != std::string::npos))) {
          refuse(key, "not a valid value");
          continue;
        }
        // Stored as a salted hash only.
        plan(key, passcode ? Topic::Passcode : Topic::ConfigLock, "", [this, key = key, passcode, secret = *text] {
          if (passcode ? config_.setPasscode(secret) : config_.setConfigLockPassword(secret))
            arrive(Arrived::Settings);
          else
            refuse(key, refusedByTheStore());
        });
        break;
      }
    }
  }
  for (const std::string& key : read->skipped) refuse(key, "a value of a kind settings never hold");
  plan(name, Topic::None, "", [this, &defaults] {
    if (featuresChanged_) config_.loadFeatureSet();
    featuresChanged_ = false;
    defaults.synchronize();
    // The trace categories agreed to take effect now, before the observers trace by them.
    MorSetDebugOptions();
    NotificationCenter::defaultCenter().post(MorDebugSettingsChangedNotification, &config_);
    config_.applyRotationLock();
  });
  return true;
}

}  // namespace bv
