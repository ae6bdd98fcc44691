#include "lib/util/config_key.h"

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

}  // namespace bv
