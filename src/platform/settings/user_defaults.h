// App-wide user defaults: typed values under string keys, kept typed.
//
// The application installs a store over its settings file; tests and the headless
// tools use the in-memory store. Keys of the application carry kMorrantDefaultsPrefix.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bv {

// The maker's reverse-domain prefix of every app-wide key (it ends in a dot).
inline constexpr const char* kMorrantDefaultsPrefix = "org.brisvale.";

using BoolMap = std::map<std::string, bool>;
using DefaultValue = std::variant<bool, int64_t, double, std::string, BoolMap>;

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  virtual std::optional<DefaultValue> object(const std::string& key) const = 0;
  virtual void setObject(const std::string& key, const DefaultValue& value) = 0;
  virtual void removeObject(const std::string& key) = 0;
  virtual void synchronize() {}
  // Every key that holds a value, in sorted order.
  virtual std::vector<std::string> keys() const = 0;

  // Typed reads: a value of another kind converts as the platform's defaults do
  // (numbers and "YES"/"true"/non-zero text are true; text parses as a number).
  bool boolForKey(const std::string& key) const;
  int64_t integerForKey(const std::string& key) const;
  std::string stringForKey(const std::string& key) const;  // "" when absent
  // The text, or fallback when the key is absent or empty: the built-in addresses and ids
  // a site replaces by a setting of its own (README, "Configuration").
  std::string stringForKey(const std::string& key, const std::string& fallback) const;
  bool hasKey(const std::string& key) const { return object(key).has_value(); }

  // The same under kMorrantDefaultsPrefix.
  static std::string prefixed(const std::string& name) { return kMorrantDefaultsPrefix + name; }
};

// In-memory store (tests, headless tools).
class MemoryUserDefaults : public UserDefaults {
 public:
  std::optional<DefaultValue> object(const std::string& key) const override;
  void setObject(const std::string& key, const DefaultValue& value) override;
  void removeObject(const std::string& key) override;
  std::vector<std::string> keys() const override;
  int synchronizeCount = 0;
  void synchronize() override { ++synchronizeCount; }

 private:
  std::map<std::string, DefaultValue> values_;
};

// The process's store; an in-memory one until the application installs its own.
UserDefaults& standardUserDefaults();
void setStandardUserDefaults(UserDefaults* defaults);

}  // namespace bv
