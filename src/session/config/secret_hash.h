// Passcode and configuration-lock password: kept only as a salted scrypt hash in the
// secret store, compared in constant time, with failed checks counted in the secret
// store (so a restart does not reset them) and a growing wait once they pile up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bv {

// "scrypt$N$r$p$SALT$HASH" (hexadecimal salt and hash) of the secret with a new salt.
std::string makeSecretHash(const std::string& secret);
// True when the secret matches the stored hash. A stored value not in the hash form
// (written by an earlier version in clear) is compared as it stands, in constant time.
bool verifySecretHash(const std::string& stored, const std::string& secret);
bool isSecretHash(const std::string& stored);

// One guarded secret of the secret store (service "Passcode", account as given).
// A store that refuses a read (another program keeps it, a locked keyring) never reads
// as "not set": the lock holds, and whyUnreadable() says why it could not be checked.
class GuardedSecret {
 public:
  // Unreadable: the store refused to read the secret or its failures; nothing was
  // compared and nothing counted.
  enum class Check { Match, Wrong, Wait, NotSet, Unreadable };
  enum class State { NotSet, Set, Unreadable };

  // nowSeconds: wall-clock seconds (the failure count outlives the process).
  GuardedSecret(std::string account, std::function<int64_t()> nowSeconds = {});

  // Non-empty: stores its hash; empty: removes the item. Resets the failure count. False
  // when the secret store refused either (secretStore().whyRefused() says why).
  [[nodiscard]] bool set(const std::string& secret);
  State state() const;
  // Set, or the store cannot say: a lock that cannot be read stays in force.
  bool isSet() const { return state() != State::NotSet; }
  // Match resets the count; Wrong adds one; Wait: too soon after the last failures,
  // nothing is compared and nothing counted.
  Check check(const std::string& secret);
  // What the store answered when it last refused a read of state() or check().
  const std::string& whyUnreadable() const { return whyUnreadable_; }
  int failures() const;
  // Seconds still to wait before the next check is accepted (0: none).
  int64_t waitSeconds() const;

  // The wait after n failures in a row: none for the first three (one round of the
  // passcode pad), then 30 seconds doubling with each further failure, at most an hour.
  static int64_t delayAfterFailures(int failures);

 private:
  struct Record {
    int failures = 0;
    int64_t lastFailure = 0;
  };
  // Nothing when the store refused the read (whyUnreadable_ then says why).
  std::optional<std::string> stored() const;
  std::optional<Record> record() const;
  int64_t waitAfter(const Record& r) const;
  [[nodiscard]] bool storeRecord(const Record& r) const;
  void traceUnkept(const char* what) const;
  std::string account_;
  std::function<int64_t()> now_;
  mutable std::string whyUnreadable_;
};

}  // namespace bv
