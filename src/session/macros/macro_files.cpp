// Operations on whole macro files: the header rewrite, the step rewrite, the header
// dictionary and deleting a macro with its secure texts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session/dialog/dialog.h"
#include "session/macros/macro_state.h"
#include "session/macros/macros.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

// A new temporary file beside the macro, unique and private (mkstemp creates it 0600),
// holding the lines; the open file for more, or null when it cannot be created (the
// macro stays as it was). Beside the macro so that rename can replace it atomically.
FILE* writeTemporary(const std::string& path, const std::vector<std::string>& lines, std::string& temporary) {
  temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    TE_Trace(kTraceMacroError, "%s: cannot create a temporary file for %s: %s\n", "app_macro_rewrite", path.c_str(),
             strerror(errno));
    if (fd >= 0) {
      close(fd);
      remove(temporary.c_str());
    }
    temporary.clear();
    return nullptr;
  }
  for (const std::string& line : lines) fprintf(f, "%s\n", line.c_str());
  return f;
}

// Puts the temporary file in the macro's place (rename replaces atomically); the
// temporary file is gone afterwards whatever happens.
bool replaceWithTemporary(const std::string& path, const std::string& temporary) {
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    TE_Trace(kTraceMacroError, "%s: cannot replace %s: %s\n", "app_macro_rewrite", path.c_str(), strerror(errno));
    remove(temporary.c_str());
    return false;
  }
  return true;
}

// Drops the temporary file of a step rewrite that was begun and not finished.
void dropPendingRewrite(MacroState& s) {
  if (s.rewriteTemporary.empty()) return;
  remove(s.rewriteTemporary.c_str());
  s.rewriteTemporary.clear();
  s.rewriteTarget.clear();
}

bool isStep(const std::string& line) { return !line.empty() && line[0] >= 'a' && line[0] <= 'z'; }

}  // namespace

bool app_macro_set_info_for_file(app_s*, const char* title, const char* label, const char* key, const char* macro) {
  if (!title || !macro) return false;
  std::string path = _macro_get_file_path(macro);
  std::optional<std::string> content = path.empty() ? std::nullopt : readMacroFile(path);
  if (!content) return false;
  std::vector<std::string> lines = {"T " + macroOneLine(title)};
  if (label) lines.push_back("L " + macroOneLine(label));
  if (key) lines.push_back("K " + macroOneLine(key));
  for (const std::string& line : splitMacroFileLines(*content)) {
    char kind = line.empty() ? 0 : line[0];
    if (kind != 'K' && kind != 'L' && kind != 'T') lines.push_back(line);
  }
  std::string temporary;
  FILE* f = writeTemporary(path, lines, temporary);
  if (!f) return false;
  bool written = !ferror(f);
  written = fclose(f) == 0 && written;
  if (written) return replaceWithTemporary(path, temporary);
  TE_Trace(kTraceMacroError, "%s: cannot write %s\n", "app_macro_set_info_for_file", temporary.c_str());
  remove(temporary.c_str());
  return false;
}

FILE* app_macro_begin_rewrite(app_s* app, const char* macro) {
  if (!app) return nullptr;
  MacroState& s = macroState(app);
  dropPendingRewrite(s);
  std::string path = _macro_get_file_path(macro);
  std::optional<std::string> content = path.empty() ? std::nullopt : readMacroFile(path);
  if (!content) return nullptr;
  std::vector<std::string> header;
  for (const std::string& line : splitMacroFileLines(*content)) {
    if (isStep(line)) break;
    header.push_back(line);
  }
  std::string temporary;
  FILE* f = writeTemporary(path, header, temporary);
  if (f) {
    s.rewriteTemporary = temporary;
    s.rewriteTarget = path;
  }
  return f;
}

bool app_macro_finish_rewrite(app_s* app, const char* macro) {
  if (!app || !app->macroState) return false;
  MacroState& s = *app->macroState;
  std::string path = _macro_get_file_path(macro);
  if (s.rewriteTemporary.empty() || path != s.rewriteTarget) {
    TE_Trace(kTraceMacroError, "%s: no rewrite of %s was begun\n", "app_macro_finish_rewrite", macro ? macro : "");
    dropPendingRewrite(s);
    return false;
  }
  bool replaced = replaceWithTemporary(path, s.rewriteTemporary);
  s.rewriteTemporary.clear();
  s.rewriteTarget.clear();
  return replaced;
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
    for (const std::string& text : splitMacroFileLines(*content)) {
      MacroLine line = parseMacroLine(text);
      if (line.kind == 's' && !line.value.empty()) app_macro_delete_secure(app, line.value.c_str());
    }
  }
  remove(path.c_str());
}

}  // namespace bv
