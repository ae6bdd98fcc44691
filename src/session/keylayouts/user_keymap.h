// The user key map: a new label and text per key value, for all layouts and modes at
// once, kept in one class-level table and in "user.bvcodepage" of the code-page folder.
// Each entry is an option key text: "[" label ";;keyString=" text "]".
#pragma once

#include <cstdint>
#include <string>

namespace bv {

class MorUserKeymap {
 public:
  // Whether a table is in force (an absent table differs from an empty one).
  static bool exists();
  static void allocateUserKeymap();
  static void freeUserKeymap();
  static void loadUserKeymap();
  // Rewrites the file from the table (creating an empty table when there is none).
  // false when the file could not be written.
  static bool writeUserKeymap();
  // Stores "[" label ";;keyString=" text "]" for the value and rewrites the file; no text
  // removes the value's entry. Nothing for the value 0, nor for an entry too long for a
  // line of the file. false when nothing was stored or the file could not be written.
  static bool mapUserKey(uint16_t value, const std::string* text, const std::string* label);
  static bool unmapUserKey(uint16_t value) { return mapUserKey(value, nullptr, nullptr); }
  // The entry of a value, or null.
  static const std::string* entry(uint16_t value);

  // The file the reader reads: the documents copy when it exists, else the bundle's,
  // else the documents path. The writer always writes the documents copy.
  static std::string readPath();
  static std::string writePath();
  // A label or text written so that it reads back as given: ";" "]" and "\" at the end
  // are escaped, line breaks written as \r and \n.
  static std::string escapeText(const std::string& text);
};

}  // namespace bv
