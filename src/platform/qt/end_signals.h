// SIGTERM, SIGINT and SIGHUP end a program as its own end does.
//
// A service manager stops a program with SIGTERM, a shell's Ctrl+C sends SIGINT and a
// closed terminal SIGHUP; by default each ends the process where it stands, and the
// work of the program's end (print jobs open or on their way, print files' buffered
// bytes, the print record's waiting notes, a mail program still running) never runs.
// While an EndSignals lives, the first of them is handed to the program on its event
// loop, which ends as it always does; once that work is done, endAsSignalled() ends the
// process by the same signal, so whoever started it sees what ended it.
//
// One end often sends more than one: a closed terminal's SIGHUP comes twice within a
// millisecond (the shell passes its own on to its job, and the hang-up sends another), a
// logout sends SIGTERM and then SIGHUP. A signal (of any of the three) that comes within
// kSameEndMs of the one before it belongs to the end under way and changes nothing. A
// later one is a person insisting: it ends the process at once, as the signal itself
// would have.
//
// The handler only notes the signal and its time and writes one byte into a pipe the
// event loop watches: nothing else runs inside it. It stays installed for the rest of
// the process: a signal that comes once the event loop is over (the end's work under
// way) is noted and ends the process when endAsSignalled() is reached; a later one, past
// kSameEndMs, at once.
#pragma once

#include <functional>
#include <memory>

namespace bv {

class SocketSource;

// How long after an end signal another one still belongs to the same end.
inline constexpr int kSameEndMs = 2000;

class EndSignals {
 public:
  // From now on the three signals are caught; the first calls end with its number on
  // the event loop (of the QCoreApplication, which must exist), once.
  explicit EndSignals(std::function<void(int signal)> end);
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // Ends the process by the signal received (its default action), having flushed the
  // standard streams; returns at once when none came.
  static void endAsSignalled();
  // The signal's name as people write it ("SIGTERM").
  static const char* name(int signal);

 private:
  std::unique_ptr<SocketSource> watch_;
  std::function<void(int)> end_;
};

}  // namespace bv
