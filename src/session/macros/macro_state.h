// What the recorder and the player keep per session (app_s.macroState).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bv {

struct app_s;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using MacroFilePtr = std::unique_ptr<FILE, FileCloser>;

struct MacroWaitText {
  int row = 0;
  int column = 0;
  std::string text;
};

struct MacroState {
  MacroState() = default;
  MacroState(const MacroState&) = delete;
  MacroState& operator=(const MacroState&) = delete;
  // A rewrite still pending leaves no temporary file behind.
  ~MacroState() {
    if (!rewriteTemporary.empty()) std::remove(rewriteTemporary.c_str());
  }

  // Recorder.
  MacroFilePtr file;          // open while recording
  std::string path;           // file last recorded or being played
  int kind = 0;               // "E" value's first digit: 1 character mode, 0 IBM
  std::string received;       // host data not yet written as a "w" line
  std::string sent;           // typed bytes not yet written as "t" lines
  size_t echoed = 0;          // how many of them the host has echoed
  bool echoedCR = false;      // the last byte the host echoed was a typed CR (its LF may follow)
  bool hostEchoes = false;    // the host echoed typing when the last key was typed
  std::string secretEcho;     // a secret just sent: its echo is never recorded
  std::string hiddenKeys;     // IBM: characters typed into a non-display field, not yet stored

  // Step rewrite begun and not yet finished: its temporary file and the macro it replaces.
  std::string rewriteTemporary;
  std::string rewriteTarget;

  // Player.
  std::vector<std::string> lines;  // the macro being played, one entry per line
  size_t next = 0;                 // next line to execute
  bool playingFile = false;        // lines came from a file (else from macro text)
  bool loaded = false;             // a macro is loaded (file or text)
  bool waiting = false;
  std::string waitHash;
  std::unique_ptr<MacroWaitText> waitText;
};

// A header value on one line: line breaks would start lines of their own.
std::string macroOneLine(const char* text);

// The session's state, created on first use.
MacroState& macroState(app_s* app);

}  // namespace bv
