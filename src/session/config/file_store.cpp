#include "session/config/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "session/config/hash.h"
#include "lib/os/files.h"
#include "lib/util/config_key.h"
#include "lib/util/strings.h"
#include "lib/os/paths.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"
#include "platform/settings/user_defaults.h"

namespace fs = std::filesystem;

namespace bv {
namespace {

constexpr const char* kCopiedTpxDefaults = "copiedTpxDefaults";
constexpr const char* kMaxDebugLogSize = "maxDebugLogSize";
constexpr const char* kOptimalDebugLogSize = "optimalDebugLogSize";
constexpr int64_t kDefaultMaxDebugLogSize = 1048576;
constexpr int64_t kDefaultOptimalDebugLogSize = 524288;
// The UTF-8 byte-order mark, which a reading drops from the start of a file.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Removes line-break characters from both ends, leaving blanks.
std::string trimLineBreaks(std::string s) {
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view b : kLineBreaks) {
      if (s.size() >= b.size() && s.compare(0, b.size(), b) == 0) {
        s.erase(0, b.size());
        changed = true;
      }
      if (s.size() >= b.size() && s.compare(s.size() - b.size(), b.size(), b) == 0) {
        s.erase(s.size() - b.size());
        changed = true;
      }
    }
  }
  return s;
}

// The whole file, at most MorFileHandler::kMaxFileSize bytes. A missing file is an error,
// not empty text: an import of a wrong name must fail, not store an empty configuration.
// What is not a regular file (a FIFO, a device, a folder) is refused at once: a FIFO
// among the configurations must not hold up the program's start.
std::optional<std::string> readAll(const std::string& path, std::string* error, bool followLinks = true) {
  std::string content, why;
  switch (read_regular_file(path, MorFileHandler::kMaxFileSize, content, &why, followLinks)) {
    case FileRead::Ok:
      return content;
    case FileRead::Missing:
      why = path + ": does not exist";
      break;
    case FileRead::Refused:
      break;
  }
  TE_Trace(kTraceErrors, "Failed to read file %s\n", why.c_str());
  if (error) *error = why;
  return std::nullopt;
}

int64_t sizeDefault(UserDefaults& d, const char* name, int64_t fallback) {
  std::string key = UserDefaults::prefixed(name);
  if (!d.hasKey(key)) {
    d.setObject(key, fallback);
    d.synchronize();
  }
  return d.integerForKey(key);
}

}  // namespace

void ToldList::append(const ToldList& other, const std::string& prefix) {
  for (const std::string& line : other.lines_) tell([&] { return prefix + line; });
  more_ += other.more_;
}

std::string ToldList::moreText() const {
  if (!more_) return {};
  return "\xE2\x80\xA6 and " + groupedCount(more_) + " more";
}

std::string ToldList::joined(const std::function<std::string(const std::string&)>& shown) const {
  std::string out;
  for (const std::string& line : lines_) out += (out.empty() ? "" : ", ") + shown(line);
  if (more_) out += " and " + groupedCount(more_) + " more";
  return out;
}

std::string ToldList::text() const {
  std::string out;
  for (const std::string& line : lines_) out += (out.empty() ? "" : "\n") + line;
  if (more_) out += (out.empty() ? "" : "\n") + moreText();
  return out;
}

void ToldList::trace(uint32_t mask, const char* who) const {
  for (const std::string& line : lines_) TE_Trace(mask, "%s: %s\n", who, line.c_str());
  if (more_) TE_Trace(mask, "%s: %s\n", who, moreText().c_str());
}

MorFileHandler::MorFileHandler() {
  firstRun_ = !standardUserDefaults().hasKey(UserDefaults::prefixed(kCopiedTpxDefaults));
}

std::string MorFileHandler::safeDirectory(const std::string& name) {
  std::string path = documents_dir() + name;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) fs::remove_all(path, ec);
  // Private to the user: made 0700, and 0700 again when others were let in.
  std::string error;
  if (!ensure_private_dir(path, &error)) TE_Trace(kTraceErrors, "safeDirectory: %s\n", error.c_str());
  UserDefaults& defaults = standardUserDefaults();
  std::string copied = UserDefaults::prefixed(kCopiedTpxDefaults);
  if (name == "/tpxfiles" && !defaults.hasKey(copied)) {
    // Set before copying, so the seeding happens once even when a copy fails.
    defaults.setObject(copied, true);
    defaults.synchronize();
    for (fs::directory_iterator it(bundle_dir(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".tpx") continue;
      std::error_code copyError;
      fs::copy_file(it->path(), fs::path(path) / it->path().filename(), fs::copy_options::skip_existing, copyError);
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
      TE_Trace(kTraceErrors, "safeDirectory: %s: %s\n", bundle_dir().c_str(), ec.message().c_str());
  }
  return path;
}

std::string MorFileHandler::bundledBrowserAppFilePath() { return bundle_dir() + "/demo/index.html"; }

std::string MorFileHandler::browserAppFilePath() {
  std::string installed = installedBrowserAppPath() + "/index.html";
  return filexists(installed.c_str()) ? installed : bundledBrowserAppFilePath();
}

std::string MorFileHandler::browserAppPath() {
  std::string installed = installedBrowserAppPath();
  return filexists((installed + "/index.html").c_str()) ? installed : bundle_dir() + "/demo";
}

int32_t MorFileHandler::fileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int32_t>(st.st_size);
}

// The log is the program's own file: a symbolic link put in its place is never read
// through (its target would be shown or mailed as the log).
std::string MorFileHandler::debugLogData() { return readAll(debugLogFilePath(), nullptr, false).value_or(""); }

void MorFileHandler::deleteDebugLog() {
  std::error_code ec;
  fs::remove(debugLogFilePath(), ec);
}

void MorFileHandler::truncateDebugLog() {
  UserDefaults& d = standardUserDefaults();
  int64_t maxSize = sizeDefault(d, kMaxDebugLogSize, kDefaultMaxDebugLogSize);
  int64_t optimal = sizeDefault(d, kOptimalDebugLogSize, kDefaultOptimalDebugLogSize);
  truncateDebugLogTo(optimal, maxSize);
}

void MorFileHandler::truncateDebugLogTo(int64_t to, int64_t maxSize) {
  const std::string log = debugLogFilePath();
  struct stat st {};
  if (lstat(log.c_str(), &st) != 0 || st.st_size <= maxSize) return;
  const int64_t size = st.st_size;
  TE_Trace_SetOutputFile(log.c_str());  // closes the open log
  const std::string tmp = debugLogPath() + "/tmp.log";
  if (rename(log.c_str(), tmp.c_str()) != 0) return;
  // Neither file is reached through a link: the old log is opened without following
  // one, the new log is made afresh (0600) where the old one stood.
  std::string error;
  int in = open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in >= 0 && (fstat(in, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(in);
    in = -1;
  }
  int out = in >= 0 ? open_private_file(log, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, &error) : -1;
  if (in < 0) error = "the log is not a file";
  if (in >= 0 && out >= 0 && lseek(in, static_cast<off_t>(size - std::min(to, size)), SEEK_SET) >= 0) {
    char block[4096];
    ssize_t n;
    while ((n = read(in, block, sizeof block)) > 0) {
      if (write(out, block, static_cast<size_t>(n)) != n) break;
    }
  } else {
    TE_Trace(kTraceErrors, "truncateDebugLog: %s\n", error.c_str());
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  remove(tmp.c_str());
}

std::string MorFileHandler::createFilenameFromName(const std::string& name, const std::string& extension) {
  // The time (to the nanosecond), the process and a counter make every name unique,
  // even two made from one title within a second.
  static std::atomic<uint64_t> counter{0};
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string text = (name.empty() ? std::string("New Connection") : name) + " " +
                     std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + " " +
                     std::to_string(getpid()) + " " + std::to_string(counter++);
  return hashString(text) + extension;
}

bool MorFileHandler::writeThenPlace(const std::string& beside, const std::string& content,
                                    const std::function<bool(const std::string& written)>& check,
                                    const std::function<bool(const std::string& temporary)>& place) {
  std::string pattern = beside + ".XXXXXX";
  int fd = mkstemp(pattern.data());  // created 0600
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) {
      close(fd);
      remove(pattern.c_str());
    }
    TE_Trace(kTraceErrors, "Failed to open file %s\n", beside.c_str());
    return false;
  }
  fchmod(fileno(f), 0600);
  bool written = fwrite(content.data(), 1, content.size(), f) == content.size();
  written = fflush(f) == 0 && !ferror(f) && written;
  fclose(f);
  const bool placed = written && (!check || check(pattern)) && place(pattern);
  const int error = errno;
  remove(pattern.c_str());  // gone, renamed or placed under its name
  errno = error;
  return placed;
}

bool MorFileHandler::replaceFile(const std::string& path, const std::string& content,
                                 const std::function<bool(const std::string& written)>& check, FileNew fileNew) {
  bool checked = true;
  const bool placed = writeThenPlace(
      path, content,
      [&](const std::string& written) { return checked = !check || check(written); },
      [&](const std::string& temporary) {
        // A file made new takes its name only while nothing stands there.
        if (fileNew == FileNew::Replace) return rename(temporary.c_str(), path.c_str()) == 0;
        errno = place_new_file(temporary.c_str(), path.c_str());
        return errno == 0;
      });
  const int error = errno;
  if (!placed && checked) TE_Trace(kTraceErrors, "Failed to write file %s: %s\n", path.c_str(), strerror(error));
  errno = error;
  return placed;
}

std::string MorFileHandler::shownText(std::string_view text, size_t longest) {
  std::string out;
  for (size_t i = 0, n; i < text.size(); i += n) {
    if (out.size() >= longest) {  // cut between characters
      out += "...";
      break;
    }
    n = utf8SequenceAt(text, i);
    // A byte that starts no character stands for itself.
    const uint32_t point = n == 0 ? static_cast<unsigned char>(text[i]) : utf8CharacterAt(text, i, n);
    char escape[16];
    if (n == 0) {
      n = 1;
      snprintf(escape, sizeof escape, "\\x%02X", point);
      out += escape;
    } else if (point == '\n' || point == '\r') {
      out += point == '\n' ? "\\n" : "\\r";
    } else if (point < 0x20 || point == 0x7F) {
      snprintf(escape, sizeof escape, "\\x%02X", point);
      out += escape;
    } else if (isHiddenCharacter(point)) {
      // The C1 controls (NEL among them), the line and paragraph separators and the
      // format characters: a bidirectional control would turn the rest of the line.
      snprintf(escape, sizeof escape, point > 0xFFFF ? "\\U%08X" : "\\u%04X", point);
      out += escape;
    } else {
      out.append(text.substr(i, n));
    }
  }
  return out;
}

std::optional<std::string> MorFileHandler::unwritableEntry(const std::string& key, const std::string& value) {
  return faultText(key, configEntryFault(key, value));
}

std::optional<std::string> MorFileHandler::faultText(const std::string& key, ConfigEntryFault fault) {
  switch (fault) {
    case ConfigEntryFault::None:
      return std::nullopt;
    case ConfigEntryFault::KeyHoldsEquals:
      return "the setting \"" + shownKey(key) + "\": its name holds \"=\", which a configuration file cannot carry";
    case ConfigEntryFault::KeyHoldsLineBreak:
      return "the setting \"" + shownKey(key) + "\": its name holds a line break, which a configuration file cannot carry";
    case ConfigEntryFault::ValueHoldsLineBreak:
      return "the setting \"" + shownKey(key) + "\": its value holds a line break, which a configuration file cannot carry";
    case ConfigEntryFault::KeyHoldsNul:
      return "the setting \"" + shownKey(key) + "\": its name holds a NUL byte, which a configuration file cannot carry";
    case ConfigEntryFault::KeyIsEmpty:
      return "the setting \"" + shownKey(key) + "\": its name is empty, which a configuration file cannot carry";
    case ConfigEntryFault::ValueHoldsNul:
      return "the setting \"" + shownKey(key) + "\": its value holds a NUL byte, which a configuration file cannot carry";
  }
  return std::nullopt;
}

ToldList MorFileHandler::takeUnwritable(StringDict& dictionary) {
  ToldList told;
  dictionary.removeIf([&told](const StringDict::Entry& entry) {
    if (configEntryFault(entry.first, entry.second) == ConfigEntryFault::None) return false;
    told.tell([&] { return unwritableEntry(entry.first, entry.second).value_or(""); });
    return true;
  });
  return told;
}

std::string MorFileHandler::entryLine(const std::string& key, const std::string& value) {
  return std::string(configKeySpelling(key)) + "=" + value + "\n";
}

ToldList MorFileHandler::leaveOutUnwritable(StringDict& configuration) {
  std::string title = configuration.value("ConfigTitle");
  title = title.empty() ? "the configuration" : shownName(title);
  ToldList told;
  told.append(takeUnwritable(configuration), "Left out of " + title + ": ");
  return told;
}

namespace {
std::function<void(const ToldList&)>& notKeptListener() {
  static std::function<void(const ToldList&)> listener;
  return listener;
}
}  // namespace

void MorFileHandler::setNotKeptListener(std::function<void(const ToldList&)> listener) {
  notKeptListener() = std::move(listener);
}

bool MorFileHandler::saveDictionary(StringDict& configuration, const std::string& path, std::string* why,
                                    FileNew fileNew) {
  const ToldList notKept = leaveOutUnwritable(configuration);
  const bool written = writeDictionary(configuration, path, why, fileNew);
  notKept.trace(kTraceErrors, "saveDictionary");
  if (!notKept.empty() && notKeptListener()) notKeptListener()(notKept);
  return written;
}

namespace {

std::optional<std::string> tooLargeText(uint64_t size) {
  if (size <= static_cast<uint64_t>(MorFileHandler::kMaxFileSize)) return std::nullopt;
  return "its file would be " + groupedCount(size) + " bytes, more than the " +
         groupedCount(static_cast<uint64_t>(MorFileHandler::kMaxFileSize)) + " bytes a configuration file may hold";
}

// The file's text for the entries it can carry, in one walk: the entries it writes, and
// those it refuses (writing one would add or break keys) told. A reading drops the UTF-8
// byte-order mark a file begins with: a text that begins with one (a first key that does)
// gets one more.
std::string fileTextOf(const StringDict& dictionary, std::vector<const StringDict::Entry*>* written = nullptr,
                       ToldList* refused = nullptr) {
  std::string content;
  for (const StringDict::Entry& entry : dictionary.entries()) {
    if (configEntryFault(entry.first, entry.second) != ConfigEntryFault::None) {
      if (refused)
        refused->tell([&entry] { return "refused " + MorFileHandler::unwritableEntry(entry.first, entry.second).value_or(""); });
      continue;
    }
    content += MorFileHandler::entryLine(entry.first, entry.second);
    if (written) written->push_back(&entry);
  }
  if (content.starts_with(kUtf8Mark)) content.insert(0, kUtf8Mark);
  return content;
}

}  // namespace

std::optional<std::string> MorFileHandler::tooLargeToStore(const StringDict& dictionary) {
  std::string content = fileTextOf(dictionary);
  std::optional<std::string> why = tooLargeText(content.size());
  explicit_bzero(content.data(), content.size());
  return why;
}

bool MorFileHandler::writeDictionary(const StringDict& dictionary, const std::string& path, std::string* why,
                                     FileNew fileNew) {
  ToldList refused;
  std::vector<const StringDict::Entry*> written;
  std::string content = fileTextOf(dictionary, &written, &refused);
  refused.trace(kTraceErrors, "writeDictionary");
  std::string reason;
  // A file the store would refuse to read is never written: its configuration would
  // vanish from the list at the next reading.
  if (std::optional<std::string> large = tooLargeText(content.size())) {
    reason = *large;
  } else if (!replaceFile(
                 path, content,
                 [&](const std::string& temporary) {
                   reason = readsBackAs(temporary, fname(path.c_str()), written).value_or("");
                   return reason.empty();
                 },
                 fileNew)) {
    if (reason.empty()) reason = fileNew == FileNew::Only && errno == EEXIST ? kTakenMeanwhile : "its file cannot be written";
  }
  explicit_bzero(content.data(), content.size());
  if (!reason.empty()) {
    TE_Trace(kTraceErrors, "writeDictionary: %s not written: %s\n", path.c_str(), reason.c_str());
    if (why) *why = reason;
    return false;
  }
  return refused.empty();
}

std::optional<std::string> MorFileHandler::readsBackAs(const std::string& path, const std::string& name,
                                                       const std::vector<const StringDict::Entry*>& written) {
  std::string error;
  std::optional<std::string> bytes = readAll(path, &error);
  if (!bytes) return "its file cannot be read back (" + error + ")";
  StringDict back = dictionaryFromText(*bytes, name);
  explicit_bzero(bytes->data(), bytes->size());
  // The reading names the file itself, and a configuration without a title by its file.
  back.remove("Filename");
  size_t expected = 0;
  bool titled = false;
  for (const StringDict::Entry* entry : written) {
    const auto& [key, value] = *entry;
    if (sameConfigKey(key, "Filename")) continue;
    ++expected;
    titled = titled || sameConfigKey(key, "ConfigTitle");
    if (back.get(key) != value) return "the setting \"" + shownKey(key) + "\" does not read back as it was written";
  }
  if (!titled) back.remove("ConfigTitle");
  if (back.size() != expected) return "its file does not read back as the settings written";
  return std::nullopt;
}

bool MorFileHandler::removeKeyFromTpxfile(const std::string& name, const std::string& key, std::string* why) {
  const auto refuse = [&](const std::string& reason) {
    TE_Trace(kTraceErrors, "removeKeyFromTpxfile: %s stays as it was: %s\n", shownName(name).c_str(), reason.c_str());
    if (why) *why = reason;
    return false;
  };
  std::string path, error;
  if (!confined_path(tpxFilePath(), name, path) || name.find('/') != std::string::npos)
    return refuse("its file name would leave the configurations' folder");
  std::optional<std::string> bytes = readAll(path, &error);
  if (!bytes) return refuse("its file cannot be read (" + error + ")");
  // Lines and keys as loadFile reads them (its text as UTF-8, whatever the file's
  // encoding): every spelling of the key goes.
  std::string text = utf8FromFileText(*bytes);
  // What the file reads as without the key: what the rewritten file must read back as.
  StringDict expected = dictionaryFromText(*bytes, name);
  explicit_bzero(bytes->data(), bytes->size());
  expected.removeIf([&key](const StringDict::Entry& entry) { return sameConfigKey(entry.first, key); });
  std::vector<const StringDict::Entry*> written;
  for (const StringDict::Entry& entry : expected.entries()) written.push_back(&entry);
  std::string kept;
  for (const ConfigLine& line : configLines(text)) {
    size_t eq = line.text.find('=');
    if (eq == std::string_view::npos || !sameConfigKey(line.text.substr(0, eq), key)) kept.append(line.whole);
  }
  explicit_bzero(text.data(), text.size());
  if (kept.starts_with(kUtf8Mark)) kept.insert(0, kUtf8Mark);  // a first key that begins with the mark keeps it
  // Written only as the store reads it back, as every configuration file is: a file of
  // another encoding grows as UTF-8, and one the reading would refuse would take its
  // configuration out of the list.
  std::string reason;
  if (std::optional<std::string> large = tooLargeText(kept.size())) {
    reason = *large;
  } else if (!replaceFile(path, kept, [&](const std::string& temporary) {
               reason = readsBackAs(temporary, name, written).value_or("");
               return reason.empty();
             })) {
    if (reason.empty()) reason = "its file cannot be written";
  }
  explicit_bzero(kept.data(), kept.size());
  return reason.empty() || refuse(reason);
}

bool MorFileHandler::writeDictionary(StringDict& configuration, std::string* why, FileNew fileNew) {
  if (!configuration.has("Filename")) {
    // A first file takes its name by being placed under it (a name unique already: a hash
    // of the title, the time, the process and a count); should another program have
    // taken it first, a new name is made.
    std::string reason;
    for (int tries = 0; tries < 16; ++tries) {
      const std::string name = createFilenameFromName(configuration.value("ConfigTitle"), ".tpx");
      configuration.set("Filename", name);
      reason.clear();
      const bool saved = saveDictionary(configuration, tpxFilePath() + "/" + name, &reason, FileNew::Only);
      if (reason != kTakenMeanwhile) {
        if (why && !saved) *why = reason;
        return saved;
      }
    }
    configuration.remove("Filename");
    if (why) *why = reason;
    return false;
  }
  std::string path;
  if (!confined_path(tpxFilePath(), configuration.value("Filename"), path)) {
    TE_Trace(kTraceErrors, "writeDictionary: file name refused: %s\n", configuration.value("Filename").c_str());
    if (why) *why = "its file name would leave the configurations' folder";
    return false;
  }
  return saveDictionary(configuration, path, why, fileNew);
}

StringDict MorFileHandler::loadFile(const std::string& path) { return tryLoadFile(path).value_or(StringDict()); }

std::optional<StringDict> MorFileHandler::tryLoadFile(const std::string& path, std::string* error,
                                                     ToldList* leftOut) {
  std::optional<std::string> bytes = readAll(path, error);
  if (!bytes) return std::nullopt;
  return dictionaryFromText(*bytes, fname(path.c_str()), leftOut);
}

void MorFileHandler::readEntry(StringDict& d, std::string_view line, ToldList& leftOut) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view key = line.substr(0, eq);
  std::string value = trimLineBreaks(std::string(line.substr(eq + 1)));
  if (configLineFault(key, value) == ConfigEntryFault::None) {
    d.set(std::string(configKeySpelling(key)), value);
    return;
  }
  // No entry holds a NUL: the session reads keys and values as C strings, so the same
  // entry would be one thing to one reader and another to the next. No entry has an
  // empty name: no save could keep it, and no row of the editor shows it.
  leftOut.tell([&] { return faultText(std::string(key), configLineFault(key, value)).value_or(""); });
  explicit_bzero(value.data(), value.size());
}

StringDict MorFileHandler::dictionaryFromText(std::string_view bytes, const std::string& name, ToldList* leftOut) {
  StringDict d;
  // One rule for every key=value file the store reads: UTF-8, else Windows-1252; UTF-16
  // by its byte-order mark (as a Windows editor saves "Unicode" text).
  const std::string text = utf8FromFileText(bytes);
  ToldList told;
  for (const ConfigLine& line : configLines(text)) readEntry(d, line.text, told);
  told.trace(kTraceErrors, ("loadFile: " + shownName(name) + ": left out").c_str());
  if (leftOut) leftOut->append(told);
  d.set("Filename", name);
  if (!d.has("ConfigTitle")) d.set("ConfigTitle", name);
  return d;
}

StringDict MorFileHandler::loadConfined(const std::string& directory, const std::string& name) {
  std::string path;
  if (!confined_path(directory, name, path) || name.find('/') != std::string::npos) {
    TE_Trace(kTraceErrors, "loadFile: file name refused: %s\n", name.c_str());
    return {};
  }
  return loadFile(path);
}

StringDict MorFileHandler::loadTpxfile(const std::string& name) { return loadConfined(tpxFilePath(), name); }

StringDict MorFileHandler::loadPrinterFile(const std::string& name) { return loadConfined(printerFilePath(), name); }

std::vector<std::string> MorFileHandler::listing(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename());
  if (ec && ec != std::errc::no_such_file_or_directory)
    TE_Trace(kTraceErrors, "listing: %s: %s\n", directory.c_str(), ec.message().c_str());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace bv
