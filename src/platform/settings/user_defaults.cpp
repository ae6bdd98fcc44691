#include "platform/settings/user_defaults.h"

#include <cstdlib>

namespace bv {
namespace {

struct Truth {
  bool operator()(bool v) const { return v; }
  bool operator()(int64_t v) const { return v != 0; }
  bool operator()(double v) const { return v != 0.0; }
  bool operator()(const std::string& s) const {
    if (s.empty()) return false;
    char c = s[0];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    return strtoll(s.c_str(), nullptr, 10) != 0;
  }
  bool operator()(const BoolMap&) const { return false; }
};

struct Number {
  int64_t operator()(bool v) const { return v ? 1 : 0; }
  int64_t operator()(int64_t v) const { return v; }
  int64_t operator()(double v) const { return static_cast<int64_t>(v); }
  int64_t operator()(const std::string& s) const { return strtoll(s.c_str(), nullptr, 10); }
  int64_t operator()(const BoolMap&) const { return 0; }
};

struct Text {
  std::string operator()(bool v) const { return v ? "1" : "0"; }
  std::string operator()(int64_t v) const { return std::to_string(v); }
  std::string operator()(double v) const { return std::to_string(v); }
  std::string operator()(const std::string& s) const { return s; }
  std::string operator()(const BoolMap&) const { return ""; }
};

MemoryUserDefaults g_memoryDefaults;
UserDefaults* g_defaults = &g_memoryDefaults;

}  // namespace

bool UserDefaults::boolForKey(const std::string& key) const {
  auto v = object(key);
  return v ? std::visit(Truth{}, *v) : false;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
  auto v = object(key);
  return v ? std::visit(Number{}, *v) : 0;
}

std::string UserDefaults::stringForKey(const std::string& key) const {
  auto v = object(key);
  return v ? std::visit(Text{}, *v) : std::string();
}

std::string UserDefaults::stringForKey(const std::string& key, const std::string& fallback) const {
  std::string text = stringForKey(key);
  return text.empty() ? fallback : text;
}

std::optional<DefaultValue> MemoryUserDefaults::object(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void MemoryUserDefaults::setObject(const std::string& key, const DefaultValue& value) { values_[key] = value; }

void MemoryUserDefaults::removeObject(const std::string& key) { values_.erase(key); }

UserDefaults& standardUserDefaults() { return *g_defaults; }

void setStandardUserDefaults(UserDefaults* defaults) { g_defaults = defaults ? defaults : &g_memoryDefaults; }

std::vector<std::string> MemoryUserDefaults::keys() const {
  std::vector<std::string> out;
  for (const auto& entry : values_) out.push_back(entry.first);
  return out;
}

}  // namespace bv
