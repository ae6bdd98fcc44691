// Macro files of any content: the header reader, both line splitters, the step values,
// the dialog script a character-mode macro becomes, the recorder's text forms, and the
// key binding a received macro is stored without.
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/macros/macro_model.h"
#include "session/macros/macros.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  bv::macroHeaderValues(content);
  bv::ScriptBuild script;
  for (const std::string& text : bv::splitMacroPlayerLines(content, true).lines) {
    bv::MacroLine line = bv::parseMacroLine(text);
    line.word(1);
    line.rest(2);
    if (!script.add(line) && line.kind == 's') script.addSecure(line.value);
  }
  // The script never holds a NUL: it is handed on as a C string.
  if (script.script.find('\0') != std::string::npos) __builtin_trap();
  // Whole lines, none longer than the player takes.
  for (bool fromFile : {true, false})
    for (const std::string& line : bv::splitMacroPlayerLines(content, fromFile).lines)
      if (line.size() > bv::kMacroPlayerLine + 1) __builtin_trap();
  for (const std::string& line : bv::macroSendLines(content))
    if (line.size() > bv::kMacroTextMax) __builtin_trap();
  bv::macroEscape(bv::macroWaitTail(content.substr(0, 4096)));
  // A binding is a key of the keyboards or none; a file without its binding binds none.
  const int32_t key = bv::macroBoundKey(content);
  if (key < 0 || key > bv::kMacroKeyValueMax) __builtin_trap();
  if (bv::macroBoundKey(bv::macroWithoutKeyBinding(content)) != 0) __builtin_trap();
  return 0;
}
