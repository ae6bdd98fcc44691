// The sections of a code-page file, read one at a time.
//
// A code-page file holds some forty "[name]" sections of a few hundred lines each, and a
// session start asks for about ten of them. Where each section lies is found once for
// each version of a file (its device, inode, size and times) and kept for the process;
// each table then reads and parses its own section only. A file changed in the last
// seconds has its sections found again at each read (its times may not yet tell a
// further change).
//
// The lines are those of the ini reader's whole-section list (IniGetString with no key):
// the file read in pieces of at most 254 characters (the rest of a longer line is a
// piece of its own), a piece starting with "[" a header, names matched without regard to
// case, only the first section of a name counted, pieces starting with a line end or ";"
// skipped, each line taken up to its line end (or a NUL) and the list cut where the
// budget of bytes ends or at an empty line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace bv {

// Hands each line of the section to line (without its line end, NUL-terminated). Returns
// the number of lines handed, or -1 when the file cannot be opened as a regular file.
int readTableSection(const char* path, const char* section, size_t budget,
                     const std::function<void(const char* line)>& line);

// Every section of a code-page text as readTableSection reads each of a file: a name
// once (its first section; the name as the header writes it) and the lines of its body.
void readTableSections(std::string_view text, size_t budget,
                       const std::function<void(const std::string& section, const char* line)>& line);

// The text without the body lines leaveOut picks (each line as a section hands it, from
// every section and before the first): each other piece stays as it was and is read as
// it was, since a piece is cut only at a line feed or after the longest piece.
std::string tableTextWithout(std::string_view text, const std::function<bool(const char* line)>& leaveOut);

// Forgets what is known of every file, so the next read looks at each afresh, and sets
// how long ago a file must have changed for its sections' places to be kept (tests).
constexpr int kTableFileSettleSeconds = 2;
void forgetTableFiles(int settleSeconds = kTableFileSettleSeconds);

}  // namespace bv
