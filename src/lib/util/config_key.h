// What a key of a configuration is. A configuration's "key=value" lines are read by the
// file store, the session's dictionary, the ini reader and the check of received files;
// all of them take a line's key by this one rule, so that no spelling of a key can mean
// one thing to one of them and another to the next:
// - the key is the text before the line's first "=", up to a NUL byte (the session reads
//   keys as C strings), without the blanks and tabs around it;
// - two keys are one key when they match without regard to ASCII letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The key as it is spelled: the text by the rule above, letter case as it stands.
std::string_view configKeySpelling(std::string_view text);
// The key itself: its spelling in lower case, the same for every spelling of one key.
std::string configKey(std::string_view text);
bool sameConfigKey(std::string_view a, std::string_view b);

// Hash and equality of keys by the rule, for maps keyed by a key in any spelling.
struct ConfigKeyHash {
  size_t operator()(std::string_view key) const;
};
struct ConfigKeyEqual {
  bool operator()(std::string_view a, std::string_view b) const { return sameConfigKey(a, b); }
};

// The lines of key=value text. A line ends at a LF, a CR LF or a CR alone (the line end
// of older systems), the last one also at the end of the text; text is the line without
// its end, whole the line with it.
struct ConfigLine {
  std::string_view text;
  std::string_view whole;
};
std::vector<ConfigLine> configLines(std::string_view text);

// The line breaks of text: LF, CR, NEL, LS and PS (in UTF-8).
inline constexpr std::string_view kLineBreaks[] = {"\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
bool holdsLineBreak(std::string_view text);
inline bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Why an entry cannot be a line of key=value text: a line break or "=" in its key, a line
// break in its value would end the line or the key there, and what follows would be read
// as another key; a NUL in either ends it where the session reads it (as a C string),
// and an open brace before it would run on into the next entry; a key that is empty by
// the rule above (nothing but blanks before the "=") names no setting, and no row of the
// editor could show or remove it. Such entries are never written.
enum class ConfigEntryFault {
  None, KeyHoldsEquals, KeyHoldsLineBreak, KeyHoldsNul, KeyIsEmpty, ValueHoldsLineBreak, ValueHoldsNul
};
ConfigEntryFault configEntryFault(std::string_view key, std::string_view value);
// Of those, the ones a line of a file can hold (a NUL in its key or value, an empty key):
// such a line is left out wherever a configuration file is read; None for any other.
ConfigEntryFault configLineFault(std::string_view key, std::string_view value);

}  // namespace bv
