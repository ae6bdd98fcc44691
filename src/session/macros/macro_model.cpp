// The macro model over the macro files: objects, steps, the list of the current type,
// the key table, saving and playing.
#include "session/macros/macro_model.h"

#include <array>
#include <cstring>
#include <set>

#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/config/property_list.h"
#include "session/dialog/dialog.h"
#include "session/macros/macro_state.h"
#include "session/macros/macros.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

constexpr const char kActionLetters[] = "wnupst";

int kindForLetter(char letter) {
  const char* at = letter ? strchr(kActionLetters, letter) : nullptr;
  return at ? static_cast<int>(at - kActionLetters) : -1;
}

// A plain name of the macros directory: no directory part, not "." or "..".
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The accounts the "s" lines of a file's content name.
std::set<std::string> secureAccounts(const std::string& content) {
  std::set<std::string> accounts;
  for (const std::string& text : splitMacroFileLines(content)) {
    MacroLine line = parseMacroLine(text);
    if (line.kind == 's' && !line.value.empty()) accounts.insert(line.value);
  }
  return accounts;
}

long decimal(const std::string& text) {
  return strtol(text.c_str(), nullptr, 10);
}

// The macro directory listing less hidden files and the temporaries a header or step
// rewrite leaves while it runs ("NAME.bvmacro.XXXXXX").
bool listedAsMacro(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find(std::string(kMacroExtension) + ".") == std::string::npos;
}

}  // namespace

int32_t macroBoundKey(std::string_view content) {
  long value = 0;
  for (const auto& [key, text] : macroHeaderValues(content))
    if (key == "key") value = decimal(text);
  // Read as a long and checked before it narrows: a number past the int range would
  // otherwise wrap onto a key.
  return value >= 1 && value <= kMacroKeyValueMax ? static_cast<int32_t>(value) : 0;
}

std::string macroWithoutKeyBinding(std::string_view content) {
  std::string out;
  for (const std::string& text : splitMacroFileLines(content)) {
    const char kind = parseMacroLine(text).kind;
    if (kind == 'K' || kind == 'L') continue;
    out += text;
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Steps

std::optional<MorMacroAction> MorMacroAction::actionFromLine(std::string_view line) {
  int kind = line.empty() ? -1 : kindForLetter(line[0]);
  if (kind < 0) return std::nullopt;
  MorMacroAction a;
  a.action = kind;
  if (kind != kMacroUsername && kind != kMacroPassword) a.parm = parseMacroLine(line).value;
  // Secure texts are the secret store's, the same for every session.
  if (kind == kMacroSecureText) a.secureText = app_macro_get_secure(nullptr, a.parm.c_str()).value_or("");
  return a;
}

std::string MorMacroAction::lineForAction() const {
  char letter = action >= 0 && action < kMacroActionKinds ? kActionLetters[action] : '?';
  return std::string(1, letter) + " " + macroOneLine(parm.c_str());
}

bool MorMacroAction::writeToFile(FILE* file, std::string* refused) {
  if (action == kMacroSecureText) {
    std::string why;
    std::string account = app_macro_store_secure(nullptr, secureText.c_str(), &why);
    if (account.empty()) {
      TE_Trace(kTraceMacroError, "%s: the secret store refused a secure text; the macro is not saved\n",
               "MorMacroAction::writeToFile");
      if (refused) *refused = "its secure text could not be kept in the secret store: " + why;
      return false;
    }
    parm = account;
  }
  std::string line = lineForAction() + "\n";
  return fputs(line.c_str(), file) >= 0;
}

const char* MorMacroAction::textForAction(int32_t kind) {
  static const char* const kTexts[kMacroActionKinds] = {"Wait For",      "Pause",       "Send Username",
                                                         "Send Password", "Secure Text", "Send"};
  return kind >= 0 && kind < kMacroActionKinds ? kTexts[kind] : "";
}

// ---------------------------------------------------------------------------
// Macro objects

std::string MorMacroObject::path() const { return app_get_macro_directory() + "/" + filename; }

std::optional<MorMacroObject> MorMacroObject::macroObjectWithFile(const std::string& name, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<MorMacroObject> {
    TE_Trace(kTraceMacroError, "%s: %s\n", "MorMacroObject", why.c_str());
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!plainName(name)) return fail("\"" + name + "\" is not the name of a file in the macros directory.");
  MorMacroObject m;
  m.filename = name;
  std::string full = m.path();
  std::optional<std::string> content = readMacroFile(full);
  if (!content) return fail("The macro \"" + name + "\" cannot be read.");
  for (const auto& [key, value] : macroHeaderValues(*content)) {
    if (key == "title") m.title = value;
    else if (key == "emulation") m.macroType = static_cast<int32_t>(decimal(value));
    else if (key == "keylabel") m.keyLabel = value;
  }
  m.keyValue = macroBoundKey(*content);
  for (const std::string& text : splitMacroFileLines(*content))
    if (std::optional<MorMacroAction> a = MorMacroAction::actionFromLine(text)) m.macroActions.push_back(std::move(*a));
  return m;
}

std::optional<MorMacroObject> MorMacroObject::macroObjectWithTitle(const std::string& title, const std::string& name) {
  std::optional<MorMacroObject> m = macroObjectWithFile(name);
  if (m) m->title = title;
  return m;
}

std::map<std::string, std::string> MorMacroObject::secureActionDictionary() const {
  std::map<std::string, std::string> d;
  for (const MorMacroAction& a : macroActions)
    if (a.action == kMacroSecureText && !a.parm.empty()) d[a.parm] = a.secureText;
  return d;
}

bool MorMacroObject::saveMacroToObject(MorMacroObject& target, const std::string& configFilename, app_s* app,
                                       std::string* error) {
  auto fail = [&](std::string why) {
    TE_Trace(kTraceMacroError, "%s: %s\n", "saveMacroToObject", why.c_str());
    if (error) *error = std::move(why);
    return false;
  };
  if (!plainName(filename)) return fail("The macro has no file in the macros directory.");
  // A pause holds a whole number of seconds the player honours, stored as it is read.
  if (macroType == kMacroTypeCharacter)
    for (MorMacroAction& a : macroActions)
      if (a.action == kMacroPause) {
        if (std::optional<std::string> problem = numberProblem(kMacroPauseRange, a.parm)) return fail(*problem);
        a.parm = storedNumber(a.parm);
      }
  const std::string full = path();
  std::optional<std::string> before = readMacroFile(full);
  if (!before) return fail("The macro \"" + title + "\" cannot be read.");

  // 1. The header.
  std::string key = std::to_string(keyValue);
  if (!app_macro_set_info_for_file(app, title.c_str(), keyLabel ? keyLabel->c_str() : nullptr, key.c_str(),
                                   full.c_str()))
    return fail("The macro \"" + title + "\" cannot be written.");

  // 2, 3. The session's auto-login settings.
  if (!configFilename.empty()) {
    MorConfigModel* model = app ? app->configModel : nullptr;  // the session's configurations
    if (!model) return fail("There is no session to save the macro with.");
    if (autologin != target.autologin) {
      model->setValueForKeyInDictionaryWithFilename(autologin ? "1" : "0", "autologin", configFilename);
      model->setValueForKeyInDictionaryWithFilename(filename, "autologinMacroHash", configFilename);
    }
    model->saveDictionaryWithFilename(configFilename, true);
  }

  // 4. The steps of a character-mode macro; an IBM macro keeps its step lines.
  if (macroType == kMacroTypeCharacter) {
    if (!app) return fail("There is no session to save the macro with.");
    const std::vector<MorMacroAction> unsaved = macroActions;
    std::set<std::string> created;
    bool written = false;
    std::string refused;  // why a step could not be written, when the secret store said
    if (FILE* f = app_macro_begin_rewrite(app, full.c_str())) {
      written = true;
      for (MorMacroAction& a : macroActions) {
        if (!a.writeToFile(f, &refused)) {
          written = false;
          break;
        }
        if (a.action == kMacroSecureText) created.insert(a.parm);
      }
      written = fclose(f) == 0 && written;
      if (written) {
        written = app_macro_finish_rewrite(app, full.c_str());
      } else {
        MacroState& state = macroState(app);
        std::remove(state.rewriteTemporary.c_str());
        state.rewriteTemporary.clear();
        state.rewriteTarget.clear();
      }
    }
    if (!written) {
      // The file stays as it was: the texts just stored go again, the old ones stay.
      for (const std::string& account : created) app_macro_delete_secure(app, account.c_str());
      macroActions = unsaved;
      return fail("The steps of the macro \"" + title + "\" cannot be written" + (refused.empty() ? "" : ": " + refused) +
                  ".");
    }
    for (const std::string& account : secureAccounts(*before))
      if (!created.count(account)) app_macro_delete_secure(app, account.c_str());
  }

  // 5. The target takes the values.
  target.title = title;
  target.keyLabel = keyLabel;
  target.keyValue = keyValue;
  target.autologin = autologin;
  target.macroType = macroType;
  target.macroActions = macroActions;
  return true;
}

std::string macroNameForNewRecording(const MorMacroList& list) {
  auto taken = [&](const std::string& title) {
    for (const auto& m : list)
      if (m->title == title) return true;
    return false;
  };
  if (!taken("New Macro")) return "New Macro";
  for (int n = 1; n <= 97; ++n) {
    std::string name = "New Macro " + std::to_string(n);
    if (!taken(name)) return name;
  }
  return "New Macro";
}

// ---------------------------------------------------------------------------
// The model's list

const MorMacroList& MorMacroModel::reloadMacros(int type) {
  keys_.fill(0);
  if (!list_) list_.emplace().reserve(20);
  list_->clear();
  for (const std::string& name : MorFileHandler::macroFiles()) {
    if (!listedAsMacro(name)) continue;
    std::optional<MorMacroObject> m = MorMacroObject::macroObjectWithFile(name);
    if (!m || (type != kMacroTypeAll && type != m->macroType)) continue;
    if (m->keyValue >= 0 && m->keyValue <= kMacroKeyValueMax) keys_[m->keyValue] = 1;
    list_->push_back(std::make_shared<MorMacroObject>(std::move(*m)));
  }
  return *list_;
}

const MorMacroList& MorMacroModel::macroListForType(int type) { return list_ ? *list_ : reloadMacros(type); }

std::shared_ptr<MorMacroObject> MorMacroModel::macroObjectForHash(const std::string& name) {
  if (name.empty()) return nullptr;
  const MorMacroList& list = macroListForType(kMacroTypeAll);
  // The base name: the extension of the last path part goes.
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
  std::string wanted = base + kMacroExtension;
  for (const auto& m : list)
    if (m->filename == wanted) return m;
  return nullptr;
}

std::shared_ptr<MorMacroObject> MorMacroModel::macroObjectForKeyValue(int value) {
  if (value < 1 || value > kMacroKeyValueMax) return nullptr;
  const MorMacroList& list = macroListForType(kMacroTypeAll);
  if (!keys_[value]) return nullptr;
  for (const auto& m : list)
    if (m->keyValue == value) return m;
  return nullptr;
}

std::optional<std::string> MorMacroModel::labelForKeyValue(int value) {
  std::shared_ptr<MorMacroObject> m = macroObjectForKeyValue(value);
  if (!m || !m->keyLabel || m->keyLabel->empty()) return std::nullopt;
  return m->keyLabel;
}

std::map<std::string, std::string> MorMacroModel::secureActionDictionary() const {
  std::map<std::string, std::string> d;
  if (!list_) return d;
  for (const auto& m : *list_) d.merge(m->secureActionDictionary());
  return d;
}

std::optional<std::string> MorMacroModel::secureActionData() const {
  std::string error;
  auto data = writeStringPropertyList(secureActionDictionary(), &error);
  // The reason names the account only: the text never reaches the trace.
  if (!data) TE_Trace(kTraceErrors, "%s: Failed to export passwords, [%s]\n", "secureActionData", error.c_str());
  return data;
}

bool MorMacroModel::playMacro(const MorMacroObject& macro) {
  app_s* app = app_;
  if (!app || !plainName(macro.filename)) return false;
  std::string full = macro.path();
  if (!readMacroFile(full)) return false;
  app_macro_playback(app, full.c_str());
  if (app->mode == kMode3270) app_macro_playback_continue_with_hash(app, app_get_screenhash(app).c_str());
  return true;  // a macro without waits may already be over
}

}  // namespace bv
