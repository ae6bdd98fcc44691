#include "tools/session/script.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "lib/te/te/emulations.h"
#include "lib/ite/te3270/te3270_state.h"
#include "lib/util/keynames.h"

namespace bv::session {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Key codes 256 and up go as private-use values; characters as themselves. The IBM
// keys (1120 and up) too, so that no Unicode table takes them for characters.
int keyValueOfCode(int code) { return (code >= 256 && code < 512) || (code >= 1120 && code < 1200) ? 0xF000 + code : code; }

struct KeyAlias {
  const char* name;
  int code;
};

// Names of the IBM 5250 keyboard and the 5250 key codes they send (f1 ... f24 are the
// command keys there); like every key without a character they travel as private-use
// values, which the IBM key path turns back into the code.
constexpr KeyAlias k5250KeyNames[] = {
    {"enter", 1169},      {"reset", 1175},     {"fieldexit", 1161}, {"fieldplus", 1159}, {"fieldminus", 1160},
    {"rollup", 1172},     {"rolldown", 1173},  {"help", 257},       {"print", 304},      {"dup", 1163},
    {"fieldmark", 1162},  {"sysreq", 1157},    {"attn", 1151},      {"clear", 1148},     {"backtab", 1147},
    {"eraseinput", 1149}, {"eraseeof", 1150},  {"testreq", 1156},   {"cursel", 1158},    {"home", 280},
};

}  // namespace

bool parseScript(const std::string& text, std::vector<Command>& commands, std::string& error) {
  static const char* const kVerbs[] = {"wait", "type", "key", "sleep", "records", "dump", "cells", "png", "closed",
                                      "disconnect", "fds", "record", "record-user", "record-password", "record-secure", "record-stop",
                                      "play", "played"};
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    size_t space = line.find(' ');
    Command c;
    c.verb = line.substr(0, space);
    c.argument = space == std::string::npos ? "" : line.substr(space + 1);
    c.line = number;
    bool known = false;
    for (const char* v : kVerbs) known |= c.verb == v;
    if (!known) {
      error = "script line " + std::to_string(number) + ": unknown command \"" + c.verb + "\"";
      return false;
    }
    bool needsArgument = c.verb == "wait" || c.verb == "type" || c.verb == "key" || c.verb == "sleep" || c.verb == "png" ||
                         c.verb == "records" || c.verb == "record-secure" || c.verb == "play";
    if (needsArgument && c.argument.empty()) {
      error = "script line " + std::to_string(number) + ": \"" + c.verb + "\" needs an argument";
      return false;
    }
    if (c.verb == "records" && c.argument.find_first_not_of("0123456789") != std::string::npos) {
      error = "script line " + std::to_string(number) + ": \"records\" needs a number";
      return false;
    }
    if (c.verb == "key" && namedKey(c.argument) < 0 && namedKey5250(c.argument) < 0) {
      error = "script line " + std::to_string(number) + ": unknown key \"" + c.argument + "\"";
      return false;
    }
    commands.push_back(c);
  }
  return true;
}

bool typedKeys(const std::string& text, std::vector<int>& keys, std::string& error) {
  // Escapes first (the text may be longer than one counted string: expand unit by unit).
  std::string bytes;
  const char* p = text.c_str();
  while (*p) {
    uint8_t v;
    if (!expch(&p, &v)) {
      error = "bad escape in \"" + text + "\"";
      return false;
    }
    bytes += static_cast<char>(v);
  }
  // Then UTF-8 into UTF-16 units; a byte that does not start a valid sequence is typed as is.
  for (size_t i = 0; i < bytes.size();) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    uint32_t u = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool valid = length > 0 && i + length <= bytes.size();
    for (int k = 1; valid && k < length; ++k) {
      unsigned char n = static_cast<unsigned char>(bytes[i + k]);
      if ((n & 0xC0) != 0x80) valid = false;
      u = u << 6 | (n & 0x3F);
    }
    if (length == 1) u = b;
    if (!valid) {
      keys.push_back(b);
      ++i;
      continue;
    }
    if (u >= 0x10000) {
      u -= 0x10000;
      keys.push_back(static_cast<int>(0xD800 + (u >> 10)));
      keys.push_back(static_cast<int>(0xDC00 + (u & 0x3FF)));
    } else {
      keys.push_back(static_cast<int>(u));
    }
    i += length;
  }
  return true;
}

int namedKey(const std::string& name) {
  std::string n = lower(name);
  if (n.size() >= 2 && n[0] == 'f' && isdigit(static_cast<unsigned char>(n[1]))) {
    int f = atoi(n.c_str() + 1);
    if (f >= 1 && f <= 20 && std::to_string(f) == n.substr(1)) return keyValueOfCode(255 + f);
    return -1;
  }
  if (n.size() > 2 && n[0] == '0' && n[1] == 'x') {
    char* end = nullptr;
    long v = strtol(n.c_str() + 2, &end, 16);
    return end && !*end && v >= 0 && v <= 0xFFFF ? static_cast<int>(v) : -1;
  }
  for (const keytrans_s* k = keytrans; k->name; ++k)
    if (n == k->name) return keyValueOfCode(k->key);
  int alias = Te3270KeyAlias(n);
  return alias >= 0 ? keyValueOfCode(alias) : -1;
}

int namedKey5250(const std::string& name) {
  std::string n = lower(name);
  if (n.size() > 2 && n[0] == 'p' && n[1] == 'f') n.erase(0, 1);  // pf1 ... pf24 as on a 3270
  if (n.size() >= 2 && n[0] == 'f' && isdigit(static_cast<unsigned char>(n[1]))) {
    int f = atoi(n.c_str() + 1);
    return f >= 1 && f <= 24 && std::to_string(f) == n.substr(1) ? keyValueOfCode(1119 + f) : -1;
  }
  for (const KeyAlias& k : k5250KeyNames)
    if (n == k.name) return keyValueOfCode(k.code);
  return -1;
}

int namedKey(const std::string& name, int sessionMode) {
  if (sessionMode == kMode5250) {
    int code = namedKey5250(name);
    if (code >= 0) return code;
  }
  return namedKey(name);
}

}  // namespace bv::session
