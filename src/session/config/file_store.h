// The file store: where the user's files live in the documents directory, and the
// key=value files of session and printer configurations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/util/stringdict.h"

namespace bv {

class MorFileHandler {
 public:
  static MorFileHandler& sharedFileHandler();

  // The documents sub-directory of a name with a leading "/" ("/tpxfiles"), made to
  // exist; the first access to "/tpxfiles" seeds it once with the bundle's .tpx files.
  std::string safeDirectory(const std::string& name);
  std::string tpxFilePath() { return safeDirectory("/tpxfiles"); }
  std::string keyboardFilePath() { return safeDirectory("/keyboards"); }
  std::string codepageFilePath() { return safeDirectory("/codepages"); }
  std::string macroFilePath() { return safeDirectory("/macros"); }
  std::string certFilePath() { return safeDirectory("/certs"); }
  std::string printerFilePath() { return safeDirectory("/printers"); }
  std::string debugLogPath() { return safeDirectory("/debug"); }
  std::string installedBrowserAppPath() { return safeDirectory("/demo"); }
  std::string debugLogFilePath() { return debugLogPath() + "/debug.log"; }
  std::string bundledBrowserAppFilePath();
  std::string browserAppFilePath();
  std::string browserAppPath();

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

  // Writes "key=value\n" per entry, in the dictionary's order. Entries whose key holds
  // "=" or a line break, or whose value holds a line break, cannot be carried by the
  // format and are refused (left out, traced); the result is false then, or when the
  // file cannot be written. The file is replaced whole, never left half written, and
  // readable by its owner only (configurations can hold private settings).
  bool writeDictionary(const StringDict& dictionary, const std::string& path);
  // Names the configuration (Filename) when it has no name yet, then writes it into
  // "tpxfiles". False for a Filename that would leave that directory.
  bool writeDictionary(StringDict& configuration);

  // Files the store reads whole into memory; a larger one is refused.
  static constexpr int64_t kMaxFileSize = 16 * 1024 * 1024;

  // The key=value file (a missing file reads as an empty one); nullopt with the reason
  // in error, also written to the trace, when the file is larger than kMaxFileSize or
  // cannot be read.
  static std::optional<StringDict> tryLoadFile(const std::string& path, std::string* error = nullptr);
  // Drops the lines of a key from a file of "tpxfiles", keeping every other line as it
  // stands; false when the file cannot be read or written (it stays as it was).
  bool removeKeyFromTpxfile(const std::string& name, const std::string& key);
  // The same, with an empty dictionary for a file that cannot be loaded.
  static StringDict loadFile(const std::string& path);
  // A file of that name inside "tpxfiles" / "printers"; a name that would leave the
  // directory gives an empty dictionary.
  StringDict loadTpxfile(const std::string& name);
  StringDict loadPrinterFile(const std::string& name);

  std::vector<std::string> tpxFiles() { return listing(tpxFilePath()); }
  std::vector<std::string> printerFiles() { return listing(printerFilePath()); }
  std::vector<std::string> macroFiles() { return listing(macroFilePath()); }

  bool firstRun() const { return firstRun_; }
  void setFirstRun(bool value) { firstRun_ = value; }

  // For tests: forget the singleton's state as if the process started again.
  static void resetForTests();

  // Replaces the file whole with the content: a private (0600) temporary file beside
  // it, renamed over it. False when it cannot be written (the file stays as it was).
  static bool replaceFile(const std::string& path, const std::string& content);

 private:
  friend class ScopedFileHandler;
  MorFileHandler();
  // Puts handler in place of the process's; returns the one it replaces (may be null).
  static std::unique_ptr<MorFileHandler> install(std::unique_ptr<MorFileHandler> handler);
  static std::vector<std::string> listing(const std::string& directory);
  StringDict loadConfined(const std::string& directory, const std::string& name);
  bool firstRun_ = false;
};

// A fresh file store in place of the process's for the life of the object (tests); the
// previous one comes back after.
class ScopedFileHandler {
 public:
  ScopedFileHandler();
  ~ScopedFileHandler();
  ScopedFileHandler(const ScopedFileHandler&) = delete;
  ScopedFileHandler& operator=(const ScopedFileHandler&) = delete;

 private:
  std::unique_ptr<MorFileHandler> previous_;
};

}  // namespace bv
