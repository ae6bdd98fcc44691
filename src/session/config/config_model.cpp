#include "session/config/config_model.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/rand.h>

#include "session/config/device_references.h"
#include "session/config/exchanged_settings.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "lib/tedebug/trace.h"
#include "lib/util/ini.h"
#include "platform/notify/notifications.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"

namespace bv {
namespace {

UserDefaults& defaults() { return standardUserDefaults(); }

// The product's version for the banner.
constexpr const char* kShortVersion = kBrisvaleShortVersion;
constexpr const char* kBundleVersion = kBrisvaleBundleVersion;

// Settings of older versions stored without the prefix.
constexpr const char* kTransitionNames[] = {
    "commDebug",     "copiedTpxDefaults", "currentConfig", "errorDebug",     "fontDebug",   "hideTitleBar",
    "internalDebug", "keyboardDebug",     "macroDebug",    "mouseDebug",     "passcodeTimeout", "pglDebug",
    "printerDebug",  "scannerDebug",      "sshDebug",      "storePassword",  "useAuth",     "windowDebug",
};

std::string newUuid() {
  std::array<unsigned char, 16> b{};
  RAND_bytes(b.data(), static_cast<int>(b.size()));
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
           b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace

MorConfigModel::MorConfigModel(MorFileHandler& files, MorFeatureList& features) : files_(files), features_(features) {}

void MorConfigModel::setIdleTimerDisabledHook(std::function<void(bool)> hook) {
  idleTimerHook_ = std::move(hook);
  if (idleTimerHook_) idleTimerHook_(!idleTimeoutEnabled());
}

DeviceIdiom MorConfigModel::idiom() {
  return defaults().stringForKey(UserDefaults::prefixed("deviceIdiom")) == "phone" ? DeviceIdiom::Phone
                                                                                  : DeviceIdiom::Tablet;
}

std::vector<StringDict>& MorConfigModel::tpxData() {
  if (!loaded_) loadTpxFiles();
  return tpxData_;
}

const std::vector<std::string>& MorConfigModel::tpxFiles() {
  if (!loaded_) loadTpxFiles();
  return tpxFiles_;
}

bool isDefault(const StringDict& config) { return config.value("ConfigTitle") == "Default"; }

StringDict filledFrom(const StringDict& base, const StringDict& file) {
  StringDict config = base;
  for (const auto& [key, value] : file.entries()) config.set(key, value);
  return config;
}

void MorConfigModel::loadTpxFiles() {
  loaded_ = true;
  MorFileHandler& store = files_;
  tpxFiles_ = store.tpxFiles();
  tpxData_.clear();
  std::vector<StringDict> files;
  for (const std::string& name : tpxFiles_) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tpx") != 0) continue;
    StringDict file = store.loadTpxfile(name);
    // A file that cannot be loaded (the store traced why) is left out, never replaced
    // by defaults that a later save would write over it.
    if (file.empty()) continue;
    movePrivateKeyPasswordToSecretStore(file, name);
    files.push_back(std::move(file));
  }
  // The "Default" (the last file of that title) is read first, over the built-in
  // defaults, and fills every other file: a configuration reads the same whatever the
  // name its file sorts by. Other files titled "Default" follow it.
  auto lender = std::find_if(files.rbegin(), files.rend(), isDefault);
  if (lender != files.rend()) tpxData_.push_back(filledFrom(defaultDictionary(), *lender));
  const StringDict base = getDefaultSettings();
  for (auto file = files.begin(); file != files.end(); ++file) {
    if (lender != files.rend() && &*file == &*lender) continue;
    StringDict config = filledFrom(base, *file);
    if (isDefault(config)) {
      tpxData_.insert(tpxData_.begin() + 1, std::move(config));
    } else {
      tpxData_.push_back(std::move(config));
    }
  }
  if (lender == files.rend()) addDefaultConfig();
  NotificationCenter::defaultCenter().post(MorConfigsWereModifiedNotification, this);
}

// What the "Default" lends: its settings, never a secret's handle or another reference
// to something this device keeps (device_references.h); those belong to the
// configuration that names them.
namespace {
StringDict lentOf(const StringDict& from) {
  StringDict lent;
  for (const auto& [key, value] : from.entries())
    if (key != "Filename" && !namesDeviceReference(key)) lent.set(key, value);
  return lent;
}
}  // namespace

StringDict MorConfigModel::getDefaultSettings() {
  return lentOf(!tpxData_.empty() && isDefault(tpxData_.front()) ? tpxData_.front() : defaultDictionary());
}

StringDict MorConfigModel::lentBy(const StringDict& defaultFile) {
  // As the list reads it: its certificate password goes to the secret store, the rest
  // over the built-in defaults.
  StringDict file = defaultFile;
  file.remove(kPrivateKeyPasswordKey);
  return lentOf(filledFrom(defaultDictionary(), file));
}

void MorConfigModel::addDefaultConfig() {
  StringDict config = defaultDictionary();
  config.set("ConfigTitle", "Default");
  files_.writeDictionary(config);
  tpxData_.insert(tpxData_.begin(), std::move(config));
}

StringDict MorConfigModel::defaultDictionaryForMode(int mode) {
  return bv::defaultDictionaryForMode(mode, idiom(), getNewConnectionName());
}

std::string MorConfigModel::getNewConnectionName() { return bv::getNewConnectionName(tpxData_); }

StringDict* MorConfigModel::dictionaryWithTitle(const std::string& title) {
  for (StringDict& d : tpxData())
    if (d.value("ConfigTitle") == title) return &d;
  return nullptr;
}

StringDict* MorConfigModel::dictionaryWithFilename(const std::string& filename) {
  for (StringDict& d : tpxData())
    if (d.get("Filename") == filename) return &d;
  return nullptr;
}

StringDict* MorConfigModel::configuredDictionary() {
  return configuredWith_ ? dictionaryWithFilename(*configuredWith_) : nullptr;
}

void MorConfigModel::setValueForKeyInDictionaryWithFilename(const std::string& value, const std::string& key,
                                                            const std::string& filename) {
  if (StringDict* d = dictionaryWithFilename(filename)) d->set(key, value);
}

bool MorConfigModel::saveDictionaryWithFilename(const std::string& filename, bool refresh) {
  StringDict* d = dictionaryWithFilename(filename);
  if (!d) return false;
  bool written = files_.writeDictionary(*d);
  NotificationCenter::defaultCenter().post(MorConfigWasModifiedNotification, this,
                                           MorConfigWasModified{filename, refresh});
  return written;
}

bool MorConfigModel::hideTitleBar() const {
  std::string key = UserDefaults::prefixed("hideTitleBar");
  return defaults().hasKey(key) ? defaults().boolForKey(key) : true;
}

void MorConfigModel::setHideTitleBar(bool hide) {
  defaults().setObject(UserDefaults::prefixed("hideTitleBar"), hide);
  defaults().synchronize();
  NotificationCenter::defaultCenter().post(MorHideTitleBarChangedNotification, this, MorHideTitleBarChanged{hide});
}

bool withinGrace(int index, std::optional<int64_t> stampSeconds, int64_t nowSeconds) {
  static constexpr int64_t kGraceMinutes[] = {0, 1, 2, 5, 10};
  if (index < 1 || index > 4 || !stampSeconds) return false;
  // Compared without a difference: a stored stamp may be any number.
  return *stampSeconds >= nowSeconds - kGraceMinutes[index] * 60;
}

namespace {
// A grace time's index, 0 ("Immediately") to 4; a stored number outside reads as 0, the
// strictest, and stays stored as it is.
int graceIndex(const UserDefaults& d, const char* name) {
  int64_t index = d.integerForKey(UserDefaults::prefixed(name));
  return index >= 0 && index <= 4 ? static_cast<int>(index) : 0;
}

std::optional<int64_t> storedSeconds(const UserDefaults& d, const std::string& name) {
  std::string key = UserDefaults::prefixed(name);
  if (!d.hasKey(key)) return std::nullopt;
  return d.integerForKey(key);
}
void storeOption(UserDefaults& d, const std::string& name, const DefaultValue& value) {
  d.setObject(UserDefaults::prefixed(name), value);
  d.synchronize();
}
// The background modes this application declares: it can keep a socket open and keep
// running, as the platform's "voip" and "location" modes allow.
bool isBackgroundModeSet(const std::string& mode) { return mode == "voip" || mode == "location"; }
}  // namespace

bool MorConfigModel::idleTimeoutEnabled() const {
  std::string key = UserDefaults::prefixed("idleTimeoutEnabled");
  return defaults().hasKey(key) ? defaults().boolForKey(key) : true;
}

void MorConfigModel::setIdleTimeoutEnabled(bool enabled) {
  storeOption(defaults(), "idleTimeoutEnabled", enabled);
  if (idleTimerHook_) idleTimerHook_(!enabled);
}

bool MorConfigModel::rotationLock() const {
  if (!features_.on(MOR_FEATURE_ROTATION_LOCK)) return false;
  std::string key = UserDefaults::prefixed("rotationLock");
  if (!defaults().hasKey(key)) return idiom() == DeviceIdiom::Phone;
  return defaults().integerForKey(key) != 0;
}

void MorConfigModel::setRotationLock(bool lock, int currentOrientation) {
  storeOption(defaults(), "rotationLock", int64_t{lock ? currentOrientation : 0});
  NotificationCenter::defaultCenter().post(MorRotationLockChangedNotification, this, MorRotationLockChanged{lock});
}

void MorConfigModel::applyRotationLock() {
  if (rotationLock()) {
    setRotationLock(true, orientationSource_ ? orientationSource_() : 1);
    return;
  }
  // Off is stored as 0 already, or as nothing where nothing means off.
  NotificationCenter::defaultCenter().post(MorRotationLockChangedNotification, this, MorRotationLockChanged{false});
}

int MorConfigModel::passcodeTimeoutIndex() const { return graceIndex(defaults(), "passcodeTimeoutIndex"); }
void MorConfigModel::setPasscodeTimeoutIndex(int index) { storeOption(defaults(), "passcodeTimeoutIndex", int64_t{index}); }
int MorConfigModel::configLockTimeoutIndex() const { return graceIndex(defaults(), "configLockTimeoutIndex"); }
void MorConfigModel::setConfigLockTimeoutIndex(int index) {
  storeOption(defaults(), "configLockTimeoutIndex", int64_t{index});
}
void MorConfigModel::setLastConfigTime(int64_t seconds) { storeOption(defaults(), "configLockTimeout", seconds); }

bool MorConfigModel::isConfigLocked(int64_t nowSeconds) const {
  if (withinGrace(configLockTimeoutIndex(), storedSeconds(defaults(), "configLockTimeout"), nowSeconds)) return false;
  return hasConfigLockPassword();
}

bool MorConfigModel::backgroundOperation() const {
  return features_.on(MOR_FEATURE_BACKGROUND) && defaults().boolForKey(UserDefaults::prefixed("backgroundOperation")) &&
         isBackgroundModeSet("voip");
}
void MorConfigModel::setBackgroundOperation(bool on) {
  storeOption(defaults(), "backgroundOperation", on);
  NotificationCenter::defaultCenter().post(MorBackgroundOperationChangedNotification, this);
}
bool MorConfigModel::backgroundAdvOperation() const {
  return features_.on(MOR_FEATURE_BACKGROUND_ADV) &&
         defaults().boolForKey(UserDefaults::prefixed("backgroundAdvOperation")) && isBackgroundModeSet("location");
}
void MorConfigModel::setBackgroundAdvOperation(bool on) {
  storeOption(defaults(), "backgroundAdvOperation", on);
  NotificationCenter::defaultCenter().post(MorBackgroundOperationChangedNotification, this);
}

std::string MorConfigModel::bannerLine() const {
  std::string text = bannerLine_ ? *bannerLine_ : appTitle() + " Strovane";
  return text + " for Linux v" + kShortVersion + " (" + kBundleVersion + ")\r\n";
}

void MorConfigModel::loadFeatureSet() {
  if (features_.applyStoredFeatureSet(defaults())) NotificationCenter::defaultCenter().post(MorFeaturesChangedNotification, this);
}

void MorConfigModel::transitionSettings() {
  UserDefaults& d = defaults();
  if (d.integerForKey(UserDefaults::prefixed("transition")) != 0) return;
  for (const char* name : kTransitionNames) {
    if (auto value = d.object(name)) {
      d.setObject(UserDefaults::prefixed(name), *value);
      d.removeObject(name);
    }
  }
  d.setObject(UserDefaults::prefixed("transition"), int64_t{1});
  d.synchronize();
}

std::string MorConfigModel::storePassword(const std::optional<std::string>& password, const std::string& hash,
                                          std::string* why) {
  const std::string text = password.value_or("");
  SecretStore& store = secretStore();
  std::string handle = hash.empty() ? store.storeUnique(kSecretServiceMacro, "secureText", text)
                                    : store.set(kSecretServiceMacro, hash, text) ? hash : std::string();
  if (why) *why = handle.empty() ? store.whyRefused() : std::string();
  return handle;
}

std::optional<std::string> MorConfigModel::getPasswordForHash(const std::string& hash) {
  if (hash.empty()) return std::nullopt;
  return secretStore().get(kSecretServiceMacro, hash);
}

std::optional<std::string> MorConfigModel::privateKeyPassword() {
  return secretStore().get(kSecretServiceKeys, kPrivateKeyPasswordKey);
}

bool MorConfigModel::setPrivateKeyPassword(const std::string& password) {
  return secretStore().set(kSecretServiceKeys, kPrivateKeyPasswordKey, password);
}

// Secrets live only in the secret store: a certificate password an older file holds in
// clear goes there, and out of the file and the configuration. When the store refuses
// it, the file stays as it is and keeps working.
void MorConfigModel::movePrivateKeyPasswordToSecretStore(StringDict& file, const std::string& name) {
  std::optional<std::string> password = file.get(kPrivateKeyPasswordKey);
  if (!password) return;
  bool stored = password->empty() || setPrivateKeyPassword(*password);
  explicit_bzero(password->data(), password->size());
  if (!stored) {
    TE_Trace(kTraceErrors, "Configuration %s: the secret store refused the private key password (%s); it stays in the file\n",
             name.c_str(), secretStore().whyRefused().c_str());
    return;
  }
  file.set(kPrivateKeyPasswordKey, std::string(password->size(), '\0'));  // overwrite before dropping
  file.remove(kPrivateKeyPasswordKey);
  std::string why;
  bool dropped = files_.removeKeyFromTpxfile(name, kPrivateKeyPasswordKey, &why);
  TE_Trace(kTraceErrors, "Configuration %s: the private key password was moved to the secret store%s%s\n", name.c_str(),
           dropped ? " and removed from the file" : "; the file stays as it was: ", dropped ? "" : why.c_str());
}

GuardedSecret MorConfigModel::passcodeGuard(std::function<int64_t()> nowSeconds) const {
  return GuardedSecret(kSecretAccountPasscode, std::move(nowSeconds));
}
GuardedSecret MorConfigModel::configLockGuard(std::function<int64_t()> nowSeconds) const {
  return GuardedSecret(kSecretAccountConfigLock, std::move(nowSeconds));
}

std::string MorConfigModel::deviceID() {
  if (deviceID_) return *deviceID_;
  const std::string service = UserDefaults::prefixed("deviceUDID");
  SecretStore& store = secretStore();
  if (auto stored = store.get(service, "Passcode")) {
    deviceID_ = *stored;
    return *deviceID_;
  }
  // One that could not be read is never replaced. Until one is read or kept, a new one
  // made for this run answers, and the next call reads and tries again.
  const bool unread = store.lastFailed();
  if (!madeDeviceID_) madeDeviceID_ = newUuid();
  if (!unread && store.set(service, "Passcode", *madeDeviceID_)) {
    deviceID_ = madeDeviceID_;
    return *deviceID_;
  }
  TE_Trace(kTraceErrors, "The device ID could not be %s the secret store: %s; tried again at its next use\n",
           unread ? "read from" : "kept in", store.whyRefused().c_str());
  return *madeDeviceID_;
}

namespace {
std::map<std::string, std::vector<std::string>> g_codepageCache;
constexpr const char* kFontTables[] = {"Unicode Font.cpo", ".cpi", ".cpo", "STD TERM TCS1.cpo", "STD TERM TCS2.cpo",
                                       "STD TERM TCS3.cpo"};
}  // namespace

const std::vector<std::string>& MorCodepageModel::codepagesOfFile(const std::string& path) {
  auto it = g_codepageCache.find(path);
  if (it != g_codepageCache.end()) return it->second;
  std::vector<char> names(6144);
  IniGetSectionNames(names.data(), names.size(), path.c_str());
  std::vector<std::string> list;
  const char* p = names.data();
  do {
    std::string name = p;
    if (std::find(std::begin(kFontTables), std::end(kFontTables), name) == std::end(kFontTables)) list.push_back(name);
    p += name.size() + 1;
  } while (*p);
  return g_codepageCache[path] = list;
}

std::vector<std::string> MorCodepageModel::codepagesWithPrefix(const std::vector<std::string>& list,
                                                               const std::optional<std::string>& prefix,
                                                               const std::optional<std::string>& suffix,
                                                               bool stripSuffix) {
  std::vector<std::string> out;
  for (const std::string& name : list) {
    if (prefix && name.compare(0, prefix->size(), *prefix) != 0) continue;
    if (suffix && (name.size() < suffix->size() || name.compare(name.size() - suffix->size(), suffix->size(), *suffix) != 0))
      continue;
    std::string kept = name;
    if (stripSuffix) {
      if (size_t dot = kept.rfind('.'); dot != std::string::npos) kept.erase(dot);
    }
    out.push_back(kept);
  }
  return out;
}

void MorCodepageModel::reloadCodepages() { g_codepageCache.clear(); }

PropertyDictionary MorConfigModel::settingsDictionary() const {
  PropertyDictionary d;
  const std::string prefix = kMorrantDefaultsPrefix;
  for (const std::string& key : defaults().keys()) {
    if (key.size() <= prefix.size() || !key.starts_with(prefix)) continue;
    if (auto value = defaults().object(key)) d[key] = *value;
  }
  return d;
}

std::optional<std::string> MorConfigModel::settingsData() const {
  std::string error;
  PropertyDictionary exchanged;
  for (auto& [key, value] : settingsDictionary())
    if (exchangedSetting(key)) exchanged[key] = std::move(value);
  auto data = writePropertyList(exchanged, &error);
  if (!data) TE_Trace(kTraceErrors, "%s: Failed to export settings, [%s]\n", "settingsData", error.c_str());
  return data;
}

std::map<std::string, std::string> MorConfigModel::passwordDictionaryForConfig(const StringDict& config) {
  std::map<std::string, std::string> d;
  const std::string hash = config.value("passwordHash");
  if (hash.empty()) return d;
  if (auto password = getPasswordForHash(hash)) d[hash] = *password;
  return d;
}

std::map<std::string, std::string> MorConfigModel::passwordDictionaryForConfigs(const std::vector<StringDict>& configs) {
  std::map<std::string, std::string> d;
  for (const StringDict& config : configs) d.merge(passwordDictionaryForConfig(config));
  return d;
}

std::optional<std::string> MorConfigModel::passwordData() {
  std::string error;
  auto data = writeStringPropertyList(passwordDictionaryForConfigs(tpxData()), &error);
  if (!data) TE_Trace(kTraceErrors, "%s: Failed to export passwords, [%s]\n", "passwordData", error.c_str());
  return data;
}

}  // namespace bv
