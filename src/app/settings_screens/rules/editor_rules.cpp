#include "app/settings_screens/rules/editor_rules.h"

#include <cstdio>
#include <span>

#include "lib/util/config_key.h"
#include "session/config/file_store.h"
#include "session/runtime/app.h"

namespace bv {

namespace {

struct FamilyRow {
  EmulationChoice choice;
  bool adds;  // shown only with the ADDS feature
};

constexpr FamilyRow kUnixRows[] = {
    {{"ADM1", 0}, false},      {{"ANSI", 1}, false},     {{"AT386", 2}, false},   {{"Linux Console", 11}, false},
    {{"PCTERM", 4}, false},    {{"SCOANSI", 5}, false},  {{"TTY", 6}, false},     {{"TV912", 7}, false},
    {{"TV925", 8}, false},     {{"TV950", 9}, false},    {{"VT100", 10}, false},  {{"VT220", 12}, false},
    {{"VT220-7", 13}, false},  {{"VT320", 14}, false},   {{"VT320-7", 15}, false}, {{"VT420", 16}, false},
    {{"ADDS Viewpoint", 28}, true}, {{"WYSE50", 17}, false}, {{"WYSE60", 18}, false}, {{"WYSE60-25", 19}, false},
    {{"WYCOL", 29}, true},     {{"IBM3101", 3}, false},  {{"IBM3151", 20}, false},
};
constexpr FamilyRow k3270Rows[] = {
    {{"IBM 3278-2 (24 x 80)", 0}, false},
    {{"IBM 3278-3 (32 x 80)", 1}, false},
    {{"IBM 3278-4 (43 x 80)", 2}, false},
    {{"IBM 3278-5 (27 x 132)", 3}, false},
};
constexpr FamilyRow k5250Rows[] = {
    {{"IBM 5555-C01", 0}, false},
    {{"IBM 3477-FC", 1}, false},
    {{"IBM 3179-2", 2}, false},
};

constexpr PaletteRGB kPalette[16] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128}, {128, 0, 0},   {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255}, {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};

constexpr ColorSlot kSlots[] = {
    {1, "Background", "colorbg0"},   {2, "Foreground", "colorfg0"},   {3, "Cursor", "CursorColor"},
    {4, "Bold", "colorfg4"},         {5, "Protected", "colorfg5"},    {6, "Protected Hilight", "colorfg6"},
    {7, "Unprotected", "colorfg7"},  {8, "Unprotected Hilight", "colorfg8"}, {9, "Green", "5250colfg0"},
    {10, "Yellow", "5250colfg18"},   {11, "Pink", "5250colfg24"},     {12, "White", "5250colfg2"},
    {13, "Red", "5250colfg8"},       {14, "Turquoise", "5250colfg16"}, {15, "Blue", "5250colfg26"},
};

struct RangeRule {
  const char* key;
  NumberRange range;
};

// Keys whose value must be a number in its range when present and not empty (a size of 0
// reads as the portrait size with the keyboard shown).
constexpr RangeRule kRanges[] = {
    {"port", {"Port", 1, 65535}},
    {"sshport", {"SSH port", 1, 65535}},
    {"telnetkeepalive", {"Keep Alive Timer", 0, 3600}},
    {"lines", {"Rows", kMinScreenRows, kMaxScreenRows}},
    {"col", {"Columns", kMinScreenSize, kMaxScreenColumns}},
    {"pflines", {"Portrait rows without keyboard", kMinScreenRows, kMaxScreenRows, true}},
    {"pfcol", {"Portrait columns without keyboard", kMinScreenSize, kMaxScreenColumns, true}},
    {"llines", {"Landscape rows", kMinScreenRows, kMaxScreenRows, true}},
    {"lcol", {"Landscape columns", kMinScreenSize, kMaxScreenColumns, true}},
    {"lflines", {"Landscape rows without keyboard", kMinScreenRows, kMaxScreenRows, true}},
    {"lfcol", {"Landscape columns without keyboard", kMinScreenSize, kMaxScreenColumns, true}},
    {"charset", {"VT100 NRCS", 0, 13}},
};

// The number fields of the printer configuration screen, by the key each fills.
constexpr RangeRule kPrinterRanges[] = {
    {"spoolPrintTimeoutValue", {"Timeout Value", 1, 99999}},
    {"rows", {"Page Rows", 10, 80}},
    {"columns", {"Page Columns", 10, 132}},
};

}  // namespace

std::vector<EmulationChoice> emulationChoices(EmulationFamily family, bool adds) {
  std::vector<EmulationChoice> out;
  auto take = [&](const auto& rows) {
    for (const FamilyRow& r : rows)
      if (!r.adds || adds) out.push_back(r.choice);
  };
  switch (family) {
    case EmulationFamily::Unix: take(kUnixRows); break;
    case EmulationFamily::Ibm3270: take(k3270Rows); break;
    case EmulationFamily::Ibm5250: take(k5250Rows); break;
  }
  return out;
}

std::optional<std::string> emulationNameFromNumber(EmulationFamily family, bool adds, int n) {
  for (const EmulationChoice& c : emulationChoices(family, adds))
    if (c.number == n) return std::string(c.name);
  return std::nullopt;
}

const std::array<const char*, 14>& NRCSArray() {
  static const std::array<const char*, 14> names = {"AMERICAN", "BRITISH", "DUTCH",     "FINNISH",    "FRENCH",
                                                     "CANADIAN", "GERMAN",  "ITALIAN",   "DANISH",     "NORWEGIAN",
                                                     "PORTUGUESE", "SPANISH", "SWEDISH", "SWISS"};
  return names;
}

PaletteRGB colorFromIndex(int n) { return kPalette[(n >= 1 && n <= 16) ? n - 1 : 0]; }

PaletteRGB colorFromDictionary(const StringDict& d, int n) {
  char key[24];
  std::snprintf(key, sizeof key, "RGBMap%d", n - 1);
  if (d.has(key)) {
    uint32_t ref = app_colorref_from_string(d.value(key).c_str());  // red in the lowest byte
    return {static_cast<uint8_t>(ref & 0xFF), static_cast<uint8_t>(ref >> 8 & 0xFF), static_cast<uint8_t>(ref >> 16 & 0xFF)};
  }
  return colorFromIndex(n);
}

std::vector<PickerRect> colorPickerLayout(double W, double H) {
  double w = (W - 25) / 4;
  double h = w;
  if (H < 4 * (w + 5) + 5) h = (H - 25) / 4;
  std::vector<PickerRect> out;
  double x = 5, y = 5;
  for (int i = 0; i < 16; ++i) {
    if (x > W - w) {
      x = 5;
      y += h + 5;
    }
    out.push_back({x, y, w, h});
    x += w + 5;
  }
  return out;
}

std::vector<ColorSlot> colorSlotsForMode(int mode) {
  static const std::vector<int> lists[] = {{1, 2, 3, 4}, {1, 3, 5, 6, 7, 8}, {1, 3, 9, 10, 11, 12, 13, 14, 15}};
  const std::vector<int>& list = lists[(mode == 1 || mode == 2) ? mode : 0];
  std::vector<ColorSlot> out;
  for (int slot : list) out.push_back(kSlots[slot - 1]);
  return out;
}

ConnectionChoice loadConnection(const StringDict& d, bool ibm) {
  // The stored text as it is, whatever it holds: only an empty one takes the protocol's port.
  auto portOf = [&](const char* key, int fallback) {
    const std::string stored = d.value(key);
    return stored.empty() ? std::to_string(fallback) : stored;
  };
  std::string commtype = d.value("commtype");
  if (commtype == "4" || commtype == "5") return ibm ? ConnectionChoice{1, portOf("port", 993)} : ConnectionChoice{1, portOf("sshport", 22)};
  if (commtype == "8" && ibm) return {2, portOf("port", 993)};
  return {0, portOf("port", 23)};
}

void saveConnection(StringDict& d, int protocol, bool ibm, const std::string& port) {
  d.set("commtype", protocol == 1 ? (ibm ? "4" : "5") : protocol == 2 ? "8" : "1");
  d.set(portKey(protocol, ibm), port);
}

const char* portKey(int protocol, bool ibm) { return protocol == 1 && !ibm ? "sshport" : "port"; }

int defaultPortForProtocol(int protocol, bool ibm) {
  if (protocol == 0) return 23;
  return ibm ? 993 : 22;
}

std::optional<std::string> configurationProblem(const StringDict& d) {
  for (const auto& [key, value] : d.entries()) {
    // A line break in a key or value would start a new key in the file (the file
    // store's rule, every line break it knows).
    const ConfigEntryFault fault = configEntryFault(key, value);
    if (fault == ConfigEntryFault::KeyHoldsEquals || fault == ConfigEntryFault::KeyHoldsLineBreak ||
        fault == ConfigEntryFault::KeyHoldsNul || fault == ConfigEntryFault::KeyIsEmpty)
      return "The setting name \"" + MorFileHandler::shownKey(key) + "\" cannot be stored.";
    if (fault == ConfigEntryFault::ValueHoldsLineBreak)
      return "The value of " + MorFileHandler::shownKey(key) + " must be on one line.";
    if (fault == ConfigEntryFault::ValueHoldsNul)
      return "The value of " + MorFileHandler::shownKey(key) + " cannot hold a NUL character.";
  }
  std::string node = d.value("node");
  if (node.find('|') != std::string::npos) return "The host name cannot hold \"|\".";
  for (const RangeRule& r : kRanges) {
    if (!d.has(r.key) || d.value(r.key).empty()) continue;
    if (std::optional<std::string> problem = numberProblem(r.range, d.value(r.key))) return problem;
  }
  for (const ColorSlot& s : kSlots) {
    if (!d.has(s.key) || d.value(s.key).empty()) continue;
    std::optional<long> n = wholeNumber(d.value(s.key));
    if (!n || *n < 1 || *n > 16) return std::string("The ") + s.title + " colour must be a palette number from 1 to 16.";
  }
  return std::nullopt;
}

namespace {

template <size_t N>
std::optional<std::string> fieldsProblem(const RangeRule (&rules)[N], const StringDict& fields) {
  for (const RangeRule& r : rules)
    if (fields.has(r.key))
      if (std::optional<std::string> problem = numberProblem(r.range, fields.value(r.key))) return problem;
  return std::nullopt;
}

}  // namespace

std::optional<NumberRange> numberRangeOf(const std::string& key) {
  const std::span<const RangeRule> tables[] = {kRanges, kPrinterRanges};
  for (std::span<const RangeRule> table : tables)
    for (const RangeRule& r : table)
      if (key == r.key) return r.range;
  return std::nullopt;
}

void storeNumbersAsRead(StringDict& d) {
  auto store = [&d](const char* key) {
    if (d.has(key)) d.set(key, storedNumber(d.value(key)));
  };
  for (const RangeRule& r : kRanges) store(r.key);
  for (const ColorSlot& s : kSlots) store(s.key);
}

std::optional<std::string> numberFieldsProblem(const StringDict& fields) { return fieldsProblem(kRanges, fields); }

std::optional<std::string> printerNumberFieldsProblem(const StringDict& fields) {
  return fieldsProblem(kPrinterRanges, fields);
}

}  // namespace bv
