// The secret store: generic-password items found by service and account.
//
// Every holder of a secret (session passwords and secure macro texts, the SSH pass
// phrase, the passcode, the configuration-lock password, the device identifier) goes
// through this one interface. The process-wide store is the desktop's Secret Service
// when one answers with an unlocked default collection, otherwise an encrypted file in
// the documents directory. BRISVALE_SECRETS=file forces the file, =secret-service the
// Secret Service.
//
// Secrets never reach the trace: only service and account names and results do.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bv {

// Services and accounts of the items the application keeps.
inline constexpr const char* kSecretServiceMacro = "Macro";          // account: a handle
inline constexpr const char* kSecretServiceKeys = "MorKeys";
inline constexpr const char* kSecretAccountPassphrase = "DefPassphrase";
inline constexpr const char* kSecretServicePasscode = "Passcode";
inline constexpr const char* kSecretAccountPasscode = "Passcode";
inline constexpr const char* kSecretAccountConfigLock = "configLockPassword";

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret of the item, or nothing when there is no such item or it cannot be
  // read (lastError() then tells why). An empty secret is a secret.
  std::optional<std::string> get(const std::string& service, const std::string& account);
  // The writes answer whether they happened; every caller tells a refusal its own way
  // (whyRefused() says what the store answered).
  // Creates the item or replaces its secret. False when it could not be stored.
  [[nodiscard]] bool set(const std::string& service, const std::string& account, const std::string& secret);
  // Removes the item. True when no such item is left (also when there was none).
  [[nodiscard]] bool remove(const std::string& service, const std::string& account);
  bool contains(const std::string& service, const std::string& account) { return get(service, account).has_value(); }

  // Stores the secret under a new account of the service made from name with
  // uniqueAccountName(), one that no item of the service uses yet. Returns the
  // account, or an empty string when nothing was stored.
  [[nodiscard]] std::string storeUnique(const std::string& service, const std::string& name, const std::string& secret);

  // "secret-service", "file" or "memory".
  virtual const char* kind() const = 0;
  // Why the last operation failed or what it had to repair; empty after a clean one.
  const std::string& lastError() const { return error_; }
  // Whether the last operation failed (a get that found no item did not).
  bool lastFailed() const { return failed_; }
  // Why the last operation failed, for the person: lastError(), or a plain sentence when
  // the back end gave none.
  std::string whyRefused() const { return error_.empty() ? "the secret store did not keep it" : error_; }

 protected:
  // Back-end operations. Service and account are never empty and hold no NUL.
  // doGet returns false on failure (found tells whether the item exists).
  virtual bool doGet(const std::string& service, const std::string& account, std::string& secret, bool& found) = 0;
  virtual bool doSet(const std::string& service, const std::string& account, const std::string& secret) = 0;
  virtual bool doRemove(const std::string& service, const std::string& account) = 0;

  void setError(std::string text) { error_ = std::move(text); }

 private:
  std::string error_;
  bool failed_ = false;
};

// A loss of stored secrets: a store whose data could not be read any more (damaged,
// changed, or its key missing or damaged) kept the damaged file aside and started empty.
struct SecretLoss {
  std::string message;  // for the person: what was lost, why, and where the file was kept
  std::string keptAs;   // the damaged file kept aside
};
// Tells every loss once, after the store's operation that found it has ended (its lock
// is free again), on the thread of that operation. Losses found while no listener is set
// wait for the next one. Null removes the listener.
void setSecretLossListener(std::function<void(const SecretLoss&)> listener);
// The losses found and not yet told (programs and tests without a listener).
std::vector<SecretLoss> takeSecretLosses();
// For the stores: a loss to tell.
void reportSecretLoss(SecretLoss loss);

// A new name of 32 lower-case hexadecimal digits: the MD5 of name, the current date and
// time text and a per-call unique part (process id, a counter, random bytes), so two
// names made from the same name within one second differ.
std::string uniqueAccountName(const std::string& name);

// The process-wide store, opened on first use with openDefaultSecretStore().
SecretStore& secretStore();
// Installs a store for the process (tests); returns the previous one (which may be
// null). Installing null makes the next secretStore() open the default again.
std::unique_ptr<SecretStore> installSecretStore(std::unique_ptr<SecretStore> store);
// Chooses the back end by BRISVALE_SECRETS ("file", "secret-service", else automatic).
// A forced Secret Service that does not answer falls back to the file with a trace.
std::unique_ptr<SecretStore> openDefaultSecretStore();

// Installs a store for the lifetime of the object and puts the previous one back.
class ScopedSecretStore {
 public:
  explicit ScopedSecretStore(std::unique_ptr<SecretStore> store)
      : previous_(installSecretStore(std::move(store))) {}
  ~ScopedSecretStore() { installSecretStore(std::move(previous_)); }
  ScopedSecretStore(const ScopedSecretStore&) = delete;
  ScopedSecretStore& operator=(const ScopedSecretStore&) = delete;

 private:
  std::unique_ptr<SecretStore> previous_;
};

}  // namespace bv
