#include "lib/os/print_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/os/files.h"
#include "lib/os/paths.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

// The record lies beside the folder, where no print-file name reaches.
constexpr const char* kMakersRecord = "prints.owners";
// Beside the record: every program on the documents folder holds it (flock) for each note
// and each rewrite of the record, and it keeps the record's size after its last rewrite.
constexpr const char* kMakersLock = "prints.owners.lock";
// A longer line is no word: a name and a maker are file names, each at most three times
// as long escaped.
constexpr size_t kLongestLine = 4096;
// The record is rewritten with only the files still there once it is past this size and
// twice the size its last rewrite left: a rewrite reads at most twice what was noted since
// the one before, however many files are still there.
constexpr off_t kMakersCompactAt = 64 * 1024;
// A larger record is only appended to: a rewrite holds the record's words in memory.
constexpr off_t kMakersRewriteLimit = off_t{8} << 20;
// The most names of a numbered series looked at for a free one.
constexpr int kSeriesTries = 100000;

std::string makersRecordPath() {
  const std::string documents = documents_dir();
  return documents.empty() ? std::string() : documents + "/" + kMakersRecord;
}

// The record's lock, held by this and every other program on the documents folder for
// each note and each rewrite: a note never goes into a record that a rewrite is
// replacing, and a rewrite sees every line noted before it. The lock file also keeps the
// record's size after its last rewrite.
class RecordLock {
 public:
  explicit RecordLock(const std::string& path) : fd_(lock_private_file(path, &why_)) {}
  bool held() const { return fd_.valid(); }
  const std::string& why() const { return why_; }
  // The record's size after its last rewrite; 0 when none is known.
  off_t rewrittenSize() const {
    char text[24] = {};
    if (pread(fd_.get(), text, sizeof text - 1, 0) <= 0) return 0;
    return std::max<off_t>(0, static_cast<off_t>(strtoll(text, nullptr, 10)));
  }
  void setRewrittenSize(off_t size) {
    const std::string text = std::to_string(static_cast<long long>(size)) + "\n";
    if (ftruncate(fd_.get(), 0) != 0 || pwrite(fd_.get(), text.data(), text.size(), 0) != ssize_t(text.size()))
      TE_Trace(kTracePrinter | kTraceErrors, "print files: the record's lock file keeps no size: %s\n",
               strerror(errno));
  }

 private:
  std::string why_;
  FileDescriptor fd_;
};

// The words the record did not take (a full disk), kept while this program runs, the
// oldest dropped past kUnnotedKept. Each holds the file it names open (O_PATH): while the
// word lives, the file's number is not given to another, so a file made later under the
// same name is never taken for it.
class UnnotedFiles {
 public:
  void keep(const std::string& path, const std::string& maker) {
    FileDescriptor file(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const std::lock_guard<std::mutex> guard(mutex_);
    dropLocked(path);
    if (!file.valid()) return;  // gone already: nothing to print into
    if (words_.size() >= kUnnotedKept) words_.pop_front();
    words_.push_back({path, maker, std::move(file)});
  }
  // The maker kept for the file standing at path; a word whose file is gone or replaced
  // is dropped.
  std::optional<std::string> makerOf(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto word = std::find_if(words_.begin(), words_.end(), [&](const Word& w) { return w.path == path; });
    if (word == words_.end()) return std::nullopt;
    struct stat kept {}, there {};
    if (fstat(word->file.get(), &kept) == 0 && lstat(path.c_str(), &there) == 0 && kept.st_dev == there.st_dev &&
        kept.st_ino == there.st_ino)
      return word->maker;
    words_.erase(word);
    return std::nullopt;
  }
  // The record took a newer word on path.
  void drop(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    dropLocked(path);
  }

 private:
  static constexpr size_t kUnnotedKept = 64;
  struct Word {
    std::string path, maker;
    FileDescriptor file;
  };
  void dropLocked(const std::string& path) {
    std::erase_if(words_, [&](const Word& w) { return w.path == path; });
  }
  std::mutex mutex_;
  std::deque<Word> words_;
};

UnnotedFiles& unnotedFiles() {
  static UnnotedFiles files;
  return files;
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

std::string recordLine(const std::string& name, const std::string& maker) {
  return escapeRecordField(name) + "\t" + escapeRecordField(maker) + "\n";
}

// The record for reading, when it is a regular file of this user.
FileDescriptor openMakersRecord(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() >= 0 && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()))
    return FileDescriptor();
  return fd;
}

// Calls each(name, maker) with the escaped fields of every line of the record, from its
// start to its end however long it is: a file noted last reads back as well as the first.
// A line cut short at the end, one without a tab or a name and one longer than
// kLongestLine are no word.
template <class Each>
void forEachRecordLine(int fd, Each&& each) {
  std::string line;
  bool tooLong = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::string_view chunk(buffer, static_cast<size_t>(n));
    while (!chunk.empty()) {
      const size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      tooLong = tooLong || line.size() + piece.size() > kLongestLine;
      if (!tooLong) line.append(piece);
      if (end == std::string_view::npos) break;
      chunk.remove_prefix(end + 1);
      const size_t tab = tooLong ? std::string::npos : line.find('\t');
      if (tab != std::string::npos && tab > 0)
        each(std::string_view(line).substr(0, tab), std::string_view(line).substr(tab + 1));
      line.clear();
      tooLong = false;
    }
  }
}

// Nothing of that name is in the folder, not even a link: its line says nothing any more.
// A name that cannot be looked at is kept.
bool surelyGone(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Rewrites the record, read whole from fd, with the last word on each name that is not
// surely gone from the folder, in the order the names first came: a new file beside it,
// renamed over it. Called with the record's lock held. The size it has now, or none when
// it was kept as it was.
std::optional<off_t> rewriteMakersRecord(const std::string& path, const std::string& folder, int fd) {
  std::vector<std::pair<std::string, std::string>> words;
  std::unordered_map<std::string, size_t> wordOf;
  forEachRecordLine(fd, [&](std::string_view name, std::string_view maker) {
    std::string bare = unescapeRecordField(name);
    auto [it, fresh] = wordOf.try_emplace(bare, words.size());
    if (fresh) words.emplace_back(std::move(bare), unescapeRecordField(maker));
    else words[it->second].second = unescapeRecordField(maker);
  });
  std::string text;
  for (const auto& [name, maker] : words)
    if (!surelyGone(folder + "/" + name)) text += recordLine(name, maker);
  const std::string fresh = path + ".new";
  std::string why;
  FileDescriptor out(open_private_file(fresh, O_WRONLY | O_CREAT | O_TRUNC, &why));
  const bool ok = out.get() >= 0 && write_whole(out.get(), text) && fsync(out.get()) == 0 && out.close() &&
                  rename(fresh.c_str(), path.c_str()) == 0;
  if (!ok) {
    TE_Trace(kTracePrinter | kTraceErrors, "print files: the record %s could not be rewritten: %s\n", path.c_str(),
             why.empty() ? strerror(errno) : why.c_str());
    unlink(fresh.c_str());
    return std::nullopt;
  }
  return static_cast<off_t>(text.size());
}

// Rewrites the record when it has grown enough since its last rewrite (see
// kMakersCompactAt). Called with the record's lock held.
void compactMakersRecordIfGrown(const std::string& path, RecordLock& lock) {
  const FileDescriptor fd = openMakersRecord(path);
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return;
  if (st.st_size <= kMakersCompactAt || st.st_size > kMakersRewriteLimit || st.st_size / 2 <= lock.rewrittenSize())
    return;
  const std::optional<off_t> after = rewriteMakersRecord(path, printFolderPath(), fd.get());
  // One that failed is not tried again before the record has doubled once more.
  lock.setRewrittenSize(after.value_or(st.st_size));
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
  RecordLock lock(documents_dir() + "/" + kMakersLock);
  if (lock.held())
    compactMakersRecordIfGrown(path, lock);
  else
    TE_Trace(kTracePrinter | kTraceErrors, "print files: the record is noted to without its lock (%s)\n",
             lock.why().c_str());
  // The word stays in memory when the record does not take it, and goes once it does.
  const std::string file = printFolderPath() + "/" + bare;
  const auto noted = [&](bool ok) {
    if (ok) unnotedFiles().drop(file);
    else unnotedFiles().keep(file, maker);
    return ok;
  };
  FileDescriptor fd(open_private_file(path, O_RDWR | O_CREAT | O_APPEND, why));
  if (fd.get() < 0) return noted(false);
  std::string line = recordLine(bare, maker);
  // A line a writer left cut short (a full disk) is ended first, so that this one is whole.
  struct stat st {};
  char last = '\n';
  if (fstat(fd.get(), &st) == 0 && st.st_size > 0 && pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
    line.insert(0, 1, '\n');
  // One write of one line: lines of two writers never mix.
  ssize_t n;
  do n = ::write(fd.get(), line.data(), line.size());
  while (n < 0 && errno == EINTR);
  const bool ok = n == static_cast<ssize_t>(line.size());
  if (!ok && why) *why = path + ": " + strerror(n < 0 ? errno : ENOSPC);
  return noted(fd.close() && ok);
}

std::optional<std::string> printFileMaker(const std::string& bare) {
  const std::string path = makersRecordPath();
  if (path.empty()) return std::nullopt;
  if (std::optional<std::string> kept = unnotedFiles().makerOf(printFolderPath() + "/" + bare)) return kept;
  const FileDescriptor fd = openMakersRecord(path);
  if (fd.get() < 0) return std::nullopt;
  const std::string escaped = escapeRecordField(bare);
  std::optional<std::string> maker;
  forEachRecordLine(fd.get(), [&](std::string_view name, std::string_view made) {
    if (name == escaped || (name.find('%') != std::string_view::npos && unescapeRecordField(name) == bare))
      maker = unescapeRecordField(made);
  });
  return maker;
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
