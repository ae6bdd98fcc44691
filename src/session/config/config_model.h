// The configuration model: the session configurations in memory, the configuration
// the emulator runs with, app-wide options, secrets of the configurations, and the
// lists of code-page tables. The application makes one over its file store and feature
// switches and hands it to the screens and to the session record (app_s.configModel).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/config/property_list.h"
#include "session/config/secret_hash.h"
#include "session/config/session_defaults.h"
#include "lib/util/stringdict.h"

namespace bv {

class MorFeatureList;
class MorFileHandler;

// What the model posts on the notification bus (it has no Qt), the object being the
// model, with the payload types below where the name says so.
inline constexpr const char* MorConfigWasModifiedNotification = "MorConfigWasModifiedNotification";  // MorConfigWasModified
inline constexpr const char* MorConfigsWereModifiedNotification = "MorConfigsWereModifiedNotification";
inline constexpr const char* MorFeaturesChangedNotification = "MorFeaturesChangedNotification";
inline constexpr const char* MorHideTitleBarChangedNotification = "MorHideTitleBarChangedNotification";  // MorHideTitleBarChanged
inline constexpr const char* MorRotationLockChangedNotification = "MorRotationLockChangedNotification";  // MorRotationLockChanged
inline constexpr const char* MorBackgroundOperationChangedNotification = "MorBackgroundOperationChangedNotification";
// The program's identity as it tells a provisioning server and its banner.
inline constexpr const char* kBrisvaleBundleIdentifier = "org.brisvale.brisvale";
inline constexpr const char* kBrisvaleShortVersion = "0.1";
inline constexpr const char* kBrisvaleBundleVersion = "0.1";
// Posted by an import that replaced code pages, keyboard files or the debug options.
inline constexpr const char* MorCodepageWasChangedNotification = "MorCodepageWasChangedNotification";
inline constexpr const char* MorKeyboardsWereChangedNotification = "MorKeyboardsWereChangedNotification";
inline constexpr const char* MorDebugSettingsChangedNotification = "MorDebugSettingsChangedNotification";

// A configuration was saved; refresh: the screens showing it read it again.
struct MorConfigWasModified {
  std::string filename;
  bool refresh = false;
};
struct MorHideTitleBarChanged {
  bool hide = false;
};
struct MorRotationLockChanged {
  bool lock = false;
};

// Grace minutes of the passcode and the configuration lock by index 0 to 4 (0: none).
// True when the last stamp (wall-clock seconds) is within the grace of the index; a
// stamp in the future counts as within grace, an index outside 1 to 4 grants none.
bool withinGrace(int index, std::optional<int64_t> stampSeconds, int64_t nowSeconds);
// The configuration key older files held the client certificate's password in; it is
// moved to the secret store when such a file is loaded.
inline constexpr const char* kPrivateKeyPasswordKey = "sslPrivateKeyPassword";

// A file's configuration as the list holds it: its own entries over the settings of base
// (what the "Default" lends) it does not hold. The dictionary takes a key in any spelling
// as the one key, so a key the file holds in another spelling replaces base's entry (in
// its place) rather than standing beside it.
StringDict filledFrom(const StringDict& base, const StringDict& file);
// Whether the configuration is a "Default" (by its title): the last file of that title
// heads the list and lends the others its settings.
bool isDefault(const StringDict& config);

class MorConfigModel {
 public:
  // Nothing is read until the configurations are first asked for.
  MorConfigModel(MorFileHandler& files, MorFeatureList& features);
  MorConfigModel(const MorConfigModel&) = delete;
  MorConfigModel& operator=(const MorConfigModel&) = delete;

  // The store the configurations live in and the switches the options obey.
  MorFileHandler& files() const { return files_; }
  MorFeatureList& features() const { return features_; }

  // The loaded configurations ("Default" first) and the file names last listed; both
  // load the list first when it is not loaded.
  std::vector<StringDict>& tpxData();
  const std::vector<std::string>& tpxFiles();
  void loadTpxFiles();
  void setTpxData(std::vector<StringDict> data) { tpxData_ = std::move(data); loaded_ = true; }
  void setTpxFiles(std::vector<std::string> files) { tpxFiles_ = std::move(files); }
  void addDefaultConfig();
  StringDict getDefaultSettings();
  // What a "Default" configuration of these file entries would lend the others once it
  // heads the list (getDefaultSettings then), worked out without reading the list.
  StringDict lentBy(const StringDict& defaultFile);

  // Defaults for a new configuration of the mode, titled with a new connection name.
  StringDict defaultDictionaryForMode(int mode);
  StringDict defaultDictionary() { return defaultDictionaryForMode(0); }
  std::string getNewConnectionName();
  // The device class of the defaults (the "deviceIdiom" setting: "phone" or "tablet").
  static DeviceIdiom idiom();

  StringDict* dictionaryWithTitle(const std::string& title);
  StringDict* dictionaryWithFilename(const std::string& filename);
  const std::optional<std::string>& configuredWith() const { return configuredWith_; }
  void setConfiguredWith(std::optional<std::string> filename) { configuredWith_ = std::move(filename); }
  StringDict* configuredDictionary();
  void setValueForKeyInDictionaryWithFilename(const std::string& value, const std::string& key,
                                              const std::string& filename);
  // Writes the loaded configuration of that name and posts MorConfigWasModifiedNotification.
  bool saveDictionaryWithFilename(const std::string& filename, bool refresh);

  // App-wide options.
  bool hideTitleBar() const;
  void setHideTitleBar(bool hide);
  std::string appTitle() const { return appTitle_.value_or("Brisvale"); }
  void setAppTitle(std::optional<std::string> title) { appTitle_ = std::move(title); }
  std::string bannerLine() const;
  void setBannerLine(std::optional<std::string> line) { bannerLine_ = std::move(line); }
  // The platform's idle timer: off (the screen never locks on its own while the
  // application runs) exactly when the option is off. The application installs the hook
  // that switches it; the model calls it at once and on every change.
  bool idleTimeoutEnabled() const;
  void setIdleTimeoutEnabled(bool enabled);
  void setIdleTimerDisabledHook(std::function<void(bool disabled)> hook);
  // The rotation lock: on when the switch allows it and an orientation is stored (absent:
  // on for the phone). setRotationLock stores the current orientation (1 to 4) or 0.
  bool rotationLock() const;
  void setRotationLock(bool lock, int currentOrientation);
  // The lock as it stands applied again (an import changed it): on, it locks to the
  // orientation of this moment, which the application tells (portrait without it).
  void applyRotationLock();
  void setOrientationSource(std::function<int()> source) { orientationSource_ = std::move(source); }
  int passcodeTimeoutIndex() const;
  void setPasscodeTimeoutIndex(int index);
  int configLockTimeoutIndex() const;
  void setConfigLockTimeoutIndex(int index);
  // The last access to the configuration screens, wall-clock seconds.
  void setLastConfigTime(int64_t seconds);
  // Locked unless within the grace time of the last access; never without a password
  // (one the secret store cannot read locks).
  bool isConfigLocked(int64_t nowSeconds) const;
  // Keep-alive in the background: on when the feature switch and the option are on.
  bool backgroundOperation() const;
  void setBackgroundOperation(bool on);
  bool backgroundAdvOperation() const;
  void setBackgroundAdvOperation(bool on);
  // Applies the stored feature set and posts MorFeaturesChangedNotification when one exists.
  void loadFeatureSet();
  // Moves settings of older versions under the prefix, once (the user defaults only).
  static void transitionSettings();

  // Secrets: session passwords live in the secret store under a handle (passwordHash).
  // Stores the password under hash, or under a new handle when hash is empty: the handle,
  // or an empty string when the store refused it (why, when given, says what it answered).
  [[nodiscard]] static std::string storePassword(const std::optional<std::string>& password, const std::string& hash,
                                                 std::string* why = nullptr);
  static std::optional<std::string> getPasswordForHash(const std::string& hash);
  // The password of the client certificate (privkey.p12), one for all configurations.
  static std::optional<std::string> privateKeyPassword();
  [[nodiscard]] static bool setPrivateKeyPassword(const std::string& password);
  // The passcode and the configuration-lock password are kept as salted hashes only
  // (secret_hash.h): they can be set (empty removes them) and checked, never read.
  // nowSeconds: the wall clock the failures are stamped with (the system's when empty).
  // has...: set, or the secret store cannot say (a lock that cannot be read holds).
  GuardedSecret passcodeGuard(std::function<int64_t()> nowSeconds = {}) const;
  GuardedSecret configLockGuard(std::function<int64_t()> nowSeconds = {}) const;
  [[nodiscard]] bool setPasscode(const std::string& passcode) { return passcodeGuard().set(passcode); }
  bool hasPasscode() const { return passcodeGuard().isSet(); }
  [[nodiscard]] bool setConfigLockPassword(const std::string& password) { return configLockGuard().set(password); }
  bool hasConfigLockPassword() const { return configLockGuard().isSet(); }
  std::string deviceID();

  // Every app-wide option under the prefix, as stored (what provisioning reports); the
  // passcode and the configuration-lock password exist only as hashes and are never
  // part of it.
  PropertyDictionary settingsDictionary() const;
  // What an export carries: the options of that dictionary an import takes
  // (exchanged_settings.h), nothing the program keeps for itself.
  std::optional<std::string> settingsData() const;
  // {passwordHash: password} of a configuration whose password is stored; empty when
  // it has none. The union over several.
  std::map<std::string, std::string> passwordDictionaryForConfig(const StringDict& config);
  std::map<std::string, std::string> passwordDictionaryForConfigs(const std::vector<StringDict>& configs);
  std::optional<std::string> passwordData();

 private:
  void movePrivateKeyPasswordToSecretStore(StringDict& file, const std::string& name);
  MorFileHandler& files_;
  MorFeatureList& features_;
  std::function<void(bool)> idleTimerHook_;
  std::function<int()> orientationSource_;
  std::vector<StringDict> tpxData_;
  std::vector<std::string> tpxFiles_;
  bool loaded_ = false;
  std::optional<std::string> configuredWith_;
  std::optional<std::string> appTitle_;
  std::optional<std::string> bannerLine_;
  std::optional<std::string> deviceID_;       // read from or kept in the secret store
  std::optional<std::string> madeDeviceID_;   // made here, used until the store keeps one
};

// Lists of the translation tables a code-page file holds (its section names less the
// font tables), cached per file until reloadCodepages().
class MorCodepageModel {
 public:
  static const std::vector<std::string>& codepagesOfFile(const std::string& path);
  static std::vector<std::string> codepagesWithPrefix(const std::vector<std::string>& list,
                                                      const std::optional<std::string>& prefix,
                                                      const std::optional<std::string>& suffix, bool stripSuffix);
  static void reloadCodepages();
};

}  // namespace bv
