// The macro recorder: keys, taps and screen hashes of IBM sessions; host prompts and
// typed text of character sessions as alternating "w" and "t" lines; user name,
// password and secure-text steps whose values stay out of the file. Secrets a person
// types are kept in the secret store, as secure-text steps, never in the file:
// characters typed into a non-display field of an IBM screen, and in a character
// session text that a host which echoes typing did not echo (a password prompt).
// Macro files are created private (0600) in the private macros folder.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "lib/os/files.h"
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

// The length of the escape sequence at bytes[i] (an ESC): what a key without a character
// sends (arrows, function keys), which a host answers rather than echoes.
size_t escapeLength(std::string_view bytes, size_t i) {
  size_t end = i + 1;
  if (end >= bytes.size()) return end - i;
  if (bytes[end] == '[' || bytes[end] == 'O') {  // CSI or SS3: parameters up to the final byte
    ++end;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) < 0x40)
      ++end;
  }
  return std::min(end + 1, bytes.size()) - i;
}

// Whether typed bytes hold text, rather than only control characters and the escape
// sequences of keys without a character.
bool holdsText(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      i += escapeLength(bytes, i) - 1;
    } else if (c >= 0x20 && c != 0x7F) {
      return true;
    }
  }
  return false;
}

// Where the echoed part of typed bytes ends: a host that echoed part of a key's escape
// sequence answered the key, so the whole sequence counts as echoed.
size_t echoBoundary(std::string_view bytes, size_t echoed) {
  for (size_t i = 0; i < echoed && i < bytes.size(); ++i) {
    if (bytes[i] != 0x1B) continue;
    size_t end = i + escapeLength(bytes, i);
    if (end > echoed) return std::min(end, bytes.size());
    i = end - 1;
  }
  return std::min(echoed, bytes.size());
}

// A secret the store would not keep is left out of the recording, never written in
// clear; the person is told what and why.
void tellSecretLeftOut(app_s* app, const char* what, const std::string& why) {
  TE_Trace(kTraceMacroError, "app_macro: the secret store refused %s; left out of the recording\n", what);
  app_alert_later(app, "Secure Text Not Recorded",
                  std::string(what) + " could not be kept in the secret store: " + why +
                      ". The macro is recorded without it.");
}

void writeTyped(MacroState& s, std::string_view bytes) {
  for (const std::string& text : macroSendLines(bytes)) writeLine(s, "t " + text);
}

// Keeps a secret typed text (at most one line) in the secret store and writes it as
// secure-text steps; a secret the store refuses is left out, never written in clear.
void writeSecret(app_s* app, MacroState& s, std::string_view text) {
  // A secure text plays as a protected string of the script, of at most this many bytes.
  constexpr size_t kSecurePiece = 255;
  for (size_t at = 0; at < text.size(); at += kSecurePiece) {
    std::string secret(text.substr(at, kSecurePiece));
    std::string why;
    std::string account = app_macro_store_secure(app, secret.c_str(), &why);
    explicit_bzero(secret.data(), secret.size());
    if (account.empty()) {
      tellSecretLeftOut(app, "Text typed that the host did not echo", why);
    } else {
      writeLine(s, "s " + account);
    }
  }
}

// Writes the typed bytes but the last `keep`, as "t" lines. When the host echoes typing,
// a line of text it did not echo is a secret (a password at a prompt that does not
// echo): it becomes a secure-text step; its line end, and bytes that hold no text, stay
// in the "t" lines.
void writeSent(app_s* app, MacroState& s, size_t keep = 0) {
  if (s.sent.size() <= keep) return;
  size_t count = s.sent.size() - keep;
  std::string_view sent = std::string_view(s.sent).substr(0, count);
  size_t echoed = echoBoundary(sent, std::min(s.echoed, count));
  std::string_view unechoed = sent.substr(echoed);
  std::string plain(sent.substr(0, s.hostEchoes ? echoed : count));
  auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
  for (size_t pos = 0; s.hostEchoes && pos < unechoed.size();) {
    size_t end = pos;
    while (end < unechoed.size() && lineEnd(unechoed[end]) == lineEnd(unechoed[pos])) ++end;
    std::string_view piece = unechoed.substr(pos, end - pos);
    pos = end;
    if (lineEnd(piece[0]) || !holdsText(piece)) {
      plain += piece;
    } else {
      writeTyped(s, plain);
      plain.clear();
      writeSecret(app, s, piece);
    }
  }
  writeTyped(s, plain);
  explicit_bzero(s.sent.data(), count);
  s.sent.erase(0, count);
  s.echoed -= std::min(s.echoed, count);
}

// Drops what was typed and not yet written (it may hold a secret).
void clearSent(MacroState& s) {
  explicit_bzero(s.sent.data(), s.sent.size());
  s.sent.clear();
  s.echoed = 0;
  s.echoedCR = false;
}

// How many first bytes of host data are the echo of typed bytes not yet echoed (a typed
// CR may come back as CR LF); they count as echoed.
size_t takeEcho(MacroState& s, std::string_view data) {
  size_t k = 0;
  while (k < data.size()) {
    if (s.echoed < s.sent.size() && data[k] == s.sent[s.echoed]) {
      s.echoedCR = data[k] == '\r';
      ++s.echoed;
    } else if (data[k] == '\n' && s.echoedCR) {
      s.echoedCR = false;
    } else {
      break;
    }
    ++k;
  }
  return k;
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
  std::string why;
  std::string account = app_macro_store_secure(app, s.hiddenKeys.c_str(), &why);
  explicit_bzero(s.hiddenKeys.data(), s.hiddenKeys.size());
  s.hiddenKeys.clear();
  if (account.empty()) {
    tellSecretLeftOut(app, "The keys typed into a hidden field", why);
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
  writeSent(app, s);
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
  // A new private file (0600), never one that is there already or a link: its name (unique
  // already) is taken by making it, and a new one made should another program have it.
  std::string error;
  NewFile made = make_new_file(
      directory, [&](int) { return app_create_unique_filename(name.c_str()) + kMacroExtension; }, &error, 0, 16);
  const std::string path = made.path;
  MacroFilePtr file(made.made() ? fdopen(made.fd.get(), "w") : nullptr);
  if (file) made.fd.release();
  if (!file) {
    TE_Trace(kTraceMacroError, "%s: cannot create %s: %s\n", "app_macro_begin_recording", path.c_str(),
             error.empty() ? strerror(errno) : error.c_str());
    if (made.made()) unlink(path.c_str());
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
  clearSent(s);
  s.hostEchoes = false;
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
    writeSent(app, s);
    fputc('\n', s.file.get());
    s.file.reset();
  }
  app_macro_did_finish_recording(app, "");
  app->macroRecording = false;
  s.received.clear();
  s.received.shrink_to_fit();
  clearSent(s);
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
  // The host's echo of what was typed.
  data.remove_prefix(takeEcho(s, data));
  if (data.empty()) return;
  writeSent(app, s);
  s.received.append(data);
  // Only the end of a long output can become the wait text; the window keeps the
  // search for it short however much the host sends between two keys.
  if (s.received.size() > kReceivedWindow) s.received.erase(0, s.received.size() - kReceivedWindow);
}

void app_macro_add_send_data(app_s* app, const uint8_t* bytes, int length) {
  if (!recording(app) || !bytes || length <= 0) return;
  MacroState& s = *app->macroState;
  writeReceived(s);
  s.hostEchoes = app->connection && app->connection->HostEchoes();
  s.sent.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  if (s.sent.size() > kSentWindow) writeSent(app, s, kSentKeep);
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
  std::string why;
  std::string account = app_macro_store_secure(app, text, &why);
  if (account.empty()) {
    tellSecretLeftOut(app, "The secure text", why);
  } else {
    writeLine(s, "s " + account);
  }
  for (unsigned char c : std::string(text)) _app_onkey(app, c, true);
  if (s.kind != 0) s.secretEcho = text;
}

}  // namespace bv
