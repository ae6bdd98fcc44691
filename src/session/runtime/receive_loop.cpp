// The reply road: what the host sent goes from the connection to the active engine,
// with the macro recorder, the auto-login macro and dialog scripts watching. Also the
// engines' output calls, which send only while the connection reports connected.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "session/connections/connection.h"
#include "session/runtime/app.h"
#include "session/runtime/macro_bridge.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

constexpr int kReadSize = 1024;
// What one receive pass takes from the connection before it lets the event loop run:
// one full read. The telnet connection keeps one byte of every read free for a record
// mark split across reads, so its fullest read is one byte short of the read size. Both
// count the bytes taken from the host's stream (TakenByLastRead), never the data left
// after the telnet layer: a host whose output is rich in CR NUL or IAC IAC fills its
// reads as any other.
constexpr int kPassBudget = kReadSize - 1;

bool connected(app_s* app) { return app && app->connection && app->connection->IsConnected() == 1; }

// The result of an output call: the connection's, 0 without one, IsConnected otherwise.
int send(app_s* app, const void* bytes, int length) {
  if (!app || !app->connection) return 0;
  int state = app->connection->IsConnected();
  if (state != 1) return state;
  if (length > 0) app->connection->Comout(bytes, length);
  return length;
}

// One host byte to the character engine (answerback trigger first).
void showByte(app_s* app, uint8_t byte, int total, bool* border) {
  bv::te* t = app->te;
  if (byte == t->wruchar && t->wru && *t->wru) {
    bcomout(t, t->wru, static_cast<int>(strlen(t->wru)));
    return;
  }
  if (border && byte == '*' && total >= 2 && app->borderDetect != 0) *border = true;
  ttyout(t, byte);
}

// The same rules as showByte for every byte, with the bytes between answerback triggers
// handed to the engine as whole runs. Neither the trigger, the answerback text nor the
// border setting can change while the engine takes a run: only the configuration sets
// them.
void showBytes(app_s* app, const uint8_t* bytes, int n, int total, bool* border) {
  bv::te* t = app->te;
  int trigger = t->wru && *t->wru && t->wruchar >= 0 && t->wruchar <= 0xFF ? t->wruchar : -1;
  // A "*" that is the trigger is answered, never seen by the border check.
  if (border && total >= 2 && app->borderDetect != 0 && trigger != '*' && memchr(bytes, '*', n)) *border = true;
  const uint8_t* end = bytes + n;
  while (bytes < end) {
    const uint8_t* stop = trigger < 0 ? nullptr : static_cast<const uint8_t*>(memchr(bytes, trigger, end - bytes));
    if (!stop) stop = end;
    if (stop > bytes) ttyoutbuf(t, bytes, static_cast<int>(stop - bytes));
    if (stop == end) break;
    bcomout(t, t->wru, static_cast<int>(strlen(t->wru)));
    bytes = stop + 1;
  }
}

// The macro recorder and player and a dialog script in progress watch the host bytes
// one by one; while one of them is there every byte takes its own road.
bool bytesWatched(const app_s* app) {
  return app->macroRecording || app->macroPlaying || macro_dialog_active(app);
}

// The trace of host data from byte `from` of a read on: the host's echo of a secret
// the connection just sent (the first bytes of the read) only by its count.
void traceHostData(app_s* app, const uint8_t* bytes, int from, int n) {
  int echo = app->connection ? std::min(app->connection->SecretEchoOfLastRead(), n) : 0;
  if (from < echo) {
    TE_Trace(kTraceReceived, "app_on_com: %d bytes (the host's echo of a secret, not shown)\n", echo - from);
    from = echo;
  }
  if (from < n) TE_Trace_Data(kTraceReceived, "app_on_com", bytes + from, n - from);
}

void characterData(app_s* app, const uint8_t* bytes, int n, int total, bool* border) {
  if (n <= 0) return;
  if (app->macroRecording) {
    macro_add_data(app, bytes, n);
  } else if (app->autologin) {
    app->autologin = false;
    macro_playback(app, app->autologinMacroHash, true);
  }
  int i = 0;
  if (app->macroPlaying) {
    int result = 1;
    while (i < n) {
      result = macro_dialog_run(app, bytes[i]);
      if (result != 0) showByte(app, bytes[i++], total, nullptr);
      if (result != 1) break;
    }
    if (result <= 0) macro_stop_playback(app);
  }
  if (i < n) traceHostData(app, bytes, i, n);
  // Bytes the script did not take (after a result, a time-out or an error) are shown too.
  if (!bytesWatched(app)) {
    showBytes(app, bytes + i, n - i, total, border);
    return;
  }
  while (i < n) showByte(app, bytes[i++], total, border);
}

void ibmRecords(app_s* app, const uint8_t* bytes, int n) {
  IbmEngine* e = app->ibm;
  if (!e) return;
  if (!app->ibmStatusPainted) {
    e->statusText.clear();
    e->paintStatus();
    app->ibmStatusPainted = true;
  }
  // The connection passes a data byte 255 doubled and a record end as 255 239.
  std::vector<uint8_t> piece;
  int i = 0;
  while (i < n) {
    piece.clear();
    bool complete = false;
    for (; i < n; ++i) {
      if (bytes[i] == 0xFF && i + 1 < n && bytes[i + 1] == 0xEF) {
        complete = true;
        i += 2;
        break;
      }
      if (bytes[i] == 0xFF && i + 1 < n && bytes[i + 1] == 0xFF) ++i;
      piece.push_back(bytes[i]);
    }
    int length = static_cast<int>(piece.size());
    TE_Trace(kTraceIbmIo, "rxEOR set to %d\n", complete ? 1 : 0);
    e->holdUpdates = true;
    e->gotData(piece.data(), length, complete);
    if (e->inboundHidden) {
      TE_Trace(kTraceReceived, "app_on_com: %d bytes (a non-display field holds text: not shown)\n", length);
    } else {
      TE_Trace_Data(kTraceReceived, "app_on_com", piece.data(), length);
    }
    if (!complete) break;
    ++app->hostRecords;
    if (app->macroRecording) {
      app->macroHashDue = true;
    } else if (app->autologin) {
      app->autologin = false;
      macro_playback(app, app->autologinMacroHash, true);
      macro_continue_with_hash(app, app_get_screenhash(app));
    } else if (app->macroPlaying) {
      macro_continue_with_hash(app, app_get_screenhash(app));
    }
  }
}

}  // namespace

void app_oncom(app_s* app) {
  if (app) app->receiveDue = false;
  if (!connected(app)) return;
  winbeginpaint(app->pgl);
  winhidecaret(app->pgl);
  sbdisplay(app->te, 0);
  int total = 0;  // data bytes
  int taken = 0;  // bytes taken from the connection
  bool border = false;
  bool failed = false;
  int lastHasData = 0;
  int error = 0;
  uint8_t buffer[kReadSize];
  for (;;) {
    int n = app->connection->Read(buffer, kReadSize);
    if (n == -1) {
      error = app->connection ? app->connection->lastErrno : 0;
      TE_Trace(kTraceConnection, "app_oncom Disconnected with %d %s!\n", error, strerror(error));
      failed = true;
      break;
    }
    // Every mode takes at most the budget of a pass, then lets the event loop run: a
    // host that sends without pause never holds the window. What is left stays in the
    // connection for the next pass; a record cut there is put together by the engine.
    const int piece = app->connection ? app->connection->TakenByLastRead() : 0;
    taken += piece;
    if (n > 0) total += n;
    if (n > 0 || (app->connection && app->connection->NvtTextOfLastRead() > 0)) app->hostHasSpoken = true;
    if (app->mode == kMode3270 || app->mode == kMode5250) {
      // NVT text never reaches the engine; a record the record modes changed under is
      // dropped before what this read brought, which starts afresh.
      if (app->ibm && app->connection && app->connection->RecordCutByLastRead()) app->ibm->dropRecord();
      if (n > 0) ibmRecords(app, buffer, n);
    } else {
      // A full piece switches drawing off until the next tick repaints.
      if (app->mode == kModeCharacter && piece >= kPassBudget) app->te->vidon = 0;
      characterData(app, buffer, n, total, &border);
    }
    // A prompt or a fatal alert inside Read may have ended the connection.
    if (!app->connection) break;
    lastHasData = app->connection->HasData();
    if (lastHasData < 1 || app->closeAfterDisconnect || taken >= kPassBudget) break;
  }
  if (lastHasData < 0 && !failed && app->connection) error = app->connection->lastErrno;
  // Bytes the connection read ahead are announced by no socket: the next pass is asked for.
  app->receiveDue = !failed && lastHasData > 0 && app->connection && !app->closeAfterDisconnect;
  if (app->receiveDue && app->delegate) app->delegate->receiveAgain();
  // Output that waits may go now (an SSH host's window reopens by what it sends).
  if (!failed && lastHasData >= 0 && app->connection && app->connection->PendingOutput() > 0 &&
      !app->connection->FlushOutput()) {
    failed = true;
    error = app->connection->lastErrno;
  }
  if (border) app_process_borders(app);
  // The end of the pass: what it drew is shown at once where asked (now).
  auto leave = [&](bool now) { winendpaint(app->pgl, now); };
  if (app->closeAfterDisconnect) {
    leave(false);
    app_close(app);
    return;
  }
  if ((failed || lastHasData < 0) && app->connection) {
    app_disconnect_ex(app, error, app->autoreconnect, app_should_close_on_disconnect(app));
    if (app->closeAfterDisconnect) {
      leave(false);
      app_close(app);
      return;
    }
  }
  if (app->mode == kMode3270) {
    if (app->ibm) {
      app->ibm->holdUpdates = false;
      app->ibm->refresh();
    }
    leave(true);
  } else if (app->mode == kModeCharacter) {
    if (total > 0) {
      ttflush(app->te);
      vidsync(app->te);
    }
    winshowcaret(app->pgl);
    if (total > 0) app_update_scrollbar(app);
    // A short read (an echoed key) is shown at once; after a full piece the drawing is
    // off and the next tick repaints.
    leave(total > 0 && app->te->vidon);
  } else {
    leave(true);
  }
}

void app_onwritable(app_s* app) {
  if (!connected(app) || app->connection->PendingOutput() == 0) return;
  MorConnection* c = app->connection;
  if (c->FlushOutput()) {
    // Sending may have taken in what the host sent meanwhile (SSH).
    if (app->connection == c && c->HasData() > 0) app_oncom(app);
    return;
  }
  if (app->connection != c) return;  // a fatal report ended the connection already
  app_disconnect_ex(app, c->lastErrno, app->autoreconnect, app_should_close_on_disconnect(app));
  if (app->closeAfterDisconnect) app_close(app);
}

// ---------------------------------------------------------------------------
// Output calls of the engines

int app_comout(app_s* app, int byte) {
  uint8_t b = static_cast<uint8_t>(byte & 0xFF);
  return send(app, &b, 1);
}

int app_bcomout(app_s* app, const char* bytes, int length) { return send(app, bytes, length); }

// The record end is a telnet command, not data: it goes out as IAC EOR through the
// connection, never through Comout (which would double the IAC).
int app_sendeor(app_s* app) {
  if (!app || !app->connection) return 0;
  int state = app->connection->IsConnected();
  if (state != 1) return state;
  app->connection->SendEOR();
  return 2;
}

void TN3270_tx_send_attempt(app_s* app) {
  IbmEngine* e = app ? app->ibm : nullptr;
  if (!e || !e->sessionActive || !connected(app) || e->outbound.empty()) return;
  if (e->tn3270e && e->headerDue) {
    TE_Trace(kTraceIbmIo, "%s: (1) Sending TN3270-E header\n", "TN3270_tx_send_attempt");
    static const uint8_t kHeader[5] = {0, 0, 0, 0, 0};
    send(app, kHeader, 5);
    e->headerDue = false;
  }
  int size = static_cast<int>(e->outbound.size());
  if (e->outboundHidden) {
    // Typed text of a non-display field: sent, never traced.
    TE_Trace(kTraceIbmIo, "TN3270_tx_send_attempt: (2) %d bytes (not shown)\n", size);
    app->connection->ComoutSecret(e->outbound.data(), size);
  } else {
    TE_Trace_Data(kTraceIbmIo, "TN3270_tx_send_attempt: (2)", e->outbound.data(), size);
    send(app, e->outbound.data(), size);
  }
  if (e->outboundComplete) {
    e->outboundComplete = false;
    e->headerDue = true;
    app_sendeor(app);
  }
  e->outbound.clear();
}

namespace {

int hookComout(bv::te* t, int byte) { return app_comout(static_cast<app_s*>(t->app), byte); }
int hookBcomout(bv::te* t, const char* bytes, int length) {
  return send(static_cast<app_s*>(t->app), bytes, length);
}
void hookSizeChanged(bv::te*, int, int) {}
std::string hookCodepagePath(int ibm) { return app_codepage_file_path_for(ibm); }
int64_t hookTickCount(bv::te* t) {
  auto* app = static_cast<app_s*>(t->app);
  return app && app->clock ? app->clock->nowMilliseconds() : systemClock().nowMilliseconds();
}

}  // namespace

void app_install_engine_hooks(bv::te* t) {
  TeAppHooks hooks = te_app_hooks(t);
  hooks.comout = hookComout;
  hooks.bcomout = hookBcomout;
  hooks.windowSizeChanged = hookSizeChanged;
  hooks.app_codepage_file_path = hookCodepagePath;
  hooks.tickCount = hookTickCount;
  te_set_app_hooks(t, &hooks);
}

}  // namespace bv
