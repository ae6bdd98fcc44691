// What a received key file may send. A key of an on-screen keyboard plays the macro bound
// to its value instead of typing, in every session; a received keyboard file whose key
// carried the value of a macro of this device (a log-in with its secure text, say) would
// have that macro type into whatever session the sender chose, under a label of the
// sender's. So a received key never sends a value a macro of this device is bound to:
// the keys of a keyboard file (made blank keys, the rows keeping their shape), the
// entries of the user key map and of the external key map that would are left out and
// told; the rest of the file is written as it came, and read back by the readers the
// session uses before it is. Macros the same import brought are the sender's own and do
// not count; the trusted roads (the provisioning server, the installation) are not
// checked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "session/config/file_store.h"

namespace bv {

// The key values this device's macros are bound to, each with the title of the macro that
// plays for it.
using MacroKeys = std::map<uint16_t, std::string>;

// The bindings of the macro files of the device's macro folder but the named ones (those
// an import wrote), each file's key read as the macro model reads it.
MacroKeys deviceMacroKeys(const std::set<std::string>& except);

// A key value as a person knows the key: "key 13 (Enter)", "key 53 ("5")", "key 61696 (F1)".
std::string keyShown(int32_t value);

struct ReceivedKeys {
  std::string data;     // what is written
  ToldList leftOut;     // each left-out key: "Left out of <file>: ..."
  std::string refused;  // not empty: the file is not written, for this reason
};

// The keyboard file (".bvkeyboard"), user key map ("user.bvcodepage") or external key map
// ("external.bvcodepage") of that name without what would send a value of macroKeys; any
// other file as it came.
ReceivedKeys withoutDeviceMacroKeys(const std::string& name, std::string data, const MacroKeys& macroKeys);

}  // namespace bv
