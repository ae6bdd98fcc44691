// The macro keychain: session passwords and secure macro texts as items of the service
// "Macro" in the secret store, and the session's user name and password.
#include <cstdlib>
#include <cstring>

#include "session/config/config_model.h"
#include "session/dialog/dialog.h"
#include "session/runtime/app.h"
#include "lib/pgl/dialogs.h"
#include "lib/tedebug/trace.h"
#include "platform/secrets/secret_store.h"

namespace bv {

namespace {

pgl_s* contextOf(app_s* app) { return app ? app->pgl : nullptr; }

}  // namespace

std::string app_macro_store_secure(app_s*, const char* text, std::string* refused) {
  if (refused) refused->clear();
  if (!text) return {};
  SecretStore& store = secretStore();
  std::string account = store.storeUnique(kSecretServiceMacro, "secureText", text);
  if (account.empty() && refused) *refused = store.whyRefused();
  // Only the account is traced, never the text.
  TE_Trace(kTraceMacroEvents, "app_macro_store_secure: stored under %s\n", account.empty() ? "(nothing)" : account.c_str());
  return account;
}

std::optional<std::string> app_macro_get_secure(app_s*, const char* account, std::string* refused) {
  if (refused) refused->clear();
  if (!account || !*account) return std::nullopt;
  SecretStore& store = secretStore();
  std::optional<std::string> text = store.get(kSecretServiceMacro, account);
  const bool failed = store.lastFailed();
  TE_Trace(kTraceMacroEvents, "app_macro_get_secure: %s %s\n", account,
           text ? "found" : failed ? "not read" : "not found");
  if (failed && refused) *refused = store.lastError().empty() ? "the secret store could not be read" : store.lastError();
  return text;
}

bool app_macro_write_secure(app_s*, const char* text, const char* account, std::string* refused) {
  if (refused) refused->clear();
  if (!text || !account || !*account) return false;
  SecretStore& store = secretStore();
  bool ok = store.set(kSecretServiceMacro, account, text);
  TE_Trace(kTraceMacroEvents, "app_macro_write_secure: %s %s\n", account, ok ? "stored" : "not stored");
  if (!ok && refused) *refused = store.whyRefused();
  return ok;
}

bool app_macro_delete_secure(app_s*, const char* account) {
  if (!account || !*account) return false;
  bool ok = secretStore().remove(kSecretServiceMacro, account);
  TE_Trace(kTraceMacroEvents, "app_macro_delete_secure: %s %s\n", account, ok ? "removed" : "not removed");
  return ok;
}

std::optional<std::string> app_macro_get_username(app_s* app) {
  StringDict* config = app && app->configModel ? app->configModel->configuredDictionary() : nullptr;
  if (!config) return std::nullopt;
  return config->get("user");  // nothing when the configuration has no user name
}

std::optional<std::string> app_macro_get_password(app_s* app) {
  MorConfigModel* model = app ? app->configModel : nullptr;
  StringDict* config = model ? model->configuredDictionary() : nullptr;
  if (!config) return std::nullopt;
  std::string account = config->get("passwordHash").value_or("");
  std::string refused;  // why the password cannot be saved, when the store said so
  if (account.empty()) {
    // A store that refuses the new item still lets the person type the password; it
    // just cannot be saved (told when the person asks to).
    account = app_macro_store_secure(app, "", &refused);
    if (!account.empty()) config->set("passwordHash", account);
  }
  if (!account.empty()) {
    std::optional<std::string> stored = app_macro_get_secure(app, account.c_str());
    if (stored && !stored->empty()) return stored;
  }
  int flags = 0;
  char* typed = wingetentry(contextOf(app), "Password", 1, "", "Save Password:", &flags);
  std::string answer = typed ? typed : "";
  if (typed) {
    explicit_bzero(typed, strlen(typed));
    free(typed);
  }
  if ((flags & 2) && !account.empty() && app_macro_write_secure(app, answer.c_str(), account.c_str(), &refused)) {
    if (model->configuredWith()) model->saveDictionaryWithFilename(*model->configuredWith(), true);
  } else if (flags & 2) {
    app_alert_later(app, "Password Not Saved",
                    "The password was sent but could not be saved in the secret store: " + refused + ".");
  }
  return answer;
}

}  // namespace bv
