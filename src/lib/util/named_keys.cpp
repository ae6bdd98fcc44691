#include "lib/util/named_keys.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "lib/util/keynames.h"

namespace bv {

// Names in the table are the ones people know from the keyboards' labels ("fieldexit",
// "field+"), the key-name table's ("fldex"), the 3270 key map's ("pfk3", "btab",
// "ferase") and brisvale-session's older ones ("eraseeof", "testreq"); all keep working.
const NamedKey kNamedKeys[] = {
    // names                        code  count char  3270  5250  what
    {"enter", 13, 1, true, 13, 1169, "Enter: sends the screen (5250: Record Advance)"},
    {"enterrec", 1169, 1, false, 13, 1169, "the same as enter"},
    {"tab", 9, 1, true, 9, 9, "the next input field"},
    {"backtab btab", 1147, 1, false, 1147, 1147, "the previous input field"},
    {"up", 276, 1, true, 276, 276, "cursor up"},
    {"down", 277, 1, true, 277, 277, "cursor down"},
    {"right", 278, 1, true, 278, 278, "cursor right"},
    {"left", 279, 1, true, 279, 279, "cursor left"},
    {"home", 280, 1, true, 280, 280, "the first input field"},
    {"newline nl", 1153, 1, false, 1153, 0, "the first input field of a later line"},
    {"insert ins insrt", 300, 1, true, 300, 300, "insert mode on or off"},
    {"delete del", 301, 1, true, 301, 301, "deletes the character at the cursor"},
    {"bs backspace", 319, 1, true, 319, 319, "backspace (3270: cursor left unless Destructive Backspace is on)"},
    {"erase ferase", 1166, 1, false, 1166, 319, "erases the character before the cursor (destructive backspace)"},
    {"pf# f# pfk#", 1120, 24, false, 1120, 1120, "program function keys 1 to 24 (5250: command keys)"},
    {"pa#", 1144, 3, false, 1144, 1144, "program attention keys 1 to 3"},
    {"clear", 1148, 1, false, 1148, 1148, "Clear"},
    {"eraseinput einp erinp", 1149, 1, false, 1149, 1149, "Erase Input: empties every input field"},
    {"eraseeof eeof ereof", 1150, 1, false, 1150, 1150, "Erase EOF: empties the field from the cursor on"},
    {"attn", 1151, 1, false, 1151, 1151, "Attention (3270: a telnet break)"},
    {"reshow redisplayscreen", 1152, 1, false, 1152, 0, "paints the screen again"},
    {"testreq tstreq treq", 1156, 1, false, 1156, 1156, "Test Request"},
    {"sysreq", 1157, 1, false, 1157, 1157, "System Request (3270: Test Request)"},
    {"cursel cursorselect", 1158, 1, false, 0, 1158, "Cursor Select"},
    {"fieldplus field+ fldplus", 1159, 1, false, 0, 1159, "Field +: leaves the field"},
    {"fieldminus field- fldminus", 1160, 1, false, 0, 1160, "Field -: leaves a numeric field negative"},
    {"fieldexit fldex", 1161, 1, false, 0, 1161, "Field Exit: empties the field from the cursor on and leaves it"},
    {"fieldmark fldmark fm", 1162, 1, false, 1162, 1162, "Field Mark"},
    {"dup dp", 1163, 1, false, 1163, 1163, "Dup"},
    {"reset", 1174, 1, false, 1174, 1175, "Reset: ends insert mode and an input error"},
    {"errorreset", 1175, 1, false, 1174, 1175, "the same as reset"},
    {"help", 457, 1, false, 0, 257, "Help (of an input error, or from the host)"},
    {"print", 304, 1, false, 0, 304, "Print: asks the host to print the screen"},
    {"rollup", 1172, 1, false, 0, 1172, "Roll Up: the next page"},
    {"rolldown", 1173, 1, false, 0, 1173, "Roll Down: the previous page"},
    {"recordbackspace", 1176, 1, false, 0, 1176, "Record Backspace: the previous record"},
    {"auto", 1170, 1, false, 0, 1170, "the AID of an auto-enter selector field"},
    {"edgetrigger", 1171, 1, false, 0, 1171, "the AID of a forward-edge-trigger field"},
    {"kp-", 291, 1, false, '-', 291, "keypad -"},
    {"kp+", 315, 1, false, '+', 315, "keypad +"},
    {"kp*", 314, 1, false, '*', 314, "keypad *"},
    {"kp/", 316, 1, false, '/', 316, "keypad /"},
    // Character sessions only: their own function keys.
    {"f#", 256, 20, true, 0, 0, "function keys 1 to 20"},
    {nullptr, 0, 0, false, 0, 0, nullptr},
};

namespace {


std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The engine code of a row on a family's keyboard; 0 for none.
int onFamily(const NamedKey& k, KeyFamily family) {
  switch (family) {
    case KeyFamily::Ibm3270: return k.on3270;
    case KeyFamily::Ibm5250: return k.on5250;
    case KeyFamily::Character: return k.character ? k.code : 0;
  }
  return 0;
}

// Calls f(word) for each blank-separated word of a row's names until it returns true.
template <typename F>
bool eachName(const NamedKey& k, F f) {
  std::string_view names(k.names);
  while (!names.empty()) {
    size_t end = names.find(' ');
    if (f(names.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    names.remove_prefix(end + 1);
  }
  return false;
}

// The offset of name in a run named by pattern ("pf#" and "pf3": 2); -1 when it is not
// one of the run's names. Numbers are written without leading zeros.
int matchName(std::string_view pattern, std::string_view name, int count) {
  size_t hash = pattern.find('#');
  if (hash == std::string_view::npos) return pattern == name ? 0 : -1;
  std::string_view prefix = pattern.substr(0, hash);
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return -1;
  std::string_view digits = name.substr(prefix.size());
  if (digits.size() > 2 || digits[0] == '0') return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= count ? n - 1 : -1;
}

// The row and offset a name reaches on a family's keyboard.
const NamedKey* findName(const std::string& name, KeyFamily family, int& offset) {
  for (const NamedKey* k = kNamedKeys; k->names; ++k) {
    if (!onFamily(*k, family)) continue;
    if (eachName(*k, [&](std::string_view pattern) { return (offset = matchName(pattern, name, k->count)) >= 0; }))
      return k;
  }
  return nullptr;
}

const NamedKey* rowOfCode(int code, int& offset) {
  for (const NamedKey* k = kNamedKeys; k->names; ++k) {
    if (code >= k->code && code < k->code + k->count) {
      offset = code - k->code;
      return k;
    }
  }
  return nullptr;
}

// The key-name table's names in its order, numbered runs written as their ends
// ("kp0-kp9", "pf1-pf24").
std::vector<std::string> keytransNames() {
  auto split = [](const std::string& name, std::string& stem, int& number) {
    size_t digits = name.find_last_not_of("0123456789") + 1;
    if (digits == name.size() || digits == 0) return false;
    stem = name.substr(0, digits);
    number = std::stoi(name.substr(digits));
    return true;
  };
  std::vector<std::string> out;
  for (const keytrans_s* k = keytrans; k->name; ++k) {
    std::string stem, nextStem;
    int first = 0, number = 0;
    if (!split(k->name, stem, first)) {
      out.push_back(k->name);
      continue;
    }
    const keytrans_s* last = k;
    while (last[1].name && split(last[1].name, nextStem, number) && nextStem == stem &&
           number == first + static_cast<int>(last + 1 - k))
      ++last;
    out.push_back(last == k ? std::string(k->name) : std::string(k->name) + "-" + last->name);
    k = last;
  }
  return out;
}

}  // namespace

int keyCodeForName(std::string_view name, KeyFamily family) {
  const std::string n = lower(name);
  if (n.empty()) return -1;
  if (family == KeyFamily::Character) {
    for (const keytrans_s* k = keytrans; k->name; ++k)
      if (n == k->name) return k->key;
  }
  int offset = 0;
  const NamedKey* k = findName(n, family, offset);
  return k ? k->code + offset : -1;
}

bool isKeyName(std::string_view name) {
  for (KeyFamily f : {KeyFamily::Character, KeyFamily::Ibm3270, KeyFamily::Ibm5250})
    if (keyCodeForName(name, f) >= 0) return true;
  return false;
}

std::string keyNameForCode(int code, KeyFamily family) {
  int offset = 0;
  for (const NamedKey* k = kNamedKeys; k->names; ++k) {
    if (code < k->code || code >= k->code + k->count || !onFamily(*k, family)) continue;
    offset = code - k->code;
    std::string_view first(k->names);
    first = first.substr(0, first.find(' '));
    std::string name(first);
    if (size_t hash = name.find('#'); hash != std::string::npos) name.replace(hash, 1, std::to_string(offset + 1));
    return name;
  }
  if (family == KeyFamily::Character)
    for (const keytrans_s* k = keytrans; k->name; ++k)
      if (code == k->key) return k->name;
  return {};
}

int ibmEngineKey(KeyFamily family, int code) {
  if (family == KeyFamily::Character) return code;
  int offset = 0;
  // A character key of the table (Tab, Enter) is looked up too: the 5250 engine takes
  // Enter as Record Advance.
  if (const NamedKey* k = rowOfCode(code, offset)) {
    const int on = onFamily(*k, family);
    if (on) return on + (k->count > 1 ? offset : 0);
    // Character sessions' own keys (f1 to f20) reach an IBM engine as before: the 5250
    // engine takes F2 as Help.
    return k->on3270 || k->on5250 ? -1 : code;
  }
  return code >= kFirstIbmKeyCode && code <= kLastKeyCode ? -1 : code;
}

std::string keyNamesHelp() {
  std::string out = "Key names (<NAME> in --keys, key NAME in scripts; upper or lower case):\n";
  char line[256];
  for (const NamedKey* k = kNamedKeys; k->names; ++k) {
    if (!k->on3270 && !k->on5250) continue;
    // "pf1-pf24 (f1-f24, pfk1-pfk24)": runs written as their first and last names.
    std::string names;
    eachName(*k, [&](std::string_view pattern) {
      std::string p(pattern);
      if (size_t hash = p.find('#'); hash != std::string::npos)
        p = p.substr(0, hash) + "1-" + p.substr(0, hash) + std::to_string(k->count);
      names += names.empty() ? p : (names.find('(') == std::string::npos ? " (" : ", ") + p;
      return false;
    });
    if (names.find('(') != std::string::npos) names += ")";
    const char* keyboards = k->on3270 && k->on5250 ? (k->character ? "all" : "3270 5250") : k->on3270 ? "3270" : "5250";
    snprintf(line, sizeof line, "  %-30s %-10s %s\n", names.c_str(), keyboards, k->what);
    out += line;
  }
  out += "  character sessions: f1-f20 and the key-name table:";
  size_t width = out.size() - out.rfind('\n');
  for (const std::string& name : keytransNames()) {
    if (width + name.size() + 1 > 88) {
      out += "\n   ";
      width = 3;
    }
    out += " " + name;
    width += name.size() + 1;
  }
  out += "\n";
  return out;
}

}  // namespace bv
