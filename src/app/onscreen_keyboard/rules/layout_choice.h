// The layout picker's lists without a toolkit: which layouts of a file each section
// offers for the opener's mask, the rows' tags and types, and the text a key's
// remapping starts from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bv {

// The opener's mask.
enum MorKeybPickerMask : int {
  kPickAnyOrientation = 0x001,
  kPickPortrait = 0x002,
  kPickLandscape = 0x004,
  kPickMainLayout = 0x008,
  kPickExternalLayout = 0x040,
  kPickSupplementalLayout = 0x080,
  kPickTransparency = 0x100,
  kPickKeyRemapping = 0x200,
  kPickScanBarcode = 0x400,
};

// The type reported with each choice.
enum MorLayoutChoiceType : int { kChoiceMain = 0, kChoiceExternal = 5, kChoiceSupplemental = 6 };

// A layout of the file as the picker sees it.
struct LayoutEntry {
  std::string name;
  int orientation = 0;  // 0 any, 1 portrait, 2 landscape
  int layout = 0;  // 0 main, 1/2 supplemental, 3/4 external
};

struct ChoiceRow {
  std::string title;  // shown (without ".P" / ".L")
  std::string name;  // reported
  int type = 0;
  int tag = 0;  // 1-based over the three sections in the order the rows were made
  bool checked = false;
  bool operator==(const ChoiceRow&) const = default;
};

struct ChoiceSection {
  std::string header;  // "Main Layout", "Supplemental Layout", "External Layout"
  std::vector<ChoiceRow> rows;
};

struct LayoutChoices {
  bool grouped = false;
  std::vector<ChoiceSection> sections;  // in the order main, supplemental, external
  std::vector<std::string> keybList;  // names by tag - 1
};

// The stored name of the system keyboard's layout ("Standard iPhone", kept in existing
// configurations) is shown as the desktop's own keyboard; other names without their
// orientation's ".P" or ".L".
inline constexpr const char* kSystemKeyboardTitle = "System Keyboard";
std::string layoutTitle(const std::string& name);

LayoutChoices buildLayoutChoices(int mask, const std::vector<LayoutEntry>& layouts, const std::string& selectedMain,
                                 const std::string& selectedSupplemental, const std::string& selectedExternal);

// The text a key is shown to send when its remapping starts: its remapped text, or for a
// key with a character its value as the layout file's escape ("\x0061"), else its text.
std::string keySendsText(uint16_t keyChar, bool remapped, const std::string& keyString);

}  // namespace bv
