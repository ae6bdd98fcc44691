// The calls the character engine makes into the session runtime: bytes to the host,
// print jobs, size changes and the code-page file.
//
// The engine calls the functions below by name; each goes through the table of hooks
// held by the engine record it is given, which the runtime (or a tool or test)
// installs on each record it makes. Until one is installed the defaults are harmless:
// nothing is sent, no print job opens, the code-page file path is empty.
#pragma once

#include <cstdint>
#include <string>

namespace bv {

struct te;

// Why printing into a print file stopped, or what it goes on with.
enum class PrintFileStop {
  NotOwn,      // the file is there and the configuration did not make it: kept as it was
  NotWritten,  // a write or the close failed (a full disk): the file holds what reached it
  NotOpened,   // the file could not be opened or made (no descriptor left, a disk that
               // takes no new file): what the host prints is not saved
  NotNoted,    // the record of who made the file did not take the note (a full disk, its lock
               // kept by another program): the configuration goes on printing into it while
               // the program runs, and the note is written once the record takes it
  NotKept,     // the record did not take the note, and no more notes wait for it: the file
               // holds what the host printed, and the configuration prints into it no more
};
struct PrintFileStopped {
  PrintFileStop why = PrintFileStop::NotOwn;
  std::string file;   // the file's bare name in the print folder, as the configuration made it
  std::string error;  // the system's words for a write, close or note that failed
  int64_t holds = 0;  // the bytes in the file then
  int64_t files = 1;  // how many files are told of (NotNoted, NotKept): file is the first
};

struct TeAppHooks {
  // Bytes to the host; the result is the connection's, 0 when there is none.
  int (*comout)(te* t, int byte) = nullptr;
  int (*bcomout)(te* t, const char* bytes, int length) = nullptr;
  // Print jobs of the runtime: open one (null when refused), write a byte (non-zero
  // on success), end and send it.
  void* (*pmopen)(te* t) = nullptr;
  int (*WritePrintJob)(void* job, int byte) = nullptr;
  void (*ClosePrintJob)(void* job) = nullptr;
  // Printing stopped at a limit (a print file grew to its cap): the message for the
  // person. Called from inside the engine's output: the runtime tells it later.
  void (*printLimitReached)(te* t, const std::string& message) = nullptr;
  // Printing into a print file stopped, or its file was not noted: the runtime tells the
  // person which file and why, later as above.
  void (*printFileStopped)(te* t, const PrintFileStopped& stop) = nullptr;
  // After every size change of the screen.
  void (*windowSizeChanged)(te* t, int columns, int rows) = nullptr;
  // Path of the code-page file: 0 the character modes, 1 the IBM modes; empty when
  // there is none.
  std::string (*app_codepage_file_path)(int ibm) = nullptr;
  // Milliseconds on a monotonic scale: the clock of the print time-out (the time of the
  // last byte printed and the check that releases a held job read the same one).
  int64_t (*tickCount)(te* t) = nullptr;
  // Free for the installer (a tool's state, a test fixture).
  void* context = nullptr;
};

// Installs a table (copied) on the record; null restores the defaults. Returns the
// previous table.
TeAppHooks te_set_app_hooks(te* t, const TeAppHooks* hooks);
const TeAppHooks& te_app_hooks(const te* t);

int comout(te* t, int byte);
int bcomout(te* t, const char* bytes, int length);
void* pmopen(te* t);
int WritePrintJob(te* t, void* job, int byte);
void ClosePrintJob(te* t, void* job);
void printLimitReached(te* t, const std::string& message);
void printFileStopped(te* t, const PrintFileStopped& stop);
void windowSizeChanged(te* t, int columns, int rows);
std::string app_codepage_file_path(te* t, int ibm);
// The hooked clock, else the machine's steady clock.
int64_t te_tick_count(te* t);

}  // namespace bv
