#include "app/onscreen_keyboard/rules/layout_choice.h"

#include <cstdio>

namespace bv {

namespace {

bool endsWith(const std::string& s, const char* tail) {
  std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool orientationAccepted(int mask, int orientation) {
  return ((mask & kPickAnyOrientation) && orientation == 0) ||
         ((mask & kPickPortrait) && (orientation == 0 || orientation == 1)) ||
         ((mask & kPickLandscape) && (orientation == 0 || orientation == 2));
}

}  // namespace

LayoutChoices buildLayoutChoices(int mask, const std::vector<LayoutEntry>& layouts, const std::string& selectedMain,
                                 const std::string& selectedSupplemental, const std::string& selectedExternal) {
  LayoutChoices c;
  int sectionBits = ((mask & kPickMainLayout) != 0) + ((mask & kPickExternalLayout) != 0) +
                    ((mask & kPickSupplementalLayout) != 0);
  c.grouped = sectionBits >= 2;
  struct Section {
    int bit;
    const char* header;
    int type;
    const std::string* selected;
  } const order[] = {{kPickMainLayout, "Main Layout", kChoiceMain, &selectedMain},
                     {kPickSupplementalLayout, "Supplemental Layout", kChoiceSupplemental, &selectedSupplemental},
                     {kPickExternalLayout, "External Layout", kChoiceExternal, &selectedExternal}};
  ChoiceSection* bySection[3] = {nullptr, nullptr, nullptr};
  c.sections.reserve(3);
  auto add = [&](int i, const std::string& title, const std::string& name) {
    ChoiceRow row{title, name, order[i].type, int(c.keybList.size()) + 1, name == *order[i].selected};
    bySection[i]->rows.push_back(row);
    c.keybList.push_back(name);
  };
  for (int i = 0; i < 3; ++i)
    if (mask & order[i].bit) {
      c.sections.push_back({order[i].header, {}});
      bySection[i] = &c.sections.back();
    }
  // The fixed first rows, in the order they are made.
  if (bySection[0]) add(0, layoutTitle("Standard iPhone"), "Standard iPhone");
  if (bySection[1]) add(1, "None", "None");
  if (bySection[2]) {
    add(2, "None", "None");
    add(2, "Use Main Layout", "Use Main Layout");
  }
  for (const LayoutEntry& l : layouts) {
    bool suffixed = endsWith(l.name, ".P") || endsWith(l.name, ".L");
    if (l.name.find('.') != std::string::npos && !suffixed) continue;
    int i = l.layout == 0 ? 0 : (l.layout == 1 || l.layout == 2) ? 1 : (l.layout == 3 || l.layout == 4) ? 2 : -1;
    if (i < 0 || !bySection[i] || !orientationAccepted(mask, l.orientation)) continue;
    add(i, suffixed ? l.name.substr(0, l.name.size() - 2) : l.name, l.name);
  }
  return c;
}

std::string layoutTitle(const std::string& name) {
  if (name == "Standard iPhone") return kSystemKeyboardTitle;
  if (name.size() > 2 && (endsWith(name, ".P") || endsWith(name, ".L"))) return name.substr(0, name.size() - 2);
  return name;
}

std::string keySendsText(uint16_t keyChar, bool remapped, const std::string& keyString) {
  if (keyChar == 0 || remapped) return keyString;
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%04x", keyChar);
  return escape;
}

}  // namespace bv
