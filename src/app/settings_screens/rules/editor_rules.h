// The rules of the configuration screens that are plain data and arithmetic: the terminal
// models of each emulation family, the 16-colour palette and the colour picker's grid,
// the colour slots of each mode, the connection-type and port mapping, and the checks a
// configuration passes before it is saved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/util/stringdict.h"
#include "session/config/whole_number.h"

namespace bv {

enum class EmulationFamily { Unix, Ibm3270, Ibm5250 };

struct EmulationChoice {
  const char* name;
  int number;  // what the configuration stores
};

// The rows of a family's picker in order; the ADDS rows only when adds is on.
std::vector<EmulationChoice> emulationChoices(EmulationFamily family, bool adds);
// The name of number n in the family, nullopt when no row has it.
std::optional<std::string> emulationNameFromNumber(EmulationFamily family, bool adds, int n);

// "emulate" index classes.
inline bool is3270Emulation(int e) { return e >= 24 && e <= 27; }
inline bool is5250Emulation(int e) { return e == 22 || e == 23; }
inline bool isIBMEmulation(int e) { return is3270Emulation(e) || is5250Emulation(e); }

// The national replacement character sets in "charset" order.
const std::array<const char*, 14>& NRCSArray();

struct PaletteRGB {
  uint8_t r, g, b;
};
// Palette number n (1 to 16; anything else gives 1). Both families share the colours.
PaletteRGB colorFromIndex(int n);
// The configuration's override "RGBMap<n-1>" when it holds a readable colour, else the palette.
PaletteRGB colorFromDictionary(const StringDict& d, int n);

struct PickerRect {
  double x, y, w, h;
};
// The 16 buttons of a colour picker view of width W and height H: four a row, 5-point gaps.
std::vector<PickerRect> colorPickerLayout(double W, double H);

struct ColorSlot {
  int slot;
  const char* title;
  const char* key;
};
// The colour rows of a mode (0 character, 1 3270, 2 5250) in order.
std::vector<ColorSlot> colorSlotsForMode(int mode);

// The connection row: protocol 0 Telnet, 1 STARTTLS (IBM) or SSH, 2 SSL/TLS (IBM only).
struct ConnectionChoice {
  int protocol;
  std::string port;  // as stored (an empty one: the protocol's port)
};
ConnectionChoice loadConnection(const StringDict& d, bool ibm);
// Writes "commtype" and the port into the key the protocol uses.
void saveConnection(StringDict& d, int protocol, bool ibm, const std::string& port);
// The key the port of the protocol is stored in.
const char* portKey(int protocol, bool ibm);
// The port a change of protocol puts in.
int defaultPortForProtocol(int protocol, bool ibm);

// Sizes: rows and columns of the screen in any orientation.
inline constexpr int kMinScreenSize = 10;
inline constexpr int kMinScreenRows = kMinScreenSize;
inline constexpr int kMaxScreenRows = 80;
inline constexpr int kMaxScreenColumns = 132;

// The first problem that keeps the configuration from being saved, as a message for the
// person editing it; nullopt when every value is acceptable. Checks ports, screen sizes,
// colour numbers, the keep-alive, the host name (no line break, no "|") and that no key
// or value could break its line in the file.
std::optional<std::string> configurationProblem(const StringDict& d);
// The first problem of what the number fields of the editor's pages hold (by the key each
// fills, as typed): the same ranges and messages, and an empty field is refused as any
// text that is not a whole number (a file may leave a setting empty, a field may not).
std::optional<std::string> numberFieldsProblem(const StringDict& fields);
// The range and name of the number a setting holds ("port", "lines", ... and the printer
// screen's "rows", "columns", "spoolPrintTimeoutValue"): what its field's own check and the
// save's check refuse by. nullopt for a setting that is not such a number.
std::optional<NumberRange> numberRangeOf(const std::string& key);
// Every number setting of d that is a whole number written as it is read, whoever reads it
// ("0023" becomes "23"); run on what a save has accepted, so the number stored is the one
// the person was shown accepted.
void storeNumbersAsRead(StringDict& d);
// The same for the number fields of the printer configuration screen: "spoolPrintTimeoutValue"
// (Timeout Value, 1 to 99999), "rows" (Page Rows, 10 to 80), "columns" (Page Columns, 10 to 132).
std::optional<std::string> printerNumberFieldsProblem(const StringDict& fields);

}  // namespace bv
