#include "lib/os/print_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/os/files.h"
#include "lib/os/paths.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"
#include "lib/util/strings.h"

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
// The most series whose place this program remembers, and the longest template it
// remembers one for (a configuration's value is far shorter).
constexpr size_t kSeriesRemembered = 64;
constexpr size_t kSeriesLongestTemplate = 4096;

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
  RecordLock(const std::string& path, int waitMilliseconds)
      : fd_(lock_private_file(path, &why_, &busy_, waitMilliseconds, &kept_)) {}
  bool held() const { return fd_.valid(); }
  // Not held: another holder has it, and kept it past a whole wait.
  bool busy() const { return busy_; }
  bool kept() const { return kept_; }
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
  bool busy_ = false, kept_ = false;
  FileDescriptor fd_;
};

// Which file stands at a path, told apart from any file made later under the same name
// without holding it open: its device and number, with its birth time where the file
// system keeps one, else the file system's handle for it where it gives one (the handle
// holds the number's generation, so a number given to another file reads as another),
// else the number alone (ramfs, whose numbers come from a counter).
class FileIdentity {
 public:
  static std::optional<FileIdentity> of(const std::string& path) {
    FileIdentity id;
    if (!id.read(path)) return std::nullopt;
    return id;
  }
  bool standsAt(const std::string& path) const {
    FileIdentity there;
    return there.read(path) && there.dev_ == dev_ && there.ino_ == ino_ && there.born_ == born_ &&
           there.birth_ == birth_ && there.handle_ == handle_;
  }

 private:
  bool read(const std::string& path) {
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) return false;
    dev_ = makedev(st.stx_dev_major, st.stx_dev_minor);
    ino_ = st.stx_ino;
    born_ = (st.stx_mask & STATX_BTIME) != 0;
    birth_ = born_ ? std::pair<int64_t, uint32_t>{st.stx_btime.tv_sec, st.stx_btime.tv_nsec}
                   : std::pair<int64_t, uint32_t>{};
    handle_.clear();
    if (!born_) {
      // The handle of the file at the path itself, a link not followed.
      alignas(file_handle) unsigned char space[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
      auto* handle = reinterpret_cast<file_handle*>(space);
      handle->handle_bytes = MAX_HANDLE_SZ;
      int mount = 0;
      if (name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mount, 0) == 0)
        handle_.assign(reinterpret_cast<const char*>(&handle->handle_type), sizeof handle->handle_type)
            .append(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes);
    }
    return true;
  }
  dev_t dev_ = 0;
  uint64_t ino_ = 0;
  bool born_ = false;
  std::pair<int64_t, uint32_t> birth_{};
  std::string handle_;
};

// The notes the record has not taken yet (its lock kept by another program, a full disk),
// kept while this program runs: the file stays its maker's meanwhile, and the notes are
// written into the record of their documents folder once it takes them, in the order they
// were made. At most kPrintNotesKept wait: one past them is not kept (its file is its
// maker's no longer once its print ends), and is counted, told and counted again at the
// program's end; no note kept is ever dropped for a newer one.
//
// What the person is to be told is kept here as well: the notes the record refused in a
// way the person must know of (another program kept its lock past a whole wait, the lock
// file cannot be used, a full disk), told once for each maker until the record takes the
// notes of its documents folder again.
class WaitingNotes {
 public:
  struct Line {
    std::string bare, maker;
  };
  enum class Kept { Kept, Gone, Full };
  // Keeps the note of the file standing in the print folder: Gone when none stands there,
  // Full when kPrintNotesKept wait already.
  Kept keep(const std::string& documents, const std::string& bare, const std::string& maker) {
    std::optional<FileIdentity> file = FileIdentity::of(filePath(documents, bare));
    const std::lock_guard<std::mutex> guard(mutex_);
    std::erase_if(notes_, [&](const Note& n) { return n.documents == documents && n.bare == bare; });
    if (!file) return Kept::Gone;
    if (notes_.size() >= kPrintNotesKept) return Kept::Full;
    // No configuration prints into the print service's files: nobody is told of them
    // while the program runs, and its end counts them with the others.
    notes_.push_back({documents, bare, maker, std::move(*file), ++lastNumber_, false, maker == kPrintServiceMaker});
    return Kept::Kept;
  }
  // The maker kept for the file standing at the bare name; a note whose file is gone or
  // replaced is dropped.
  std::optional<std::string> makerOf(const std::string& documents, const std::string& bare) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto note = std::find_if(notes_.rbegin(), notes_.rend(),
                                   [&](const Note& n) { return n.documents == documents && n.bare == bare; });
    if (note == notes_.rend()) return std::nullopt;
    if (note->file.standsAt(filePath(documents, bare))) return note->maker;
    notes_.erase(std::next(note).base());
    return std::nullopt;
  }
  // The notes of the documents folder whose files still stand (the others are dropped),
  // and the number up to which they go.
  std::pair<std::vector<Line>, uint64_t> waiting(const std::string& documents) {
    dropGone(&documents);
    const std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Line> lines;
    for (const Note& n : notes_)
      if (n.documents == documents) lines.push_back({n.bare, n.maker});
    return {std::move(lines), lastNumber_};
  }
  // The record took the notes of the documents folder up to number: what is told of
  // that folder starts again.
  void written(const std::string& documents, uint64_t upTo) {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::erase_if(notes_, [&](const Note& n) { return n.documents == documents && n.number <= upTo; });
    std::erase_if(telling_, [&](const auto& entry) { return entry.first.first == documents; });
  }
  // The record refused the notes of the documents folder in a way the person must know
  // of, for that reason.
  void refused(const std::string& documents, const std::string& why) {
    const std::lock_guard<std::mutex> guard(mutex_);
    bool more = false;
    for (Note& n : notes_) {
      if (n.documents != documents || n.due) continue;
      n.due = true;
      Telling& telling = telling_[{documents, n.maker}];
      telling.why = why;
      // Covered by what the person was told of that maker already.
      n.told = n.told || telling.told;
      more = more || !n.told;
    }
    if (more) ++changes_;
  }
  // A note past kPrintNotesKept that the record did not take either.
  void notKept(const std::string& documents, const std::string& bare, const std::string& maker,
               const std::string& why) {
    const std::lock_guard<std::mutex> guard(mutex_);
    ++notKept_;
    if (maker == kPrintServiceMaker) return;
    Telling& telling = telling_[{documents, maker}];
    if (telling.notKeptTold) return;
    if (telling.notKept++ == 0) telling.notKeptFirst = bare;
    telling.notKeptWhy = why;
    ++changes_;
  }
  uint64_t changes() const { return changes_.load(); }
  // What the person has yet to be told of the maker's files, once told no more.
  std::vector<UnnotedPrintFiles> takeUntold(const std::string& documents, const std::string& maker) {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::vector<UnnotedPrintFiles> untold;
    Telling& telling = telling_[{documents, maker}];
    UnnotedPrintFiles waiting;
    for (Note& n : notes_) {
      if (n.documents != documents || n.maker != maker || !n.due || n.told) continue;
      n.told = true;
      if (waiting.count++ == 0) waiting.first = n.bare;
    }
    if (waiting.count > 0) {
      waiting.why = telling.why;
      telling.told = true;
      untold.push_back(std::move(waiting));
    }
    if (telling.notKept > 0) {
      untold.push_back({telling.notKeptFirst, telling.notKept, telling.notKeptWhy, false});
      telling.notKept = 0;
      telling.notKeptTold = true;
    }
    return untold;
  }
  // The documents folders with notes waiting, once the notes of files gone are dropped
  // (a folder gone too has none left).
  std::vector<std::string> folders() {
    dropGone(nullptr);
    const std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> all;
    for (const Note& n : notes_)
      if (std::find(all.begin(), all.end(), n.documents) == all.end()) all.push_back(n.documents);
    return all;
  }
  bool any(const std::string& documents) {
    const std::lock_guard<std::mutex> guard(mutex_);
    return std::any_of(notes_.begin(), notes_.end(), [&](const Note& n) { return n.documents == documents; });
  }
  // The notes that still wait and those not kept, all of them or only those no end of
  // the program counted yet (onlyNew); counted now.
  size_t countAtEnd(bool onlyNew) {
    const std::lock_guard<std::mutex> guard(mutex_);
    size_t left = 0;
    for (Note& n : notes_) {
      left += !onlyNew || !n.counted;
      n.counted = true;
    }
    left += onlyNew ? notKept_ - notKeptCounted_ : notKept_;
    notKeptCounted_ = notKept_;
    return left;
  }
  // Whether a writer should start: none runs and notes wait. A writer that finds none
  // waiting ends (stop true), under the same guard, so that no note is left without one.
  bool startWriter() {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (writing_ || notes_.empty()) return false;
    return writing_ = true;
  }
  bool stopWriterIfDone() {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!notes_.empty()) return false;
    writing_ = false;
    return true;
  }

 private:
  static std::string filePath(const std::string& documents, const std::string& bare) {
    return documents + "/" + kPrintFolder + "/" + bare;
  }
  // Drops the notes (of the documents folder, or all) whose files are gone or replaced.
  // The files are looked at without the guard: a slow file system never holds up a note
  // being made meanwhile.
  void dropGone(const std::string* documents) {
    struct Look {
      uint64_t number;
      std::string path;
      FileIdentity file;
    };
    std::vector<Look> looks;
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      for (const Note& n : notes_)
        if (!documents || n.documents == *documents) looks.push_back({n.number, filePath(n.documents, n.bare), n.file});
    }
    std::vector<uint64_t> gone;  // in the notes' order, which is the order of their numbers
    for (const Look& look : looks)
      if (!look.file.standsAt(look.path)) gone.push_back(look.number);
    if (gone.empty()) return;
    const std::lock_guard<std::mutex> guard(mutex_);
    std::erase_if(notes_, [&](const Note& n) { return std::binary_search(gone.begin(), gone.end(), n.number); });
  }
  struct Note {
    std::string documents, bare, maker;
    FileIdentity file;
    uint64_t number;
    bool due;    // the record refused it in a way the person must know of
    bool told;   // the person was told, or need not be
    bool counted = false;  // an end of the program counted it
  };
  // What the person was told of one maker's files of one documents folder.
  struct Telling {
    bool told = false;         // that its notes wait
    std::string why;           // why the record last refused them
    bool notKeptTold = false;  // that notes past the bound were not kept
    size_t notKept = 0;        // not kept since, and not told
    std::string notKeptFirst, notKeptWhy;
  };
  std::mutex mutex_;
  std::deque<Note> notes_;
  std::map<std::pair<std::string, std::string>, Telling> telling_;
  uint64_t lastNumber_ = 0;
  size_t notKept_ = 0, notKeptCounted_ = 0;
  std::atomic<uint64_t> changes_{0};
  bool writing_ = false;
};

// Never destroyed: the writer of waiting notes may outlive the program's statics.
WaitingNotes& waitingNotes() {
  static auto* notes = new WaitingNotes;
  return *notes;
}

// Where each numbered series this program printed into stands: the index (the n-th name,
// from 0) it chose last in its folder. Every name before it was found taken then, so the
// next choice goes on from there instead of looking at every name of the series again:
// the n-th print of a burst costs what the first does. The name there is looked at again:
// taken, the names after it are (another program's files are stepped over as before);
// free (a print that could not make its file, or the last files removed), the free names
// just before it are taken first. A series whose first name is free starts again from it
// (its oldest files or all of them removed). Only a name freed between the first and the
// last one chosen, both still there, is not taken again. At most kSeriesRemembered are kept, the one used
// longest ago forgotten first: a forgotten series is looked at from its start.
class SeriesPlaces {
 public:
  // The index to go on from; 0 when none is remembered.
  int from(const std::string& folder, std::string_view tmpl) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto place = places_.find({folder, std::string(tmpl)});
    if (place == places_.end()) return 0;
    place->second.used = ++uses_;
    return place->second.index;
  }
  void chose(const std::string& folder, std::string_view tmpl, int index) {
    if (tmpl.size() > kSeriesLongestTemplate) return;
    const std::lock_guard<std::mutex> guard(mutex_);
    auto key = std::make_pair(folder, std::string(tmpl));
    if (places_.size() >= kSeriesRemembered && !places_.contains(key))
      places_.erase(std::min_element(places_.begin(), places_.end(), [](const auto& a, const auto& b) {
        return a.second.used < b.second.used;
      }));
    places_[std::move(key)] = {index, ++uses_};
  }

 private:
  struct Place {
    int index = 0;
    uint64_t used = 0;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Place> places_;
  uint64_t uses_ = 0;
};

// Never destroyed: a print may choose its name while the program's statics go.
SeriesPlaces& seriesPlaces() {
  static auto* places = new SeriesPlaces;
  return *places;
}

// Set once the program's end writes what waits: a note made after (by the end's own
// work, a print kept as a PDF) is written at once, within the lock's limit, since no
// writer of its own would outlive the end; one still not written is told as the program
// exits.
std::atomic<bool> g_ending{false};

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
void compactMakersRecordIfGrown(const std::string& path, const std::string& folder, RecordLock& lock) {
  const FileDescriptor fd = openMakersRecord(path);
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return;
  if (st.st_size <= kMakersCompactAt || st.st_size > kMakersRewriteLimit || st.st_size / 2 <= lock.rewrittenSize())
    return;
  const std::optional<off_t> after = rewriteMakersRecord(path, folder, fd.get());
  // One that failed is not tried again before the record has doubled once more.
  lock.setRewrittenSize(after.value_or(st.st_size));
}

// Writes the notes waiting for the documents folder, and line (the note of a file that is
// not kept waiting) after them, into its record under the record's lock, waited for at
// most waitMilliseconds. A note is never written without the lock: a rewrite that holds it
// would replace the record without the line. A lock file that cannot be used (a link or
// a folder planted there) refuses the notes as a full disk does; those refusals and a
// holder that keeps the lock past a whole wait are to be told.
PrintNote writeWaitingNotes(const std::string& documents, int waitMilliseconds, const std::string& line,
                            std::string* why) {
  const std::string path = documents + "/" + kMakersRecord;
  const std::string folder = documents + "/" + kPrintFolder;
  if (line.empty() && !waitingNotes().any(documents)) return PrintNote::Noted;
  const auto refused = [&](PrintNote note, const std::string& reason) {
    if (why) *why = reason;
    if (note != PrintNote::Waiting) waitingNotes().refused(documents, reason);
    return note;
  };
  RecordLock lock(documents + "/" + kMakersLock, waitMilliseconds);
  if (!lock.held())
    return refused(lock.kept() ? PrintNote::Held : lock.busy() ? PrintNote::Waiting : PrintNote::Unwritten, lock.why());
  compactMakersRecordIfGrown(path, folder, lock);
  const auto [waiting, upTo] = waitingNotes().waiting(documents);
  std::string text;
  for (const auto& note : waiting) text += recordLine(note.bare, note.maker);
  text += line;
  if (text.empty()) return PrintNote::Noted;
  std::string reason;
  FileDescriptor fd(open_private_file(path, O_RDWR | O_CREAT | O_APPEND, &reason));
  if (fd.get() < 0) return refused(PrintNote::Unwritten, reason);
  // A line a writer left cut short (a full disk) is ended first, so that these are whole.
  struct stat st {};
  char last = '\n';
  if (fstat(fd.get(), &st) == 0 && st.st_size > 0 && pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
    text.insert(0, 1, '\n');
  const bool ok = write_whole(fd.get(), text);
  const int err = errno;
  if (!(fd.close() && ok)) return refused(PrintNote::Unwritten, path + ": " + strerror(ok ? errno : err));
  waitingNotes().written(documents, upTo);
  return PrintNote::Noted;
}

// The writer of the notes the record did not take: one thread, started when a note waits
// and ended once none does, that writes them as soon as the record takes them (the lock
// let go, room on the disk), trying again at growing intervals meanwhile. It uses only
// what it owns and what is never destroyed.
void startNoteWriter() {
  if (!waitingNotes().startWriter()) return;
  std::thread([] {
    constexpr int kFirstPauseMs = 100, kLongestPauseMs = 2000;
    int pauseMs = kFirstPauseMs;
    while (!waitingNotes().stopWriterIfDone()) {
      bool all = true;
      for (const std::string& documents : waitingNotes().folders())
        all = writeWaitingNotes(documents, kLockWaitMilliseconds, std::string(), nullptr) == PrintNote::Noted && all;
      if (all) {
        pauseMs = kFirstPauseMs;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      pauseMs = std::min(2 * pauseMs, kLongestPauseMs);
    }
  }).detach();
}

// Writes the notes that wait, the lock waited for at most the limit; false, with how many
// are left unwritten (counting those not kept) and why, when some are. onlyNew: counts
// only those no earlier call counted.
bool writeNotesAtEnd(bool onlyNew, std::string* why) {
  std::string reason;
  for (const std::string& documents : waitingNotes().folders())
    writeWaitingNotes(documents, kLockWaitMilliseconds, std::string(), &reason);
  const size_t left = waitingNotes().countAtEnd(onlyNew);
  if (left == 0) return true;
  if (why)
    *why = "the record of who made " + groupedCount(left) + (left == 1 ? " print file" : " print files") +
           " could not be written" + (reason.empty() ? std::string() : " (" + reason + ")") +
           "; they will not be printed into again";
  return false;
}

PrintNote noteMaker(const std::string& bare, const std::string& maker, std::string* why, int waitMilliseconds) {
  const std::string documents = documents_dir();
  if (documents.empty()) {
    if (why) *why = "no documents folder";
    return PrintNote::Unwritten;
  }
  const bool ending = g_ending.load();
  if (ending) waitMilliseconds = kLockWaitMilliseconds;
  // The note waits in memory until the record holds it: the file is its maker's at once.
  const WaitingNotes::Kept kept = waitingNotes().keep(documents, bare, maker);
  std::string reason;
  PrintNote note = writeWaitingNotes(documents, waitMilliseconds,
                                     kept == WaitingNotes::Kept::Kept ? std::string() : recordLine(bare, maker), &reason);
  if (note == PrintNote::Noted) return note;
  if (kept == WaitingNotes::Kept::Full) {
    reason += "; " + groupedCount(kPrintNotesKept) + " notes wait to be written already";
    waitingNotes().notKept(documents, bare, maker, reason);
    note = PrintNote::NotKept;
  }
  TE_Trace(kTracePrinter | kTraceErrors, "print files: the note of %s %s: %s\n", bare.c_str(),
           note == PrintNote::NotKept ? "is not kept" : "waits to be written", reason.c_str());
  if (why) *why = reason;
  if (!ending) startNoteWriter();
  return note;
}

// As the program exits: what was noted after its end wrote what waited (see g_ending),
// written or told, once.
void writeNotesMadeAfterTheEnd() {
  static std::atomic<bool> done{false};
  if (!g_ending.load() || done.exchange(true)) return;
  std::string why;
  if (!writeNotesAtEnd(true, &why))
    std::fputs((std::string(program_invocation_short_name) + ": " + why + "\n").c_str(), stderr);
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

namespace {

// The names a print-file template gives in a folder: the n-th (from 0) takes the running
// numbers from n times the template's runs of "#" on.
class PrintSeries {
 public:
  PrintSeries(std::string_view tmpl, const std::string& folder) : tmpl_(tmpl), folder_(folder) {
    int number = 0;
    std::string expanded;
    numbered_ = expandPrintTemplate(tmpl, number, 2, expanded);
    runs_ = number;
    first_ = printFileBareName(expanded);
    last_ = runs_ > 0 ? std::min(kSeriesTries, std::numeric_limits<int>::max() / runs_ - 1) : 0;
  }
  // The template holds a "#"; its name the running number (two names differ).
  bool numbered() const { return numbered_; }
  bool namesDiffer() const { return numbered_ && !first_.empty() && nameAt(1) != first_; }
  const std::string& first() const { return first_; }
  int last() const { return last_; }
  std::string nameAt(int index) const {
    if (index == 0) return first_;
    int number = index * runs_;
    std::string expanded;
    expandPrintTemplate(tmpl_, number, 2, expanded);
    return printFileBareName(expanded);
  }
  bool takenAt(int index) const { return printPathTaken(folder_ + "/" + nameAt(index)); }
  // Where a look for a free name starts: the first name when it is free; else from where
  // this program's last choice in the series stood, the free names just before it first
  // (the last names of the series went); else the name after it.
  int start() const {
    if (!printPathTaken(folder_ + "/" + first_)) return 0;
    int index = std::clamp(seriesPlaces().from(folder_, tmpl_), 1, last_);
    if (!takenAt(index)) {
      while (index > 1 && !takenAt(index - 1)) --index;
      return index;
    }
    return std::min(index + 1, last_);
  }
  // The number the expansion leaves after the index's name.
  int numberAfter(int index) const { return (index + 1) * runs_; }

 private:
  std::string_view tmpl_;
  const std::string& folder_;
  bool numbered_ = false;
  int runs_ = 0, last_ = 0;
  std::string first_;
};

}  // namespace

std::string choosePrintFileName(std::string_view tmpl, const std::string& folder, int& number) {
  const PrintSeries series(tmpl, folder);
  number = series.numberAfter(0);
  if (!series.numbered() || series.first().empty()) return series.first();
  int index = series.start();
  // The last one looked at is taken whatever stands there.
  while (index < series.last() && series.takenAt(index)) ++index;
  seriesPlaces().chose(folder, tmpl, index);
  number = series.numberAfter(index);
  return series.nameAt(index);
}

PrintSeriesFile makePrintSeriesFile(std::string_view tmpl, const std::string& folder, int& number, std::string* why) {
  PrintSeriesFile made;
  const PrintSeries series(tmpl, folder);
  if (!series.namesDiffer()) return made;
  made.series = true;
  const int start = series.start();
  made.file = make_new_file(folder, [&](int index) { return series.nameAt(index); }, why, start,
                            series.last() - start + 1);
  if (!made.file.made()) return made;
  seriesPlaces().chose(folder, tmpl, made.file.index);
  number = series.numberAfter(made.file.index);
  return made;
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
  return noteMaker(bare, maker, why, kLockWaitMilliseconds) == PrintNote::Noted;
}

PrintNote notePrintFileMakerAtOnce(const std::string& bare, const std::string& maker, std::string* why) {
  return noteMaker(bare, maker, why, 0);
}

std::optional<std::string> printFileMaker(const std::string& bare) {
  const std::string path = makersRecordPath();
  if (path.empty()) return std::nullopt;
  if (std::optional<std::string> kept = waitingNotes().makerOf(documents_dir(), bare)) return kept;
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

bool writeWaitingPrintNotes(std::string* why) {
  if (!g_ending.exchange(true)) std::atexit(writeNotesMadeAfterTheEnd);
  return writeNotesAtEnd(false, why);
}

void writePrintNotesLeftAtExit() { writeNotesMadeAfterTheEnd(); }

uint64_t unnotedPrintFilesChanges() { return waitingNotes().changes(); }

std::vector<UnnotedPrintFiles> takeUnnotedPrintFiles(const std::string& maker) {
  const std::string documents = documents_dir();
  if (documents.empty()) return {};
  return waitingNotes().takeUntold(documents, maker);
}

void notePrintServiceFile(const std::string& path) {
  const std::string folder = printFolderPath();
  const size_t slash = path.rfind('/');
  if (folder.empty() || slash == std::string::npos || path.substr(0, slash) != folder) return;
  // Never waited for here: a saved print may be the window's.
  std::string why;
  if (notePrintFileMakerAtOnce(path.substr(slash + 1), kPrintServiceMaker, &why) != PrintNote::Noted)
    TE_Trace(kTracePrinter | kTraceErrors, "print files: %s is not noted as the print service's: %s\n", path.c_str(),
             why.c_str());
}

}  // namespace bv
