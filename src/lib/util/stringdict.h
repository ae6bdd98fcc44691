// A string-to-string dictionary that keeps the order its keys were first set in: the
// form of session and printer configurations, written back in that order.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bv {

class StringDict {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Replaces the value of an existing key in place, else appends.
  void set(const std::string& key, const std::string& value);
  std::optional<std::string> get(const std::string& key) const;
  // The value, or the fallback when the key is absent.
  std::string value(const std::string& key, const std::string& fallback = "") const;
  bool has(const std::string& key) const { return find(key) != entries_.end(); }
  bool remove(const std::string& key);
  // The first entry whose key is the same key by the rule of lib/util/config_key.h
  // (blanks around it and letter case not counted: the session runtime's rule).
  std::optional<std::string> getNoCase(const std::string& key) const;

  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool operator==(const StringDict& other) const { return entries_ == other.entries_; }

 private:
  std::vector<Entry>::const_iterator find(const std::string& key) const;
  std::vector<Entry> entries_;
  // Key -> its place in entries_, so that a set or get does not scan the entries.
  std::unordered_map<std::string, size_t> places_;
};

}  // namespace bv
