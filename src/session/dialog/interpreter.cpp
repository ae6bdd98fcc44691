// The dialog-script interpreter: one step per host byte or timer tick.
//
// Rules beyond the byte table, chosen for soundness:
// - The script's own 60 seconds count only the time spent outside its waits, pauses
//   and the user-name or password prompt: a wait is bounded by its own time-out (none
//   after 0x14 00), so a script whose waits together take longer than a minute is not
//   cut off when its text comes, nor one whose user types slowly.
// - A host byte that completes a wait is used up by it; the next wait starts with the
//   next byte. So a password never goes out on the byte that ended the previous prompt.
// - A time-out is final: every later step answers 2, and nothing after the wait (a
//   user name, a password) is ever sent.
// - Malformed scripts (operands missing or not digits, a wait text longer than 1023
//   characters, a text with a bad escape, a protected text that is unclosed or cannot
//   be decoded) are reported as numbered errors and end the script; nothing after the
//   fault is sent.
// - The NUL that 0x1A or an escaped NUL puts into the text is sent as the byte 0.
// - An empty wait text is found at once.
// - A wait compares the host's bytes with the wait text expanded as a sent text is, so
//   "^M" waits for a carriage return and a host that prints a caret and an M does not
//   end it. A wait text with a bad escape is reported as one in a sent text.
#include <cstdio>
#include <cstring>
#include <memory>

#include "session/connections/connection.h"
#include "session/dialog/dialog.h"
#include "session/runtime/app.h"
#include "session/runtime/macro_bridge.h"
#include "lib/os/driver.h"
#include "lib/te/te/te.h"
#include "lib/tedebug/trace.h"
#include "lib/util/keynames.h"

namespace bv {

namespace {

constexpr int64_t kScriptMilliseconds = 60000;
constexpr int kTickMilliseconds = 1000;
constexpr size_t kMaxWaitText = 1023;
constexpr size_t kDecodedRoom = 512;  // the longest protected text decodes to 288 bytes

int64_t now(app_s* app) { return app->clock ? app->clock->nowMilliseconds() : systemClock().nowMilliseconds(); }

uint8_t byteAt(const DialogScript& d, size_t pos) {
  return pos < d.script.size() ? static_cast<uint8_t>(d.script[pos]) : 0;
}

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

void sendRaw(app_s* app, const std::string& bytes) {
  if (!bytes.empty()) app_bcomout(app, bytes.data(), static_cast<int>(bytes.size()));
}

// A password or a protected text: sent as other bytes, but never dumped to the trace.
void sendSecret(app_s* app, const std::string& bytes) {
  if (!bytes.empty() && app->connection && app->connection->IsConnected() == 1)
    app->connection->ComoutSecret(bytes.data(), static_cast<int>(bytes.size()));
}

bool sendText(app_s* app, const char* end, const char* start);

// False when the pending text held a bad escape (nothing of it was sent).
bool sendPending(app_s* app) {
  const std::string& p = dialogOf(app).pending;
  return sendText(app, p.data() + p.size(), p.data());
}

// The control bytes that send the pending text before they act.
bool sendsPending(uint8_t b) {
  switch (b) {
    case kDialogEnd:
    case kDialogSend:
    case kDialogSendAlso:
    case kDialogSendNumber:
    case kDialogProtected:
    case kDialogSendString:
    case kDialogPassword:
    case kDialogResult:
    case kDialogWait:
    case kDialogUser:
    case kDialogPause:
      return true;
    default:
      return false;
  }
}

// The escaped text expanded to bytes, unit by unit as strconv mode 0 does but without
// its 255-byte limit. False for a bad escape.
bool expandText(const char* start, const char* end, std::string& out) {
  out.clear();
  std::string text(start, end);  // expch reads up to a NUL
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\0') {  // a NUL of 0x1A
      out.push_back('\0');
      ++i;
      continue;
    }
    const char* p = text.c_str() + i;
    uint8_t value = 0;
    if (!expch(&p, &value)) return false;
    out.push_back(static_cast<char>(value));
    i = static_cast<size_t>(p - text.c_str());
  }
  return true;
}

void cancelTimer(app_s* app) {
  DialogScript& d = dialogOf(app);
  if (!d.timer) return;
  d.timer = false;
  if (app->delegate) app->delegate->scheduleDialogTimer(0, nullptr);
}

void restoreCapture(app_s* app) {
  if (app->te) app->te->castat = dialogOf(app).savedCapture;
}

// The script as an error report shows it: protected texts (which are only obscured)
// are blanked out.
std::string scriptForReport(const std::string& script) {
  std::string shown(script.c_str());
  bool inside = false;
  for (char& c : shown) {
    if (c == kDialogProtected) {
      inside = !inside;
    } else if (inside) {
      c = '*';
    }
  }
  return shown;
}

// Drops the rest of the script: the wait's capture state comes back, the timer ends,
// and a user name or password being fetched is not sent when the prompt returns.
void dropScript(app_s* app) {
  DialogScript& d = dialogOf(app);
  if (d.state == kDialogWaiting || d.state == kDialogFound) restoreCapture(app);
  ++d.generation;
  explicit_bzero(d.script.data(), d.script.size());  // it may hold a protected text
  d.script.assign(1, '\0');
  d.pos = 0;
  d.pending.clear();
  d.state = kDialogRunning;
  cancelTimer(app);
}

// Ends the script after a fault: the error is reported with the script text and the
// value, the rest of the script is dropped, and the report's result is returned.
int fail(app_s* app, int code, int value, const char* why) {
  TE_Trace(kTraceErrors, "dialog script: %s (%d); the script ends\n", why, value);
  int result =
      code == kErrProtectedResponse ? error(code) : error(code, scriptForReport(dialogOf(app).script).c_str(), value);
  dropScript(app);
  return result;
}

// The time-out is final: the wait's capture state comes back and every later step
// answers 2.
int timedOut(app_s* app) {
  DialogScript& d = dialogOf(app);
  if (!d.timedOut) {
    TE_Trace(kTraceMacroCompare, "app_dialog_run: timed out\n");
    restoreCapture(app);
    d.timedOut = true;
  }
  return kDialogTimedOut;
}

// Ends a wait or a pause: its time does not count against the script's own time.
void resumeScriptTime(app_s* app) {
  DialogScript& d = dialogOf(app);
  d.deadline += now(app) - d.suspendedAt;
}

// The two decimal digits after the control byte at pos; -1 when they are not there.
int twoDigits(const DialogScript& d, size_t pos) {
  uint8_t a = byteAt(d, pos + 1), b = a ? byteAt(d, pos + 2) : 0;
  if (!isDigit(a) || !isDigit(b)) return -1;
  return (a - '0') * 10 + (b - '0');
}

void startWait(app_s* app) {
  DialogScript& d = dialogOf(app);
  const char* script = d.script.c_str();
  app_dialog_setentry(app, script + d.pos);
  if (d.waitText.empty()) {  // nothing to wait for
    d.savedCapture = app->te ? app->te->castat : 0;
    d.suspendedAt = now(app);
    d.state = kDialogFound;
    return;
  }
  if (app->te) {
    d.savedCapture = app->te->castat;
    app->te->castat = 1;  // host data of the wait is not captured
  }
  app_dialog_schedule_timeout(app, kTickMilliseconds);
  d.match.clear();
  d.suspendedAt = now(app);
  d.waitDeadline = d.timeout != 0 ? d.suspendedAt + d.timeout * 1000LL : 0;
  d.state = kDialogWaiting;
}

// A session value (user name or password) and a carriage return; fetching may run a
// prompt, during which host bytes and ticks find the busy state. False when the script
// was replaced meanwhile.
template <typename Fetch>
bool sendSessionValue(app_s* app, const char* what, bool secret, Fetch fetch) {
  DialogScript& d = dialogOf(app);
  uint32_t generation = d.generation;
  d.state = kDialogBusy;
  // The time a person spends at the prompt is theirs, not the script's.
  d.suspendedAt = now(app);
  std::optional<std::string> value = fetch();
  if (generation != d.generation) return false;
  resumeScriptTime(app);
  d.state = kDialogRunning;
  if (!value) {
    TE_Trace(kTraceMacroCompare, "app_dialog_run: no %s to send (no session configuration)\n", what);
    return true;
  }
  value->push_back('\r');
  (secret ? sendSecret : sendRaw)(app, *value);
  explicit_bzero(value->data(), value->size());
  return true;
}

enum class Step { Next, Return, Stay };

// Executes the byte at the script's position. Next: the position has moved on, go on;
// Return: give result back; Stay: the state changed, go on with the state loop.
Step execute(app_s* app, int& result) {
  DialogScript& d = dialogOf(app);
  const size_t pos = d.pos;
  const uint8_t b = byteAt(d, pos);
  if (sendsPending(b) && !sendPending(app)) {  // nothing after a bad text is sent
    result = fail(app, kErrScript1113, static_cast<int>(pos), "a text with a bad escape at offset");
    return Step::Return;
  }
  switch (b) {
    case kDialogEnd:
      // The ended script's text (protected texts included) is not kept; the session
      // holds no script any more.
      dropScript(app);
      result = kDialogEnded;
      return Step::Return;
    case kDialogSend:
    case kDialogSendAlso:
      break;
    case kDialogSendNumber: {
      char digits[16];
      snprintf(digits, sizeof digits, "%d", d.sendNumber);
      sendRaw(app, digits);
      break;
    }
    case kDialogProtected: {
      const char* script = d.script.c_str();
      const char* close = strchr(script + pos + 1, kDialogProtected);
      if (!close) {
        result = fail(app, kErrScript1119, static_cast<int>(pos), "a protected text without its end at offset");
        return Step::Return;
      }
      char decoded[kDecodedRoom];
      int length = tsldecrypt(script + pos + 1, decoded, static_cast<int>(close - script - pos - 1), sizeof decoded);
      if (length < 0) {
        result = fail(app, kErrProtectedResponse, static_cast<int>(pos),
                      "a protected text that cannot be decoded at offset");
        return Step::Return;
      }
      sendSecret(app, std::string(decoded, static_cast<size_t>(length)));
      memset(decoded, 0, sizeof decoded);
      d.pos = static_cast<size_t>(close - script) + 1;
      return Step::Stay;
    }
    case kDialogSendString:
      sendRaw(app, d.sendString);
      break;
    case kDialogLiteral: {
      if (pos + 1 >= d.script.size() - 1) {  // only the script's NUL follows
        result = fail(app, kErrScript1112, static_cast<int>(pos), "an operand missing or not digits at offset");
        return Step::Return;
      }
      d.pending.push_back(static_cast<char>(byteAt(d, pos + 1)));
      d.pos = pos + 2;
      return Step::Stay;
    }
    case kDialogIgnoredDigits:
    case kDialogTimeout: {
      int value = twoDigits(d, pos);
      if (value < 0) {
        result = fail(app, kErrScript1112, static_cast<int>(pos), "an operand missing or not digits at offset");
        return Step::Return;
      }
      if (b == kDialogTimeout) d.timeout = value;
      d.pos = pos + 3;
      return Step::Stay;
    }
    case kDialogNothing:
      break;
    case kDialogPassword:
    case kDialogUser: {
      bool password = b == kDialogPassword;
      bool current = sendSessionValue(app, password ? "password" : "user name", password, [&] {
        return password ? app_macro_get_password(app) : app_macro_get_username(app);
      });
      if (!current) {  // a new script took over during the prompt
        result = kDialogGoOn;
        return Step::Return;
      }
      break;
    }
    case kDialogResult: {
      uint8_t first = byteAt(d, pos + 1), second = first ? byteAt(d, pos + 2) : 0;
      if (isDigit(first) && second == 0) {  // the script ends after the first digit
        d.pos = pos + 2;
        result = 1;
        return Step::Return;
      }
      int value = twoDigits(d, pos);
      if (value < 0) {
        result = fail(app, kErrScript1112, static_cast<int>(pos), "an operand missing or not digits at offset");
        return Step::Return;
      }
      d.pos = pos + 3;
      result = value % 10;
      return Step::Return;
    }
    case kDialogWait:
      startWait(app);
      if (d.waitText.size() > kMaxWaitText) {
        result =
            fail(app, kErrScript1112, static_cast<int>(d.waitText.size()), "a wait text too long, length");
        return Step::Return;
      }
      if (!expandText(d.waitText.data(), d.waitText.data() + d.waitText.size(), d.waitBytes)) {
        result = fail(app, kErrScript1113, static_cast<int>(pos), "a wait text with a bad escape at offset");
        return Step::Return;
      }
      return Step::Stay;
    case kDialogPause:
      d.state = kDialogPausing;
      d.suspendedAt = now(app);
      app_dialog_schedule_timeout(app, kTickMilliseconds);
      d.pos = pos + 1;
      result = kDialogGoOn;
      return Step::Return;
    case kDialogNul:
      d.pending.push_back('\0');
      break;
    default:
      d.pending.push_back(static_cast<char>(b));
      break;
  }
  d.pos = pos + 1;
  return Step::Next;
}

// The trace line of one comparison: the wait text as written, the host's bytes in
// their escaped form.
void traceComparison(const DialogScript& d) {
  if (!(TE_Trace_Mask() & kTraceMacroCompare)) return;
  char escaped[256];
  TE_Trace(kTraceMacroCompare, "Comparing [%s] with [%s]\n", d.waitText.c_str(), strconv(escaped, d.match.c_str(), 2));
}

// One host byte or tick while waiting. Return: give result back; Stay: the text was
// found (state 3).
Step wait(app_s* app, int& event, int& result) {
  DialogScript& d = dialogOf(app);
  result = kDialogGoOn;
  if (event == kDialogNoEvent) return Step::Return;
  if (d.waitDeadline != 0 && now(app) > d.waitDeadline) {
    result = timedOut(app);
    return Step::Return;
  }
  if (event == kDialogTick) {
    app_dialog_schedule_timeout(app, kTickMilliseconds);
    return Step::Return;
  }
  uint8_t byte = static_cast<uint8_t>(event);
  if (app->te && app->te->maskpar) byte &= 0x7F;
  if (byte == 0) return Step::Return;
  std::string& match = d.match;
  match.push_back(static_cast<char>(byte));
  const std::string& text = d.waitBytes;
  for (;;) {
    traceComparison(d);
    if (match == text) {
      match.clear();
      TE_Trace(kTraceMacroCompare, "** Found %s\n", d.waitText.c_str());
      d.state = kDialogFound;
      event = kDialogNoEvent;  // the byte is used up by this wait
      return Step::Stay;
    }
    if (text.compare(0, match.size(), match) == 0) return Step::Return;
    match.erase(0, 1);
    if (match.empty()) return Step::Return;
  }
}

}  // namespace

int app_dialog_start(app_s* app, const char* script) {
  if (!app) return kDialogEnded;
  DialogScript& d = dialogOf(app);
  if (d.state == kDialogWaiting || d.state == kDialogFound) restoreCapture(app);
  ++d.generation;
  d.script.assign(script ? script : "");
  d.script.push_back('\0');
  d.pos = 0;
  d.state = kDialogRunning;
  d.waitText.clear();
  d.match.clear();
  d.waitBytes.clear();
  d.resume = 0;
  d.waitDeadline = 0;
  d.timeout = 60;
  d.pending.clear();
  d.timedOut = false;
  d.deadline = now(app) + kScriptMilliseconds;
  return app_dialog_run(app, kDialogNoEvent);
}

int app_dialog_run(app_s* app, int event) {
  if (!app) return kDialogEnded;
  DialogScript& d = dialogOf(app);
  if (d.script.empty()) return kDialogEnded;  // never started
  if (event < kDialogTick || event > 255) event = kDialogNoEvent;
  if (d.timedOut) return kDialogTimedOut;
  int result = kDialogGoOn;
  for (;;) {
    switch (d.state) {
      case kDialogRunning:
        if (execute(app, result) == Step::Return) return result;
        break;
      case kDialogWaiting:
        if (wait(app, event, result) == Step::Return) return result;
        break;
      case kDialogPausing:
        if (event != kDialogTick) return kDialogGoOn;
        resumeScriptTime(app);
        d.state = kDialogRunning;
        break;
      case kDialogFound:
        restoreCapture(app);
        d.pos = d.resume;
        resumeScriptTime(app);
        if (now(app) > d.deadline) return timedOut(app);
        d.state = kDialogRunning;
        break;
      default:  // busy fetching a user name or password
        return kDialogGoOn;
    }
  }
}

void app_dialog_stop(app_s* app) {
  if (!app || dialogOf(app).script.empty()) return;
  dropScript(app);
}

namespace {

// Expands and sends the text, clearing the pending text; false when it held a bad
// escape (then nothing of it is sent).
bool sendText(app_s* app, const char* end, const char* start) {
  if (!app) return true;
  DialogScript& d = dialogOf(app);
  if (!start || !end || end <= start) {
    d.pending.clear();
    return true;
  }
  TE_Trace_Data(kTraceMacroEvents, "app_dialog_chkout", start, static_cast<int>(end - start));
  std::string bytes;
  bool good = expandText(start, end, bytes);
  d.pending.clear();
  if (!good) {
    TE_Trace(kTraceMacroCompare, "app_dialog_chkout: a bad escape, nothing sent\n");
    return false;
  }
  sendRaw(app, bytes);
  return true;
}

}  // namespace

void app_dialog_chkout(app_s* app, const char* end, const char* start) { sendText(app, end, start); }

const char* app_dialog_setentry(app_s* app, const char* pos) {
  DialogScript& d = dialogOf(app);
  const char* begin = pos + 1;
  const char* close = strchr(begin, kDialogWait);
  const char* end = close ? close : begin + strlen(begin);
  d.waitText.assign(begin, end);
  const char* resume = close ? close + 1 : end;
  d.resume = static_cast<size_t>(resume - d.script.c_str());
  return resume;
}

void app_dialog_schedule_timeout(app_s* app, int milliseconds) {
  if (!app) return;
  int seconds = milliseconds / 1000 > 0 ? milliseconds / 1000 : 1;
  dialogOf(app).timer = true;
  if (app->delegate) app->delegate->scheduleDialogTimer(seconds * 1000, [app] { app_dialog_timer_fired(app); });
}

int app_dialog_timer_fired(app_s* app) {
  if (!app) return kDialogEnded;
  dialogOf(app).timer = false;
  int result = app_dialog_run(app, kDialogTick);
  if (result == kDialogTimedOut && app->macroPlaying) {
    macro_stop_playback(app);
    if (app->delegate)
      app->delegate->showAlert("Macro Timeout", "The running macro timed out waiting for input.", "OK");
  }
  return result;
}

std::string app_dialog_protected_step(const std::string& text) {
  if (text.find('\0') != std::string::npos) return {};
  char coded[kDecodedRoom];
  if (tslencrypt(text.c_str(), coded, sizeof coded) < 0) return {};
  std::string step(1, static_cast<char>(kDialogProtected));
  step += coded;
  step.push_back(static_cast<char>(kDialogProtected));
  memset(coded, 0, sizeof coded);
  return step;
}

DialogScript& dialogOf(app_s* app) {
  if (!app->dialog) app->dialog = std::make_shared<DialogScript>();
  return *app->dialog;
}

void app_dialog_fill_hooks(AppMacroHooks& hooks) {
  hooks.dialogRun = app_dialog_run;
  hooks.dialogActive = [](const app_s* app) { return app->dialog && app->dialog->running(); };
}

}  // namespace bv
