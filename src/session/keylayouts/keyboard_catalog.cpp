// The class-level lookup of the layout file of a mode: the imported copy in the
// documents directory first, the bundle's second, each parsed once and cached by path.
#include <map>
#include <memory>
#include <sys/stat.h>

#include "session/config/file_store.h"
#include "session/keylayouts/keyboard_file.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

std::map<std::string, std::unique_ptr<MorKeyboardFile>>& cache() {
  static std::map<std::string, std::unique_ptr<MorKeyboardFile>> files;
  return files;
}
MorKeyboardFile* g_current = nullptr;
// Files without layouts handed out for a mode whose file is missing: not cached, but
// kept alive until the cache is cleared so callers never hold a dangling pointer.
std::vector<std::unique_ptr<MorKeyboardFile>>& emptyFiles() {
  static std::vector<std::unique_ptr<MorKeyboardFile>> files;
  return files;
}

bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

MorKeyboardFile* emptyFile() {
  emptyFiles().push_back(std::make_unique<MorKeyboardFile>());
  return emptyFiles().back().get();
}

}  // namespace

std::string MorKeyboardFile::keyboardPrefixForMode(int mode) {
  return mode == 1 ? "tn3270" : mode == 2 ? "tn5250" : "keys";
}

std::string MorKeyboardFile::keyboardFilenameForMode(int mode) { return keyboardPrefixForMode(mode) + ".bvkeyboard"; }

MorKeyboardFile* MorKeyboardFile::loadKeyboardFileForMode(int mode) {
  std::string path = MorFileHandler::sharedFileHandler().keyboardFilePath() + "/" + keyboardFilenameForMode(mode);
  TE_Trace(kTraceKeys, "%s, keyFile = %s for mode %d\n", "loadKeyboardFileForMode", path.c_str(), mode);
  auto& files = cache();
  if (auto hit = files.find(path); hit != files.end()) {
    TE_Trace(kTraceKeys, "%s: Found keyFile in cache, returning\n", "loadKeyboardFileForMode");
    return hit->second.get();
  }
  if (!isFile(path)) {
    path = bundle_dir() + "/" + keyboardFilenameForMode(mode);
    if (!isFile(path)) {
      TE_Trace(kTraceKeys | kTraceErrors, "%s: Failed to find keyFile at %s\n", "loadKeyboardFileForMode", path.c_str());
      return emptyFile();
    }
  }
  if (auto hit = files.find(path); hit != files.end()) return hit->second.get();
  auto file = std::make_unique<MorKeyboardFile>(path);
  MorKeyboardFile* result = file.get();
  files[path] = std::move(file);
  return result;
}

MorKeyboardFile* MorKeyboardFile::keyboardFile() {
  if (!g_current) g_current = loadKeyboardFileForMode(0);
  return g_current;
}

MorKeyboardFile* MorKeyboardFile::setKeyboardFileForMode(int mode) {
  TE_Trace(kTraceKeys, "%s:%d\n", "setKeyboardFileForMode", mode);
  g_current = loadKeyboardFileForMode(mode);
  return g_current;
}

void MorKeyboardFile::clearKeyboardModel() { g_current = nullptr; }

void MorKeyboardFile::clearKeyfileCache() {
  cache().clear();
  emptyFiles().clear();
  g_current = nullptr;
}

std::string MorKeyboardFile::defaultPortraitForMode(int mode, bool phone) {
  if (phone) return "QWERTY";
  return mode == 1 ? "3270 Portrait" : mode == 2 ? "5250 Portrait" : "PC English";
}

std::string MorKeyboardFile::defaultLandscapeForMode(int mode, bool phone) {
  if (phone) return "QWERTY";
  return mode == 1 ? "3270 Landscape" : mode == 2 ? "5250 Landscape" : "PC English";
}

}  // namespace bv
