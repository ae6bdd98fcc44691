// The macro player: IBM macros step by step (keys, taps, screen waits), character-mode
// macros as one dialog script for the interpreter; and the runtime's macro hooks.
#include <cstdlib>
#include <cstring>

#include "session/config/setting_ranges.h"
#include "session/dialog/dialog.h"
#include "session/macros/macro_state.h"
#include "session/macros/macros.h"
#include "session/runtime/app.h"
#include "lib/os/driver.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

// Types a value as keys. Secrets go the recorder's way: not recorded, not traced.
void typeText(app_s* app, const std::string& text, bool secret) {
  for (unsigned char c : text) {
    if (secret) {
      _app_onkey(app, c, true);
    } else {
      app_onkey(app, c);
    }
  }
}

int number(const std::string& word) { return leadingNumber(word); }

// One step of the macro. Script steps go to the script; the others act at once.
void execute(app_s* app, MacroState& s, ScriptBuild& script, const MacroLine& line) {
  if (script.add(line)) return;
  switch (line.kind) {
    case 'u':
      if (std::optional<std::string> name = app_macro_get_username(app)) typeText(app, *name, false);
      break;
    case 'p':
      if (std::optional<std::string> password = app_macro_get_password(app)) {
        typeText(app, *password, true);
        explicit_bzero(password->data(), password->size());
      }
      break;
    case 's': {
      std::string refused;
      std::optional<std::string> text = app_macro_get_secure(app, line.value.c_str(), &refused);
      if (!refused.empty()) {
        // The steps after a secure text the store would not give (a password, say) are
        // not played without it: the macro stops here, and the person is told why.
        TE_Trace(kTraceMacroError, "%s: the secure text of %s could not be read; the macro stops\n",
                 "app_macro_continue", line.value.c_str());
        app_alert_later(app, "Macro Stopped",
                        "The macro's secure text could not be read: " + refused +
                            ". The macro was stopped there; nothing more of it was typed.");
        app_macro_stop_playback(app);
        break;
      }
      if (!text) break;
      // In a dialog script the text is sent where the script reaches it, after the
      // prompt it answers, never ahead of it.
      if (script.scriptMode) {
        if (!script.addSecure(*text))
          TE_Trace(kTraceMacroError, "%s: secure text of %s too long for a script; not sent\n", "app_macro_continue",
                   line.value.c_str());
      } else {
        typeText(app, *text, true);
      }
      explicit_bzero(text->data(), text->size());
      break;
    }
    case 'k':
      app_onkey(app, number(line.word()));
      break;
    case 'c':
      app_mouse_press(app, -1, number(line.word(0)), number(line.word(1)));
      break;
    case 'h':
      s.waiting = true;
      s.waitText.reset();
      s.waitHash = line.word().substr(0, kMacroHashMax);
      break;
    case 'a': {
      s.waiting = true;
      s.waitHash.clear();
      s.waitText = std::make_unique<MacroWaitText>(MacroWaitText{number(line.word(0)), number(line.word(1)), line.rest(2)});
      if (app_macro_match_string(app, s.waitText->row, s.waitText->column, s.waitText->text.c_str()) == 1) {
        s.waiting = false;
        s.waitText.reset();
      }
      break;
    }
    default:
      break;  // header lines and letters without a meaning
  }
}

// A macro with a step too long is refused whole, with the script's error for a step too
// long naming the line: read in pieces, the tail of a line would run as a step of its own
// (its first byte taken as the step's kind), and a wait would match a shorter text.
bool refusedTooLong(const MacroPlayerLines& read, const std::string& macro) {
  if (read.tooLongLine == 0) return false;
  TE_Trace(kTraceMacroError, "%s: line %d of %s is a step too long (%d bytes, at most %d); the macro is not played\n",
           "app_macro_playback", static_cast<int>(read.tooLongLine), macro.c_str(),
           static_cast<int>(read.tooLongLength), static_cast<int>(kMacroPlayerLine));
  error(kErrScript1112, macro.c_str(), static_cast<int>(read.tooLongLine));
  return true;
}

void startPlaying(app_s* app, MacroState& s, std::vector<std::string> lines, bool fromFile, const std::string& path) {
  s.lines = std::move(lines);
  s.next = 0;
  s.playingFile = fromFile;
  s.loaded = true;
  s.path = path;
  app_macro_will_start_playback(app, path.c_str());
  s.waitHash.clear();
  app->macroPlaying = true;
  s.waiting = false;
  s.waitText.reset();
}

}  // namespace

void app_macro_playback(app_s* app, const char* macro) {
  if (!app || !macro) {
    TE_Trace(kTraceMacroError, "%s: no %s\n", "app_macro_playback", app ? "macro" : "session");
    return;
  }
  std::string path = _macro_get_file_path(macro);
  std::string text = macro;  // the argument may live in a buffer the stop below frees
  if (!path.empty()) {
    std::optional<std::string> content = readMacroFile(path);
    if (!content) return;
    MacroPlayerLines read = splitMacroPlayerLines(*content, true);
    if (refusedTooLong(read, path)) return;
    if (app->macroPlaying) app_macro_stop_playback(app);
    startPlaying(app, macroState(app), std::move(read.lines), true, path);
  } else if (text.empty()) {
    app_macro_stop_playback(app);
    return;
  } else {
    MacroPlayerLines read = splitMacroPlayerLines(text, false);
    if (refusedTooLong(read, "the macro text")) return;
    if (app->macroPlaying) app_macro_stop_playback(app);
    startPlaying(app, macroState(app), std::move(read.lines), false, "");
  }
  app_macro_continue(app);
}

void app_macro_playback_file(app_s* app, const char* name) {
  if (!app) return;
  std::string path = macroFileInDirectory(name ? name : "");
  if (path.empty()) {
    TE_Trace(kTraceMacroError, "%s: no macro file \"%s\" in the macros directory\n", "app_macro_playback_file",
             name ? name : "");
    return;
  }
  app_macro_playback(app, path.c_str());
}

// Without a macro loaded the session is idle: false, with the flags cleared.
static bool macroLoaded(app_s* app, MacroState& s) {
  if (s.loaded) return true;
  app->macroPlaying = false;
  s.waiting = false;
  return false;
}

void app_macro_continue(app_s* app) {
  if (!app) return;
  MacroState& s = macroState(app);
  if (!macroLoaded(app, s) || s.waiting) return;
  ScriptBuild script;
  while (s.next < s.lines.size() && s.loaded) {
    MacroLine line = parseMacroLine(s.lines[s.next++]);
    execute(app, s, script, line);
    if (s.waiting) break;
  }
  if (!s.loaded) {  // a key or tap, or a secure text not read, ended playback on the way
    explicit_bzero(script.script.data(), script.script.size());
    return;
  }
  if (script.scriptMode) {
    int result = app_dialog_start(app, script.script.c_str());
    explicit_bzero(script.script.data(), script.script.size());
    if (result == 0) app_macro_stop_playback(app);
  } else if (!s.waiting) {
    TE_Trace(kTraceMacros, "%s: macro playback done\n", "app_macro_continue");
    app_macro_stop_playback(app);
  }
}

void app_macro_playback_continue_with_hash(app_s* app, const char* hash) {
  if (!app) return;
  MacroState& s = macroState(app);
  if (!macroLoaded(app, s) || !hash) return;
  if (!s.waitHash.empty()) {
    TE_Trace(kTraceMacros, "%s: Received screenhash of %s (looking for %s)\n", "app_macro_playback_continue_with_hash",
             hash, s.waitHash.c_str());
    if (s.waitHash == hash) {
      s.waitHash.clear();
      s.waiting = false;
      app_macro_continue(app);
    }
  } else if (s.waitText) {
    if (app_macro_match_string(app, s.waitText->row, s.waitText->column, s.waitText->text.c_str()) == 1) {
      s.waitText.reset();
      s.waiting = false;
      app_macro_continue(app);
    }
  }
}

void app_macro_stop_playback(app_s* app) {
  if (!app) return;
  if (app->macroState && app->macroState->loaded) {
    MacroState& s = *app->macroState;
    std::string path = s.playingFile ? s.path : "";
    s.loaded = false;
    s.lines.clear();
    s.lines.shrink_to_fit();
    s.next = 0;
    s.waitHash.clear();
    s.waitText.reset();
    app_macro_did_finish_playback(app, path.c_str());
  }
  // The dialog script of the macro ends with it: a cancelled macro sends nothing more.
  app_dialog_stop(app);
  app->macroPlaying = false;
  if (app->macroState) app->macroState->waiting = false;
}

void app_macro_free_macro_wait(app_s* app) {
  if (app && app->macroState) app->macroState->waitText.reset();
}

bool app_macro_waiting(app_s* app) { return app && app->macroState && app->macroState->waiting; }

// ---------------------------------------------------------------------------
// Hooks

void app_macro_install_hooks(app_s* app) {
  AppMacroHooks hooks = app_macro_hooks(app);
  hooks.addData = [](app_s* app, const uint8_t* bytes, int length) { app_macro_add_data(app, bytes, length); };
  hooks.addSent = [](app_s* app, const uint8_t* bytes, int length) { app_macro_add_send_data(app, bytes, length); };
  hooks.addKey = [](app_s* app, int key) { app_macro_add_key(app, key); };
  hooks.addHash = [](app_s* app, const std::string& hash) { app_macro_add_screenhash(app, hash.c_str()); };
  hooks.addCursor = [](app_s* app, int column, int row) { app_macro_add_cursor(app, column, row); };
  // The runtime starts playback only for a configuration's auto-login macro: it names
  // a file of the macros directory and nothing else.
  hooks.playback = [](app_s* app, const std::string& name, bool autologin) {
    if (autologin) {
      app_macro_playback_file(app, name.c_str());
    } else {
      app_macro_playback(app, name.c_str());
    }
  };
  hooks.continueWithHash = [](app_s* app, const std::string& hash) {
    app_macro_playback_continue_with_hash(app, hash.c_str());
  };
  hooks.stopPlayback = [](app_s* app) { app_macro_stop_playback(app); };
  app_dialog_fill_hooks(hooks);
  app_set_macro_hooks(app, hooks);
}

}  // namespace bv
