// The keyboard catalogue of a window: the layout file of each mode (the imported copy in
// the documents directory first, the bundle's second), each parsed once with the user
// key map applied and kept by path, and the file of the session's current mode, which
// the keyboard views draw from. The application owns one and hands it to the session
// screen, the keyboard controller and the layout picker; the key views built on its
// files go before it does.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/keylayouts/keyboard_file.h"

namespace bv {

class MorUserKeymap;

class MorKeyboardCatalog {
 public:
  explicit MorKeyboardCatalog(MorUserKeymap& keymap);
  ~MorKeyboardCatalog();
  MorKeyboardCatalog(const MorKeyboardCatalog&) = delete;
  MorKeyboardCatalog& operator=(const MorKeyboardCatalog&) = delete;

  MorUserKeymap& keymap() const { return keymap_; }

  // The parsed file of a mode; never null (a missing file gives one without layouts,
  // alive until the cache is cleared).
  MorKeyboardFile* loadKeyboardFileForMode(int mode);
  // The current mode's file (the character mode's until one is set).
  MorKeyboardFile* keyboardFile();
  MorKeyboardFile* setKeyboardFileForMode(int mode);
  // Forgets the current file (the next keyboardFile() loads the character mode's).
  void clearKeyboardModel();
  // Forgets every parsed file.
  void clearKeyfileCache();

 private:
  MorUserKeymap& keymap_;
  std::map<std::string, std::unique_ptr<MorKeyboardFile>> files_;
  // Files without layouts handed out for a mode whose file is missing: not cached, but
  // kept alive until the cache is cleared so callers never hold a dangling pointer.
  std::vector<std::unique_ptr<MorKeyboardFile>> emptyFiles_;
  MorKeyboardFile* current_ = nullptr;
};

}  // namespace bv
