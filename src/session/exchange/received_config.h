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
// layouts, printer definitions) stay as they are. A print-file name that names a file
// this device keeps already (a print the print service saved, another configuration's
// capture) is left out: the host's print data would replace or extend it.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lib/util/stringdict.h"
#include "session/config/file_store.h"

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
  // What this device's "Default" lends the configurations of the list
  // (MorConfigModel::getDefaultSettings): the configuration is judged as the list will
  // give it to the session.
  StringDict lent;
  // What the reading of the received file left out (MorFileHandler::dictionaryFromText),
  // told with the rest.
  ToldList leftOutReading;
};

struct ReceivedCheck {
  // One line for each thing left out that the person should know of, naming the
  // configuration by its title as a message shows it ("Left out of <ConfigTitle>: ..."):
  // the references it may not make and a certificate password first, then the entries no
  // configuration file can carry. The first few lines, then how many more.
  ToldList leftOut;
  // Not empty when the configuration may not be stored: why, in words for a person
  // ("it would still name ...").
  std::string refused;
};

// Makes a received configuration one that names nothing of this device it did not bring:
// - takes out the entries no configuration file can carry (a line break or NUL, "=" in
//   a key), and, unless trusted, the client certificate's password (a received file
//   never changes a secret of this device);
// - reads each reference field (session/config/device_references.h) as the session will
//   read it when the list connects the stored configuration: written as the file store
//   writes it, read back, filled from what the Default lends and built into the
//   session's own dictionary, all entries together; a field that names what did not come
//   along is dropped (with its companion switch);
// - sets each of those fields the configuration no longer holds explicitly, off or empty;
// - unless trusted, leaves out each print-file name of the six printer slots ("prnfllst",
//   "prnfllst2" to "prnfllst6") that, read as the connect reads it and resolved as the
//   printer controller resolves it, names a file already in the print folder, and stores
//   it empty;
// - reads the result that way again: should it still name anything that did not come
//   along, the configuration is refused (ReceivedCheck::refused) and must not be stored.
ReceivedCheck keepOnlyWhatCameAlong(StringDict& config, const ReceivedWith& with);

}  // namespace bv
