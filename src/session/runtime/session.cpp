// The session record: creation, the configuration push into the engines, emulation
// switching, resizing and the small entry points of the screens.
#include <cstring>
#include <vector>

#include "session/config/config_model.h"
#include "session/config/debug_options.h"
#include "session/config/features.h"
#include "session/connections/connection.h"
#include "session/connections/ssh_key_files.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "lib/ite/fws/fws.h"
#include "lib/pgl/dialogs.h"
#include "lib/pgl/pgl.h"
#include "lib/os/driver.h"
#include "lib/pgl/pgl_api.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/cell_text.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"
#include "lib/tedebug/trace.h"
#include "lib/util/stringdict.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"

namespace bv {

// ---------------------------------------------------------------------------
// Record and start-up

app_s::app_s() = default;

app_s::~app_s() {
  if (pgl && !ownsEngines) {  // the context outlives this record: drop what points back here
    setShowErrorHandler(pgl, nullptr);
    pgl_sethooks(pgl, {});
  }
  if (connection) connection->Release();
  TCSFreeTbl(externalKeymapTable);
  if (ownsEngines) {
    // The IBM engines draw in the context's window: they go before it.
    ibm3270.reset();
    ibm5250.reset();
    if (te) vidRelease(te);
    delete te;
    if (pgl) winfree(pgl);
  }
}

void AppDelegate::setRowsCols(app_s* app) {
  if (app->layoutRows[0] > 0 && app->layoutRows[1] > 0) {
    app->rows = app->layoutRows[0];
    app->cols = app->layoutRows[1];
  }
}

namespace {

// "charset": the national sets 0 (none) to 13.
constexpr int kLastCharacterSet = 13;

// The character engine, started on ANSI; while the ANSI family is not built, on the
// first emulation that is (the engine's dumb terminal).
bv::te* createCharacterEngine(void* hwnd) {
  auto* t = new bv::te();
  app_install_engine_hooks(t);
  if (TESimpleInit(t, hwnd)) return t;
  // TESimpleInit has set the record and its video up; bind the first emulation built.
  std::string file = app_codepage_file_path(t, 0);
  for (const telist_s* e = telist; e->id; ++e) {
    t->emulation_id = e->id;
    if (TeNew(t)) break;
  }
  TeStartVideo(t, file.c_str());
  TE_Trace(kTraceErrors, "%s: ANSI not available, engine starts on %s\n", "app_create", tl_emulate[t->active_emulation]);
  return t;
}

void onresizeHook(app_s* app, int width, int height, int force) { app_onresize(app, width, height, force); }

// The window's size and drawing after a change of size or mode.
void resizeTo(app_s* app, int width, int height, int force);

// The record's own size again (a change of mode or rows): its view's size once given.
void relayout(app_s* app) { resizeTo(app, app->width, app->height, 1); }

}  // namespace

app_s* app_create_initialize(void* platform, bool forView) {
  auto* app = new app_s();
  app->pgl = wininit(app);
  app->width = kStartWidth;
  app->height = kStartHeight;
  app->awaitingView = forView;
  if (forView)
    winsetsizelater(app->pgl, kStartWidth, kStartHeight);
  else
    winopen(app->pgl, platform, kStartWidth, kStartHeight);
  app->te = createCharacterEngine(wingethwnd(app->pgl));
  app->te->pgl = app->pgl;
  app->te->app = app;
  font_setFontSizeCalc(app->pgl, 1);
  app->ibm3270 = ibm_create_3270(app);
  app->ibm = app->ibm3270.get();
  return app;
}

app_s* app_create(void* platform, bool forView) {
  app_s* app = app_create_initialize(platform, forView);
  PglHooks hooks;
  hooks.onresize = onresizeHook;
  hooks.ontimer = [](app_s* a) { return app_ontimer(a); };
  pgl_sethooks(app->pgl, hooks);
  // Connection errors go to the application, which disconnects after a fatal one.
  setShowErrorHandler(app->pgl, [app](const std::string& message, bool fatal) {
    if (app->delegate) {
      app->delegate->showError(message, fatal, app->hostHasSpoken);
    } else {
      showConnectionErrorPrompt(message, fatal, app->hostHasSpoken);
    }
    if (fatal) app_disconnect(app);
  });
  if (app->pgl->frame) {
    winresize(app->pgl, app->width, app->height);
  } else {
    relayout(app);
  }
  return app;
}

void app_destroy(app_s* app) { delete app; }

bool app_feature_on(const app_s* app, int feature) {
  return app && app->configModel && app->configModel->features().on(feature);
}

void app_set_debug_options(app_s*) {
  MorConfigModel::transitionSettings();
  MorSetDebugOptions();
}

void app_load_keymap(app_s*) {}
void app_set_title(app_s*, const char*) {}
void* app_load_default_config() { return nullptr; }

int app_is_connected(app_s* app) {
  return app && app->connection ? app->connection->IsConnected() : 0;
}

std::unique_ptr<MorDict> app_dictionary_from_configuration(const StringDict& configuration) {
  UserDefaults& defaults = standardUserDefaults();
  std::optional<bool> storePassword;
  std::string storeKey = UserDefaults::prefixed("storePassword");
  if (defaults.object(storeKey)) storePassword = defaults.boolForKey(storeKey);
  int useAuth = static_cast<int>(defaults.integerForKey(UserDefaults::prefixed("useAuth")));
  // The SSH pass phrase is not read here: the connect that may unlock a key with it reads it.
  return morDictFromEntries(configuration.entries(), MorKeys::keyDirectory(), storePassword, useAuth);
}

// ---------------------------------------------------------------------------
// Configuration push

void app_set_te_using_dictionary(app_s* app, MorDict* dict) {
  if (!app || !dict) return;
  if (app->dict.get() != dict) {
    // The connection reads the dictionary while it connects: it follows the new one.
    if (app->connection && app->connection->dict == app->dict.get()) app->connection->dict = dict;
    app->dict.reset(dict);
  }
  if (!app->connection || app->connection->IsConnected() != 1) app_set_te_unsafe_values(app, dict);
  app_set_te_safe_values(app, dict);
}

void app_set_te_unsafe_values(app_s* app, MorDict* dict) {
  app->commtype = dict->intValueForKey("commtype");
  app->autologin = dict->intValueForKey("autologin") != 0;
  app->autologinMacroHash = dict->stringValueForKey("autologinMacroHash");
}

namespace {

// Printer slot i (0-5): the keys without a suffix for slot 1, with "2" to "6" after.
void applyPrinterSlot(app_s* app, MorDict* dict, int i) {
  teprn& slot = app->te->prn[i];
  std::string suffix = i == 0 ? "" : std::to_string(i + 1);
  auto key = [&](const char* name) { return std::string(name) + suffix; };
  slot.stopmode = dict->intValueForKey(key("PrintStop").c_str()) + 1;
  slot.pause = dict->intValueForKey(key("printpause").c_str());
  slot.columns = dict->intValueForKey(key("printcols").c_str());
  slot.lines = dict->intValueForKey(key("printlines").c_str());
  if (slot.columns == 0 || slot.lines == 0) {
    slot.lines = 65;
    slot.columns = 80;
  }
  slot.refusedtold = 0;
  slot.failtold = 0;
  int option = dict->intValueForKey(key("prnopt").c_str());
  slot.flags = static_cast<uint32_t>(option) & 0xFF0;
  if (option == 2) {
    slot.type = kPrnTypeFile;
    slot.ignorestop = 0;
    std::string name = dict->stringValueForKey(key("prnfllst").c_str());
    lsetstr(&slot.name, name.c_str());
    uint32_t mode = dict->intValueForKey(key("prnftype").c_str()) != 0 ? kPrnOverwrite : kPrnAppend;
    slot.openflags = (slot.openflags & ~3u) | mode;
  } else if (option == 0 || option == 1) {
    slot.type = kPrnTypeJob;
    slot.ignorestop = static_cast<uint8_t>(dict->intValueForKey(key("IgnorePrintStop").c_str()) != 0);
  } else {
    slot.type = 3;
  }
}

}  // namespace

void app_set_te_safe_values(app_s* app, MorDict* dict) {
  bv::te* t = app->te;
  if (app->delegate) app->delegate->appBeforeSetSafeValues();
  t->offleft = static_cast<int32_t>(dict->intValueForKey("offsetLeft") * g_retinaScale);
  t->offright = static_cast<int32_t>(dict->intValueForKey("offsetRight") * g_retinaScale);
  t->offtop = static_cast<int32_t>(dict->intValueForKey("offsetTop") * g_retinaScale);
  t->offbottom = static_cast<int32_t>(dict->intValueForKey("offsetBottom") * g_retinaScale);
  app_set_vextend(app, dict);
  app->autoreconnect = app_feature_on(app, MOR_FEATURE_AUTORECONNECT) && dict->intValueForKey("autoreconnect") != 0;
  app->preventDisconnect =
      app_feature_on(app, MOR_FEATURE_PREVENT_DISCONNECT) && dict->intValueForKey("preventDisconnect") != 0;
  app->borderDetect = dict->intValueForKey("borderDetect");
  t->wruchar = dict->intValueForKey("wruchar");
  sl_wru(t, dict->stringValueForKey("wru").c_str());
  static const char* const kLayoutKeys[8] = {"lines", "col", "pflines", "pfcol", "llines", "lcol", "lflines", "lfcol"};
  for (int i = 0; i < 8; ++i) app->layoutRows[i] = dict->intValueForKey(kLayoutKeys[i]);
  t->maskpar = t->maskparcopy = dict->intValueForKey("maskpar");
  t->vt4207mode = dict->intValueForKey("vt4207mode");
  sl_charset(t, dict->intValueForKey("charset"));
  int emulate = dict->intValueForKey("emulate");
  if (emulate != app->emulateIndex) {
    app->emulateIndex = emulate;
    app_set_emulation(app, emulate);
  }
  if (app->mode == kMode5250 && app->ibm5250) {
    app->ibm5250->model = dict->intValueForKey("em5250idx");
    dict->setStringForKey("ibmterminalname", app->ibm5250->terminalTypeName());
  } else if (app->mode == kMode3270 && app->ibm3270) {
    app->ibm3270->model = dict->intValueForKey("em3270idx") + 1;
    app->ibm3270->extendedAttributes = dict->intValueForKey("TE3270EnExAtt") != 0;
    dict->setStringForKey("ibmterminalname", app->ibm3270->terminalTypeName());
    app_set_emulation(app, app->emulateIndex);
  }
  app_set_color(app, dict->intValueForKey("colorfg0"), dict->intValueForKey("colorbg0"), dict,
                app_is_connected(app) != 1);
  app_set_rows_cols(app);
  t->mbmode = dict->intValueForKey("MBMode") != 0;
  app_load_codepages(app, dict);
  app->externalKeymap = dict->stringValueForKey("externalKeymap");
  app_load_external_keymap(app);
  bool bsdel = dict->intValueForKey("bsdel") != 0;
  if (app->mode == kModeCharacter) {
    t->bsdel = bsdel;
  } else if (app->ibm) {
    app->ibm->bsdel = bsdel;
  }
  font_setFontSizeCalc(app->pgl, dict->intValueForKey("useNewFontCalc") != 0);
  // The configuration's print files are the ones it made: it is known by its file name.
  te_set_print_owner(t, dict->stringValueForKey("Filename").c_str());
  for (int i = 0; i < kTePrnSlots; ++i) applyPrinterSlot(app, dict, i);
  if (dict->intValueForKey("clearEmulator") == 1) app_clear_emulator(app);
  if (app->delegate) app->delegate->appAfterSetSafeValues();
  if (app->mode == kModeCharacter) {
    vidcurtype(t, t->curtype);
    vidsync(t);
    vredraw(t);
  }
}

// ---------------------------------------------------------------------------
// Emulations

void app_set_emulation(app_s* app, int index) {
  TE_Trace(kTraceInternal, "%s: Setting emulation to %d\n", "app_set_emulation", index);
  // An index outside the table comes only from a damaged configuration: keep the
  // current emulation.
  if (index < 0 || index >= kEmulateCount) return;
  SessionMode mode = emulateMode(index);
  if (mode != kModeCharacter) {
    // The 5250 engine (its screen and fonts) is made when a 5250 session is first chosen.
    if (mode == kMode5250 && !app->ibm5250) app->ibm5250 = ibm_create_5250(app);
    app->ibm = mode == kMode3270 ? app->ibm3270.get() : app->ibm5250.get();
    if (!app->ibm) return;
    TE_Trace(kTraceInternal, "%s:   Setting emode to %d\n", "app_set_emulation", app->ibm->model);
    if (mode == kMode3270) app->ibm->changeTo(app->ibm->model);
    if (app->mode != mode) {
      app->mode = mode;
      relayout(app);
    }
    return;
  }
  if (app->mode != kModeCharacter) {
    app->mode = kModeCharacter;
    relayout(app);
  }
  if (sl_emulate(app->te, emulateEngineIds[index]) == 0 && app->te->active_emulation != emulateEngineIds[index])
    TE_Trace(kTraceErrors, "%s: emulation %d is not available, %s stays\n", "app_set_emulation", index,
             tl_emulate[app->te->active_emulation]);
  vidcalc(app->te, app->te->winsize);
}

int sl_emulate(bv::te* t, int id) {
  // The two named ids without an emulation of their own run their nearest kin.
  if (id == kIdIB3101) id = kIdIBM3101;
  if (id == kIdVT102) id = kIdVT100;
  if (id > kIdTTY && (id < kIdVT420 || id > kIdADDSVP)) {
    TE_Trace(kTraceErrors, "sl_emulate: error %d, emulation %d refused\n", kErrEmulationSetting, id);
    return kErrEmulationSetting;
  }
  if (id <= kIdNone) return kErrEmulationSetting;
  t->emulation_id = id;
  if (id == t->active_emulation) return EmReset(t, id) ? -1 : 0;
  FixMyEmulator(t);
  // An id whose family is not built keeps the bound emulation (FixMyEmulator leaves it).
  EmReset(t, t->active_emulation);
  return 0;
}

int sl_charset(bv::te* t, int set) {
  if (set < 0 || set > kLastCharacterSet) {
    TE_Trace(kTraceErrors, "sl_charset: error %d, set %d refused\n", kErrCharsetSetting, set);
    return kErrCharsetSetting;
  }
  t->charset = set;
  if (t->features & kFeatEightBitSets) {
    t->nrcmode = set != 0;
    t->gsets[0] = set;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Window size

void app_onresize(app_s* app, int width, int height, int force) {
  TE_Trace(kTraceWindow, "app_onresize called for w=%d, h=%d, force=%d\n", width, height, force);
  // The view's first size makes the screen and draws everything on it.
  if (app->awaitingView) force = 1;
  app->awaitingView = false;
  resizeTo(app, width, height, force);
}

namespace {

void resizeTo(app_s* app, int width, int height, int force) {
  if (height < 0) height = 1;
  if (!app->awaitingView)
    winsetsize(app->pgl, static_cast<int>(width * g_retinaScale), static_cast<int>(height * g_retinaScale));
  if (width < 100) width = 100;
  if (height < 100) height = 100;
  if (width == app->width && height == app->height && !force) return;
  app->width = width;
  app->height = height;
  int pw = static_cast<int>(width * g_retinaScale), ph = static_cast<int>(height * g_retinaScale);
  if (app->mode == kMode5250 || app->mode == kMode3270) {
    if (!app->ibm) return;
    app->ibm->resize(pw, ph);
    winsetrepaint(app->pgl, nullptr);
    app->ibm->paint();
    return;
  }
  bv::te* t = app->te;
  int background = app->dict ? app->dict->intValueForKey("colorbg0") : 0;
  uint32_t colour = background >= 1 && background <= 16 ? t->rgbmap[background - 1] : t->rgbmap[0];
  winsetfgcolor(app->pgl, colour | 0xFF000000);
  winfillrect(app->pgl, 0, 0, pw, ph);
  TeWindowResized(t, pw, ph);
  winsetrepaint(app->pgl, nullptr);
}

}  // namespace

void app_set_rowscols(app_s* app, int rows, int cols, int redraw) {
  (void)redraw;
  if (app->mode != kModeCharacter) return;
  bv::te* t = app->te;
  sbreset(t);
  if (rows == t->rows && cols == t->cols) return;
  // A configuration can hold any number: keep the screen within the engine's limits.
  if (rows < 1 || cols < 1) return;
  if (rows > kTeMaxRows) rows = kTeMaxRows;
  if (cols > kTeMaxCols) cols = kTeMaxCols;
  uint32_t saved = t->attr;
  t->attr = EmGetDefaultAttr(t);
  vsetsize(t, rows, cols, 1);
  t->attr = saved;
  vredraw(t);
  vidsync(t);
  t->runlf = 0;
  t->maxlf = t->rows - 1;
}

void app_set_rows_cols(app_s* app) {
  if (app->delegate) app->delegate->setRowsCols(app);
  app_set_rowscols(app, app->rows, app->cols, app_is_connected(app) != 1);
  app_update_remote_rows(app, app->rows, app->cols);
}

void app_set_vextend(app_s* app, MorDict* dict) {
  app->rows = dict->intValueForKey("lines");
  app->cols = dict->intValueForKey("col");
  if (app->mode == kModeCharacter) relayout(app);
}

void app_update_remote_rows(app_s* app, int rows, int cols) {
  if (app->mode == kMode3270 || app_is_connected(app) != 1) return;
  TE_Trace(kTraceInternal, "app_update_remote_rows to %d %d\n", rows, cols);
  app->connection->ChangePtySize(rows, cols);
  app_oncom(app);
}

void app_scrolled(app_s* app, int position) {
  if (app->mode != kModeCharacter) return;
  bv::te* t = app->te;
  int n = t->sbcount - t->rows + 1;
  if (n != 0 && t->sbsize != 0) sbdisplay(t, n - position);
}

void app_onpaint(app_s* app) {
  if (app->mode == kMode3270) {
    if (app->ibm) app->ibm->paint();
  } else if (app->mode == kModeCharacter) {
    vredraw(app->te);
  }
}

void app_clear_emulator(app_s* app) {
  if (app->mode == kModeCharacter) {
    vclear(app->te);
  } else if (app->ibm) {
    app->ibm->clear();
    if (app->mode == kMode3270) app->ibm->refresh();
  }
}

int app_macro_match_string(app_s* app, int row, int col, const char* text) {
  if (app->mode == kModeCharacter || !app->ibm || !text) {
    TE_Trace(kTraceErrors, "%s: This emulation cannot match strings\n", "app_macro_match_string");
    return 0;
  }
  // Both engines are searched by the IBM screen's own search, over their cells laid out
  // as the screen record holds them: rows from the bottom, a fixed stride.
  IbmEngine* e = app->ibm;
  const int rows = e->screenRows(), cols = e->screenCols();
  if (rows <= 0 || cols <= 0 || cols > kFwsStride) return 0;
  std::vector<uint16_t> cells(static_cast<size_t>(rows) * kFwsStride, ' ');
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      cells[static_cast<size_t>(rows - 1 - r) * kFwsStride + static_cast<size_t>(c)] =
          static_cast<uint16_t>(e->cellAt(r, c));
  return IBM_MatchString(rows, cols, cells.data(), row, col, text);
}

// ---------------------------------------------------------------------------
// Screen text

std::string app_screen_text(app_s* app) {
  std::string out;
  if (app->mode == kMode3270 && app->ibm) {
    // Every row at its full width, as a 3270 screen is read: the columns keep their places.
    IbmEngine* e = app->ibm;
    for (int r = 0; r < e->screenRows(); ++r) out += e->screenLine(r) + "\n";
    out += "cursor " + std::to_string(e->cursorRow()) + " " + std::to_string(e->cursorCol()) + "\n";
    return out;
  }
  if (app->mode != kModeCharacter && app->ibm) {
    for (int r = 0; r < app->ibm->screenRows(); ++r) {
      std::string line;
      for (int c = 0; c < app->ibm->screenCols(); ++c) {
        int ch = app->ibm->cellAt(r, c) & 0xFF;
        appendUtf8(line, ch >= 32 && ch < 127 ? static_cast<uint32_t>(ch) : ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    return out;
  }
  return screenText(app->te);
}

std::string app_screen_cells(app_s* app) {
  std::string out;
  if (app->mode != kModeCharacter) return out;
  bv::te* t = app->te;
  for (int r = 0; r < t->rows; ++r)
    if (t->rowptr[r]) out += cellRuns(t, r) + "\n";
  return out;
}

}  // namespace bv
