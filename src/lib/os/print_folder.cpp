#include "lib/os/print_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "lib/os/files.h"
#include "lib/os/paths.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

// The record lies beside the folder, where no print-file name reaches.
constexpr const char* kMakersRecord = "prints.owners";
// What is read of the record; a longer one is read that far (a name past it is nobody's).
constexpr size_t kMakersReadLimit = size_t{1} << 20;
// The record is rewritten with only the files still there once it grows past this.
constexpr off_t kMakersCompactAt = 64 * 1024;
// The most names of a numbered series looked at for a free one.
constexpr int kSeriesTries = 100000;

std::string makersRecordPath() {
  const std::string documents = documents_dir();
  return documents.empty() ? std::string() : documents + "/" + kMakersRecord;
}

// A line of the record is "name TAB maker"; a "%", tab or line end in either is written
// as "%" and two hexadecimal digits.
std::string escapeRecordField(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char code[4];
      snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unescapeRecordField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The record's last word on each name, in the order the names first came.
struct MakersRecord {
  std::vector<std::string> order;
  std::map<std::string, std::string> maker;
};

MakersRecord readMakersRecord(const std::string& path) {
  MakersRecord record;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return record;
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
    char buffer[65536];
    while (text.size() < kMakersReadLimit) {
      ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, kMakersReadLimit - text.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short is no word
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string name = unescapeRecordField(line.substr(0, tab));
    std::string maker = unescapeRecordField(line.substr(tab + 1));
    if (name.empty()) continue;
    auto [it, fresh] = record.maker.insert_or_assign(name, maker);
    if (fresh) record.order.push_back(name);
  }
  return record;
}

std::string recordLine(const std::string& name, const std::string& maker) {
  return escapeRecordField(name) + "\t" + escapeRecordField(maker) + "\n";
}

// Rewrites the record with the last word on each file still in the folder.
void compactMakersRecord(const std::string& path, const std::string& folder) {
  const MakersRecord record = readMakersRecord(path);
  std::string text;
  for (const std::string& name : record.order)
    if (printPathTaken(folder + "/" + name)) text += recordLine(name, record.maker.at(name));
  const std::string fresh = path + ".new";
  std::string why;
  if (!write_private_file(fresh, text, &why) || rename(fresh.c_str(), path.c_str()) != 0) {
    TE_Trace(kTracePrinter | kTraceErrors, "print files: the record %s could not be rewritten: %s\n", path.c_str(),
             why.empty() ? strerror(errno) : why.c_str());
    unlink(fresh.c_str());
  }
}

}  // namespace

bool expandPrintTemplate(std::string_view tmpl, int& number, int width, std::string& out) {
  out.clear();
  bool hadHash = false;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] != '#') {
      out += tmpl[i++];
      continue;
    }
    size_t run = 0;
    while (i + run < tmpl.size() && tmpl[i + run] == '#') ++run;
    i += run;
    const int digits = run == 1 ? width : static_cast<int>(std::min<size_t>(run, 64));
    char text[96];
    snprintf(text, sizeof text, "%*.*d", digits, digits, number++);
    out += text;
    hadHash = true;
  }
  return hadHash;
}

std::string printFileBareName(std::string_view expanded) {
  std::string relative(expanded.substr(0, expanded.find('(')));
  std::string bare = fname(relative.c_str());
  if (bare == "." || bare == "..") return std::string();
  return bare;
}

std::string choosePrintFileName(std::string_view tmpl, const std::string& folder, int& number) {
  number = 0;
  std::string expanded;
  const bool series = expandPrintTemplate(tmpl, number, 2, expanded);
  std::string bare = printFileBareName(expanded);
  for (int tries = 0; series && !bare.empty() && printPathTaken(folder + "/" + bare) && tries < kSeriesTries; ++tries) {
    expandPrintTemplate(tmpl, number, 2, expanded);
    bare = printFileBareName(expanded);
  }
  return bare;
}

bool printPathTaken(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string printFolderPath() {
  const std::string documents = documents_dir();
  return documents.empty() ? std::string() : documents + "/" + kPrintFolder;
}

bool notePrintFileMaker(const std::string& bare, const std::string& maker, std::string* why) {
  const std::string path = makersRecordPath();
  if (path.empty()) {
    if (why) *why = "no documents folder";
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMakersCompactAt)
    compactMakersRecord(path, printFolderPath());
  const std::string line = recordLine(bare, maker);
  int fd = open_private_file(path, O_WRONLY | O_CREAT | O_APPEND, why);
  if (fd < 0) return false;
  // One write of one line: lines of two writers never mix.
  ssize_t n;
  do n = ::write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  const bool ok = n == static_cast<ssize_t>(line.size());
  if (!ok && why) *why = path + ": " + strerror(errno ? errno : EIO);
  return ::close(fd) == 0 && ok;
}

std::optional<std::string> printFileMaker(const std::string& bare) {
  const std::string path = makersRecordPath();
  if (path.empty()) return std::nullopt;
  const MakersRecord record = readMakersRecord(path);
  auto it = record.maker.find(bare);
  if (it == record.maker.end()) return std::nullopt;
  return it->second;
}

void notePrintServiceFile(const std::string& path) {
  const std::string folder = printFolderPath();
  const size_t slash = path.rfind('/');
  if (folder.empty() || slash == std::string::npos || path.substr(0, slash) != folder) return;
  std::string why;
  if (!notePrintFileMaker(path.substr(slash + 1), kPrintServiceMaker, &why))
    TE_Trace(kTracePrinter | kTraceErrors, "print files: %s is not noted as the print service's: %s\n", path.c_str(),
             why.c_str());
}

}  // namespace bv
