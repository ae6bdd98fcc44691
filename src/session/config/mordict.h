// The configuration dictionary: the current session configuration as ini-style text
// in one memory buffer, with typed getters and setters.
//
// The store has one unnamed section: a lookup starts after the first header line
// ("[...]") and runs to the end of the text. A line's key is taken by the rule of lib/util/config_key.h (no blanks around it, letter
// case not counted). A
// "{" in a value makes "}" its terminator, so the value may continue over lines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bv {

// Where the key lines of a text start, so that a lookup or the set of a new key does
// not rescan the text: loading a configuration stays linear in its size. Rebuilt from
// the text whenever the text changed in another way.
struct DictIndex {
  bool valid = false;
  int headerEnd = -1;  // position after the first header line; -1 when there is none
  std::unordered_map<std::string, int> keys;  // configKey() -> its first line
  int lastLine = -1;   // start of the last line after the header, -1 when none
  bool lastEmpty = false;
};

// Text buffer record of a store. The text is not NUL-terminated; used is its length.
// Change the text only through the functions below, or call assign().
struct DictText {
  int used = 0;
  int capacity = 0;  // nominal size; the text grows past it rather than losing lines
  int position = 0;  // read/write position of the line functions
  std::string text;
  DictIndex index;

  void assign(std::string content) {
    text = std::move(content);
    used = static_cast<int>(text.size());
    position = 0;
    index.valid = false;
  }
};

// A handle lets a rewrite swap the record underneath.
using DictHandle = DictText**;

constexpr int kDictDefaultSize = 32768;
constexpr int kDictLineSize = 1024;

DictHandle DictCreate(int size);
void DictClose(DictHandle handle);
// Returns the value length (1 for an empty value) or 0 when not found, in which case
// defaultValue is copied. The result is always NUL-terminated; at most 1023 characters.
int DictGetValue(DictHandle handle, const char* section, const char* key, const char* defaultValue,
                 char* result, int size);
// Stores, replaces or (value null) removes a key line. 1, or 0 for a null handle.
int DictSetValue(DictHandle handle, const char* section, const char* key, const char* value);

// Line functions over a text record.
char* RAMfgets(char* buffer, int size, DictText* record);
int RAMfputs(const char* string, DictText* record);
int RAMfprintf(DictText* record, const char* format, ...) __attribute__((format(printf, 2, 3)));
int linecopy(DictText* from, DictText* to, int count);

// The dictionary keeps secrets (the session password, the SSH key pass phrase, the
// password of the client certificate) byte for byte beside the text, never in it: the
// text syntax gives "{", "}", line breaks and leading blanks a meaning, and the text
// is what gets inspected.
class MorDict {
 public:
  // Whether the key names a secret (without regard to case).
  static bool isSecretKey(const char* key);

  MorDict();
  ~MorDict();
  MorDict(const MorDict&) = delete;
  MorDict& operator=(const MorDict&) = delete;

  // The number the value begins with (leadingNumber), brought into the setting's range
  // (settingInRange); 0 when the key is missing.
  int intValueForKey(const char* key);
  bool boolValueForKey(const char* key);
  // Valid until the next charValueForKey/stringValueForKey or destruction; null when missing.
  const char* charValueForKey(const char* key);
  std::string stringValueForKey(const char* key);
  void setIntForKey(const char* key, int value);
  int setStringForKey(const char* key, const char* value);
  int setStringForKey(const char* key, const std::string& value);

  // The whole text, for inspection; secrets are not part of it.
  std::string text() const;
  DictHandle handle() const { return handle_; }

 private:
  void releaseHeld();
  const std::string* secret(const char* key) const;
  int setSecret(const char* key, const std::string* value);

  DictHandle handle_ = nullptr;
  char* held_ = nullptr;
  std::vector<std::pair<std::string, std::string>> secrets_;  // lower-case key, value
};

// The bridge from a session configuration: every entry in order, then "sshConfigDir",
// "storePassword" (only when the user default exists) and "useAuth"; "sshPassphrase" is
// removed (the connect that needs it puts it in from the secret store).
std::unique_ptr<MorDict> morDictFromEntries(const std::vector<std::pair<std::string, std::string>>& entries,
                                            const std::string& keyDirectory,
                                            std::optional<bool> storePassword, int useAuth);

}  // namespace bv
