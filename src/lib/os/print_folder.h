// The print folder ("prints" of the documents directory) and who made each file in it.
//
// Print files of the printer controller and the PDFs the print service saves share the
// folder. A configuration prints only into a file it made itself: a file it creates is
// noted as its own in a record beside the folder ("prints.owners"), and an existing file
// is opened only when the record's last word on it names that configuration. A file the
// print service saved, another configuration's file, or one nobody noted is never
// replaced or extended by a configuration's printing.
//
// Every program on the documents folder notes into the one record: each note and each
// rewrite holds the record's lock ("prints.owners.lock"), a rewrite keeps the last word
// on every file still there, and the record is read to its end, however long it is. A
// note the record does not take yet waits in memory while the program runs, and is
// written once the record takes it; one past the most that wait is counted and told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/files.h"

namespace bv {

// The folder of the documents directory that print files go to, by their bare names.
inline constexpr const char* kPrintFolder = "prints";
// The maker noted for a file the print service saved; no configuration's file name
// holds a "/", so no configuration is ever taken for it.
inline constexpr const char* kPrintServiceMaker = "/print service";

// Expands a print-file template: each run of "#" becomes the running number, zero-padded
// to the run's length (a single "#" to width digits), and the number advances by one for
// each run. Returns whether the template held a "#".
bool expandPrintTemplate(std::string_view tmpl, int& number, int width, std::string& out);

// The bare name an expanded print-file name stands for in the print folder: the name cut
// at its first "(", then its last part, so that it reaches no other file of the program.
// Empty when no name is left.
std::string printFileBareName(std::string_view expanded);

// The name the template prints into in the folder: expanded with the running number from
// 0; a template with a "#" takes the first name of its series that is not taken there,
// looked for from where this program's last choice in that series stood (the names before
// it were taken then; from the start again once the first name is free), so that each
// print of a burst looks at a few names only. number is left where the expansion left it.
// Empty when no name is left.
std::string choosePrintFileName(std::string_view tmpl, const std::string& folder, int& number);

// The file a template prints into when its name holds the running number (a numbered
// series: two of its names differ), made new under the first free name of the series as
// choosePrintFileName looks for it. Each name is taken by making its file
// (make_new_file): a name another program made first, or makes at the same moment, is
// stepped over, so the file made is this program's own, never one that appeared after
// the look. number is left where the expansion of the name made left it. Not a series
// (series false) for a template that names one file or none, whose caller opens that one
// by name; not made (why set) when none of the series' names can be made (a full disk,
// every name up to its last taken).
struct PrintSeriesFile {
  bool series = false;
  NewFile file;
};
PrintSeriesFile makePrintSeriesFile(std::string_view tmpl, const std::string& folder, int& number, std::string* why);

// Something stands at the path, a link included (a dangling one too).
bool printPathTaken(const std::string& path);

// The print folder's path without making it; empty without a documents directory.
std::string printFolderPath();

// The most notes that wait in memory for the record to take them.
inline constexpr size_t kPrintNotesKept = 8192;

// How a note of a file's maker went.
enum class PrintNote {
  Noted,      // the record holds it
  Waiting,    // the record's lock was taken: the note waits in memory and is written once had
  Held,       // another program keeps the lock past a whole wait: the note waits for it to let go
  Unwritten,  // the record did not take it (a full disk, a lock file that cannot be used): the
              // note waits until it can be written
  NotKept,    // the record did not take it, and kPrintNotesKept wait already: the file is its
              // maker's no longer once the print into it ends; counted and told
};

// Notes that maker made the bare name in the print folder (its last word on the name),
// under the record's lock, waited for at most the limit of lock_private_file. Once the
// record has doubled since it was last rewritten, it is rewritten first with only the
// files still there. True only when the record holds the note; otherwise (why set) the
// note waits in memory while this program runs, for as long as the same file stands at
// the name, so that its maker goes on printing into it, and is written into the record
// once it takes it (a thread of its own tries again).
bool notePrintFileMaker(const std::string& bare, const std::string& maker, std::string* why = nullptr);
// The same without waiting for the lock, for the window's thread: a holder is waited for
// by the thread that writes waiting notes.
PrintNote notePrintFileMakerAtOnce(const std::string& bare, const std::string& maker, std::string* why = nullptr);
// The maker of the bare name: the note waiting in memory for the file standing there, else
// the record's last word on it; none when neither names one.
std::optional<std::string> printFileMaker(const std::string& bare);
// Writes the notes that wait into their records now, the lock waited for at most the limit:
// for a program that ends. False, with how many files are left unwritten (those whose
// notes were not kept counted with them) and why, when some are. A note made after this
// call (by the end's own work) is written at once within the limit, and one still not
// written is told on the standard error as the program exits, in the same words.
bool writeWaitingPrintNotes(std::string* why = nullptr);
// What the exit does after writeWaitingPrintNotes, now (once): for a process that ends
// another way than by exit (by its signal, raised again once its end's work is done).
void writePrintNotesLeftAtExit();

// What the person has yet to be told of one maker's print files whose notes the record
// did not take: the notes waiting that another program keeps the record's lock from, or
// that the record refused (a full disk, a lock file that cannot be used), told once for
// each maker until the record takes notes again; and the notes that were not kept.
struct UnnotedPrintFiles {
  std::string first;  // the first file's bare name
  size_t count = 0;   // how many files
  std::string why;    // why the record did not take them
  bool kept = true;   // the notes wait and are written once the record takes them
};
// Changes whenever there may be more to tell: a cheap look before taking it.
uint64_t unnotedPrintFilesChanges();
// What there is to tell of the maker's files in the documents folder: told from now on.
std::vector<UnnotedPrintFiles> takeUnnotedPrintFiles(const std::string& maker);
// Notes a file the print service saved when it lies in the print folder.
void notePrintServiceFile(const std::string& path);

}  // namespace bv
