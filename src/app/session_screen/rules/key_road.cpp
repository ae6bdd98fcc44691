#include "app/session_screen/rules/key_road.h"

namespace bv {

std::vector<KeyRoadStep> keyRoad(std::u16string_view text, bool external, const KeyRoadSettings& s,
                                 KeyModifiers* modifiers) {
  std::vector<KeyRoadStep> steps;
  bool mapped = false;  // once a unit was mapped, the rest of the text counts as mapped
  for (char16_t unit : text) {
    int c = unit;
    if (external && s.externalKeymap) {
      if (int m = s.externalKeymap[c]) {
        c = m;
        mapped = true;
      }
    }
    if (c == kKeyPrintScreen && s.printScreen) {
      steps.push_back({KeyRoadStep::PrintScreen, c});
      continue;
    }
    if (c == 127 && !mapped) c = 8;
    if (s.mode != kModeCharacter) {
      if (external && c == 10 && s.externalNLCR) c = 13;
      if (c == 8) c = kKeyIbmBackspace;
    } else if (c == 8) {
      if (s.bsdel) c = 127;
    } else if (c == 10 && !mapped && external) {
      c = 13;
    }
    if (modifiers) {
      if (modifiers->isCtrlPressed() && c >= 0x40 && c <= 0x7F) {
        c &= ~0x60;
      } else if (modifiers->isAltPressed() && c >= 'a' && c <= 'z') {
        c = c - 'a' + 'A';
      }
    }
    steps.push_back({KeyRoadStep::Key, c});
  }
  return steps;
}

int controlCharacter(int c) { return c >= 0x40 && c <= 0x7F ? c & ~0x60 : -1; }

std::u16string pasteUnits(std::u32string_view text) {
  std::u16string units;
  for (char32_t c : text) {
    bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    if (control && c != '\t' && c != '\n' && c != '\r') continue;
    if (c > 0xFFFF || (c >= 0xD800 && c < 0xE000)) continue;
    units += static_cast<char16_t>(c);
  }
  return units;
}

std::vector<ScanCall> scannedTextCalls(const std::string& text, bool delegateTakesURL, bool delegateTakesText,
                                       bool scanEnter) {
  bool url = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
  if (url && delegateTakesURL) return {{ScanCall::ScannedURL, text}};
  if (!delegateTakesText) return {};
  std::vector<ScanCall> calls{{ScanCall::Text, text}};
  if (scanEnter) calls.push_back({ScanCall::Text, "\r"});
  return calls;
}

std::string magStripeText(const std::optional<std::string>& track1, const std::optional<std::string>& track2,
                          const std::optional<std::string>& track3, const bool enabled[3], bool sendCR) {
  std::string text;
  const std::optional<std::string>* tracks[3] = {&track1, &track2, &track3};
  for (int i = 0; i < 3; ++i)
    if (enabled[i] && *tracks[i]) text += **tracks[i];
  if (sendCR && (enabled[0] || enabled[1] || enabled[2])) text += '\n';
  return text;
}

}  // namespace bv
