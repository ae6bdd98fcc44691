#include "lib/util/stringdict.h"

namespace bv {

std::vector<StringDict::Entry>::const_iterator StringDict::find(const std::string& key) const {
  auto it = places_.find(key);
  return it == places_.end() ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(it->second);
}

void StringDict::set(const std::string& key, const std::string& value) {
  auto [it, fresh] = places_.emplace(key, entries_.size());
  if (fresh) {
    entries_.emplace_back(key, value);
  } else {
    entries_[it->second] = {key, value};
  }
}

std::optional<std::string> StringDict::get(const std::string& key) const {
  auto it = find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::string StringDict::value(const std::string& key, const std::string& fallback) const {
  auto it = find(key);
  return it == entries_.end() ? fallback : it->second;
}

bool StringDict::remove(const std::string& key) {
  auto it = places_.find(key);
  if (it == places_.end()) return false;
  size_t place = it->second;
  places_.erase(it);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(place));
  for (auto& [k, p] : places_)
    if (p > place) --p;
  return true;
}

void StringDict::reindex() {
  places_.clear();
  places_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) places_.emplace(entries_[i].first, i);
}

}  // namespace bv
