// The session record `app_s` and the functions that run a session: creation, the
// configuration push into the engines, emulation switching and resizing (session.cpp);
// code pages, colours, the banner and border detection (codepages.cpp, colours.cpp,
// banner_borders.cpp); the receive loop, the key path and the engines' output calls
// (receive_loop.cpp, key_path.cpp); connecting, the update timer and disconnecting
// (connection_life.cpp).
//
// One record per process, main thread only. The record talks to the application
// through AppDelegate and reads time from an injectable Clock; it never includes a
// Qt header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/runtime/app_delegate.h"
#include "session/runtime/clock.h"
#include "session/runtime/ibm_engines.h"
#include "lib/te/te/emulations.h"

namespace bv {

struct te;
struct pgl_s;
class MorConfigModel;
class MorDict;
class MorConnection;
class MorPrintConfigModel;
class PrintService;
class StringDict;

// The calls the runtime makes into the macro recorder and player and the dialog-script
// interpreter, kept by each session record. Until installed every entry is empty:
// nothing is recorded or played.
struct AppMacroHooks {
  void (*addData)(app_s* app, const uint8_t* bytes, int length) = nullptr;  // app_macro_add_data
  void (*addSent)(app_s* app, const uint8_t* bytes, int length) = nullptr;  // record sent data
  void (*addKey)(app_s* app, int key) = nullptr;                             // app_macro_add_key
  void (*addHash)(app_s* app, const std::string& hash) = nullptr;           // record a screen hash
  void (*addCursor)(app_s* app, int column, int row) = nullptr;            // record a cursor move
  void (*playback)(app_s* app, const std::string& hash, bool autologin) = nullptr;
  void (*continueWithHash)(app_s* app, const std::string& hash) = nullptr;
  void (*stopPlayback)(app_s* app) = nullptr;
  int (*dialogRun)(app_s* app, int byte) = nullptr;                         // app_dialog_run
  bool (*dialogActive)(const app_s* app) = nullptr;                         // a dialog script runs
};
void app_set_macro_hooks(app_s* app, const AppMacroHooks& hooks);
// The session's table now (to add entries without dropping the others').
const AppMacroHooks& app_macro_hooks(const app_s* app);

// The recorder's and player's details, kept by the macro library; the running dialog
// script, kept by the dialog-script interpreter.
struct MacroState;
struct DialogScript;
// Print jobs, kept by the printing library (session/printing).
struct PrintState;

// The window size (points) a session record starts with, until the view gives its own.
constexpr int32_t kStartWidth = 768, kStartHeight = 600;

struct app_s {
  app_s();
  ~app_s();
  app_s(const app_s&) = delete;
  app_s& operator=(const app_s&) = delete;

  pgl_s* pgl = nullptr;
  int32_t width = kStartWidth, height = kStartHeight;
  bv::te* te = nullptr;
  IbmEngine* ibm = nullptr;
  std::unique_ptr<IbmEngine> ibm3270;
  std::unique_ptr<IbmEngine> ibm5250;
  SessionMode mode = kModeCharacter;
  bool autoreconnect = false;
  bool preventDisconnect = false;
  // Macro state (the recorder and player keep their own details).
  bool macroRecording = false;
  bool macroPlaying = false;
  bool macroHashDue = false;
  std::shared_ptr<MacroState> macroState;  // created by the macro library on first use
  std::shared_ptr<DialogScript> dialog;    // created by the dialog-script interpreter on first use
  AppMacroHooks macroHooks;                // app_set_macro_hooks
  std::shared_ptr<PrintState> printState;  // created by the printing library on first use
  AppDelegate* delegate = nullptr;
  std::unique_ptr<MorDict> dict;
  int32_t socket = 0;
  int64_t connectStart = 0;  // milliseconds of the clock: the connect's start, then the IBM negotiation's
  int32_t rows = 25, cols = 80;
  int32_t layoutRows[8] = {};
  bool autologin = false;
  std::string autologinMacroHash;
  bool ibmStatusPainted = false;
  int64_t hostRecords = 0;  // IBM modes: host records received whole since the connect
  // The configuration's "emulate" index last applied; none before the first
  // configuration, so that the first one binds its emulation whatever the index.
  int32_t emulateIndex = -1;
  int32_t commtype = 0;
  std::string externalKeymap;
  // The code page app_load_codepages loaded last: the character and IBM modes load
  // different tables from different files, so the mode and the file are part of it.
  struct LoadedCodePage {
    SessionMode mode = kModeCharacter;
    std::string file;
    std::string name;  // the "cptrxin" section
    bool operator==(const LoadedCodePage&) const = default;
  };
  std::optional<LoadedCodePage> codepage;  // none before the first load
  uint16_t* externalKeymapTable = nullptr;  // owned (TCSFreeTbl)
  MorConnection* connection = nullptr;       // one reference held (Release, never delete)
  uint32_t cursorColor = 0;
  bool closeAfterDisconnect = false;
  bool connecting = false;
  // The host has sent data on this connection: an error from now on is the host's doing
  // (a reset, a stall), not the answer to the person's connect, and waits for the person.
  bool hostHasSpoken = false;
  bool inTimer = false;
  // A receive pass stopped on its budget while the connection still held bytes it had
  // read ahead (TLS): the next pass is due without the socket becoming readable again.
  bool receiveDue = false;
  int32_t borderDetect = 0;

  // Not in the record of the original design: the clock and whether the graphics
  // context and engines belong to this record (they do unless a test lends its own).
  Clock* clock = &systemClock();
  bool ownsEngines = true;
  // Made for a view that has not given its size yet: no screen until it does, so the
  // screen is made once, at the view's size (what is drawn before goes nowhere; the
  // view's first size draws everything anew).
  bool awaitingView = false;
  // The configuration model the session reads its stored secrets, the banner and the
  // feature switches from, handed in by the record's owner (the application,
  // brisvale-session). Without one every switch is off and nothing is stored.
  MorConfigModel* configModel = nullptr;
  // Where the session's print jobs go and the printer configurations they name, handed
  // in by the record's owner too. Without a service no job leaves the program (each is
  // told as failed in the trace); without the configurations only the built-in default
  // is known.
  PrintService* printService = nullptr;
  MorPrintConfigModel* printers = nullptr;
  // Alerts (title, message) raised inside the engines' output, told by the update timer.
  std::vector<std::pair<std::string, std::string>> pendingAlerts;
  bool tellingAlerts = false;  // one of them is up
};

// Whether the feature switch (a MorFeature) of the record's configuration model is on.
bool app_feature_on(const app_s* app, int feature);

// ---------------------------------------------------------------------------
// Start-up and engine control

// Creates the record with its graphics context, character engine and 3270 engine (the
// 5250 engine is made when a 5250 session is first chosen), a 768 x 600 window. The character engine starts on ANSI when that emulation is
// available, else on the first available one (TTY). For a view (forView), the window's
// screen waits for the view's first size (app_onresize).
app_s* app_create(void* platform = nullptr, bool forView = false);
app_s* app_create_initialize(void* platform, bool forView = false);
void app_destroy(app_s* app);
void app_set_debug_options(app_s* app);

void app_set_te_using_dictionary(app_s* app, MorDict* dict);  // the record takes it over
void app_set_te_unsafe_values(app_s* app, MorDict* dict);
void app_set_te_safe_values(app_s* app, MorDict* dict);
void app_set_emulation(app_s* app, int index);
int sl_emulate(te* t, int id);
int sl_charset(te* t, int set);

void app_onresize(app_s* app, int width, int height, int force);
void app_set_rowscols(app_s* app, int rows, int cols, int redraw);
void app_set_rows_cols(app_s* app);
void app_set_vextend(app_s* app, MorDict* dict);
void app_update_remote_rows(app_s* app, int rows, int cols);
void app_scrolled(app_s* app, int position);
void app_onpaint(app_s* app);
void app_clear_emulator(app_s* app);
int app_macro_match_string(app_s* app, int row, int col, const char* text);
int app_is_connected(app_s* app);
void app_load_keymap(app_s* app);
void app_set_title(app_s* app, const char* title);
void* app_load_default_config();

// The session's dictionary as the application builds it from a configuration: every
// entry, then the key directory, the pass phrase and the app-wide SSH options.
std::unique_ptr<MorDict> app_dictionary_from_configuration(const StringDict& configuration);
// Puts into the dictionary what a connect of the kind (commtype) takes from the secret
// store, read then and only for it: the SSH key's pass phrase for an SSH connect that may
// log in with a key ("usePub" or "useAuth"). app_connect calls it and takes the secrets
// out again once the connection has its copy.
void app_add_connect_secrets(MorDict* dict, int commtype);

// The character screen as text: one line per row (UTF-8, trailing blanks removed), then
// "cursor ROW COL". IBM modes: their cells.
std::string app_screen_text(app_s* app);
// Per row of the character screen: "cells ROW line LA" and runs " FIRST-LAST:ATTR" of
// columns with one attribute word (colours and flags above the character bits).
std::string app_screen_cells(app_s* app);

// ---------------------------------------------------------------------------
// Code pages, colours, banner and borders

void app_load_codepages(app_s* app, MorDict* dict);
std::string app_codepage_file_path_for(int ibm);
std::string app_external_keyboard_path();
std::string app_user_keyboard_path();
void app_setemoutcp(app_s* app, const char* file, const char* section);
void app_setemincp(app_s* app, const char* file, const char* section);
void app_setvidcp(app_s* app, const char* file, const char* section);
void app_setaltcp(app_s* app, const char* file, const char* section, int which);
void app_setdecmncp(app_s* app, const char* file, const char* section);
void app_setdecsgcp(app_s* app, const char* file, const char* section);
void app_setvt100sgcp(app_s* app, const char* file, const char* section);
void app_load_external_keymap(app_s* app);
int app_set_color(app_s* app, int foreground, int background, MorDict* dict, int redraw);
bool app_set_rgb_colors(app_s* app, MorDict* dict);
uint32_t app_colorref_from_string(const char* text);
void app_draw_banner(app_s* app);
std::string app_get_banner_line(const app_s* app);
void ttyoutstr(app_s* app, const char* text);
int TN3270_WriteToEmulator(app_s* app, int style, int row, int col, const char* text);
int TN3270_PutToEmulator(app_s* app, const uint8_t* header, int headerLength, const char* text);
void app_process_borders(app_s* app);

// ---------------------------------------------------------------------------
// Receive loop, key path and the engines' output

void app_oncom(app_s* app);
// The socket that app_s.delegate watches for writability has room: sends what waits.
void app_onwritable(app_s* app);
void app_onkey(app_s* app, int key);
void _app_onkey(app_s* app, int key, bool forRecorder);
int app_ontimer(app_s* app);
std::string app_get_screenhash(app_s* app);
void app_mouse_press(app_s* app, int kind, int x, int y);
int app_comout(app_s* app, int byte);
int app_bcomout(app_s* app, const char* bytes, int length);
int app_sendeor(app_s* app);
void TN3270_tx_send_attempt(app_s* app);
// The UTF-8 form of a code point (1 to 4 bytes).
std::string writeUTF8(uint32_t code);
// Installs the engine's calls into this runtime (comout, bcomout, code-page path, size).
void app_install_engine_hooks(bv::te* t);

// ---------------------------------------------------------------------------
// Connection life cycle and platform bridge

void app_connect_using_dictionary(app_s* app, MorDict* dict);  // the record takes it over
void app_connect(app_s* app);
void app_connection_made(app_s* app);
void app_update_timer(app_s* app);
// An alert with one "OK" for the person, from code that must not wait for an answer
// (the engines' output): the next update-timer tick shows it through the delegate.
void app_alert_later(app_s* app, const std::string& title, const std::string& message);
void app_disconnect_ex(app_s* app, int error, bool reconnect, bool close);
bool app_should_close_on_disconnect(app_s* app);
// The application's disconnect (its appDisconnect): disconnects without a reconnect,
// then ends the application when the configuration says so.
void app_disconnect(app_s* app);
void app_use_read_socket(app_s* app, int descriptor, bool reconnect);
void app_start_update_timer(app_s* app);
void app_stop_update_timer(app_s* app);
void app_close(app_s* app);
void app_update_scrollbar(app_s* app);
void app_macro_will_start_recording(app_s* app, void* file, const char* path);
void app_macro_will_start_playback(app_s* app, const char* path);
void app_macro_did_finish_recording(app_s* app, const char* path);
void app_macro_did_finish_playback(app_s* app, const char* path);
std::string app_cacerts_file_path();
std::string app_privkey_file_path(const char* name);
std::string app_get_macro_directory();
std::string app_create_unique_filename(const char* name);

// The connection a commtype makes (tests replace it to fake the host).
using ConnectionFactory = MorConnection* (*)(int commtype);
void app_set_connection_factory(ConnectionFactory factory);  // null: the real classes

}  // namespace bv
