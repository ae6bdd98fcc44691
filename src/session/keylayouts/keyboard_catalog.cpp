#include "session/keylayouts/keyboard_catalog.h"

#include <sys/stat.h>

#include "session/config/file_store.h"
#include "session/keylayouts/user_keymap.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string MorKeyboardFile::keyboardPrefixForMode(int mode) {
  return mode == 1 ? "tn3270" : mode == 2 ? "tn5250" : "keys";
}

std::string MorKeyboardFile::keyboardFilenameForMode(int mode) { return keyboardPrefixForMode(mode) + ".bvkeyboard"; }

std::string MorKeyboardFile::defaultPortraitForMode(int mode, bool phone) {
  if (phone) return "QWERTY";
  return mode == 1 ? "3270 Portrait" : mode == 2 ? "5250 Portrait" : "PC English";
}

std::string MorKeyboardFile::defaultLandscapeForMode(int mode, bool phone) {
  if (phone) return "QWERTY";
  return mode == 1 ? "3270 Landscape" : mode == 2 ? "5250 Landscape" : "PC English";
}

MorKeyboardCatalog::MorKeyboardCatalog(MorUserKeymap& keymap) : keymap_(keymap) {}

MorKeyboardCatalog::~MorKeyboardCatalog() = default;

MorKeyboardFile* MorKeyboardCatalog::loadKeyboardFileForMode(int mode) {
  const std::string name = MorKeyboardFile::keyboardFilenameForMode(mode);
  std::string path = MorFileHandler::keyboardFilePath() + "/" + name;
  TE_Trace(kTraceKeys, "%s, keyFile = %s for mode %d\n", "loadKeyboardFileForMode", path.c_str(), mode);
  if (auto hit = files_.find(path); hit != files_.end()) {
    TE_Trace(kTraceKeys, "%s: Found keyFile in cache, returning\n", "loadKeyboardFileForMode");
    return hit->second.get();
  }
  if (!isFile(path)) {
    path = bundle_dir() + "/" + name;
    if (!isFile(path)) {
      TE_Trace(kTraceKeys | kTraceErrors, "%s: Failed to find keyFile at %s\n", "loadKeyboardFileForMode", path.c_str());
      emptyFiles_.push_back(std::make_unique<MorKeyboardFile>());
      return emptyFiles_.back().get();
    }
  }
  if (auto hit = files_.find(path); hit != files_.end()) return hit->second.get();
  auto file = std::make_unique<MorKeyboardFile>(path, &keymap_);
  MorKeyboardFile* result = file.get();
  files_[path] = std::move(file);
  return result;
}

MorKeyboardFile* MorKeyboardCatalog::keyboardFile() {
  if (!current_) current_ = loadKeyboardFileForMode(0);
  return current_;
}

MorKeyboardFile* MorKeyboardCatalog::setKeyboardFileForMode(int mode) {
  TE_Trace(kTraceKeys, "%s:%d\n", "setKeyboardFileForMode", mode);
  current_ = loadKeyboardFileForMode(mode);
  return current_;
}

void MorKeyboardCatalog::clearKeyboardModel() { current_ = nullptr; }

void MorKeyboardCatalog::clearKeyfileCache() {
  files_.clear();
  emptyFiles_.clear();
  current_ = nullptr;
}

}  // namespace bv
