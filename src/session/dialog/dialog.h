// Host dialog scripts and the macro keychain.
//
// A dialog script is one text whose control bytes are instructions and whose other
// bytes are text to send: it sends text, waits until the host has sent a given text,
// sends the session's user name or password, pauses and gives up after a time-out. The
// macro player builds a script from a character-mode macro and starts it with
// app_dialog_start; the receive loop then hands every host byte to app_dialog_run (the
// dialogRun entry of the macro hooks), and the application's one-second dialog timer
// calls app_dialog_timer_fired.
//
// The keychain keeps session passwords and secure macro texts in the secret store
// under the service "Macro"; no secret reaches the trace.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bv {

struct app_s;
struct AppMacroHooks;

// Control bytes of a dialog script.
enum DialogByte : uint8_t {
  kDialogEnd = 0x00,
  kDialogSend = 0x02,
  kDialogSendNumber = 0x03,
  kDialogProtected = 0x05,
  kDialogSendAlso = 0x06,
  kDialogSendString = 0x08,
  kDialogLiteral = 0x0B,
  kDialogIgnoredDigits = 0x0C,
  kDialogNothing = 0x0E,
  kDialogPassword = 0x10,
  kDialogResult = 0x12,
  kDialogWait = 0x13,
  kDialogTimeout = 0x14,
  kDialogUser = 0x15,
  kDialogPause = 0x17,
  kDialogNul = 0x1A,
};

// dialogState values.
enum DialogState : int32_t {
  kDialogRunning = 0,
  kDialogWaiting = 1,
  kDialogPausing = 2,
  kDialogFound = 3,
  kDialogBusy = 4,
};

// The dialog script a session runs: the interpreter's state, kept by the session record
// (app_s::dialog) and used by the interpreter alone. Positions are offsets into script;
// times are milliseconds of the session's clock.
struct DialogScript {
  std::string script;             // copy of the running script, NUL ended
  size_t pos = 0;                 // next byte to execute
  int32_t state = kDialogRunning; // DialogState
  int32_t timeout = 60;           // wait time-out in seconds, 0 none
  std::string waitText;           // escaped text of the current wait
  std::string waitBytes;          // the wait text expanded to the bytes the host must send
  size_t resume = 0;              // position after the current wait's closing byte
  std::string pending;            // text added since the last send (escaped)
  int64_t deadline = 0;           // end of the script's own time (moved on by waits and pauses)
  int64_t waitDeadline = 0;       // end of the current wait, 0 without a time-out
  int64_t suspendedAt = 0;        // start of the current wait or pause
  std::string match;              // tail of the host bytes that may grow into waitBytes
  int32_t savedCapture = 0;       // the engine's capture state when the current wait began
  bool timer = false;             // the one-second timer is scheduled
  bool timedOut = false;          // the script timed out: every step answers 2
  uint32_t generation = 0;        // counts starts, so a step notices a replaced script
  // What the send-string (0x08) and send-number (0x03) steps send; nothing sets them yet.
  std::string sendString;
  int32_t sendNumber = 0;

  // A script is in progress (started, and neither ended nor dropped).
  bool running() const { return !script.empty() && script[0] != '\0'; }
};

// The session's dialog script, made on first use.
DialogScript& dialogOf(app_s* app);

// Results of app_dialog_start and app_dialog_run besides the digit of a result byte
// and the code of an error report.
inline constexpr int kDialogEnded = 0;
inline constexpr int kDialogGoOn = 1;
inline constexpr int kDialogTimedOut = 2;

// Events of app_dialog_run besides a received byte (0 to 255; the byte 0 is no event).
inline constexpr int kDialogTick = -1;
inline constexpr int kDialogNoEvent = 0;

// Starts the script (a NUL-ended text; null is an empty script) and runs it to its
// first wait, pause or end. Returns as app_dialog_run.
int app_dialog_start(app_s* app, const char* script);
// One step: 1 go on, 0 the script ended, 2 timed out, the digit of a result byte, or
// the code of the error reported for a malformed script (which ends it).
int app_dialog_run(app_s* app, int event);
// Ends the running script where it stands (playback stopped): nothing more of it is
// sent, its timer ends and the capture state of a wait comes back. A script that timed
// out keeps answering 2, any other answers 0.
void app_dialog_stop(app_s* app);
// Sends the pending text from start to end (expanded from its escaped form) and
// empties the pending text.
void app_dialog_chkout(app_s* app, const char* end, const char* start);
// Copies the wait text after the opening wait byte at pos into the script's waitText,
// sets its resume position, and returns the position after the closing wait byte.
const char* app_dialog_setentry(app_s* app, const char* pos);
// Replaces the session's dialog timer by a new one-shot timer of milliseconds / 1000
// whole seconds (at least one).
void app_dialog_schedule_timeout(app_s* app, int milliseconds);
// The application's dialog timer fired: clears the timer, runs a tick, and on a
// time-out while a macro plays stops playback and shows "Macro Timeout". Returns the
// tick's result.
int app_dialog_timer_fired(app_s* app);
// The script step that sends text as a protected text (0x05, its protected form,
// 0x05): a secret the script must send only after the wait in front of it (a secure
// macro text) goes in this way, so it is sent in order and never reaches the trace.
// Empty when the text is longer than 288 bytes.
std::string app_dialog_protected_step(const std::string& text);
// Sets the dialogRun and dialogActive entries of the macro hooks.
void app_dialog_fill_hooks(AppMacroHooks& hooks);

// ---------------------------------------------------------------------------
// Keychain and session values

// The current session configuration's "user" value; nothing without a configuration.
std::optional<std::string> app_macro_get_username(app_s* app);
// The session password, asked for when none is stored; nothing without a current
// session configuration.
std::optional<std::string> app_macro_get_password(app_s* app);
// Stores the text under a new account of the service "Macro" and returns the account
// (empty when nothing was stored or text is null; refused, when given, then says why the
// secret store did not keep it).
[[nodiscard]] std::string app_macro_store_secure(app_s* app, const char* text, std::string* refused = nullptr);
// The text stored under the account; nothing when there is none (or account is null).
// refused (when given) says why, when the secret store could not be read (another
// program holding it, say); it is left empty when there is just no such item.
std::optional<std::string> app_macro_get_secure(app_s* app, const char* account, std::string* refused = nullptr);
// Stores the text under the account, replacing. False when it could not be stored
// (refused, when given, then says why).
[[nodiscard]] bool app_macro_write_secure(app_s* app, const char* text, const char* account,
                                          std::string* refused = nullptr);
// Removes the item of a step no macro plays any more. True when no such item is left; a
// refusal is traced (the item left behind is used by nothing).
bool app_macro_delete_secure(app_s* app, const char* account);

}  // namespace bv
