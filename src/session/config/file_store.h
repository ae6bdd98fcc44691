// The file store: where the user's files live in the documents directory, and the
// key=value files of session and printer configurations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/util/config_key.h"
#include "lib/util/stringdict.h"

namespace bv {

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
  static bool writeDictionary(const StringDict& dictionary, const std::string& path, std::string* why = nullptr);
  // Why the dictionary's file could not be read back for its size, as writeDictionary
  // says it; nullopt when it can. What is asked before anything is written.
  static std::optional<std::string> tooLargeToStore(const StringDict& dictionary);
  // Why an entry cannot be written, in words for a person that name its key ("the
  // setting \"...\": its name holds a line break, ..."); nullopt when it can.
  static std::optional<std::string> unwritableEntry(const std::string& key, const std::string& value);
  // Takes the entries that cannot be written out of the dictionary, before it is
  // written, and returns why each was left out, as unwritableEntry says it. One walk
  // over the dictionary, however many go.
  static std::vector<std::string> takeUnwritable(StringDict& dictionary);
  // The line of the file that holds the entry, its line end included.
  static std::string entryLine(const std::string& key, const std::string& value);
  // What the configuration file cannot carry taken out, as takeUnwritable does, each told
  // as "Left out of <title>: ..." for the person.
  static std::vector<std::string> leaveOutUnwritable(StringDict& configuration);
  // Writes a configuration to path as writeDictionary does, having first left out of it
  // (of the caller's dictionary too, so it holds what the file holds) what the file
  // cannot carry; what was left out is told to the listener below. False (with why, as
  // writeDictionary says it) when the file cannot be written.
  static bool saveDictionary(StringDict& configuration, const std::string& path, std::string* why = nullptr);
  // Who is told what a save left out: the lines of leaveOutUnwritable, after the file is
  // written. One for the process (the application shows them to the person); without
  // one they reach the trace only. Null removes it.
  static void setNotKeptListener(std::function<void(const std::vector<std::string>&)> listener);
  // Text from a file or a person as a message shows it: control characters (the C1
  // controls and NEL among them), the line and paragraph separators and bytes that are
  // not UTF-8 as escapes ("\n", "\x1B", "\u0085", "\u2028"); cut after about longest bytes.
  static std::string shownText(std::string_view text, size_t longest = std::string_view::npos);
  // A key as a message shows it: shownText, a long one cut.
  static std::string shownKey(const std::string& key);
  // Names the configuration (Filename) when it has no name yet, then saves it into
  // "tpxfiles" (saveDictionary). False for a Filename that would leave that directory.
  bool writeDictionary(StringDict& configuration, std::string* why = nullptr);

  // Files the store reads whole into memory; a larger one is refused.
  static constexpr int64_t kMaxFileSize = 16 * 1024 * 1024;

  // The key=value file, its lines and keys taken by the rule of lib/util/config_key.h (a
  // CR alone ends a line as LF and CR LF do); nullopt with the reason
  // in error, also written to the trace, when the file is larger than kMaxFileSize or
  // cannot be read. A line whose entry no configuration file can carry (a NUL in its key
  // or value) is left out, on every reading: traced, and told in leftOut when given, as
  // unwritableEntry says it.
  static std::optional<StringDict> tryLoadFile(const std::string& path, std::string* error = nullptr,
                                               std::vector<std::string>* leftOut = nullptr);
  // The same from the file's bytes already read; name is the file's name.
  static StringDict dictionaryFromText(std::string_view bytes, const std::string& name,
                                       std::vector<std::string>* leftOut = nullptr);
  // Drops the lines of a key, in every spelling, from a file of "tpxfiles", keeping
  // every other line as it stands; false when the file cannot be read or written (it stays as it was).
  bool removeKeyFromTpxfile(const std::string& name, const std::string& key);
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
  // when check, given, answers false for the temporary file once it is written.
  static bool replaceFile(const std::string& path, const std::string& content,
                          const std::function<bool(const std::string& written)>& check = nullptr);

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
  static void readEntry(StringDict& d, std::string_view line, const std::string& name,
                        std::vector<std::string>* leftOut);
  bool firstRun_ = false;
};

}  // namespace bv
