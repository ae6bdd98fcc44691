// The macro recorder: keys, taps and screen hashes of IBM sessions; host prompts and
// typed text of character sessions as alternating "w" and "t" lines; user name,
// password and secure-text steps whose values stay out of the file. Characters typed into
// a non-display field of an IBM screen (a password) are kept in the secret store, as a
// secure-text step, never in the file.
#include <cctype>
#include <cstring>

#include "session/connections/connection.h"
#include "session/dialog/dialog.h"
#include "session/macros/macro_state.h"
#include "session/macros/macros.h"
#include "session/runtime/app.h"
#include "session/runtime/ibm_engines.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

constexpr size_t kReceivedWindow = 16 * 1024;
// Typed bytes kept for recognising the host's echo of them; what is older is written
// out as "t" lines (which play as one text), so a long echoed typing run stays bounded.
constexpr size_t kSentKeep = 4096;
constexpr size_t kSentWindow = 4 * kSentKeep;

void writeLine(MacroState& s, const std::string& line) {
  if (s.file) fprintf(s.file.get(), "%s\n", line.c_str());
}

// Writes the typed bytes but the last `keep` as "t" lines.
void writeSent(MacroState& s, size_t keep = 0) {
  if (s.sent.size() <= keep) return;
  size_t count = s.sent.size() - keep;
  for (const std::string& text : macroSendLines(std::string_view(s.sent).substr(0, count))) writeLine(s, "t " + text);
  s.sent.erase(0, count);
}

void writeReceived(MacroState& s) {
  if (s.received.empty()) return;
  std::string text = macroEscape(macroWaitTail(s.received));
  s.received.clear();
  if (text.size() > kMacroTextMax) {
    TE_Trace(kTraceMacroError, "%s: wait text of %d characters left out\n", "app_macro_add_send_data",
             static_cast<int>(text.size()));
    return;
  }
  if (!text.empty()) writeLine(s, "w " + text);
}

// The characters typed into a non-display field since the last other step: stored in the
// secret store and written as a secure-text step, which plays them back as keys.
void writeHiddenKeys(app_s* app, MacroState& s) {
  if (s.hiddenKeys.empty()) return;
  std::string account = app_macro_store_secure(app, s.hiddenKeys.c_str());
  explicit_bzero(s.hiddenKeys.data(), s.hiddenKeys.size());
  s.hiddenKeys.clear();
  if (account.empty()) {
    TE_Trace(kTraceMacroError, "%s: the secret store refused the keys typed into a non-display field; left out\n",
             "app_macro_add_key");
  } else {
    writeLine(s, "s " + account);
  }
}

// Before a key, a tap or a user step: the screen the action belongs to.
void writeDueHash(app_s* app) {
  if (!app->macroHashDue) return;
  app->macroHashDue = false;
  app_macro_add_screenhash(app, app_get_screenhash(app).c_str());
}

// A user step: what is pending goes first, so the step stands after the prompt it answers.
void beginUserStep(app_s* app, MacroState& s) {
  writeHiddenKeys(app, s);
  writeDueHash(app);
  writeReceived(s);
  writeSent(s);
}

// Sends a value the recorder types for the user (never recorded, never traced).
void sendValue(app_s* app, MacroState& s, const std::string& value, bool withReturn) {
  if (s.kind != 0) {
    std::string bytes = value + (withReturn ? "\r" : "");
    if (app->connection && app->connection->IsConnected() == 1)
      app->connection->ComoutSecret(bytes.data(), static_cast<int>(bytes.size()));
    explicit_bzero(bytes.data(), bytes.size());
  } else {
    for (unsigned char c : value) _app_onkey(app, c, true);
  }
}

bool recording(app_s* app) { return app && app->macroRecording && app->macroState; }

}  // namespace

MacroState& macroState(app_s* app) {
  if (!app->macroState) app->macroState = std::make_shared<MacroState>();
  return *app->macroState;
}

const char* app_macro_begin_recording(app_s* app, const char* title, const char* host, const char* type) {
  if (!app) return nullptr;
  std::string directory = app_get_macro_directory();
  if (directory.empty()) return nullptr;
  if (app->macroRecording) app_macro_stop_recording(app);
  std::string name = macroOneLine(title && *title ? title : "New Macro");
  std::string path = directory + "/" + app_create_unique_filename(name.c_str()) + kMacroExtension;
  MacroFilePtr file(fopen(path.c_str(), "w"));
  if (!file) {
    TE_Trace(kTraceMacroError, "%s: cannot create %s: %s\n", "app_macro_begin_recording", path.c_str(), strerror(errno));
    return nullptr;
  }
  MacroState& s = macroState(app);
  s.file = std::move(file);
  s.path = path;
  app_macro_will_start_recording(app, s.file.get(), path.c_str());
  writeLine(s, "T " + name);
  if (host) writeLine(s, "H " + macroOneLine(host));
  s.kind = 0;
  if (type) {
    std::string kind = macroOneLine(type);
    writeLine(s, "E " + kind);
    s.kind = kind.empty() ? 0 : kind[0] - '0';
  }
  app->macroRecording = true;
  app->macroHashDue = app->mode == kMode3270;
  s.received.clear();
  s.sent.clear();
  s.secretEcho.clear();
  explicit_bzero(s.hiddenKeys.data(), s.hiddenKeys.size());
  s.hiddenKeys.clear();
  return s.path.c_str();
}

void app_macro_stop_recording(app_s* app) {
  if (!app || !app->macroState) return;
  MacroState& s = *app->macroState;
  if (s.file) {
    writeHiddenKeys(app, s);
    writeSent(s);
    fputc('\n', s.file.get());
    s.file.reset();
  }
  app_macro_did_finish_recording(app, "");
  app->macroRecording = false;
  s.received.clear();
  s.received.shrink_to_fit();
  s.sent.clear();
  s.sent.shrink_to_fit();
  s.secretEcho.clear();
  explicit_bzero(s.hiddenKeys.data(), s.hiddenKeys.size());
  s.hiddenKeys.clear();
}

void app_macro_add_key(app_s* app, int key) {
  if (!recording(app)) return;
  MacroState& s = *app->macroState;
  if (app->mode != kModeCharacter && app->ibm && app->ibm->cursorInHiddenField()) {
    // A character typed into a non-display field joins the secret; a function key
    // (Enter, Tab, the private-use keys) is recorded as itself. A secure text plays
    // back byte by byte, so a character beyond one byte cannot be kept: it is left out.
    const bool functionKey = key < 0x20 || key == 0x7F || (key >= 0xE000 && key < 0xF900);
    if (!functionKey && key <= 0xFF) {
      s.hiddenKeys += static_cast<char>(key);
      return;
    }
    if (!functionKey) {
      TE_Trace(kTraceMacroError, "%s: a character typed into a non-display field was left out\n", "app_macro_add_key");
      return;
    }
  }
  writeHiddenKeys(app, s);
  char shown = key >= 0x20 && key < 0x7F ? static_cast<char>(key) : '?';
  writeLine(s, "k " + std::to_string(key) + " (" + shown + ")");
}

void app_macro_add_cursor(app_s* app, int column, int row) {
  if (!recording(app)) return;
  writeHiddenKeys(app, *app->macroState);
  writeLine(*app->macroState, "c " + std::to_string(column) + " " + std::to_string(row));
}

void app_macro_add_screenhash(app_s* app, const char* hash) {
  if (!recording(app) || !hash || !*hash) return;
  writeHiddenKeys(app, *app->macroState);
  writeLine(*app->macroState, "h " + macroOneLine(hash));
}

void app_macro_add_data(app_s* app, const uint8_t* bytes, int length) {
  if (!recording(app) || !bytes || length <= 0) return;
  MacroState& s = *app->macroState;
  std::string_view data(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  // The echo of a secret the recorder just typed is dropped, so it reaches no "w" line.
  while (!data.empty() && !s.secretEcho.empty() && data.front() == s.secretEcho.front()) {
    data.remove_prefix(1);
    s.secretEcho.erase(0, 1);
  }
  if (!data.empty()) {
    explicit_bzero(s.secretEcho.data(), s.secretEcho.size());
    s.secretEcho.clear();
  }
  if (data.empty()) return;
  // The host's echo of what was typed.
  if (s.sent.size() >= data.size() && s.sent.compare(s.sent.size() - data.size(), data.size(), data) == 0) return;
  writeSent(s);
  s.received.append(data);
  // Only the end of a long output can become the wait text; the window keeps the
  // search for it short however much the host sends between two keys.
  if (s.received.size() > kReceivedWindow) s.received.erase(0, s.received.size() - kReceivedWindow);
}

void app_macro_add_send_data(app_s* app, const uint8_t* bytes, int length) {
  if (!recording(app) || !bytes || length <= 0) return;
  MacroState& s = *app->macroState;
  writeReceived(s);
  s.sent.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  if (s.sent.size() > kSentWindow) writeSent(s, kSentKeep);
}

void app_macro_add_username(app_s* app) {
  if (!recording(app)) return;
  MacroState& s = *app->macroState;
  std::optional<std::string> name = app_macro_get_username(app);
  beginUserStep(app, s);
  writeLine(s, "u");
  if (name) sendValue(app, s, *name, true);
}

void app_macro_add_password(app_s* app) {
  if (!recording(app)) return;
  MacroState& s = *app->macroState;
  std::optional<std::string> password = app_macro_get_password(app);
  beginUserStep(app, s);
  writeLine(s, "p");
  if (password) {
    sendValue(app, s, *password, true);
    s.secretEcho = *password;
    explicit_bzero(password->data(), password->size());
  }
}

void app_macro_add_secure(app_s* app, const char* text) {
  if (!recording(app) || !text) return;
  MacroState& s = *app->macroState;
  beginUserStep(app, s);
  std::string account = app_macro_store_secure(app, text);
  if (account.empty()) {
    TE_Trace(kTraceMacroError, "%s: the secret store refused the text; no step written\n", "app_macro_add_secure");
  } else {
    writeLine(s, "s " + account);
  }
  for (unsigned char c : std::string(text)) _app_onkey(app, c, true);
  if (s.kind != 0) s.secretEcho = text;
}

}  // namespace bv
