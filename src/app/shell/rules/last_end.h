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
// Adds the lines to what waits for the next start (an earlier end's lines not yet read
// stay before them). The file holds at most kLastEndBytes: lines past it are counted in a
// last line, and once it is full nothing more is added. False, with why, when the lines
// are not kept.
inline constexpr size_t kLastEndBytes = 64 * 1024;
bool keepForTheNextStart(const std::vector<std::string>& lines, std::string* why = nullptr);
// What waits to be told (the first few lines and a count of the rest); empty when nothing.
ToldList lastEndToTell();
// The person has read it.
void forgetLastEnd();
// The message that tells it: each line a sentence.
std::string lastEndMessage(const ToldList& lines);

}  // namespace bv
