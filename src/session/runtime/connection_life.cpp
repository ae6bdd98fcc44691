// Connecting and disconnecting: the connection object chosen by the configuration, a
// non-blocking connect continued by the 0.1-second update timer and given up after 21
// seconds (as is the telnet negotiation of an IBM session), the socket handed to the
// application, keep-alive, the print time-out, drawing turned back on after a full
// read, and the tear-down with its alerts, an optional reconnect and an optional end of
// the application. Also the small bridge functions to the application and the file
// store.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/connections/connection.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "session/runtime/macro_bridge.h"
#include "session/connections/ssh_connection.h"
#include "session/connections/telnet_connection.h"
#include "lib/os/places.h"
#include "lib/pgl/pgl_api.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/te.h"
#include "lib/te/vid/vid.h"
#include "lib/tedebug/trace.h"
#include "platform/secrets/secret_store.h"

namespace bv {

namespace {

constexpr int64_t kConnectLimitMs = 21000;
constexpr int kReconnectDelayMs = 100;

ConnectionFactory g_factory = nullptr;

MorConnection* makeConnection(int commtype) {
  if (g_factory) return g_factory(commtype);
  if (commtype == kCommSSH) return new MorSSHConnection();
  return new MorTelnetConnection();
}

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Refused and reset connections get their own alert and are never redialled.
bool refusedOrReset(int error) { return error == ECONNREFUSED || error == ECONNRESET; }

// An IBM session is connecting until the telnet negotiation that puts it into 3270 or
// 5250 mode has finished. A host that stops half-way is given up, with an error, after
// the time a connect has (counted from the connect's end); true when it was.
bool ibmNegotiationTimedOut(app_s* app) {
  MorConnection* c = app->connection;
  if ((app->mode != kMode3270 && app->mode != kMode5250) || !c || app->socket < 1) return false;
  if (c->ibmFraming().negotiated || app->clock->nowMilliseconds() - app->connectStart < kConnectLimitMs) return false;
  c->Retain();
  c->ShowError(true, "Connection timed out: the host did not finish the %s negotiation.",
               app->mode == kMode3270 ? "TN3270" : "TN5250");
  c->Release();
  if (app->connection == c) app_disconnect_ex(app, -1, false, app_should_close_on_disconnect(app));
  return true;
}

}  // namespace

void app_set_connection_factory(ConnectionFactory factory) { g_factory = factory; }

// ---------------------------------------------------------------------------
// Connect

void app_connect_using_dictionary(app_s* app, MorDict* dict) {
  if (!app || !dict) return;
  if (app->dict.get() != dict) {
    if (app->connection && app->connection->dict == app->dict.get()) app->connection->dict = dict;
    app->dict.reset(dict);
  }
  if ((app->mode == kMode3270 || app->mode == kMode5250) && app->ibm) {
    app->ibm->statusText = "CONNECTING";
    app->ibm->paintStatus();
  }
  app_connect(app);
}

void app_add_connect_secrets(MorDict* dict, int commtype) {
  if (!dict) return;
  // The SSH key's pass phrase: only for a connect that may unlock a key with it.
  bool keyLogin =
      commtype == kCommSSH && (dict->intValueForKey("usePub") != 0 || dict->intValueForKey("useAuth") != 0);
  if (!keyLogin) return;
  if (std::optional<std::string> phrase = secretStore().get(kSecretServiceKeys, kSecretAccountPassphrase)) {
    dict->setStringForKey("sshPassphrase", *phrase);
    wipeSecret(*phrase);
  }
}

void app_connect(app_s* app) {
  if (!app || !app->dict) return;
  app->closeAfterDisconnect = false;
  app->connecting = true;
  app->hostHasSpoken = false;
  app->ibmStatusPainted = false;
  app->hostRecords = 0;
  // A new connect replaces the old connection; that disconnect never redials (the
  // connect that follows is the new attempt).
  if (app->connection && app->connection->IsConnected() == 1)
    app_disconnect_ex(app, 0, false, app_should_close_on_disconnect(app));
  if (app->connection) {
    // A connect still in progress is abandoned quietly.
    app->connection->Disconnect();
    app->connection->Release();
    app->connection = nullptr;
    app->socket = 0;
  }
  MorDict* dict = app->dict.get();
  app_set_te_using_dictionary(app, dict);
  app_start_update_timer(app);

  MorConnection* c = makeConnection(app->commtype);
  app->connection = c;
  c->pglContext = app->pgl;
  // The keep-alive runs on this record's clock (the record outlives its connection).
  Clock* clock = app->clock ? app->clock : &systemClock();
  c->clock = [clock] { return static_cast<time_t>(clock->nowMilliseconds() / 1000); };
  c->onWriteWatch = [app](int descriptor) {
    if (app->delegate) app->delegate->watchWriteSocket(descriptor);
  };

  std::string hash = dict->stringValueForKey("passwordHash");
  std::string password;
  WipeOnExit wipePassword(password);
  if (!hash.empty()) {
    std::optional<std::string> stored = MorConfigModel::getPasswordForHash(hash);
    if (stored) {
      password = *stored;
      wipeSecret(*stored);
    }
  }
  if (app->commtype == kCommTelnetStartTLS) dict->setStringForKey("useStartTLS", "1");
  if (app->commtype == kCommTelnetTLS) dict->setStringForKey("useStartTLS", "0");
  dict->setStringForKey("password", password);
  // The certificate's password comes from the secret store, at every connect.
  if (std::optional<std::string> keyPassword = MorConfigModel::privateKeyPassword())
    dict->setStringForKey("sslPrivateKeyPassword", *keyPassword);
  dict->setStringForKey("sslPrivateKey", "privkey.p12");
  dict->setStringForKey("sslPrivateKey", app_privkey_file_path(dict->stringValueForKey("sslPrivateKey").c_str()));
  app_add_connect_secrets(dict, app->commtype);
  c->UseDictionary(dict);
  dict->setStringForKey("sslPrivateKeyPassword", "");
  dict->setStringForKey("password", "");
  dict->setStringForKey("sshPassphrase", "");

  app->connectStart = app->clock->nowMilliseconds();
  app->socket = -2;
  // A prompt inside MakeConnection may end this connection (a fatal alert disconnects):
  // hold it until the call returns.
  c->Retain();
  int result = c->MakeConnection();
  bool stillOurs = app->connection == c;
  c->Release();
  app->connecting = false;
  if (!stillOurs) return;
  app->socket = result;
  if (result != -2) app_connection_made(app);
}

void app_connection_made(app_s* app) {
  if (app->socket < 1) {
    app_stop_update_timer(app);
    // A connect that failed is not redialled: the host is unreachable or refused.
    app_disconnect_ex(app, 0, false, app_should_close_on_disconnect(app));
    return;
  }
  app_use_read_socket(app, app->socket, app->autoreconnect);
  app->connectStart = app->clock->nowMilliseconds();  // the IBM negotiation's time starts
  // The IBM station is set up before the first host data is read (the size report
  // reads what has arrived), so the host's first screen is not cleared away.
  if (app->mode == kMode5250 && app->ibm) app->ibm->onConnect();
  if (app->mode == kMode3270 && app->ibm) app->ibm->onConnect();
  app_update_remote_rows(app, app->te->rows, app->te->cols);
}

// ---------------------------------------------------------------------------
// Update timer

void app_alert_later(app_s* app, const std::string& title, const std::string& message) {
  if (!app) return;
  const std::pair<std::string, std::string> alert{title, message};
  // One that keeps coming is told once until the person has seen it.
  if (std::find(app->pendingAlerts.begin(), app->pendingAlerts.end(), alert) == app->pendingAlerts.end())
    app->pendingAlerts.push_back(alert);
}

namespace {

// One at a time, in order: an alert stays up until the person turns to it and answers,
// while the update timer goes on ticking under it (and may find more to tell).
void tellAlerts(app_s* app) {
  if (app->tellingAlerts) return;
  app->tellingAlerts = true;
  while (!app->pendingAlerts.empty() && app->delegate) {
    const auto [title, message] = app->pendingAlerts.front();
    app->pendingAlerts.erase(app->pendingAlerts.begin());
    app->delegate->showAlert(title, message, "OK");
  }
  app->tellingAlerts = false;
}

}  // namespace

void app_update_timer(app_s* app) {
  if (!app || app->inTimer) return;
  app->inTimer = true;
  if (app->socket == -2) {
    MorConnection* c = app->connection;
    if (!c) {
      app->socket = 0;
    } else if (app->clock->nowMilliseconds() - app->connectStart < kConnectLimitMs) {
      c->Retain();
      int result = c->ContinueConnection();
      bool stillOurs = app->connection == c;
      c->Release();
      if (stillOurs) {
        app->socket = result;
        if (result != -2) app_connection_made(app);
      }
    } else {
      c->Retain();
      c->ShowError(true, "Connection timed out.");
      c->Release();
      app_disconnect_ex(app, -1, false, app_should_close_on_disconnect(app));
    }
    app->inTimer = false;
    return;
  }
  if (ibmNegotiationTimedOut(app)) {
    if (app->closeAfterDisconnect) app_close(app);
    app->inTimer = false;
    return;
  }
  bool readAgain = app->receiveDue;
  bv::te* t = app->te;
  if (app->mode == kModeCharacter && !t->vidon) {
    t->vidon = 1;
    app_onpaint(app);
    vidsync(t);
    readAgain = true;
  }
  if (app->connection) app->connection->KeepAliveCheck();
  app_onwritable(app);  // for delegates that do not watch the socket for writability
  if (t->prnsel >= 0 && t->prnsel < kTePrnSlots) {
    const teprn& slot = t->prn[t->prnsel];
    // The same clock as the time of the last byte printed (tprint).
    int32_t since = static_cast<int32_t>(static_cast<uint32_t>(te_tick_count(t)) - static_cast<uint32_t>(t->lastprinttick));
    if (slot.state == kPrnHeld && (slot.stopmode & 0x02) && since >= slot.pause * 1000) setprint(t, kPrnRelease);
  }
  // Print files whose notes the record was found to refuse on another thread (another
  // program kept its lock past a whole wait) after the host made them.
  te_tell_unnoted_print_files(t);
  if (readAgain) app_oncom(app);
  app->inTimer = false;
  // Told outside the tick: the ticks under an alert that waits go on painting and reading.
  tellAlerts(app);
}

// ---------------------------------------------------------------------------
// Disconnect

bool app_should_close_on_disconnect(app_s* app) {
  return app && app->dict && app->dict->intValueForKey("closedisc") == 1 && !app->connecting;
}

void app_disconnect_ex(app_s* app, int error, bool reconnect, bool close) {
  if (!app || !app->connection) return;
  int mark = refusedOrReset(error) ? -1 : 0;
  MorConnection* old = app->connection;
  app_use_read_socket(app, mark, reconnect);
  old->Disconnect();
  old->onWriteWatch = nullptr;  // the session no longer hears from it
  app->connection = nullptr;
  // A playing macro answers this connection's host: it ends with it, so none of its
  // texts goes to whatever the session connects to next.
  macro_stop_playback(app);
  // Host printing still open (a combined job waiting for its key press or time-out)
  // ends with the connection: what the host printed goes out, nothing is lost silently.
  if (app->te) setprint(app->te, kPrnClosed);
  app_stop_update_timer(app);
  app_use_read_socket(app, mark, false);
  if (error == ECONNREFUSED) old->ShowError(false, "Connection Refused");
  if (error == ECONNRESET) old->ShowError(false, "Connection Reset by Peer");
  old->Release();
  if (!reconnect && (app->mode == kMode3270 || app->mode == kMode5250) && app->ibm) {
    app->ibm->statusText = "DISCONNECTED";
    app->ibm->paintStatus();
  }
  if (close) app->closeAfterDisconnect = true;
  // What the session had yet to tell (printing stopped, the last print's end, print files
  // not noted) is told now: the update timer that tells it has stopped with the connection.
  if (app->te) te_tell_unnoted_print_files(app->te);
  tellAlerts(app);
}

void app_disconnect(app_s* app) {
  if (!app) return;
  app_disconnect_ex(app, 0, false, app_should_close_on_disconnect(app));
  if (app->closeAfterDisconnect) app_close(app);
}

void app_use_read_socket(app_s* app, int descriptor, bool reconnect) {
  if (MorConnection* c = app->connection; c && app->dict) {
    MorDict* dict = app->dict.get();
    MorConfigModel* model = app->configModel;  // without one nothing is saved to a file
    StringDict* configured = model ? model->configuredDictionary() : nullptr;
    bool save = false;
    // What the person asked to save and the secret store refused is told; the connect
    // goes on with what was typed.
    auto tellNotSaved = [app](const std::string& what, const std::string& why) {
      app_alert_later(app, "Password Not Saved",
                      what + " was used for this connection but could not be saved in the secret store: " + why + ".");
    };
    if (c->savePassphrase) {
      c->savePassphrase = false;
      if (!secretStore().set(kSecretServiceKeys, kSecretAccountPassphrase, dict->stringValueForKey("sshPassphrase")))
        tellNotSaved("The key's password", secretStore().whyRefused());
    }
    if (c->savePassword) {
      c->savePassword = false;
      std::string why;
      std::string hash = MorConfigModel::storePassword(dict->stringValueForKey("password"),
                                                       dict->stringValueForKey("passwordHash"), &why);
      if (hash.empty()) {
        tellNotSaved("The password", why);
      } else {
        if (configured) configured->set("passwordHash", hash);
        dict->setStringForKey("passwordHash", hash);
        save = true;
      }
    }
    if (c->saveUser) {
      c->saveUser = false;
      if (configured) configured->set("user", dict->stringValueForKey("user"));
      save = true;
    }
    // The password and a typed pass phrase stay in the dictionary no longer than the
    // connect needs them.
    dict->setStringForKey("password", "");
    dict->setStringForKey("sshPassphrase", "");
    if (save && configured && model->configuredWith()) model->saveDictionaryWithFilename(*model->configuredWith(), true);
  }
  app->socket = descriptor == -1 ? 0 : descriptor;
  if (app->delegate) app->delegate->useReadSocket(app->socket);
  if (descriptor == 0 && reconnect && app->delegate) app->delegate->connectButtonPressed(kReconnectDelayMs);
}

// ---------------------------------------------------------------------------
// Bridge

void app_start_update_timer(app_s* app) {
  if (app->delegate) app->delegate->startUpdateTimer();
}

void app_stop_update_timer(app_s* app) {
  if (app->delegate) app->delegate->stopUpdateTimer();
}

void app_close(app_s* app) {
  if (app->delegate) app->delegate->appClose();
}

void app_update_scrollbar(app_s* app) {
  if (app->mode != kModeCharacter) return;
  bv::te* t = app->te;
  int n = t->sbcount - t->rows + 1;
  if (n != 0 && t->sbsize != 0 && app->delegate) app->delegate->setScrollbar(0, n, n, t->rows);
}

void app_macro_will_start_recording(app_s* app, void* file, const char* path) {
  TE_Trace(kTraceMacroEvents, "%s: %s\n", "app_macro_will_start_recording", path ? path : "");
  if (app->delegate) app->delegate->macroWillStartRecordingTo(path ? path : "", app, file);
}

void app_macro_will_start_playback(app_s* app, const char* path) {
  TE_Trace(kTraceMacroEvents, "%s: %s\n", "app_macro_will_start_playback", path ? path : "");
  if (app->delegate) app->delegate->macroWillStartPlayback(path ? path : "", app);
}

void app_macro_did_finish_recording(app_s* app, const char* path) {
  TE_Trace(kTraceMacroEvents, "%s: %s\n", "app_macro_did_finish_recording", path ? path : "");
  if (app->delegate) app->delegate->macroDidStopRecordingTo(path ? path : "", app);
}

void app_macro_did_finish_playback(app_s* app, const char* path) {
  TE_Trace(kTraceMacroEvents, "%s: %s\n", "app_macro_did_finish_playback", path ? path : "");
  if (app->delegate) app->delegate->macroDidStopPlayback(path ? path : "", app);
}

std::string app_cacerts_file_path() {
  std::string mine = MorFileHandler::certFilePath() + "/cacerts.pem";
  if (isFile(mine)) return mine;
  std::string bundled = bundle_dir() + "/cacerts.pem";
  if (isFile(bundled)) return bundled;
  return {};
}

std::string app_privkey_file_path(const char* name) {
  return MorFileHandler::certFilePath() + "/" + (name ? name : "");
}

std::string app_get_macro_directory() { return MorFileHandler::macroFilePath(); }

std::string app_create_unique_filename(const char* name) {
  return MorFileHandler::createFilenameFromName(name ? name : "", "");
}

}  // namespace bv
