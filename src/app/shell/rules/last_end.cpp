#include "app/shell/rules/last_end.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "lib/os/files.h"
#include "lib/os/places.h"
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

std::string readLastEnd() {
  std::string content;
  const std::string path = lastEndPath();
  if (path.empty() || read_regular_file(path, kLastEndBytes, content, nullptr, false) != FileRead::Ok) return {};
  return content;
}

}  // namespace

bool keepForTheNextStart(const std::vector<std::string>& lines, std::string* why) {
  if (lines.empty()) return true;
  const std::string path = lastEndPath();
  if (path.empty()) {
    if (why) *why = "there is no documents folder";
    return false;
  }
  std::string content = readLastEnd();
  // Ends that nobody read have filled it: what is there stays as it is.
  if (content.size() + 128 > kLastEndBytes) {
    if (why) *why = "the note of earlier ends nobody has read yet is full";
    return false;
  }
  size_t left = 0;
  for (std::string line : lines) {
    // One line each: what a job's name brings never makes two.
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (left == 0 && content.size() + line.size() + 1 + 128 <= kLastEndBytes)
      content += line + "\n";
    else
      ++left;
  }
  if (left)
    content += groupedCount(left) + (left == 1 ? " more line of that end was" : " more lines of that end were") +
               " not kept: the note was full\n";
  return write_private_file(path, content, why);
}

ToldList lastEndToTell() {
  ToldList told;
  for (std::string& line : splitLines(readLastEnd())) told.push_back(std::move(line));
  return told;
}

void forgetLastEnd() {
  const std::string path = lastEndPath();
  if (!path.empty()) unlink(path.c_str());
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
