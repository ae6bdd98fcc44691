// Code pages: the translation tables named by the configuration loaded into the
// engines (code pages and the external keyboard map), and where their files are.
#include <sys/stat.h>

#include "session/config/file_store.h"
#include "session/config/mordict.h"
#include "session/config/session_defaults.h"
#include "session/runtime/app.h"
#include "lib/os/places.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/engine.h"

namespace bv {

namespace {

bool isFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The documents copy of a code-page file, else the bundle's, else "".
std::string findFile(const std::string& documentsName, const std::string& bundleName) {
  std::string mine = MorFileHandler::codepageFilePath() + "/" + documentsName;
  if (isFile(mine)) return mine;
  std::string bundled = bundle_dir() + "/" + bundleName;
  if (isFile(bundled)) return bundled;
  return {};
}

template <typename T>
void replace(T*& field, int kind, const char* file, const char* section) {
  T* table = static_cast<T*>(TCSLoadTbl(kind, file ? file : "", section ? section : ""));
  TCSFreeTbl(field);
  field = table;
}

// Loads the Unicode table of an empty slot and builds its reverse.
void loadUnicode(uint16_t*& unitcs, uint16_t*& tcsuni, const char* file) {
  if (unitcs) return;
  unitcs = static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, file, "Unicode2TCS"));
  TCSFreeTbl(tcsuni);
  tcsuni = TCSBuildReverse(unitcs);
}
}  // namespace

// ---------------------------------------------------------------------------
// Files

std::string app_codepage_file_path_for(int ibm) {
  const char* base = ibm ? "ibmcodepage" : "codepage";
  return findFile(std::string(base) + ".bvcodepage", std::string(base) + ".dat");
}

std::string app_external_keyboard_path() { return findFile("external.bvcodepage", "external.bvcodepage"); }

std::string app_user_keyboard_path() {
  std::string path = findFile("user.bvcodepage", "user.bvcodepage");
  return path.empty() ? MorFileHandler::codepageFilePath() : path;
}

// ---------------------------------------------------------------------------
// Code pages

void app_setemoutcp(app_s* app, const char* file, const char* section) {
  if (app->mode == kModeCharacter) {
    replace(app->te->outcp, kTblOutput, file, section);
    loadUnicode(app->te->unitcs, app->te->tcsuni, file ? file : "");
    return;
  }
  IbmEngine* e = app->ibm;
  if (!e) return;
  e->setCodePage(file ? file : "", section ? section : "");
  loadUnicode(e->unitcs, e->tcsuni, file ? file : "");
}

void app_setemincp(app_s* app, const char* file, const char* section) {
  replace(app->te->incp, kTblInput, file, section);
}

void app_setvidcp(app_s* app, const char* file, const char* section) {
  replace(app->te->vidcp, kTblOutput, file, section);
}

void app_setaltcp(app_s* app, const char* file, const char* section, int which) {
  if (which < 1 || which > 2) return;
  uint16_t*& slot = app->te->altcp[which - 1];
  TCSFreeTbl(slot);
  slot = nullptr;
  if (!file || !*file || !section || !*section) return;
  slot = static_cast<uint16_t*>(TCSLoadTbl(kTblInput, file, section));
}

namespace {
void setDecTable(uint16_t*& field, int kind, const char* file, const char* section) {
  if (!file || !*file || !section || !*section) return;
  replace(field, kind, file, section);
}
}  // namespace

void app_setdecmncp(app_s* app, const char* file, const char* section) {
  setDecTable(app->te->decmncp, kTblDecMulti, file, section);
}
void app_setdecsgcp(app_s* app, const char* file, const char* section) {
  setDecTable(app->te->decsgcp, kTblDecSpecial, file, section);
}
void app_setvt100sgcp(app_s* app, const char* file, const char* section) {
  setDecTable(app->te->vt100sgcp, kTblVt100Special, file, section);
}

void app_load_codepages(app_s* app, MorDict* dict) {
  std::string file = app_codepage_file_path_for(app->mode == kMode3270 || app->mode == kMode5250);
  const char* f = file.c_str();
  // A configuration that names no code page (a received or older file) takes its mode's.
  std::string name = dict->stringValueForKey("cptrxin");
  if (name.empty()) name = defaultDictionaryForMode(app->mode, DeviceIdiom::Phone, {}).value("cptrxin");
  app_s::LoadedCodePage wanted{app->mode, file, name};
  if (app->codepage != wanted) {
    app_setemoutcp(app, f, name.c_str());
    if (app->mode == kModeCharacter) {
      app_setemincp(app, f, name.c_str());
      app_setvidcp(app, f, name.c_str());
      app_setaltcp(app, f, name.c_str(), 1);
      app_setaltcp(app, f, name.c_str(), 2);
    }
    app->codepage = std::move(wanted);
  }
  app_setdecmncp(app, f, dict->stringValueForKey("cpdecmn").c_str());
  app_setdecsgcp(app, f, dict->stringValueForKey("cpdecsg").c_str());
  app_setvt100sgcp(app, f, dict->stringValueForKey("cpdecvt").c_str());
}

void app_load_external_keymap(app_s* app) {
  std::string file = app_external_keyboard_path();
  if (file.empty()) return;
  TCSFreeTbl(app->externalKeymapTable);
  if (app->externalKeymap.empty()) app->externalKeymap = "US English";
  app->externalKeymapTable =
      static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, file.c_str(), app->externalKeymap.c_str()));
}

}  // namespace bv
