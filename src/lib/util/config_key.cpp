#include "lib/util/config_key.h"

#include <algorithm>
#include <iterator>

namespace bv {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view configKeySpelling(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  size_t begin = 0;
  while (begin < text.size() && isBlank(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string configKey(std::string_view text) {
  std::string key(configKeySpelling(text));
  for (char& c : key) c = lower(c);
  return key;
}

bool sameConfigKey(std::string_view a, std::string_view b) {
  a = configKeySpelling(a);
  b = configKeySpelling(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

size_t ConfigKeyHash::operator()(std::string_view key) const {
  size_t h = 14695981039346656037ull;  // FNV-1a over the key in lower case
  for (char c : configKeySpelling(key)) {
    h ^= static_cast<unsigned char>(lower(c));
    h *= 1099511628211ull;
  }
  return h;
}

std::vector<ConfigLine> configLines(std::string_view text) {
  std::vector<ConfigLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back({text.substr(start), text.substr(start)});
      break;
    }
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({text.substr(start, end - start), text.substr(start, next - start)});
    start = next;
  }
  return lines;
}

bool holdsLineBreak(std::string_view text) {
  return std::any_of(std::begin(kLineBreaks), std::end(kLineBreaks),
                     [&](std::string_view b) { return text.find(b) != std::string_view::npos; });
}

ConfigEntryFault configEntryFault(std::string_view key, std::string_view value) {
  if (holdsLineBreak(key)) return ConfigEntryFault::KeyHoldsLineBreak;
  if (key.find('=') != std::string_view::npos) return ConfigEntryFault::KeyHoldsEquals;
  if (holdsNul(key)) return ConfigEntryFault::KeyHoldsNul;
  if (configKeySpelling(key).empty()) return ConfigEntryFault::KeyIsEmpty;
  if (holdsLineBreak(value)) return ConfigEntryFault::ValueHoldsLineBreak;
  if (holdsNul(value)) return ConfigEntryFault::ValueHoldsNul;
  return ConfigEntryFault::None;
}

ConfigEntryFault configLineFault(std::string_view key, std::string_view value) {
  if (holdsNul(key)) return ConfigEntryFault::KeyHoldsNul;
  if (configKeySpelling(key).empty()) return ConfigEntryFault::KeyIsEmpty;
  if (holdsNul(value)) return ConfigEntryFault::ValueHoldsNul;
  return ConfigEntryFault::None;
}

}  // namespace bv
