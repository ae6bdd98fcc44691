// Export and import of configuration archives (".bvconfig") and of the single files
// they carry: configurations, macros, printers, passwords, keyboards, code pages,
// application settings and certificates.
//
// An import reads its file into memory (an encrypted archive is opened there, never
// written out), works out every change it would make, asks the person about those that
// need agreement, and only then writes. One allowance of entries and bytes covers the
// whole import, an application archive inside a configuration archive included; an
// entry whose name, kind or size is unsound is refused and the rest goes on. A file the
// person opened is never deleted. Settings come in through an allow-list; the feature
// set, the passcode, the configuration-lock password, the certificates, tracing and the
// replacing or removing of configurations on the device change only when the person
// agrees (the agreement hook); the feature set and the configurations also from an
// archive marked trusted (one that came from the configured provisioning server or the
// installation). An imported configuration's password handle is made anew: it reaches
// only the password its own file carried; its auto-login macro and SSH key only what the
// same import wrote (received_config.h). A received macro comes bound to no key of this
// device (its binding left out and told) unless the archive is marked trusted. Keyboard
// files and code-page files (the code page, the external and the user key map) change
// the keys of every session: they are written only when the person agrees, or from a
// trusted archive, and a received one without the keys that would send the value of a
// macro of this device (received_keys.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/exchange/zip_archive.h"

namespace bv {

// The export flag word: data types, the screen's encryption bit and the import options.
enum MorExportType : uint32_t {
  kMorExportConfigurations = 0x00000001,
  kMorExportMacros = 0x00000002,
  kMorExportPrinters = 0x00000004,
  kMorExportPasswords = 0x00000008,
  kMorExportKeyboards = 0x00000010,
  kMorExportCodepages = 0x00000020,
  kMorExportSettings = 0x00000040,
  kMorExportEverything = 0x40000000,
  kMorExportEncrypt = 0x04000000,
  kMorImportOverwrite = 0x20000000,
  kMorImportRemoveAll = 0x10000000,
  kMorImportSilent = 0x08000000,
};

class MorConfigModel;

class MorExportModel {
 public:
  // A model for an export of the configuration model's files and settings.
  explicit MorExportModel(MorConfigModel& config) : config_(config) {}
  // A model for importing the file at path into the configuration model.
  MorExportModel(MorConfigModel& config, std::string path)
      : config_(config), path_(std::move(path)), haveImportFile_(true) {}

  // The archive's bytes for the chosen types; encrypted when a password is given (an
  // empty one included). Without a password no password or secure text is carried:
  // the password lists are left out and the configurations lose their secret keys.
  std::optional<std::string> exportDataTypes(uint32_t types, const std::optional<std::string>& password);
  std::optional<std::string> exportAllData() { return exportDataTypes(kMorExportEverything | kMorImportOverwrite, {}); }
  // The archive's file name without its ".bvconfig": "<title>Config", the application's
  // title made a bare name (bareFileName), so that the archive stays in the folder it is
  // made in whatever the title holds.
  static std::string archiveStem(const std::string& appTitle);
  // Keeps the archive's bytes for the mail program, which reads them after the hand-off:
  // in the documents' private "exports" folder under a name of its own ("<stem>.bvconfig",
  // else "<stem> N.bvconfig"), taken by making the file, so that no export (another
  // program's at the same moment included) replaces or shares one a mail program may
  // still be reading. Its path; empty, with why, when it cannot be kept.
  static std::string keepForMail(const std::string& data, const std::string& appTitle, std::string* why);

  void setPassword(std::string password) { password_ = std::move(password); }
  bool haveImportFile() const { return haveImportFile_; }
  // The file begins with the envelope's magic.
  bool encrypted() const;
  // An encrypted archive was not opened with the given password (or none was given).
  bool requirePassword() const { return requirePassword_; }
  // The password envelope is damaged (cut short, a bad padding): no password opens it.
  bool damaged() const { return damaged_; }
  // Imports the file: true when it was imported (a single typed file of a known kind,
  // or an archive that opened); false for a "._" file, a damaged archive or envelope,
  // a missing or wrong password.
  bool import();
  static bool canImportFile(const std::string& path);
  // Why the last import failed, as the person is told it: "The file is damaged and cannot
  // be opened.", or "The file could not be imported: " with the reason the file was
  // refused ("the archive holds 1,025 entries, more than the 1,024 an archive may hold"),
  // or without a reason known "The file could not be imported.".
  std::string failure() const;
  // The last import refused the file itself for what it holds (past a limit, its
  // directory damaged): failure() says why.
  bool refusedWhole() const { return !failed_.empty(); }

  // Asked before a change that needs the person's agreement; without it such changes
  // are refused.
  void setAgreeHook(std::function<bool(const std::string& question)> hook) { agree_ = std::move(hook); }
  void setTrustedSource(bool trusted) { trusted_ = trusted; }
  // Asked before each question and before anything is written: true once the program is
  // ending (the person closed it over a question). The import then stops where it is:
  // nothing more is asked or written, and import() answers false.
  void setStopHook(std::function<bool()> hook) { stop_ = std::move(hook); }
  // The last import stopped so.
  bool stopped() const { return stopped_; }
  ZipLimits limits;

  // The options the import ran with.
  bool overwrite() const { return overwrite_; }
  bool removeAll() const { return remove_; }
  bool silent() const { return silent_; }
  // Entries refused by name ("name: reason", the name as a message shows it) and files
  // not imported: the first ones the summary lists, then how many more.
  const ToldList& refused() const { return refused_; }
  // References of imported configurations to what this device kept from before, dropped
  // ("Left out of <title>: <what>"): the first few, then how many more.
  const ToldList& leftOut() const { return leftOut_; }

  // What the last import wrote, by kind: a configuration by its title, a macro by its
  // title (else its file's name), the other files by name; settings and passwords
  // without one.
  enum class Arrived { Configuration, Macro, Printer, Keyboard, Codepage, Certificate, Settings, Password, BrowserApp };
  struct Arrival {
    Arrived kind;
    std::string name;
    bool operator==(const Arrival&) const = default;
  };
  const std::vector<Arrival>& arrived() const { return arrived_; }
  // The import told to the person: what arrived, kind by kind, what was left out of the
  // configurations (the first few lines, then how many more), and what stayed out. Names
  // from outside show as MorFileHandler::shownName shows them (cut, their control
  // characters escaped), never as they stand.
  std::string summary() const { return summary(arrived_, refused_, leftOut_); }
  // Names of one kind the summary and the questions list; the rest are counted.
  static constexpr size_t kListed = 8;
  static std::string summary(const std::vector<Arrival>& arrived, const ToldList& refused,
                             const ToldList& leftOut = {});
  const std::string& path() const { return path_; }

 private:
  // What the person is asked about, once per import whatever number of items share it.
  enum class Topic {
    None, FeatureSet, Passcode, ConfigLock, Authorities, ClientCert, Tracing, RemoveExisting, ReplaceConfigs, ReplaceFiles,
    Keys  // keyboard and code-page files: the keys of every session
  };
  // One change the import would make, worked out before anything is written.
  struct Change {
    std::string item;            // the file's name, for a refusal
    Topic topic = Topic::None;   // the agreement it needs
    std::string detail;          // what the question lists for it
    std::function<void()> apply;
    // Written after every other file of the import, so that what it names of the
    // import is known (a configuration's auto-login macro).
    bool afterFiles = false;
  };
  // Each importer reads one item (a file's or an unpacked entry's bytes) and plans its
  // changes; only the archive's importer can fail the import.
  using Importer = bool (MorExportModel::*)(const std::string& name, std::string data);
  static Importer importerFor(const std::string& name);
  bool importItem(const std::string& name, std::string data, bool insideArchive);
  bool importConfigArchiveFile(const std::string& name, std::string data);
  bool importTPXFile(const std::string& name, std::string data);
  bool importMacroFile(const std::string& name, std::string data);
  bool importPrinterFile(const std::string& name, std::string data);
  bool importCertFile(const std::string& name, std::string data);
  bool importCodepageFile(const std::string& name, std::string data);
  bool importKeyboardFile(const std::string& name, std::string data);
  bool importPasswordFile(const std::string& name, std::string data);
  bool importSettingsFile(const std::string& name, std::string data);
  bool importAppFile(const std::string& name, std::string data);
  // A keyboard or code-page file `name`, written as target at destination once the person
  // agrees; changed() tells the session of it.
  void planKeys(const std::string& name, const std::string& target, const std::string& destination, std::string data,
                Arrived kind, std::function<void()> changed);
  // prepare, when given, makes the bytes that are written out of the received ones and
  // adds to told what it left out ("Left out of <title>: ..."), told once they are written.
  using Prepare = std::function<std::string(std::string data, std::vector<std::string>& told)>;
  void importIntoDirectory(const std::string& name, std::string data, const std::string& directory, bool& planned,
                           Prepare prepare = nullptr);
  void planRemoval(const std::string& item, const std::string& directory, const std::string& what, bool& planned);
  void plan(const std::string& item, Topic topic, std::string detail, std::function<void()> apply,
            bool afterFiles = false);
  // How a planned file is written: made new where nothing stood when it was planned (a
  // file another program made there since is never replaced), unless this import made it
  // already; else in place of the file there, as the person agreed.
  MorFileHandler::FileNew fileNewAt(const std::string& path, Topic topic) const;
  void askAndApply();
  // The stop hook's answer, kept for stopped().
  bool stopsHere();
  void loadArchiveSettings(ZipReader& zip);
  void refuse(const std::string& name, const std::string& reason);
  void arrive(Arrived kind, std::string name = "");
  // What the secret store answered to the write that just failed, as a refusal.
  static std::string refusedByTheStore();
  // Stores a secret the import carried under a new account: the account, or nothing
  // when the store refused it (then told, naming what it was).
  std::string storeCarried(const std::string& secret, const std::string& what);
  // The saved configurations by title (the first of each), read from the list once per import.
  const std::unordered_map<std::string, std::string>& savedByTitle();
  // What the "Default" lends the configurations this import writes, worked out once and
  // again only when the import replaces the "Default" or empties the folder.
  const StringDict& lent();

  MorConfigModel& config_;
  std::string path_;
  std::optional<std::string> password_;
  bool haveImportFile_ = false;
  bool overwrite_ = false, remove_ = false, silent_ = false;
  bool didRemoveTPX_ = false, didRemovePrinter_ = false, didRemoveMacros_ = false;
  bool requirePassword_ = false;
  bool damaged_ = false;
  std::string failed_;  // why the file itself was refused
  bool trusted_ = false;
  bool featuresChanged_ = false;
  ZipBudget budget_;  // what is left of the running import's allowance
  std::vector<Change> changes_;
  std::vector<Change> passwordChanges_;  // stored after the configurations that claim theirs
  // The password lists of the import {handle: password}, and the handles of the
  // configurations written: each gets a handle of its own, never one already stored.
  std::map<std::string, std::string> importedPasswords_;
  std::set<std::string> claimedHandles_;
  std::function<bool(const std::string&)> agree_;
  std::function<bool()> stop_;
  bool stopped_ = false;
  ToldList refused_{kListed};
  ToldList leftOut_;
  std::optional<std::unordered_map<std::string, std::string>> savedByTitle_;
  std::optional<StringDict> lent_;
  // The configurations folder changed: the list is read again once, when the files are in.
  bool tpxChanged_ = false;
  std::set<std::pair<Arrived, std::string>> arrivedOnce_;
  std::set<std::string> writtenMacros_;  // the macro files this import wrote
  std::set<std::string> madeFiles_;      // the files this import made where none stood (paths)
  std::set<std::string> keptMacros_;     // the macro files it carried that kept the device's own
  std::vector<Arrival> arrived_;
  // The configurations this import writes, by title: the file each goes to.
  std::map<std::string, std::pair<std::string, Topic>> configsByTitle_;
};

}  // namespace bv
