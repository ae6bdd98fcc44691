// What a key of a configuration is. A configuration's "key=value" lines are read by the
// file store, the session's dictionary, the ini reader and the check of received files;
// all of them take a line's key by this one rule, so that no spelling of a key can mean
// one thing to one of them and another to the next:
// - the key is the text before the line's first "=", up to a NUL byte (the session reads
//   keys as C strings), without the blanks and tabs around it;
// - two keys are one key when they match without regard to ASCII letter case.
#pragma once

#include <string>
#include <string_view>

namespace bv {

// The key as it is spelled: the text by the rule above, letter case as it stands.
std::string_view configKeySpelling(std::string_view text);
// The key itself: its spelling in lower case, the same for every spelling of one key.
std::string configKey(std::string_view text);
bool sameConfigKey(std::string_view a, std::string_view b);

}  // namespace bv
