// The runtime's side of the macro hooks (AppMacroHooks in app.h): each call does
// nothing while no recorder or player is installed.
#pragma once

#include <cstdint>
#include <string>

namespace bv {

struct app_s;

void macro_add_data(app_s* app, const uint8_t* bytes, int length);
void macro_add_sent(app_s* app, const uint8_t* bytes, int length);
void macro_add_key(app_s* app, int key);
void macro_add_hash(app_s* app, const std::string& hash);
void macro_add_cursor(app_s* app, int column, int row);
void macro_playback(app_s* app, const std::string& hash, bool autologin);
void macro_continue_with_hash(app_s* app, const std::string& hash);
// Stops playback; without a player the playing flag is simply cleared.
void macro_stop_playback(app_s* app);
// The dialog-script interpreter's verdict on one host byte; 0 without one.
int macro_dialog_run(app_s* app, int byte);
// Whether a dialog script runs (it watches every host byte); false without an interpreter.
bool macro_dialog_active(const app_s* app);

}  // namespace bv
