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
// written once the record takes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
// 0; a template with a "#" takes the first name of its series that is not taken there.
// number is left where the expansion left it. Empty when no name is left.
std::string choosePrintFileName(std::string_view tmpl, const std::string& folder, int& number);

// Something stands at the path, a link included (a dangling one too).
bool printPathTaken(const std::string& path);

// The print folder's path without making it; empty without a documents directory.
std::string printFolderPath();

// How a note of a file's maker went.
enum class PrintNote {
  Noted,      // the record holds it
  Waiting,    // the record's lock was taken: the note waits in memory and is written once had
  Held,       // another program keeps the lock past a whole wait: the note waits for it to let go
  Unwritten,  // the record did not take it (a full disk): the note waits for room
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
// for a program that ends. False, with what is left unwritten and why, when some wait
// still.
bool writeWaitingPrintNotes(std::string* why = nullptr);
// Notes a file the print service saved when it lies in the print folder.
void notePrintServiceFile(const std::string& path);

}  // namespace bv
