// What a received session configuration may name of what this device keeps.
//
// A configuration names macros, key files, printer definitions, code pages and keyboard
// layouts by their names. Some of those, named by a configuration that came in a file,
// would hand something of this device to the configuration's own host: an auto-login
// macro types the secure texts stored for it, a key signs the log-in with this device's
// key, a password handle reaches a stored password. Such a reference stays only when what
// it names came with the same import (or the file came from a trusted source: the
// configured provisioning server, the installation's bundle); otherwise it is dropped and
// the import says so. The names that hand the host nothing (code pages, keyboard
// layouts, printer definitions) stay as they are.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lib/util/stringdict.h"

namespace bv {

// What the import that brings a configuration brought along.
struct ReceivedWith {
  // The configuration came from the configured provisioning server or the bundle.
  bool trusted = false;
  // The names of the macro files this import wrote into the macros folder.
  std::set<std::string> macroFiles;
  // The names of the macro files this import carried but did not write, this device's
  // own of that name being kept as it was.
  std::set<std::string> keptMacros;
  // A handle of its own for the password this import carried under the given handle,
  // or "" when it carried none (the handle is dropped). Unset: every handle is dropped.
  std::function<std::string(const std::string& handle)> password;
};

// Drops from a received configuration every reference it may not make (the fields of
// session/config/device_references.h), in every spelling of its key the session reads as
// that key (lib/util/config_key.h), judging each value as the session's dictionary reads
// it; then sets each of those fields the configuration no longer holds explicitly, off or
// empty. Returns one line for each reference dropped that the person should know of,
// naming the configuration by its title ("ConfigTitle").
std::vector<std::string> keepOnlyWhatCameAlong(StringDict& config, const ReceivedWith& with);

}  // namespace bv
