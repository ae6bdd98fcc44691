// What the desktop program's end kept or could not keep (print jobs kept as PDF, mails not
// handed over, notes not written), told where the person sees it: its quit's question
// says where what has not gone out will be kept; what that question did not say, or what
// went otherwise, waits in a private file of the documents folder ("last-end.txt") and is
// told at the next start, until the person has read it.
#pragma once

#include <string>
#include <vector>

#include "session/config/file_store.h"

namespace bv {

// What the quit's question says when jobs have not gone out (none: nothing to say): the
// folder on a line of its own, never broken.
std::string quitKeepsText(int jobsNotOut, const std::string& printFolder);

// What the end told, a line each (kept: a job kept as a PDF in the print folder), and how
// many jobs the quit's question said it would keep there: the lines the next start
// tells. A keep the question foretold is not told again, unless more were kept than it
// said.
struct EndLine {
  std::string text;
  bool kept = false;
};
std::vector<std::string> toldAtTheNextStart(const std::vector<EndLine>& told, int foretoldJobs);

// The file the lines wait in; empty without a documents directory.
std::string lastEndPath();
// Adds the lines to what waits for the next start, after what earlier ends left unread.
// The file holds at most kLastEndBytes: lines past it are counted in its last line, which
// each later end that finds it full counts on. A file at the place that cannot be read (a
// link, which is never followed, something over the bound) is replaced, its first line
// saying why. The programs on one documents folder take turns at it (a lock file beside
// it; past the lock's wait the end goes on without it), and it is replaced whole, never
// left half written. False, with why, when the lines are not kept.
inline constexpr size_t kLastEndBytes = 64 * 1024;
bool keepForTheNextStart(const std::vector<std::string>& lines, std::string* why = nullptr);
// What waits to be told: the first few lines and a count of the rest (empty when
// nothing); a file there that cannot be read is told as such. `read` is what it was told
// from, for forgetLastEnd.
struct LastEndNote {
  ToldList lines;
  std::string read;          // the file's text as read
  bool unreadable = false;   // something is there that cannot be read as the note
};
LastEndNote lastEndNote();
ToldList lastEndToTell();
// The person has read it (their OK, nothing else): what was told goes; what an end added
// since stays for the next start.
void forgetLastEnd(const LastEndNote& told);
// The message that tells it: each line a sentence.
std::string lastEndMessage(const ToldList& lines);

}  // namespace bv
