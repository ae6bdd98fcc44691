// The dialog-script interpreter. (First step: the entry points; the state machine follows.)
#include "exe/ezo/dialog/dialog.h"
#include "exe/ezo/runtime/app.h"

namespace bv {

int app_dialog_start(app_s*, const char*) { return kDialogEnded; }
int app_dialog_run(app_s*, int) { return kDialogEnded; }
void app_dialog_chkout(app_s*, const char*, const char*) {}
const char* app_dialog_setentry(app_s*, const char* pos) { return pos; }
void app_dialog_schedule_timeout(app_s*, int) {}
int app_dialog_timer_fired(app_s*) { return kDialogEnded; }
void app_dialog_fill_hooks(AppMacroHooks& hooks) { hooks.dialogRun = app_dialog_run; }

}  // namespace bv
