// The .bvmacro format: lines and values, escaped texts, the wait text of received
// data, the dialog script of a character-mode macro, and references to macro files.
#include <sys/stat.h>

#include <cstring>

#include "session/dialog/dialog.h"
#include "session/macros/macro_state.h"
#include "session/macros/macros.h"
#include "session/runtime/app.h"
#include "lib/os/files.h"
#include "lib/tedebug/trace.h"
#include "lib/util/keynames.h"

namespace bv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The escaped form of one byte as strconv's script form writes it, but a caret in
// hexadecimal: as it stands it would read back as a control character ("^A" typed as
// two keys would play as Ctrl-A, a host's "^M" would end a wait for a carriage return).
std::string escapeByte(uint8_t byte) {
  if (byte == 0) return {};
  if (byte == '^') return "\\x5e";
  char input[2] = {static_cast<char>(byte), '\0'};
  char output[256];
  return strconv(output, input, 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lines and values

std::string MacroLine::word() const { return word(0); }

std::string MacroLine::word(int i) const {
  size_t pos = 0;
  for (int k = 0;; ++k) {
    while (pos < value.size() && isBlank(value[pos])) ++pos;
    size_t end = pos;
    while (end < value.size() && !isBlank(value[end])) ++end;
    if (k == i) return value.substr(pos, end - pos);
    if (end >= value.size()) return {};
    pos = end;
  }
}

std::string MacroLine::rest(int n) const {
  size_t pos = 0;
  for (int k = 0; k < n; ++k) {
    while (pos < value.size() && isBlank(value[pos])) ++pos;
    while (pos < value.size() && !isBlank(value[pos])) ++pos;
  }
  while (pos < value.size() && isBlank(value[pos])) ++pos;
  return value.substr(pos);
}

MacroLine parseMacroLine(std::string_view line) {
  MacroLine l;
  if (line.empty()) return l;
  l.kind = line[0];
  size_t pos = 1;
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  size_t end = pos;
  while (end < line.size() && line[end] != '\r' && line[end] != '\n') ++end;
  l.value.assign(line.substr(pos, end - pos));
  return l;
}

std::vector<std::string> splitMacroFileLines(std::string_view content) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    lines.emplace_back(content.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

MacroPlayerLines splitMacroPlayerLines(std::string_view content, bool fromFile) {
  MacroPlayerLines read;
  auto lineEnd = [fromFile](char c) { return c == '\n' || (!fromFile && c == '\r'); };
  size_t pos = 0;
  for (size_t number = 1; pos < content.size(); ++number) {
    size_t end = pos;
    while (end < content.size() && !lineEnd(content[end])) ++end;
    size_t length = end - pos;
    if (fromFile && length > 0 && content[end - 1] == '\r') --length;  // a CR LF line end
    if (length > kMacroPlayerLine) {
      read.lines.clear();
      read.tooLongLine = number;
      read.tooLongLength = length;
      return read;
    }
    read.lines.emplace_back(content.substr(pos, end - pos));
    if (end < content.size()) {
      ++end;
      if (!fromFile && end < content.size() && lineEnd(content[end])) ++end;
    }
    pos = end;
  }
  return read;
}

std::string macroOneLine(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// ---------------------------------------------------------------------------
// Escaped texts

std::string macroEscape(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += escapeByte(static_cast<uint8_t>(c));
  return out;
}

std::vector<std::string> macroSendLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string piece;
  for (char c : bytes) {
    std::string e = escapeByte(static_cast<uint8_t>(c));
    if (piece.size() + e.size() > kMacroTextMax) {
      lines.push_back(std::move(piece));
      piece.clear();
    }
    piece += e;
  }
  if (!piece.empty()) lines.push_back(std::move(piece));
  return lines;
}

std::string macroWaitTail(std::string_view received) {
  if (received.size() <= 9) return std::string(received);
  size_t length = 5;
  // A tail longer than a line can carry is not written anyway: stop growing there.
  while (length < received.size() && length <= kMacroTextMax) {
    std::string_view candidate = received.substr(received.size() - length);
    if (received.find(candidate) == received.size() - length) break;
    ++length;
  }
  return std::string(received.substr(received.size() - length));
}

// ---------------------------------------------------------------------------
// The dialog script of a character-mode macro

namespace {

// A "t" or "w" text of a file as script text: raw control bytes (which the recorder
// never writes) take their escaped form instead of acting as instructions.
std::string scriptText(const std::string& value) {
  std::string out;
  for (char c : value) {
    auto b = static_cast<uint8_t>(c);
    out += b < 0x20 ? escapeByte(b) : std::string(1, c);
  }
  return out;
}

}  // namespace

bool ScriptBuild::add(const MacroLine& line) {
  switch (line.kind) {
    case 'E': {
      // A number other than 0 turns script mode on.
      const std::string w = line.word();
      char* end = nullptr;
      long v = w.empty() ? 0 : strtol(w.c_str(), &end, 10);
      if (!w.empty() && end && *end == '\0' && v != 0) scriptMode = true;
      return true;
    }
    case 't':
      script += scriptText(line.value);
      break;
    case 'w': {
      std::string text = scriptText(line.value);
      if (text.empty()) break;  // an empty wait would wait for nothing
      script += static_cast<char>(kDialogWait);
      script += text;
      script += static_cast<char>(kDialogWait);
      break;
    }
    case 'n': {
      // A pause of count seconds, read as the macro screen reads it and brought into its range.
      const std::string word = line.word();
      const long count = numberInRange(kMacroPauseRange, word, 0);
      if (wholeNumber(word) != count)
        TE_Trace(kTraceMacroError, "%s: the pause \"%s\" plays as %ld seconds\n", "ScriptBuild", word.c_str(), count);
      script.append(static_cast<size_t>(count), static_cast<char>(kDialogPause));
      break;
    }
    case 'u':
      if (!scriptMode) return false;
      script += static_cast<char>(kDialogUser);
      return true;
    case 'p':
      if (!scriptMode) return false;
      script += static_cast<char>(kDialogPassword);
      return true;
    default:
      return false;
  }
  scriptMode = true;
  return true;
}

bool ScriptBuild::addSecure(const std::string& text) {
  // The interpreter decodes protected strings of up to 255 bytes.
  if (text.size() > 255 || text.find('\0') != std::string::npos) return false;
  char coded[400];
  int n = tslencrypt(text.c_str(), coded, sizeof coded);
  if (n < 0) return false;
  script += static_cast<char>(kDialogProtected);
  script.append(coded, n);
  script += static_cast<char>(kDialogProtected);
  explicit_bzero(coded, sizeof coded);
  return true;
}

// ---------------------------------------------------------------------------
// Header values and files

std::vector<std::pair<std::string, std::string>> macroHeaderValues(std::string_view content) {
  static const std::pair<char, const char*> kKeys[] = {
      {'E', "emulation"}, {'H', "host"}, {'K', "key"}, {'L', "keylabel"}, {'T', "title"}};
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& text : splitMacroFileLines(content)) {
    MacroLine line = parseMacroLine(text);
    for (const auto& [kind, key] : kKeys) {
      if (line.kind != kind) continue;
      bool replaced = false;
      for (auto& v : values)
        if (v.first == key) v.second = line.value, replaced = true;
      if (!replaced) values.emplace_back(key, line.value);
    }
  }
  return values;
}

std::set<std::string> macroSecureAccounts(std::string_view content) {
  std::set<std::string> accounts;
  for (const std::string& text : splitMacroFileLines(content)) {
    MacroLine line = parseMacroLine(text);
    if (line.kind == 's' && !line.value.empty()) accounts.insert(line.value);
  }
  return accounts;
}

std::string macroWithSecureAccounts(std::string_view content,
                                    const std::function<std::string(const std::string&)>& account) {
  std::string out;
  for (const std::string& text : splitMacroFileLines(content)) {
    MacroLine line = parseMacroLine(text);
    if (line.kind == 's') {
      const std::string replaced = line.value.empty() ? std::string() : account(line.value);
      out += replaced.empty() ? "s" : "s " + replaced;
    } else {
      out += text;
    }
    out += '\n';
  }
  return out;
}

std::optional<std::string> readMacroFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string content, why;
  if (read_regular_file(path, kMacroFileMax, content, &why) == FileRead::Ok) return content;
  TE_Trace(kTraceMacroError, "%s: %s\n", "readMacroFile", why.empty() ? (path + " is missing").c_str() : why.c_str());
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// References

namespace {

bool opensAsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string _macro_get_file_path(const char* macro) {
  std::string path;
  if (!macro || !*macro) return path;
  if (opensAsFile(macro)) {
    path = macro;
  } else if (strchr(macro, '/') == nullptr) {
    std::string inDirectory = app_get_macro_directory() + "/" + macro;
    if (opensAsFile(inDirectory)) path = inDirectory;
  }
  return path;
}

std::string macroFileInDirectory(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return {};
  std::string directory = app_get_macro_directory();
  if (directory.empty()) return {};
  for (const std::string& candidate : {name, name + kMacroExtension}) {
    std::string path = directory + "/" + candidate;
    if (opensAsFile(path)) return path;
  }
  return {};
}

}  // namespace bv
