#include "app/shell/rules/last_end.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "lib/os/files.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"
#include "lib/util/strings.h"

namespace bv {

std::string quitKeepsText(int jobsNotOut, const std::string& printFolder) {
  if (jobsNotOut <= 0) return {};
  const std::string count = groupedCount(static_cast<uint64_t>(jobsNotOut));
  return (jobsNotOut == 1 ? "1 print job has" : count + " print jobs have") +
         " not gone out yet. Quitting keeps what is still waiting as PDF in the folder\n" + printFolder;
}

std::vector<std::string> toldAtTheNextStart(const std::vector<EndLine>& told, int foretoldJobs) {
  const auto kept = std::count_if(told.begin(), told.end(), [](const EndLine& line) { return line.kept; });
  const bool foretold = foretoldJobs > 0 && kept <= foretoldJobs;
  std::vector<std::string> lines;
  for (const EndLine& line : told)
    if (!(line.kept && foretold)) lines.push_back(line.text);
  return lines;
}

std::string lastEndPath() {
  const std::string documents = documents_dir();
  return documents.empty() ? std::string() : documents + "/last-end.txt";
}

namespace {

// Kept free at the end of the file for the count of the lines not kept.
constexpr size_t kCountRoom = 128;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// One line: what a job's name or a file's path brings never makes two.
std::string oneLine(std::string line) {
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return line;
}

std::string countLine(uint64_t notKept) {
  return groupedCount(notKept) + (notKept == 1 ? " more line" : " more lines") + " of what the program's ends told " +
         (notKept == 1 ? "was" : "were") + " not kept: the note was full\n";
}

// The note's lines, and the count of lines not kept its last line gives (0: none).
struct Body {
  std::string text;
  uint64_t notKept = 0;
};

Body splitCount(const std::string& note) {
  const size_t end = note.size() && note.back() == '\n' ? note.size() - 1 : note.size();
  const size_t start = end ? note.rfind('\n', end - 1) : std::string::npos;
  const size_t from = start == std::string::npos ? 0 : start + 1;
  const std::string last = note.substr(from, end - from);
  // (The count as earlier versions wrote it, "of that end", is read too.)
  static const char* const kTails[] = {" of what the program's ends told were not kept: the note was full",
                                       " of what the program's ends told was not kept: the note was full",
                                       " of that end were not kept: the note was full",
                                       " of that end was not kept: the note was full"};
  uint64_t count = 0;
  size_t at = 0;
  for (; at < last.size() && (std::isdigit(static_cast<unsigned char>(last[at])) || last[at] == ','); ++at)
    if (last[at] != ',' && count < (uint64_t{1} << 60)) count = count * 10 + static_cast<uint64_t>(last[at] - '0');
  std::string rest = last.substr(at);
  for (const char* what : {" more lines", " more line"})
    if (rest.rfind(what, 0) == 0) {
      rest.erase(0, std::string(what).size());
      break;
    }
  const bool counted = at > 0 && count > 0 && std::find(std::begin(kTails), std::end(kTails), rest) != std::end(kTails);
  return counted ? Body{note.substr(0, from), count} : Body{note, 0};
}

// How long an end waits for its turn at the note. Another program's end holds it for a
// read, a write and an fsync, which a busy disk stretches past a second, and programs
// ending together take it in turn: gone on without, the turn loses what the holder
// writes meanwhile. Only a holder stuck this long (a stopped program) is gone on without.
constexpr int kEndTurnMilliseconds = 15000;

// The turn at the note among the programs on the documents folder. `busy`: another
// program kept it for the whole wait.
FileDescriptor takeTurn(const std::string& path, int waitMilliseconds, bool* busy = nullptr) {
  std::string why;
  FileDescriptor lock = lock_private_file(path + ".lock", &why, busy, waitMilliseconds);
  if (!lock.valid()) TE_Trace(kTraceErrors, "last-end note: no turn at it: %s\n", why.c_str());
  return lock;
}

// Replaces what is at the path (a link itself, never what it points to) with the text: a
// new private file beside it, renamed over it.
bool replaceNote(const std::string& path, const std::string& text, std::string* why) {
  std::string fresh = path + ".XXXXXX";
  FileDescriptor out(mkostemp(fresh.data(), O_CLOEXEC));  // created 0600
  if (!out.valid()) {
    if (why) *why = "cannot create a file beside " + path + ": " + strerror(errno);
    return false;
  }
  if (!write_whole(out.get(), text) || fsync(out.get()) != 0 || !out.close() || rename(fresh.c_str(), path.c_str()) != 0) {
    if (why) *why = "cannot write " + path + ": " + strerror(errno);
    unlink(fresh.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool keepForTheNextStart(const std::vector<std::string>& lines, std::string* why) {
  if (lines.empty()) return true;
  const std::string path = lastEndPath();
  if (path.empty()) {
    if (why) *why = "there is no documents folder";
    return false;
  }
  // An end never loses its lines to the lock: without the turn it goes on (traced).
  const FileDescriptor turn = takeTurn(path, kEndTurnMilliseconds);
  std::string content, unreadable;
  Body note;
  switch (read_regular_file(path, kLastEndBytes, content, &unreadable, false)) {
    case FileRead::Ok: note = splitCount(content); break;
    case FileRead::Missing: break;
    case FileRead::Refused:
      note.text = oneLine("an earlier note of what the program's ends told could not be read and was replaced: " +
                          unreadable) + "\n";
      break;
  }
  // Once a line is not kept, the ones after it are counted with it: the count stays last.
  for (const std::string& line : lines) {
    const std::string kept = oneLine(line);
    if (note.notKept == 0 && note.text.size() + kept.size() + 1 + kCountRoom <= kLastEndBytes)
      note.text += kept + "\n";
    else
      ++note.notKept;
  }
  return replaceNote(path, note.text + (note.notKept ? countLine(note.notKept) : ""), why);
}

LastEndNote lastEndNote() {
  LastEndNote note;
  const std::string path = lastEndPath();
  if (path.empty()) return note;
  std::string why;
  switch (read_regular_file(path, kLastEndBytes, note.read, &why, false)) {
    case FileRead::Ok:
      for (std::string& line : splitLines(note.read)) note.lines.push_back(std::move(line));
      break;
    case FileRead::Missing: break;
    case FileRead::Refused:
      note.read.clear();
      note.unreadable = true;
      note.lines.push_back(oneLine("the note of what the program's last ends told could not be read: " + why));
      break;
  }
  return note;
}

ToldList lastEndToTell() { return lastEndNote().lines; }

void forgetLastEnd(const LastEndNote& told) {
  const std::string path = lastEndPath();
  if (path.empty() || told.lines.empty()) return;
  // Asked on the window's thread: a second at most. While another program's end holds the
  // note nothing is forgotten (what is told again at the next start is lost by nobody).
  bool busy = false;
  const FileDescriptor turn = takeTurn(path, kLockWaitMilliseconds, &busy);
  if (busy) return;
  std::string content;
  const FileRead read = read_regular_file(path, kLastEndBytes, content, nullptr, false);
  if (told.unreadable) {
    if (read == FileRead::Refused) unlink(path.c_str());  // the name: a link is not followed
    return;
  }
  if (read != FileRead::Ok) return;
  const Body was = splitCount(told.read), now = splitCount(content);
  // Replaced since by what does not go on from it: told next time, whole.
  if (now.text.compare(0, was.text.size(), was.text) != 0) return;
  const Body rest{now.text.substr(was.text.size()), now.notKept > was.notKept ? now.notKept - was.notKept : 0};
  if (rest.text.empty() && rest.notKept == 0) {
    unlink(path.c_str());
    return;
  }
  // What an end added meanwhile waits for the next start.
  std::string why;
  if (!replaceNote(path, rest.text + (rest.notKept ? countLine(rest.notKept) : ""), &why))
    TE_Trace(kTraceErrors, "last-end note: what was read is not taken away: %s\n", why.c_str());
}

std::string lastEndMessage(const ToldList& lines) {
  std::string message;
  for (std::string line : lines) {
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    if (line.back() != '.') line += '.';
    message += (message.empty() ? "" : "\n") + line;
  }
  if (lines.more()) message += "\n" + lines.moreText();
  return message;
}

}  // namespace bv
