// Macros: the .bvmacro file, the recorder and the player.
//
// A macro file is 8-bit text, one item per line. Upper-case first letters are header
// lines (T title, H host, E type, L key label, K key value), lower-case ones are steps:
//   k CODE (C)   a key of an IBM screen        c COL ROW    a tap at a cell
//   h HASH       wait for an IBM screen        a ROW COL T  wait for text on it
//   u / p        the session's user name / password
//   s ACCOUNT    a secure text kept in the secret store under ACCOUNT
//   w TEXT       character mode: wait for host text (escaped)
//   t TEXT       character mode: send text (escaped)
//   n COUNT      character mode: pause COUNT seconds
// Secure texts and passwords never stand in the file: only the account does.
//
// A character-mode macro is played as a dialog script (session/dialog); an IBM macro
// step by step, resumed by the receive loop at every end of a host record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "session/config/whole_number.h"

namespace bv {

struct app_s;
class MorDict;

inline constexpr const char* kMacroExtension = ".bvmacro";
// The seconds of an "n" pause: the macro screen takes whole numbers in this range, the
// player brings a stored count into it (one that is not a number pauses not at all).
inline constexpr NumberRange kMacroPauseRange{"Pause", 0, 3600};
// Longest escaped "w" or "t" text the file carries.
inline constexpr size_t kMacroTextMax = 251;
// Longest line the player takes; a macro with a longer line is refused whole.
inline constexpr size_t kMacroPlayerLine = 1023;
// Macro files larger than this are refused (a macro is a few kilobytes).
inline constexpr size_t kMacroFileMax = 1 << 20;
// The awaited screen hash keeps at most this many characters.
inline constexpr size_t kMacroHashMax = 36;

// ---------------------------------------------------------------------------
// The file format (pure functions; no session needed)

// One line: its kind letter and its value (the text after the letter and its blanks,
// up to a carriage return, line feed or the end).
struct MacroLine {
  char kind = 0;
  std::string value;
  // The value up to its first blank.
  std::string word() const;
  // The i-th blank-separated word of the value (0-based), empty when missing.
  std::string word(int i) const;
  // The value after the first n words and their blanks.
  std::string rest(int n) const;
};
MacroLine parseMacroLine(std::string_view line);

// Splits file content into whole lines for the header and step readers: line feeds end
// lines and are dropped; no line is ever cut into pieces, so every reader sees the same
// steps. The player reads by splitMacroPlayerLines (which refuses a line too long).
std::vector<std::string> splitMacroFileLines(std::string_view content);
// The lines the player takes, each whole. A file's lines end at a line feed (a carriage
// return right before it is no part of the line); macro text (played from memory) ends a
// line at a carriage return or line feed, a second line-end character right after it
// belonging to the same end. A line longer than kMacroPlayerLine is a step too long:
// the macro is refused whole (no line is given, nothing of it plays), and tooLongLine
// names the line.
struct MacroPlayerLines {
  std::vector<std::string> lines;
  size_t tooLongLine = 0;    // the first line too long, counted from 1; 0: none
  size_t tooLongLength = 0;  // its length in bytes
};
MacroPlayerLines splitMacroPlayerLines(std::string_view content, bool fromFile);

// The script form of bytes as "w" and "t" lines carry them (caret form for controls,
// \x22 \x24 \x27 for " $ ', a backslash doubled). NUL bytes are left out.
std::string macroEscape(std::string_view bytes);
// The "t" lines of sent bytes: pieces whose escaped form fits kMacroTextMax each.
std::vector<std::string> macroSendLines(std::string_view bytes);
// The text a "w" line waits for: the shortest end of the received data, at least 5
// bytes, that occurs nowhere earlier in it; data of at most 9 bytes whole.
std::string macroWaitTail(std::string_view received);

// The dialog script of a character-mode macro's steps (t, w, n, u, p; E turns script
// mode on). Control bytes inside t and w texts are put in their escaped form so that a
// file can never smuggle instructions into the script. Steps it does not handle are
// ignored. Returns whether script mode is on.
struct ScriptBuild {
  std::string script;
  bool scriptMode = false;
  // Appends one step; false when the step is not a script step (k, c, h, a, s, ...).
  bool add(const MacroLine& line);
  // Appends a secure text as a protected string that the interpreter sends when it gets
  // there; false when the text cannot be carried (too long).
  bool addSecure(const std::string& text);
};

// Header values: "emulation" (E), "host" (H), "key" (K), "keylabel" (L), "title" (T).
std::vector<std::pair<std::string, std::string>> macroHeaderValues(std::string_view content);

// The accounts the secure-text steps of a file name.
std::set<std::string> macroSecureAccounts(std::string_view content);
// The file with every secure-text step's account replaced by account(old) (no account
// when that is empty). Its lines stay whole, each ended by a line feed.
std::string macroWithSecureAccounts(std::string_view content,
                                    const std::function<std::string(const std::string&)>& account);

// Reads a macro file whole; nothing (with a trace line naming why) when it cannot be
// opened, is not a regular file or is larger than kMacroFileMax.
std::optional<std::string> readMacroFile(const std::string& path);

// ---------------------------------------------------------------------------
// References to macro files

// A reference that opens directly, else a file of that name in the macros directory;
// empty when neither opens.
std::string _macro_get_file_path(const char* macro);
// Only a file of the macros directory: a plain name (no "/" and not "." or ".."),
// tried as given and with ".bvmacro" appended. Empty when there is none. This is how
// configurations (auto-login) and keys name macros.
std::string macroFileInDirectory(const std::string& name);

// ---------------------------------------------------------------------------
// Recorder

// Starts recording into a new file of the macros directory; its path (held by the
// session's macro state, valid until the next recording of that session), or null when
// there is no macros directory or the file cannot be created.
const char* app_macro_begin_recording(app_s* app, const char* title, const char* host, const char* type);
void app_macro_stop_recording(app_s* app);
void app_macro_add_key(app_s* app, int key);
void app_macro_add_cursor(app_s* app, int column, int row);
void app_macro_add_screenhash(app_s* app, const char* hash);
void app_macro_add_data(app_s* app, const uint8_t* bytes, int length);
void app_macro_add_send_data(app_s* app, const uint8_t* bytes, int length);
void app_macro_add_username(app_s* app);
void app_macro_add_password(app_s* app);
void app_macro_add_secure(app_s* app, const char* text);

// ---------------------------------------------------------------------------
// Player

// macro: a file path, a file name of the macros directory, or macro text.
void app_macro_playback(app_s* app, const char* macro);
// Plays only a macro file of the macros directory (auto-login, keys); a name that names
// none plays nothing.
void app_macro_playback_file(app_s* app, const char* name);
void app_macro_continue(app_s* app);
void app_macro_playback_continue_with_hash(app_s* app, const char* hash);
void app_macro_stop_playback(app_s* app);
void app_macro_free_macro_wait(app_s* app);
// Whether the player waits for a screen (an "h" or "a" step).
bool app_macro_waiting(app_s* app);

// ---------------------------------------------------------------------------
// Files

// False when the file could not be read or rewritten (it then stays as it was).
bool app_macro_set_info_for_file(app_s* app, const char* title, const char* label, const char* key, const char* macro);
// A temporary file holding the macro's header lines, open for the steps to be appended
// (the caller closes it); null on failure.
FILE* app_macro_begin_rewrite(app_s* app, const char* macro);
// False when no rewrite of the macro was begun or its file could not be replaced.
bool app_macro_finish_rewrite(app_s* app, const char* macro);
std::unique_ptr<MorDict> app_macro_get_info(app_s* app, const char* macro);
void app_macro_delete(app_s* app, const char* macro);

// ---------------------------------------------------------------------------
// Installs the recorder and player into the session's macro hooks (the receive loop and
// the key path feed the recorder and resume the player), keeping the other entries.
void app_macro_install_hooks(app_s* app);

}  // namespace bv
