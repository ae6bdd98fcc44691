#include "session/runtime/macro_bridge.h"

#include "session/runtime/app.h"

namespace bv {

namespace {
const AppMacroHooks kNoHooks{};
const AppMacroHooks& hooksOf(const app_s* app) { return app ? app->macroHooks : kNoHooks; }
}  // namespace

void app_set_macro_hooks(app_s* app, const AppMacroHooks& hooks) {
  if (app) app->macroHooks = hooks;
}
const AppMacroHooks& app_macro_hooks(const app_s* app) { return hooksOf(app); }

void macro_add_data(app_s* app, const uint8_t* bytes, int length) {
  if (hooksOf(app).addData) hooksOf(app).addData(app, bytes, length);
}
void macro_add_sent(app_s* app, const uint8_t* bytes, int length) {
  if (hooksOf(app).addSent) hooksOf(app).addSent(app, bytes, length);
}
void macro_add_key(app_s* app, int key) {
  if (hooksOf(app).addKey) hooksOf(app).addKey(app, key);
}
void macro_add_hash(app_s* app, const std::string& hash) {
  if (hooksOf(app).addHash) hooksOf(app).addHash(app, hash);
}
void macro_add_cursor(app_s* app, int column, int row) {
  if (hooksOf(app).addCursor) hooksOf(app).addCursor(app, column, row);
}
void macro_playback(app_s* app, const std::string& hash, bool autologin) {
  if (hooksOf(app).playback) hooksOf(app).playback(app, hash, autologin);
}
void macro_continue_with_hash(app_s* app, const std::string& hash) {
  if (hooksOf(app).continueWithHash) hooksOf(app).continueWithHash(app, hash);
}
void macro_stop_playback(app_s* app) {
  if (hooksOf(app).stopPlayback) {
    hooksOf(app).stopPlayback(app);
  } else if (app) {
    app->macroPlaying = false;
  }
}
int macro_dialog_run(app_s* app, int byte) { return hooksOf(app).dialogRun ? hooksOf(app).dialogRun(app, byte) : 0; }
bool macro_dialog_active(const app_s* app) { return hooksOf(app).dialogActive && hooksOf(app).dialogActive(app); }

}  // namespace bv
