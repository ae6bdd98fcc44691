// The user key map: a new label and text per key value, for all layouts and modes at
// once, kept in a table and in "user.bvcodepage" of the code-page folder. Each entry is
// an option key text: "[" label ";;keyString=" text "]". The application owns one and
// hands it to the keyboard catalogue and to the screens that remap keys.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class MorUserKeymap {
 public:
  MorUserKeymap();
  ~MorUserKeymap();
  MorUserKeymap(const MorUserKeymap&) = delete;
  MorUserKeymap& operator=(const MorUserKeymap&) = delete;

  // Whether a table is in force (an absent table differs from an empty one).
  bool exists() const { return table_ != nullptr; }
  void allocateUserKeymap();
  void freeUserKeymap();
  void loadUserKeymap();
  // Rewrites the file from the table (creating an empty table when there is none).
  // false when the file could not be written.
  bool writeUserKeymap();
  // Stores "[" label ";;keyString=" text "]" for the value and rewrites the file; no text
  // removes the value's entry. Nothing for the value 0, nor for an entry too long for a
  // line of the file. false when nothing was stored or the file could not be written.
  bool mapUserKey(uint16_t value, const std::string* text, const std::string* label);
  bool unmapUserKey(uint16_t value) { return mapUserKey(value, nullptr, nullptr); }
  // The entry of a value, or null.
  const std::string* entry(uint16_t value) const;
  // "FILE:LINE: what" for every line or option of the last load that was not read.
  const std::vector<std::string>& errors() const { return errors_; }

  // The file the reader reads: the documents copy when it exists, else the bundle's,
  // else the documents path. The writer always writes the documents copy.
  static std::string readPath();
  static std::string writePath();
  // A label or text written so that it reads back as given: ";" "]" and "\" at the end
  // are escaped, line breaks written as \r and \n.
  static std::string escapeText(const std::string& text);

  // One entry of a key map text as the reader takes it, and the piece of its line it
  // was read from (a longer line is read in pieces of 1023 bytes, each an entry).
  struct Line {
    uint16_t value = 0;
    std::string entry;
    size_t offset = 0, length = 0;
    int lineNumber = 0;  // from 1
  };
  // Hands every entry of the text in order, as loadUserKeymap reads them (a later entry
  // of a value takes the place of an earlier one). false when the text holds no key map.
  // A line whose key value is not a whole number from 1 to 65535 is no entry: refused,
  // when given, gets it (value 0) and why.
  using Refusal = std::function<void(const Line&, const std::string& why)>;
  static bool readEntries(std::string_view text, const std::function<void(const Line&)>& entry,
                          const Refusal& refused = {});
  // The text without the entries leaveOut picks; every other piece stays as it was and
  // is read as it was.
  static std::string textWithout(std::string_view text, const std::function<bool(const Line&)>& leaveOut);

 private:
  using Table = std::array<std::optional<std::string>, 65536>;
  std::unique_ptr<Table> table_;
  std::vector<std::string> errors_;
  // The lines whose key value was not read, written back as they stood.
  std::vector<std::string> unread_;
};

}  // namespace bv
