#include "exe/ezo/runtime/macro_bridge.h"

#include "exe/ezo/runtime/app.h"

namespace bv {

namespace {
AppMacroHooks g_hooks;
}

void app_set_macro_hooks(const AppMacroHooks& hooks) { g_hooks = hooks; }
const AppMacroHooks& app_macro_hooks() { return g_hooks; }

void macro_add_data(app_s* app, const uint8_t* bytes, int length) {
  if (g_hooks.addData) g_hooks.addData(app, bytes, length);
}
void macro_add_sent(app_s* app, const uint8_t* bytes, int length) {
  if (g_hooks.addSent) g_hooks.addSent(app, bytes, length);
}
void macro_add_key(app_s* app, int key) {
  if (g_hooks.addKey) g_hooks.addKey(app, key);
}
void macro_add_hash(app_s* app, const std::string& hash) {
  if (g_hooks.addHash) g_hooks.addHash(app, hash);
}
void macro_add_cursor(app_s* app, int column, int row) {
  if (g_hooks.addCursor) g_hooks.addCursor(app, column, row);
}
void macro_playback(app_s* app, const std::string& hash, bool autologin) {
  if (g_hooks.playback) g_hooks.playback(app, hash, autologin);
}
void macro_continue_with_hash(app_s* app, const std::string& hash) {
  if (g_hooks.continueWithHash) g_hooks.continueWithHash(app, hash);
}
void macro_stop_playback(app_s* app) {
  if (g_hooks.stopPlayback) {
    g_hooks.stopPlayback(app);
  } else {
    app->macroPlaying = false;
  }
}
int macro_dialog_run(app_s* app, int byte) { return g_hooks.dialogRun ? g_hooks.dialogRun(app, byte) : 0; }

}  // namespace bv
