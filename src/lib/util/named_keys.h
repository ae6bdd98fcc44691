// The key names people write and the keys they stand for, for every keyboard in one
// table: <NAME> in brisvale-replay's --keys, "key NAME" in brisvale-session's scripts,
// and the keys the on-screen keyboards, the user key map and macro files' key steps send.
//
// A key has one code in the shared key-code space: what the on-screen keyboards and the
// named keys send (codes from 256 on as the private-use value 0xF000 + code) and what
// macro files keep. Each IBM engine takes some keys under a code of its own (the 5250
// engine takes Enter as Record Advance 1169, Reset as 1175, Help as 257):
// ibmEngineKey is that one translation, used by the session's key road and the replay
// tool alike. Character sessions name their keys by the key-name table (keytrans) and
// f1 to f20.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

enum class KeyFamily : uint8_t { Character, Ibm3270, Ibm5250 };

// One key, or a numbered run of keys (pf1 to pf24).
struct NamedKey {
  const char* names;  // blank-separated, lower case, the one shown first; "#" stands for 1 to count
  uint16_t code;      // in the shared key-code space; the first of a run
  uint8_t count;      // 1, or the keys of the run
  bool character;     // also a key of character sessions (beside the key-name table)
  uint16_t on3270;    // the code the 3270 engine takes; 0: the 3270 keyboard has no such key
  uint16_t on5250;    // the same for the 5250 engine
  const char* what;
};

// The table; the row after the last has null names.
extern const NamedKey kNamedKeys[];

// The shared code of a key name (case does not matter) on a family's keyboard; -1 when
// that keyboard has no key of that name.
int keyCodeForName(std::string_view name, KeyFamily family);
// Whether any keyboard has a key of that name.
bool isKeyName(std::string_view name);
// The name of a shared code on a family's keyboard (its first name); empty for none.
std::string keyNameForCode(int code, KeyFamily family);

// The code an IBM engine takes for a shared code: its own code for a key of the table,
// -1 for a key its keyboard does not have (a table key it lacks, or a code of the IBM
// key range 1120 to 1176 that no key carries), any other code (a character) unchanged.
int ibmEngineKey(KeyFamily family, int code);

// The value a key travels as from the keyboards: characters (below 256) as themselves,
// every other code as the private-use value 0xF000 + code.
constexpr int keyValueOfCode(int code) { return code < 256 ? code : 0xF000 + code; }

// The names, for usage texts: one line per key of the table (names, keyboards, what it
// does), then the character sessions' names.
std::string keyNamesHelp();

}  // namespace bv
