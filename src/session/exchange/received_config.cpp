#include "session/exchange/received_config.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "lib/os/print_folder.h"
#include "lib/util/config_key.h"
#include "session/config/config_model.h"
#include "session/config/device_references.h"
#include "session/config/file_store.h"
#include "session/config/mordict.h"
#include "session/macros/macros.h"

namespace bv {
namespace {

using Names = ReferenceField::Names;

// The configuration as the session reads it when the list connects it: stored by the
// file store's lines, read back, filled from what the Default lends, and built into the
// session's dictionary (the connect adds its own keys after these, none of them a
// reference field).
std::unique_ptr<MorDict> asTheConnectReadsIt(const StringDict& config, const StringDict& lent) {
  std::string stored;
  for (const auto& [key, value] : config.entries()) stored += MorFileHandler::entryLine(key, value);
  const StringDict listed = filledFrom(lent, MorFileHandler::dictionaryFromText(stored, "received.tpx"));
  explicit_bzero(stored.data(), stored.size());
  return morDictFromEntries(listed.entries(), "", std::nullopt, 0);
}

// A value that opens a brace it does not close runs on over the lines after it in the
// session's reading, and what follows it there depends on the order the list gives the
// entries: such a value names something, whatever it reads today.
bool runsOn(const std::string& value) {
  const size_t brace = value.find('{');
  return brace != std::string::npos && value.find('}', brace) == std::string::npos;
}

// The name of the macro file the session would play for that auto-login name; "" for none.
std::string macroFileName(const std::string& value) {
  const std::string path = macroFileInDirectory(value);
  return path.empty() ? std::string() : std::filesystem::path(path).filename().string();
}

// Whether the item named by value may stay named. ownHandle: the handle made for the
// password this import carried, the only one a received configuration may name.
bool cameAlong(const ReferenceField& field, const std::string& value, const ReceivedWith& with,
               const std::string& ownHandle) {
  switch (field.names) {
    case Names::Password:
      return !ownHandle.empty() && value == ownHandle;
    case Names::ImportedMacro: {
      if (with.trusted) return true;
      // The file the session would play under this name must be one this import wrote.
      const std::string name = macroFileName(value);
      return !name.empty() && with.macroFiles.count(name) != 0;
    }
    case Names::DeviceKey:
      return with.trusted;
  }
  return false;
}

struct Named {
  const ReferenceField* field;
  std::string value;  // as the session reads it
};

// Every reference field that, read as the connect reads it, names what did not come along.
std::vector<Named> namedWithout(const StringDict& config, const ReceivedWith& with, const std::string& ownHandle) {
  std::unique_ptr<MorDict> session = asTheConnectReadsIt(config, with.lent);
  std::vector<Named> named;
  for (const ReferenceField& field : kReferenceFields) {
    const std::string value = session->stringValueForKey(field.key);
    const bool open = runsOn(config.value(field.key));
    const bool set = open || (field.isSwitch ? session->intValueForKey(field.key) != 0 : !value.empty());
    if (set && (open || !cameAlong(field, value, with, ownHandle))) named.push_back({&field, value});
  }
  return named;
}

// What the summary says of a field left out ("%s": the value); null: not told.
std::string toldOf(const Named& n, const ReceivedWith& with) {
  const ReferenceField& field = *n.field;
  const bool kept = field.toldKept && with.keptMacros.count(macroFileName(n.value)) != 0;
  const char* text = kept ? field.toldKept : field.told;
  if (!text) return {};
  std::string what = text;
  if (size_t at = what.find("%s"); at != std::string::npos) what.replace(at, 2, MorFileHandler::shownName(n.value));
  return what;
}

// The print-file keys of the six printer slots: "prnfllst", then "prnfllst2" to "prnfllst6".
std::string printFileKey(int slot) { return slot == 0 ? "prnfllst" : "prnfllst" + std::to_string(slot + 1); }
constexpr int kPrinterSlots = 6;

struct TakenPrintFile {
  std::string key;
  std::string told;  // what the summary says was left out
};

// Every print-file name that, read as the connect reads it and resolved as the printer
// controller resolves it (a bare name in the print folder; a numbered series takes its
// first free name), names a file this device keeps already: a print the print service
// saved, another configuration's capture. A value that runs on names what follows it.
std::vector<TakenPrintFile> printFilesTaken(const StringDict& config, const ReceivedWith& with) {
  std::vector<TakenPrintFile> taken;
  if (with.trusted) return taken;
  std::unique_ptr<MorDict> session = asTheConnectReadsIt(config, with.lent);
  const std::string folder = printFolderPath();
  for (int slot = 0; slot < kPrinterSlots; ++slot) {
    const std::string key = printFileKey(slot);
    if (runsOn(config.value(key))) {
      taken.push_back({key, "the print file \"" + MorFileHandler::shownName(config.value(key)) +
                                "\": it opens a brace it does not close, and would print into a file named by the "
                                "lines after it"});
      continue;
    }
    const std::string value = session->stringValueForKey(key.c_str());
    if (value.empty() || folder.empty()) continue;
    int number = 0;
    const std::string bare = choosePrintFileName(value, folder, number);
    if (!bare.empty() && printPathTaken(folder + "/" + bare))
      taken.push_back({key, "the print file \"" + MorFileHandler::shownName(bare) +
                                "\": this device keeps a file of that name already, and a received configuration "
                                "never prints into it"});
  }
  return taken;
}

}  // namespace

ReceivedCheck keepOnlyWhatCameAlong(StringDict& config, const ReceivedWith& with) {
  ReceivedCheck check;
  std::string title = config.value("ConfigTitle");
  title = title.empty() ? "the configuration" : MorFileHandler::shownName(title);
  const std::string leftOutOf = "Left out of " + title + ": ";
  const auto tell = [&](const std::string& what) { check.leftOut.tell([&] { return leftOutOf + what; }); };

  // What no file can carry goes first: read with it, the session's lines are not the
  // entries (a line break in a key starts another). Told after the references.
  ToldList uncarried = with.leftOutReading;
  uncarried.append(MorFileHandler::takeUnwritable(config));

  // A received file never changes a secret of this device: a client certificate password
  // in a configuration would replace the device's at the next reading of the list.
  if (!with.trusted) {
    if (std::optional<std::string> password = config.get(kPrivateKeyPasswordKey)) {
      explicit_bzero(password->data(), password->size());
      config.set(kPrivateKeyPasswordKey, std::string(password->size(), '\0'));  // overwritten before it goes
      config.remove(kPrivateKeyPasswordKey);
      tell("the client certificate password, which a received configuration never sets on this device");
    }
  }

  std::string ownHandle;
  for (const Named& n : namedWithout(config, with, ownHandle)) {
    const ReferenceField& field = *n.field;
    config.remove(field.key);
    if (field.companion) config.remove(field.companion);
    if (field.names == Names::Password && with.password) {
      ownHandle = with.password(n.value);
      if (!ownHandle.empty()) config.set(field.key, ownHandle);
    }
    if (const std::string what = toldOf(n, with); !what.empty()) tell(what);
  }
  // Stored with every such field explicit, its own kept value or else off or empty, so
  // that no reader fills one in from elsewhere (the "Default" configuration, another
  // version's defaults).
  for (const ReferenceField& field : kReferenceFields) {
    if (!config.has(field.key)) config.set(field.key, field.isSwitch ? "0" : "");
    if (field.companion && !config.has(field.companion)) config.set(field.companion, "0");
  }
  // A print file never replaces or extends a file the device keeps for something else:
  // the name is left out, stored empty so that no other reading fills it in.
  for (const TakenPrintFile& file : printFilesTaken(config, with)) {
    config.remove(file.key);
    config.set(file.key, "");
    tell(file.told);
  }
  check.leftOut.append(uncarried, leftOutOf);

  // The stored configuration, read as the session reads it, names nothing more.
  if (const std::vector<Named> still = namedWithout(config, with, ownHandle); !still.empty()) {
    const std::string what = toldOf(still.front(), with);
    check.refused = "it would still name " + (what.empty() ? std::string("a password stored on this device") : what);
  } else if (const std::vector<TakenPrintFile> still = printFilesTaken(config, with); !still.empty()) {
    check.refused = "it would still name " + still.front().told;
  }
  return check;
}

}  // namespace bv
