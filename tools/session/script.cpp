#include "tools/session/script.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "lib/te/te/emulations.h"
#include "lib/util/keynames.h"
#include "lib/util/named_keys.h"

namespace bv::session {

bool parseScript(const std::string& text, std::vector<Command>& commands, std::string& error) {
  static const char* const kVerbs[] = {"wait", "type", "key", "sleep", "records", "dump", "cells", "png", "closed",
                                      "disconnect", "fds", "record", "record-user", "record-password", "record-secure", "record-stop",
                                      "play", "played", "print-screen", "printed"};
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
    if (c.verb == "key" && !isKeyName(c.argument) && !rawKeyValue(c.argument)) {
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

std::optional<int> rawKeyValue(const std::string& name) {
  if (name.size() <= 2 || name[0] != '0' || (name[1] != 'x' && name[1] != 'X') ||
      !isxdigit(static_cast<unsigned char>(name[2])))
    return std::nullopt;
  char* end = nullptr;
  long v = strtol(name.c_str() + 2, &end, 16);
  if (!end || *end || v < 0 || v > 0xFFFF) return std::nullopt;
  return static_cast<int>(v);
}

int namedKey(const std::string& name, int sessionMode) {
  if (std::optional<int> raw = rawKeyValue(name)) return *raw;
  const KeyFamily family = sessionMode == kMode5250   ? KeyFamily::Ibm5250
                           : sessionMode == kMode3270 ? KeyFamily::Ibm3270
                                                      : KeyFamily::Character;
  const int code = keyCodeForName(name, family);
  return code < 0 ? -1 : keyValueOfCode(code);
}

}  // namespace bv::session
