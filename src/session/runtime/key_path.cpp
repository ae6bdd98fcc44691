// The key road: a key from the screens becomes the bytes the active emulation sends
// for it, and goes to the host. Also the IBM cursor by touch, the screen hash and the
// blink tick.
#include <cstring>
#include <vector>

#include "session/connections/connection.h"
#include "session/runtime/app.h"
#include "session/runtime/macro_bridge.h"
#include "lib/tcs/tcs.h"
#include "lib/te/em/ansi.h"
#include "lib/te/te/cell_text.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/vid/vid.h"
#include "lib/tedebug/trace.h"
#include "lib/util/keynames.h"
#include "lib/util/named_keys.h"

namespace bv {

namespace {

bool connected(app_s* app) { return app->connection && app->connection->IsConnected() == 1; }

// Keys the macro recorder types on the user's behalf are a user name or password: they
// go out without a trace dump. What a person types goes out as typed text, which the
// trace shows by its length only (it may be a password).
void sendBytes(app_s* app, const std::string& bytes, bool secret = false) {
  if (bytes.empty() || !connected(app)) return;
  if (secret) {
    app->connection->ComoutSecret(bytes.data(), static_cast<int>(bytes.size()));
  } else {
    app->connection->ComoutTyped(bytes.data(), static_cast<int>(bytes.size()));
  }
}

// A character a person types (not a control or a key without a character).
bool typedCharacter(int key) { return key >= 0x20 && key != 0x7F && !(key >= 0xE000 && key < 0xF900); }

// What a key sends is recorded only when it goes out: a key typed while disconnected
// reaches no host, so playing it back would send what the recording never sent.
void recordSent(app_s* app, const std::string& bytes, bool forRecorder) {
  if (app->macroRecording && !forRecorder && !bytes.empty() && connected(app))
    macro_add_sent(app, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Keys without a character travel as private-use values, the base plus the key code
// (the arrows of a hardware keyboard, the function keys and the IBM keys of the
// on-screen keyboards); 0 for any other value.
int privateUseKeyCode(int key) {
  int code = key - kPrivateUseKeyBase;
  return code >= kFirstKeyCode && code <= kLastKeyCode ? code : 0;
}

// The code of a key through the Unicode table; a table without the private-use keys
// still sends them.
int codeOf(const uint16_t* unitcs, int key) {
  int code = unitcs[key & 0xFFFF];
  if (code) return code;
  if (int named = privateUseKeyCode(key)) return named;
  return 0x200 + (key & 0xFF);
}

// The host bytes of one code of an expanded key.
std::string expansionPiece(bv::te* t, int c) {
  if (const char* s = TEemkey(t, c)) return s;
  if (!t->mbmode) {
    uint8_t byte = 0;
    TCStoCP(c, &byte, t->outcp);
    return std::string(1, static_cast<char>(byte));
  }
  if (!isTCS(c)) return std::string(1, static_cast<char>(c & 0xFF));
  if (c - kTcsFirst < kTcsReverseCount && t->tcsuni && t->tcsuni[c - kTcsFirst])
    return writeUTF8(t->tcsuni[c - kTcsFirst]);
  return {};
}

void ibmKey(app_s* app, int key, bool is5250) {
  if (!connected(app) || !app->ibm) return;
  if (!app->ibm->unitcs) {
    TE_Trace(kTraceErrors, "%s: %s Unicode2TCS table empty\n", "_app_onkey", is5250 ? "TN5250" : "TN3270");
    return;
  }
  int code = app->ibm->unitcs[key & 0xFFFF];
  if (code == 0) code = privateUseKeyCode(key);
  if (code == 0) code = key;
  // The engine's own code of the key (the 5250 engine takes Enter as Record Advance);
  // a key its keyboard does not have is not typed as a character.
  code = ibmEngineKey(is5250 ? KeyFamily::Ibm5250 : KeyFamily::Ibm3270, code);
  if (code < 0) {
    TE_Trace(kTraceKeys, "%s: 0x%x is no key of the %s keyboard\n", "_app_onkey", key, is5250 ? "5250" : "3270");
    return;
  }
  app->ibm->processKey(code);
  if (!is5250) TN3270_tx_send_attempt(app);
}

}  // namespace

std::string writeUTF8(uint32_t u) {
  std::string out;
  appendUtf8(out, u);
  return out;
}

void app_onkey(app_s* app, int key) { _app_onkey(app, key, false); }

void _app_onkey(app_s* app, int key, bool forRecorder) {
  if (!app) return;
  key &= 0xFFFF;
  if (!forRecorder) {
    // A key typed into a non-display field is part of a password: traced without its value.
    if (app->mode != kModeCharacter && app->ibm && app->ibm->cursorInHiddenField()) {
      TE_Trace(kTraceKeys, "_app_onkey: (hidden field)\n");
    } else if (app->mode == kModeCharacter && typedCharacter(key)) {
      // Typed text may be a password, whether or not the host said it echoes.
      TE_Trace(kTraceKeys, "_app_onkey: a character (not shown)\n");
    } else {
      TE_Trace(kTraceKeys, "_app_onkey: 0x%x\n", key);
    }
  }
  if (app->macroRecording && !forRecorder) {
    if (app->macroHashDue) {
      app->macroHashDue = false;
      macro_add_hash(app, app_get_screenhash(app));
    }
    if (app->mode != kModeCharacter) macro_add_key(app, key);
  }
  if (app->mode == kMode5250) return ibmKey(app, key, true);
  if (app->mode == kMode3270) return ibmKey(app, key, false);

  bv::te* t = app->te;
  if (t->prnsel >= 0 && t->prnsel < kTePrnSlots) {
    const teprn& slot = t->prn[t->prnsel];
    if (slot.state == kPrnHeld && (slot.stopmode & 0x01)) setprint(t, kPrnRelease);
  }
  if (!t->unitcs) {
    TE_Trace(kTraceErrors, "%s: Unicode2TCS table empty\n", "_app_onkey");
    return;
  }
  int code = codeOf(t->unitcs, key);

  if (t->keymap) {
    std::vector<uint16_t> list(1024);
    if (getkeyTCS(t->keymap, code, list.data(), 1023) != 2) {
      std::string expansion;
      for (int i = 0; i < 1023 && list[i]; ++i) expansion += expansionPiece(t, list[i]);
      recordSent(app, expansion, forRecorder);
      sendBytes(app, expansion, forRecorder);
      return;
    }
  }
  if (const char* s = TEemkey(t, code)) {
    std::string bytes(s);
    recordSent(app, bytes, forRecorder);
    sendBytes(app, bytes, forRecorder);
    return;
  }
  if (t->mbmode == 1) {
    std::string bytes = writeUTF8(static_cast<uint32_t>(key));
    recordSent(app, bytes, forRecorder);
    sendBytes(app, bytes, forRecorder);
    return;
  }
  int byte = 0;
  if (t->nrcmode) {  // a national replacement set of the VT family
    byte = VTxxxNRCFromTCS(t, code);
  } else if (t->outcp && code >= kTcsFirst && code <= kTcsLast) {
    byte = t->outcp[code - kTcsFirst];
  }
  if (byte == 0) byte = key & 0xFF;
  recordSent(app, std::string(1, static_cast<char>(byte)), forRecorder);
  sendBytes(app, std::string(1, static_cast<char>(byte)), forRecorder);
}

int app_ontimer(app_s* app) { return app && app->te ? TimerCB(app->te) : 0; }

std::string app_get_screenhash(app_s* app) {
  if (!app || app->mode == kModeCharacter || !app->ibm) return {};
  return app->ibm->screenHash();
}

void app_mouse_press(app_s* app, int kind, int x, int y) {
  if (!app || app->mode == kModeCharacter || !app->ibm) return;
  IbmEngine* e = app->ibm;
  const int rows = e->screenRows();
  // Macro files keep a 5250 cursor move with its row counted from the bottom line (the
  // same count turns it back).
  // A row outside the screen stays as it is, refused below.
  auto macroRow = [&](int row) { return app->mode == kMode5250 && row >= 0 && row < rows ? rows - 1 - row : row; };
  int column = x, row = macroRow(y);  // kind -1: a recorded move
  if (kind != -1) {
    column = e->columnAt(x);
    row = e->rowAt(y);
  }
  if (column < 0 || row < 0 || column >= e->screenCols() || row >= rows) return;
  if (app->macroRecording) {
    if (app->macroHashDue) {
      app->macroHashDue = false;
      macro_add_hash(app, app_get_screenhash(app));
    }
    macro_add_cursor(app, column, macroRow(row));
  }
  e->moveCursor(column, row);
  if (app->mode == kMode3270) e->refresh();
}

}  // namespace bv
