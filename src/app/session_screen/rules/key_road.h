// The key road's rules as plain functions: text typed on the system's own keyboards, on
// the desktop keyboard or by its input method becomes the 16-bit key values the session
// runtime's app_onkey takes (external key map, delete and backspace, line ends, print
// screen, Ctrl and Alt), and a pasted text, a scanned code or a card read becomes what
// may be typed of it.
//
// No Qt here: the session screen and its tests share these rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/te/te/emulate_index.h"

namespace bv {

// Key values of keys without a character (UTF-16 units of the private-use area).
constexpr uint16_t kKeyUpArrow = 0xF114;  // 0xF000 + the key codes 276 to 279
constexpr uint16_t kKeyDownArrow = 0xF115;
constexpr uint16_t kKeyRightArrow = 0xF116;
constexpr uint16_t kKeyLeftArrow = 0xF117;
constexpr uint16_t kKeyPrintScreen = 0xF72E;
// The key code named "bs": backspace in the IBM modes.
constexpr int kKeyIbmBackspace = 319;

// The keyboard controller's modifier state. Asking for Ctrl also releases a one-shot
// Ctrl, so it is asked once per unit.
class KeyModifiers {
 public:
  virtual ~KeyModifiers() = default;
  virtual bool isCtrlPressed() = 0;
  virtual bool isAltPressed() = 0;
};

struct KeyRoadSettings {
  SessionMode mode = kModeCharacter;
  bool bsdel = false;         // character mode: backspace sends DEL
  bool externalNLCR = false;  // IBM modes: a line feed from the desktop keyboard is a return
  const uint16_t* externalKeymap = nullptr;  // 65,536 entries indexed by a unit, 0 no mapping
  bool printScreen = true;                   // the feature switch PRINT_SCREEN
};

// One step of a typed text: a key value for app_onkey, or the print-screen action.
struct KeyRoadStep {
  enum Kind { Key, PrintScreen } kind;
  int key;
  bool operator==(const KeyRoadStep&) const = default;
};

// The steps of a text, unit by unit, in order. `external` is true for input from the
// desktop keyboard and its input method, false for the system's own keyboards, scanned
// data and pastes. modifiers may be null (nothing held).
std::vector<KeyRoadStep> keyRoad(std::u16string_view text, bool external, const KeyRoadSettings& settings,
                                 KeyModifiers* modifiers);

// The control character of a character typed with Ctrl on the desktop keyboard: c with
// bits 0x60 cleared (Ctrl+a is 1, Ctrl+[ is ESC, Ctrl+` is NUL), for c in 0x40 to 0x7F;
// -1 for any other character.
int controlCharacter(int c);

// What of a pasted text is typed: its characters as UTF-16 units, without control
// characters other than tab, line feed and carriage return, and without characters the
// 16-bit key road cannot carry (beyond U+FFFF and lone surrogates).
std::u16string pasteUnits(std::u32string_view text);

// What scanned text becomes: http and https texts go whole to the delegate's URL path
// when it has one; other texts are typed, followed by "\r" when scanEnter is set.
struct ScanCall {
  enum Kind { ScannedURL, Text };
  Kind kind;
  std::string text;
  bool operator==(const ScanCall&) const = default;
};
std::vector<ScanCall> scannedTextCalls(const std::string& text, bool delegateTakesURL, bool delegateTakesText,
                                       bool scanEnter);

// What a magnetic-stripe read types: the enabled tracks in order (an absent track types
// nothing), then a line feed when sendCR is on and any track is enabled.
std::string magStripeText(const std::optional<std::string>& track1, const std::optional<std::string>& track2,
                          const std::optional<std::string>& track3, const bool enabled[3], bool sendCR);

}  // namespace bv
