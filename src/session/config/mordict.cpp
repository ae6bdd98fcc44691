#include "session/config/mordict.h"

#include "lib/util/config_key.h"
#include "session/config/setting_ranges.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

namespace bv {
namespace {

constexpr int kMaxCopyLines = 100000;
constexpr char kHeaderLine[] = "[Configuration]\n";

// What a lookup leaves for the set that follows it.
struct LookupState {
  bool found = false;
  int headerLine = 0;  // line number of the first header, 0 when none
  int keyLine = 0;     // line number of the key's own line
  int lastLine = 0;    // lines counted when the lookup stopped (continuation lines included)
  bool lastEmpty = false;
  int length = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The key of a key line, or false when the line has no "=".
bool splitKey(const char* line, std::string& key, const char*& value) {
  const char* eq = strchr(line, '=');
  if (!eq) return false;
  key = configKeySpelling(std::string_view(line, static_cast<size_t>(eq - line)));
  value = eq + 1;
  return true;
}

// Copies the value that starts at p in line, the buffer the key's line was read into;
// the value may go on over the following lines, which are read into the same buffer
// (each one adds to count). Returns the value length, 1 for an empty value.
int copyValue(DictText* record, char* line, const char* p, char* result, int size, int& count) {
  while (isBlank(*p)) ++p;
  int budget = size - 1;
  int out = 0;
  char terminator = '\n';
  for (;;) {
    char c = *p;
    if (c == '\0') {  // the value goes on past this line buffer
      if (!RAMfgets(line, kDictLineSize, record)) break;
      ++count;
      p = line;
      continue;
    }
    if (budget <= 0) break;
    --budget;
    ++p;
    if (c == '{') {
      terminator = '}';
      continue;
    }
    if (c == terminator) break;
    if (c == '\n') continue;  // line breaks inside braces are dropped
    if (result) result[out] = c;
    ++out;
  }
  if (result && size > 0) result[out] = '\0';
  return out > 0 ? out : 1;
}

LookupState lookup(DictText* record, const char* key, char* result, int size) {
  LookupState s;
  char line[kDictLineSize];
  record->position = 0;
  int count = 0;
  for (;;) {
    if (!RAMfgets(line, sizeof line, record)) {
      s.lastLine = count;
      return s;
    }
    ++count;
    if (line[0] == '[') break;
  }
  s.headerLine = count;
  std::string lineKey;
  while (RAMfgets(line, sizeof line, record)) {
    ++count;
    s.lastEmpty = strcmp(line, "\n") == 0;
    const char* p = nullptr;
    if (!splitKey(line, lineKey, p) || !sameConfigKey(lineKey, key)) continue;
    s.found = true;
    s.keyLine = count;
    s.length = copyValue(record, line, p, result, size, count);
    s.lastLine = count;
    return s;
  }
  s.lastLine = count;
  return s;
}

// Indexes the lines that start in [from, to): the first line of each key and the last line.
void indexLines(DictText* record, int from, int to) {
  DictIndex& index = record->index;
  char line[kDictLineSize];
  std::string key;
  const char* value = nullptr;
  record->position = from;
  while (record->position < to) {
    int start = record->position;
    if (!RAMfgets(line, sizeof line, record)) break;
    index.lastLine = start;
    index.lastEmpty = strcmp(line, "\n") == 0;
    if (splitKey(line, key, value)) index.keys.emplace(configKey(key), start);
  }
}

// Reads the text once, line by line as a lookup reads it.
void buildIndex(DictText* record) {
  DictIndex& index = record->index;
  index = DictIndex{};
  char line[kDictLineSize];
  record->position = 0;
  for (;;) {
    if (!RAMfgets(line, sizeof line, record)) {
      index.valid = true;
      return;
    }
    if (line[0] == '[') break;
  }
  index.headerEnd = record->position;
  indexLines(record, record->position, record->used);
  index.valid = true;
}

DictIndex& indexOf(DictText* record) {
  if (!record->index.valid) buildIndex(record);
  return record->index;
}

// The lookup through the index; false when the key is not there.
bool indexedLookup(DictText* record, const char* key, char* result, int size, int& length) {
  DictIndex& index = indexOf(record);
  auto it = index.keys.find(configKey(key));
  if (it == index.keys.end()) return false;
  char line[kDictLineSize];
  record->position = it->second;
  if (!RAMfgets(line, sizeof line, record)) return false;
  std::string lineKey;
  const char* p = nullptr;
  if (!splitKey(line, lineKey, p)) return false;
  int count = 0;
  length = copyValue(record, line, p, result, size, count);
  return true;
}

// The set of a key the text does not hold yet, in a text with a header: the key line
// goes in at the end of the section (before a final empty line) and only it is
// indexed. False when the text needs the general rewrite instead.
bool appendNewKey(DictText* record, const char* key, const char* value) {
  DictIndex& index = indexOf(record);
  if (index.headerEnd < 0 || strlen(key) > 1021) return false;
  if (index.keys.count(configKey(key))) return false;
  if (!value) return true;  // nothing to remove
  int at = index.lastEmpty ? index.lastLine : record->used;
  if (at > 0 && record->text[at - 1] != '\n') return false;
  std::string line = std::string(key) + "=" + (strlen(key) + strlen(value) > 1021 ? "" : value) + "\n";
  record->text.insert(static_cast<size_t>(at), line);
  record->used = static_cast<int>(record->text.size());
  const int length = static_cast<int>(line.size());
  const bool beforeEmpty = index.lastEmpty;
  const int emptyLine = index.lastLine;
  indexLines(record, at, at + length);
  if (beforeEmpty) {  // the final empty line stays last
    index.lastLine = emptyLine + length;
    index.lastEmpty = true;
  }
  return true;
}

}  // namespace

DictHandle DictCreate(int size) {
  auto* record = new (std::nothrow) DictText;
  if (!record) return nullptr;
  record->capacity = size > 0 ? size : kDictDefaultSize;
  record->text.reserve(record->capacity);
  auto handle = new (std::nothrow) DictText*(record);
  if (!handle) delete record;
  return handle;
}

void DictClose(DictHandle handle) {
  if (!handle) return;
  delete *handle;
  delete handle;
}

char* RAMfgets(char* buffer, int size, DictText* record) {
  if (!record || size <= 1 || record->position >= record->used) return nullptr;
  int out = 0;
  while (out < size - 1 && record->position < record->used) {
    char c = record->text[record->position++];
    if (c == '\r') continue;
    buffer[out++] = c;
    if (c == '\n') break;
  }
  buffer[out] = '\0';
  return buffer;
}

int RAMfputs(const char* string, DictText* record) {
  if (!record || !string) return -1;
  size_t n = strlen(string);
  record->text.replace(record->position, std::min<size_t>(n, record->used - record->position), string, n);
  record->position += static_cast<int>(n);
  record->used = static_cast<int>(record->text.size());
  record->index.valid = false;
  return static_cast<int>(n);
}

int RAMfprintf(DictText* record, const char* format, ...) {
  char line[kDictLineSize];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return RAMfputs(line, record);
}

int linecopy(DictText* from, DictText* to, int count) {
  char line[kDictLineSize];
  int copied = 0;
  while (copied < count && RAMfgets(line, sizeof line, from)) {
    RAMfputs(line, to);
    ++copied;
  }
  return copied;
}

int DictGetValue(DictHandle handle, const char* section, const char* key, const char* defaultValue,
                 char* result, int size) {
  (void)section;  // one unnamed section
  if (result && size > 0) result[0] = '\0';
  if (!handle || !*handle || !key || !result || size <= 0) return 0;
  if (size > kDictLineSize) size = kDictLineSize;
  int length = 0;
  if (indexedLookup(*handle, key, result, size, length)) return length;
  if (defaultValue) {
    strncpy(result, defaultValue, size - 1);
    result[size - 1] = '\0';
  }
  return 0;
}

int DictSetValue(DictHandle handle, const char* section, const char* key, const char* value) {
  (void)section;
  if (!handle || !*handle || !key) return 0;
  DictText* old = *handle;
  if (appendNewKey(old, key, value)) return 1;
  char scratch[2];
  LookupState s = lookup(old, key, scratch, sizeof scratch);
  DictHandle fresh = DictCreate(old->capacity);
  if (!fresh) return 0;  // the text stays as it was
  DictText* next = *fresh;
  old->position = 0;
  if (s.found) {
    linecopy(old, next, s.keyLine - 1);
    char skip[kDictLineSize];
    for (int i = s.keyLine; i <= s.lastLine; ++i) RAMfgets(skip, sizeof skip, old);
  } else if (s.headerLine == 0) {
    linecopy(old, next, s.lastLine);
    if (next->used > 0 && next->text.back() != '\n') RAMfputs("\n", next);
    bool lastEmpty = next->used == 0 || (next->used >= 2 && next->text.compare(next->used - 2, 2, "\n\n") == 0) ||
                     next->text == "\n";
    if (!lastEmpty) RAMfputs("\n", next);
    RAMfputs(kHeaderLine, next);
  } else {
    // A final empty line of the section stays after the new key.
    linecopy(old, next, s.lastEmpty ? s.lastLine - 1 : s.lastLine);
    if (next->used > 0 && next->text.back() != '\n') RAMfputs("\n", next);
  }
  if (value) {
    if (strlen(key) + strlen(value) > 1021) value = "";
    RAMfprintf(next, "%s=%s\n", key, value);
  }
  linecopy(old, next, kMaxCopyLines);
  *handle = next;
  *fresh = old;
  DictClose(fresh);
  return 1;
}

std::unique_ptr<MorDict> morDictFromEntries(const std::vector<std::pair<std::string, std::string>>& entries,
                                            const std::string& keyDirectory,
                                            std::optional<bool> storePassword, int useAuth) {
  auto dict = std::make_unique<MorDict>();
  // Spellings of one key (lib/util/config_key.h) are one key: the last value takes the first one's
  // place, as a set of each in turn would leave it, and every set appends a new key.
  std::vector<std::pair<std::string, std::string>> merged;
  std::unordered_map<std::string, size_t> place;
  merged.reserve(entries.size());
  for (const auto& entry : entries) {
    auto [it, fresh] = place.emplace(configKey(entry.first), merged.size());
    if (fresh) {
      merged.push_back(entry);
    } else {
      merged[it->second] = entry;
    }
  }
  for (const auto& [key, value] : merged) dict->setStringForKey(key.c_str(), value);
  dict->setStringForKey("sshConfigDir", keyDirectory.c_str());
  if (storePassword) dict->setIntForKey("storePassword", *storePassword ? 1 : 0);
  dict->setStringForKey("sshPassphrase", nullptr);  // never from the configuration's text
  dict->setIntForKey("useAuth", useAuth);
  return dict;
}

namespace {

constexpr const char* kSecretKeys[] = {"password", "sshPassphrase", "sslPrivateKeyPassword"};

void wipe(std::string& s) {
  explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

bool MorDict::isSecretKey(const char* key) {
  if (!key) return false;
  for (const char* secret : kSecretKeys)
    if (sameConfigKey(secret, key)) return true;
  return false;
}

MorDict::MorDict() : handle_(DictCreate(0)) {}

MorDict::~MorDict() {
  DictClose(handle_);
  releaseHeld();
  for (auto& entry : secrets_) wipe(entry.second);
}

void MorDict::releaseHeld() {
  if (held_) explicit_bzero(held_, strlen(held_));  // it may have been a secret
  free(held_);
  held_ = nullptr;
}

const std::string* MorDict::secret(const char* key) const {
  std::string lower = configKey(key);
  for (const auto& [k, v] : secrets_)
    if (k == lower) return &v;
  return nullptr;
}

int MorDict::setSecret(const char* key, const std::string* value) {
  if (!handle_) return 0;
  DictSetValue(handle_, nullptr, key, nullptr);  // never in the text
  std::string lower = configKey(key);
  for (auto it = secrets_.begin(); it != secrets_.end(); ++it) {
    if (it->first != lower) continue;
    wipe(it->second);
    if (value) {
      it->second = *value;
    } else {
      secrets_.erase(it);
    }
    return 1;
  }
  if (value) secrets_.emplace_back(lower, *value);
  return 1;
}

int MorDict::intValueForKey(const char* key) {
  if (isSecretKey(key)) {
    const std::string* value = handle_ ? secret(key) : nullptr;
    return value ? settingInRange(key, leadingNumber(*value)) : 0;
  }
  char area[kDictLineSize];
  if (!DictGetValue(handle_, nullptr, key, "", area, sizeof area)) return 0;
  return settingInRange(key, leadingNumber(area));
}

bool MorDict::boolValueForKey(const char* key) { return intValueForKey(key) != 0; }

const char* MorDict::charValueForKey(const char* key) {
  releaseHeld();
  if (isSecretKey(key)) {
    const std::string* value = handle_ ? secret(key) : nullptr;
    if (value) held_ = strdup(value->c_str());
    return held_;
  }
  char area[kDictLineSize];
  if (!DictGetValue(handle_, nullptr, key, "", area, sizeof area)) return nullptr;
  held_ = strdup(area);
  return held_;
}

std::string MorDict::stringValueForKey(const char* key) {
  releaseHeld();
  if (isSecretKey(key)) {
    const std::string* value = handle_ ? secret(key) : nullptr;
    return value ? *value : std::string();
  }
  char area[kDictLineSize];
  std::string value;
  if (DictGetValue(handle_, nullptr, key, "", area, sizeof area)) value = area;
  return value;
}

void MorDict::setIntForKey(const char* key, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  setStringForKey(key, text);
}

int MorDict::setStringForKey(const char* key, const char* value) {
  if (isSecretKey(key)) {
    if (!value) return setSecret(key, nullptr);
    std::string copy = value;
    int result = setSecret(key, &copy);
    wipe(copy);
    return result;
  }
  return DictSetValue(handle_, nullptr, key, value);
}

int MorDict::setStringForKey(const char* key, const std::string& value) {
  if (isSecretKey(key)) return setSecret(key, &value);
  return DictSetValue(handle_, nullptr, key, value.c_str());
}

std::string MorDict::text() const {
  if (!handle_ || !*handle_) return {};
  return (*handle_)->text.substr(0, (*handle_)->used);
}

}  // namespace bv
