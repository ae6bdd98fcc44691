// The print state a session keeps (app_s.printState): the job being captured, the jobs
// handed to the print service, and the private folders that hold their files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/printing/print_service.h"

namespace bv {

// The most a job captures (16 M characters); the rest of a runaway job is dropped.
inline constexpr int64_t kPrintCaptureLimit = int64_t{64} * 1024 * 1024;

// What a session keeps of jobs handed to the print service that have not gone out (a
// question open for them, a printer still busy with the ones before): a host that asks
// for print after print faster than they go keeps this many, holding at most these
// bytes of capture; the rest are dropped and told once the waiting ones are done (or the
// run ends). A
// single job always fits (kPrintCaptureLimit is within the byte budget).
inline constexpr size_t kPrintJobsWaitingLimit = 100;
inline constexpr int64_t kPrintWaitingBytesLimit = kPrintCaptureLimit;

// A folder of the program's own for temporary print files: made unique and private
// (0700) under $XDG_RUNTIME_DIR or $TMPDIR, removed with everything in it when the
// object goes.
class PrivateFolder {
 public:
  static std::unique_ptr<PrivateFolder> create(const std::string& prefix, std::string* error = nullptr);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }
  // A new file of that bare name (never one that is there already, never through a
  // link), 0600, with the content.
  bool writeNewFile(const std::string& name, const std::string& content);
  std::string readFile(const std::string& name) const;
  void removeFile(const std::string& name);

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The capture file of one job: a unique file (mkstemp) in the job's private folder,
// open for writing and reading.
class CaptureFile {
 public:
  ~CaptureFile() { close(); }
  bool open(const PrivateFolder& folder, const std::string& stem, std::string* error);
  bool write(const void* bytes, size_t length);
  void close();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

struct PrintJobState {
  std::unique_ptr<PrivateFolder> folder;  // declared first: it outlives the capture
  CaptureFile capture;
  std::vector<int64_t> pageOffsets;
  bool hasOffsets = true;  // false for a picture
  int32_t printLines = 65;
  int32_t printCols = 80;
  int32_t printCurrentLine = 0;
  int32_t printCurrentCol = 0;
  int32_t pageCount = 0;
  int64_t fileOffset = 0;
  int32_t printScreenType = 0;
  int32_t destination = -1;
  bool printScreen = false;
  bool writeFailed = false;
  bool capped = false;  // reached kPrintCaptureLimit
  // Refused for want of room among the waiting jobs (counted as dropped): it captures
  // nothing, and ends unsent. The engine prints into it as into any job, so what the host
  // prints never reaches the screen instead.
  bool dropped = false;
  int writeError = 0;   // the capture's write failed (a full disk): its errno, until told
  // A UTF-8 sequence of host bytes being decoded.
  uint32_t u8value = 0;
  int u8need = 0;
};

// A job handed to the print service or the mail program; its folder (with the capture
// and a mail's attachments) goes when it is printed or mailed, or the person drops it.
struct SentJob {
  PrintService* service = nullptr;  // the session's service when the job was sent (null: none)
  // Shared with a mail queue that keeps it as a PDF should the program end first.
  std::shared_ptr<const PrintDocument> document;
  // Shared with the mail program's message while it runs (its attachments live there).
  std::shared_ptr<PrivateFolder> folder;
  size_t captureSize = 0;
  int attempts = 0;
  bool waitingForDecision = false;
};

struct app_s;

struct PrintState {
  app_s* app = nullptr;  // the session that owns this state (it goes with the session)
  std::unique_ptr<PrintJobState> job;
  bool printScreen = false;  // the next job is a screen print
  std::vector<std::shared_ptr<SentJob>> sent;
  // Jobs dropped because the waiting ones filled kPrintJobsWaitingLimit or
  // kPrintWaitingBytesLimit, told (and cleared) once nothing waits any more, or by the
  // end of the run while jobs still wait.
  int64_t droppedJobs = 0;
  size_t waitingWhenDropped = 0;  // the most jobs that waited while some were dropped
};

}  // namespace bv
