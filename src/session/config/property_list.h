// Property lists of the exchanged files (".bvsettings", ".bvpassword", the archive's
// "import.settings", a macro list's secure texts), read and written with libplist.
//
// A file's top level is a dictionary. Values are the kinds the user defaults keep
// (boolean, integer, real, text, a dictionary of booleans); a date reads as wall-clock
// seconds. Values of other kinds (arrays, data, nested dictionaries of other values)
// are left out of what is read and reported in `skipped`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings/user_defaults.h"

namespace bv {

using PropertyDictionary = std::map<std::string, DefaultValue>;

// Inputs larger than this are refused unread.
inline constexpr size_t kMaxPropertyListSize = 4 * 1024 * 1024;
// Dictionaries and arrays nested deeper than this are refused before the parser sees
// them: what we keep is at most two levels deep, and libplist descends recursively.
inline constexpr int kMaxPropertyListNesting = 16;

struct PropertyListRead {
  PropertyDictionary values;
  std::vector<std::string> skipped;  // keys whose values are of no kind we keep
};

// Why the input is refused before the parser sees it: its size, the binary form, a NUL,
// nesting deeper than kMaxPropertyListNesting as the parser counts it, or markup the
// parser might read otherwise than this check. Nothing when the parser may read it.
std::optional<std::string> propertyListProblem(std::string_view data);

// Parses an XML property list whose top level is a dictionary. Binary lists are refused. Nothing, with
// the reason in error, for anything else: a document that does not parse, another top
// level, an input over kMaxPropertyListSize.
std::optional<PropertyListRead> readPropertyList(std::string_view data, std::string* error = nullptr);

// The dictionary as an XML property list. Nothing, with the reason in error (naming
// the key, never the value), when a key or a text is not UTF-8 or holds a character
// XML cannot carry.
std::optional<std::string> writePropertyList(const PropertyDictionary& values, std::string* error = nullptr);

// Text-to-text dictionaries (secure texts, passwords): entries whose value is not text
// are left out of what is read.
std::optional<std::map<std::string, std::string>> readStringPropertyList(std::string_view data,
                                                                       std::string* error = nullptr);
std::optional<std::string> writeStringPropertyList(const std::map<std::string, std::string>& values,
                                                   std::string* error = nullptr);

// True when the text is UTF-8 that an XML document can carry.
bool isXmlText(std::string_view text);

}  // namespace bv
