// Operations on whole macro files: the header rewrite, the step rewrite, the header
// dictionary and deleting a macro with its secure texts.
#include <cstdio>
#include <cstring>

#include "exe/ezo/dialog/dialog.h"
#include "exe/ezo/macros/macro_state.h"
#include "exe/ezo/macros/macros.h"
#include "exe/ezo/mordict.h"
#include "exe/ezo/runtime/app.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

// The whole lines of a file's content (line feeds dropped; a final line feed ends the
// last line rather than starting an empty one).
std::vector<std::string> wholeLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// Writes the lines to path + ".tmp"; the open file for more, or null when it cannot be
// created (the macro stays as it was).
FILE* writeTemporary(const std::string& path, const std::vector<std::string>& lines) {
  std::string temporary = path + ".tmp";
  FILE* f = fopen(temporary.c_str(), "w");
  if (!f) {
    TE_Trace(kTraceMacroError, "%s: cannot create %s: %s\n", "app_macro_rewrite", temporary.c_str(), strerror(errno));
    return nullptr;
  }
  for (const std::string& line : lines) fprintf(f, "%s\n", line.c_str());
  return f;
}

// Puts the temporary file in the macro's place (rename replaces atomically).
bool replaceWithTemporary(const std::string& path) {
  std::string temporary = path + ".tmp";
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    TE_Trace(kTraceMacroError, "%s: cannot replace %s: %s\n", "app_macro_rewrite", path.c_str(), strerror(errno));
    remove(temporary.c_str());
    return false;
  }
  return true;
}

bool isStep(const std::string& line) { return !line.empty() && line[0] >= 'a' && line[0] <= 'z'; }

}  // namespace

void app_macro_set_info_for_file(app_s*, const char* title, const char* label, const char* key, const char* macro) {
  if (!title || !macro) return;
  std::string path = _macro_get_file_path(macro);
  std::optional<std::string> content = path.empty() ? std::nullopt : readMacroFile(path);
  if (!content) return;
  std::vector<std::string> lines = {"T " + macroOneLine(title)};
  if (label) lines.push_back("L " + macroOneLine(label));
  if (key) lines.push_back("K " + macroOneLine(key));
  for (const std::string& line : wholeLines(*content)) {
    char kind = line.empty() ? 0 : line[0];
    if (kind != 'K' && kind != 'L' && kind != 'T') lines.push_back(line);
  }
  FILE* f = writeTemporary(path, lines);
  if (!f) return;
  bool written = fclose(f) == 0;
  if (written) replaceWithTemporary(path);
}

FILE* app_macro_begin_rewrite(app_s*, const char* macro) {
  std::string path = _macro_get_file_path(macro);
  std::optional<std::string> content = path.empty() ? std::nullopt : readMacroFile(path);
  if (!content) return nullptr;
  std::vector<std::string> header;
  for (const std::string& line : wholeLines(*content)) {
    if (isStep(line)) break;
    header.push_back(line);
  }
  return writeTemporary(path, header);
}

void app_macro_finish_rewrite(app_s*, const char* macro) {
  std::string path = _macro_get_file_path(macro);
  if (!path.empty()) replaceWithTemporary(path);
}

std::unique_ptr<MorDict> app_macro_get_info(app_s*, const char* macro) {
  std::string path = _macro_get_file_path(macro);
  std::optional<std::string> content = path.empty() ? std::nullopt : readMacroFile(path);
  if (!content) return nullptr;
  auto info = std::make_unique<MorDict>();
  for (const auto& [key, value] : macroHeaderValues(*content)) info->setStringForKey(key.c_str(), value);
  info->setStringForKey("filename", path);
  return info;
}

void app_macro_delete(app_s* app, const char* macro) {
  std::string path = _macro_get_file_path(macro);
  TE_Trace(kTraceMacros, "%s: Deleting macro %s\n", "app_macro_delete", path.empty() ? (macro ? macro : "") : path.c_str());
  if (path.empty()) return;
  if (std::optional<std::string> content = readMacroFile(path)) {
    for (const std::string& text : splitMacroFileLines(*content, kMacroHeaderLine)) {
      MacroLine line = parseMacroLine(text);
      if (line.kind == 's' && !line.value.empty()) app_macro_delete_secure(app, line.value.c_str());
    }
  }
  remove(path.c_str());
}

}  // namespace bv
