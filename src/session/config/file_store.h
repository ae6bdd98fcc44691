// The file store: where the user's files live in the documents directory, and the
// key=value files of session and printer configurations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/util/config_key.h"
#include "lib/util/stringdict.h"
#include "lib/util/strings.h"

namespace bv {

// What a person is told of many like things (the settings a file cannot carry, the files
// an import refused): the first few lines, each made only when it is among them, and a
// count of the rest. A file of a million faulty lines is told, and traced, in a few
// lines, and costs no more than those to tell. Read like a list of the lines shown.
class ToldList {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;
  using value_type = std::string;
  static constexpr size_t kShown = 5;

  ToldList() = default;
  explicit ToldList(size_t shown) : shown_(shown) {}

  // One more told; its line is made (make()) only when it is among the first few.
  template <class Make>
  void tell(Make&& make) {
    if (lines_.size() < shown_)
      lines_.push_back(std::forward<Make>(make)());
    else
      ++more_;
  }
  void push_back(std::string line) {
    tell([&line] { return std::move(line); });
  }
  // Everything other told, after what this one told, each line begun with prefix.
  void append(const ToldList& other, const std::string& prefix = "");

  // How many were told, shown or not; how many of them are not shown.
  size_t count() const { return lines_.size() + more_; }
  size_t more() const { return more_; }
  // The lines shown.
  const std::vector<std::string>& lines() const { return lines_; }
  size_t size() const { return lines_.size(); }
  bool empty() const { return count() == 0; }
  const_iterator begin() const { return lines_.begin(); }
  const_iterator end() const { return lines_.end(); }
  const std::string& operator[](size_t i) const { return lines_[i]; }
  const std::string& front() const { return lines_.front(); }
  const std::string& back() const { return lines_.back(); }
  // The lines shown, one a line, then "… and N more" when there are more.
  std::string text() const;
  // "… and N more" (N grouped by thousands: 79,995); empty when none are left.
  std::string moreText() const;
  // The lines shown as a list in a sentence, each as shown() shows it: "a, b and N more".
  std::string joined(const std::function<std::string(const std::string&)>& shown) const;
  // The same into the trace, a message for each line, begun with who.
  void trace(uint32_t mask, const char* who) const;

  bool operator==(const std::vector<std::string>& lines) const { return more_ == 0 && lines_ == lines; }

 private:
  size_t shown_ = kShown;
  std::vector<std::string> lines_;
  size_t more_ = 0;
};

// The folders are a function of the documents directory (one per process): they are
// class functions. The operations on the configuration and printer files and the debug
// log are the store's, and so is whether this start is the installation's first: the
// application makes one store and hands it to the configuration model and the screens
// that write files.
class MorFileHandler {
 public:
  // Reads, once, whether the shipped configurations were ever copied (firstRun).
  MorFileHandler();
  MorFileHandler(const MorFileHandler&) = delete;
  MorFileHandler& operator=(const MorFileHandler&) = delete;

  // The documents sub-directory of a name with a leading "/" ("/tpxfiles"), made to
  // exist; the first access to "/tpxfiles" seeds it once with the bundle's .tpx files.
  static std::string safeDirectory(const std::string& name);
  static std::string tpxFilePath() { return safeDirectory("/tpxfiles"); }
  static std::string keyboardFilePath() { return safeDirectory("/keyboards"); }
  static std::string codepageFilePath() { return safeDirectory("/codepages"); }
  static std::string macroFilePath() { return safeDirectory("/macros"); }
  static std::string certFilePath() { return safeDirectory("/certs"); }
  static std::string printerFilePath() { return safeDirectory("/printers"); }
  static std::string debugLogPath() { return safeDirectory("/debug"); }
  static std::string installedBrowserAppPath() { return safeDirectory("/demo"); }
  static std::string debugLogFilePath() { return debugLogPath() + "/debug.log"; }
  static std::string bundledBrowserAppFilePath();
  static std::string browserAppFilePath();
  static std::string browserAppPath();

  static std::vector<std::string> tpxFiles() { return listing(tpxFilePath()); }
  static std::vector<std::string> printerFiles() { return listing(printerFilePath()); }
  static std::vector<std::string> macroFiles() { return listing(macroFilePath()); }

  static int32_t fileSize(const std::string& path);
  static bool isFileZeroLength(const std::string& path) { return fileSize(path) == 0; }
  int32_t debugLogSize() { return fileSize(debugLogFilePath()); }
  std::string debugLogData();
  void deleteDebugLog();
  void truncateDebugLog();
  void truncateDebugLogTo(int64_t to, int64_t maxSize);

  // A new unique file name: 32 hex digits of an MD5 over the name ("New Connection"
  // when empty) and the time, then the extension as given (with its dot, or empty).
  static std::string createFilenameFromName(const std::string& name, const std::string& extension);

  // Writes "key=value\n" per entry, in the dictionary's order, each key spelled as
  // lib/util/config_key.h takes it (no blanks around it). Entries whose key holds "=",
  // or whose key or value holds a line break or a NUL, or whose key is empty
  // (configEntryFault), cannot be carried by the format and are refused (left out,
  // traced); the result is false then, or when the file cannot be written. The file is
  // replaced whole, never left half written, and readable by its owner only
  // (configurations can hold private settings).
  // It is written only as the store reads it back: its text no larger than kMaxFileSize
  // (text read as Windows-1252 or UTF-16 grows as UTF-8), and what it holds, read as
  // tryLoadFile reads it, the entries written. Otherwise nothing is written, the file
  // that stood there stays as it was, the result is false and why says why in words for
  // a person ("its file would be ... bytes, ...").
  //
  // A file made new (FileNew::Only: nothing stood at path when its writer looked) is
  // placed there only while nothing does (link(2)): a file another program made there
  // meanwhile is never replaced, and the write is refused with why.
  enum class FileNew { Replace, Only };
  // Why a file made new was not placed: something stands at its path.
  static constexpr const char* kTakenMeanwhile = "another program made a file of that name meanwhile";
  static bool writeDictionary(const StringDict& dictionary, const std::string& path, std::string* why = nullptr,
                              FileNew fileNew = FileNew::Replace);
  // Why the dictionary's file could not be read back for its size, as writeDictionary
  // says it; nullopt when it can. What is asked before anything is written.
  static std::optional<std::string> tooLargeToStore(const StringDict& dictionary);
  // Why an entry cannot be written, in words for a person that name its key ("the
  // setting \"...\": its name holds a line break, ..."); nullopt when it can.
  static std::optional<std::string> unwritableEntry(const std::string& key, const std::string& value);
  // Takes the entries that cannot be written out of the dictionary, before it is
  // written, and tells why each was left out, as unwritableEntry says it. One walk
  // over the dictionary, however many go.
  static ToldList takeUnwritable(StringDict& dictionary);
  // The line of the file that holds the entry, its line end included.
  static std::string entryLine(const std::string& key, const std::string& value);
  // What the configuration file cannot carry taken out, as takeUnwritable does, each told
  // as "Left out of <title>: ..." for the person.
  static ToldList leaveOutUnwritable(StringDict& configuration);
  // Writes a configuration to path as writeDictionary does, having first left out of it
  // (of the caller's dictionary too, so it holds what the file holds) what the file
  // cannot carry; what was left out is told to the listener below. False (with why, as
  // writeDictionary says it) when the file cannot be written.
  static bool saveDictionary(StringDict& configuration, const std::string& path, std::string* why = nullptr,
                             FileNew fileNew = FileNew::Replace);
  // Who is told what a save left out: the lines of leaveOutUnwritable, after the file is
  // written. One for the process (the application shows them to the person); without
  // one they reach the trace only. Null removes it.
  static void setNotKeptListener(std::function<void(const ToldList&)> listener);
  // Text from a file or a person as a message shows it: control characters (the C1
  // controls and NEL among them), the line and paragraph separators, the format
  // characters (isHiddenCharacter: the bidirectional controls, the zero-width ones) and
  // bytes that are not UTF-8 as escapes ("\n", "\x1B", "\u0085", "\u2028", "\u202E",
  // "\U000E0041"); cut after about longest bytes.
  static std::string shownText(std::string_view text, size_t longest = std::string_view::npos);
  // Bytes of a title, key, value or name that anything shows (an alert, a summary, a
  // question, a list row, a window title, the trace); the rest is cut ("...").
  static constexpr size_t kShownLongest = 60;
  // A title, key, value or name from outside as every message and screen shows it:
  // shownText, cut after kShownLongest bytes. However long it is, what is shown is short.
  static std::string shownName(std::string_view text) { return shownText(text, kShownLongest); }
  static std::string shownKey(const std::string& key) { return shownName(key); }
  // Names the configuration (Filename) when it has no name yet, then saves it into
  // "tpxfiles" (saveDictionary). False for a Filename that would leave that directory.
  // A configuration's first file (a new one, a copy) takes its name by being placed under
  // it (FileNew::Only): a name another program took first is stepped over for a new one.
  // fileNew Only: a file named already is made new as writeDictionary above makes it.
  bool writeDictionary(StringDict& configuration, std::string* why = nullptr, FileNew fileNew = FileNew::Replace);

  // Files the store reads whole into memory; a larger one is refused.
  static constexpr int64_t kMaxFileSize = 16 * 1024 * 1024;

  // The key=value file, its lines and keys taken by the rule of lib/util/config_key.h (a
  // CR alone ends a line as LF and CR LF do); nullopt with the reason
  // in error, also written to the trace, when the file is larger than kMaxFileSize or
  // cannot be read. A line whose entry no configuration file can carry (a NUL in its key
  // or value) is left out, on every reading: traced, and told in leftOut when given, as
  // unwritableEntry says it.
  static std::optional<StringDict> tryLoadFile(const std::string& path, std::string* error = nullptr,
                                               ToldList* leftOut = nullptr);
  // The same from the file's bytes already read; name is the file's name.
  static StringDict dictionaryFromText(std::string_view bytes, const std::string& name, ToldList* leftOut = nullptr);
  // Drops the lines of a key, in every spelling, from a file of "tpxfiles", keeping
  // every other line as it stands (its text as UTF-8). Written only as writeDictionary
  // writes: no larger than kMaxFileSize, and read back as the entries it keeps. Otherwise
  // false, the file stays as it was byte for byte, and why says why in words for a
  // person ("its file would be ... bytes, ...").
  bool removeKeyFromTpxfile(const std::string& name, const std::string& key, std::string* why = nullptr);
  // The same, with an empty dictionary for a file that cannot be loaded.
  static StringDict loadFile(const std::string& path);
  // A file of that name inside "tpxfiles" / "printers"; a name that would leave the
  // directory gives an empty dictionary.
  StringDict loadTpxfile(const std::string& name);
  static StringDict loadPrinterFile(const std::string& name);

  bool firstRun() const { return firstRun_; }
  void setFirstRun(bool value) { firstRun_ = value; }

  // Replaces the file whole with the content: a private (0600) temporary file beside
  // it, renamed over it. False when it cannot be written (the file stays as it was), or
  // when check, given, answers false for the temporary file once it is written. With
  // FileNew::Only the file is placed at path only while nothing stands there (errno
  // EEXIST when something does).
  static bool replaceFile(const std::string& path, const std::string& content,
                          const std::function<bool(const std::string& written)>& check = nullptr,
                          FileNew fileNew = FileNew::Replace);
  // Writes the content whole into a private temporary file (beside ".XXXXXX"), and once
  // check (given) accepts it, gives it its place: place(temporary) makes the file's name
  // (true when it did). The temporary file is gone either way.
  static bool writeThenPlace(const std::string& beside, const std::string& content,
                             const std::function<bool(const std::string& written)>& check,
                             const std::function<bool(const std::string& temporary)>& place);

 private:
  static std::vector<std::string> listing(const std::string& directory);
  // Why the file at path, read as the store reads a configuration file of that name, is
  // not the entries written; nullopt when it is.
  static std::optional<std::string> readsBackAs(const std::string& path, const std::string& name,
                                                const std::vector<const StringDict::Entry*>& written);
  // The words of unwritableEntry for the fault of an entry of that key.
  static std::optional<std::string> faultText(const std::string& key, ConfigEntryFault fault);
  static StringDict loadConfined(const std::string& directory, const std::string& name);
  // One line's entry into d, or left out and told (dictionaryFromText).
  static void readEntry(StringDict& d, std::string_view line, ToldList& leftOut);
  bool firstRun_ = false;
};

}  // namespace bv
