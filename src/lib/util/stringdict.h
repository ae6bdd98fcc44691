// A string-to-string dictionary that keeps the order its keys were first set in: the
// form of session and printer configurations, written back in that order. Its keys are
// configuration keys: every lookup, set and removal takes a key by the one rule of
// lib/util/config_key.h (blanks around it and ASCII letter case not counted), the rule
// the session reads its configuration by, so a key in any spelling is the same entry.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/util/config_key.h"

namespace bv {

class StringDict {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Replaces the entry of the key (in whatever spelling it stands) in place, spelled as
  // given now; else appends.
  void set(const std::string& key, const std::string& value);
  std::optional<std::string> get(const std::string& key) const;
  // The value, or the fallback when the key is absent.
  std::string value(const std::string& key, const std::string& fallback = "") const;
  bool has(const std::string& key) const { return find(key) != entries_.end(); }
  bool remove(const std::string& key);
  // Removes every entry for which leave(entry) is true, in one pass over the entries
  // (removing many keys one by one with remove would walk them once for each); the
  // others keep their order. Returns how many went.
  template <class Leave>
  size_t removeIf(Leave leave) {
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (leave(std::as_const(entries_[i]))) continue;
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    const size_t removed = entries_.size() - kept;
    if (removed) {
      entries_.resize(kept);
      reindex();
    }
    return removed;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool operator==(const StringDict& other) const { return entries_ == other.entries_; }

 private:
  std::vector<Entry>::const_iterator find(const std::string& key) const;
  void reindex();
  std::vector<Entry> entries_;
  // Key -> its place in entries_, so that a set or get does not scan the entries.
  std::unordered_map<std::string, size_t, ConfigKeyHash, ConfigKeyEqual> places_;
};

}  // namespace bv
