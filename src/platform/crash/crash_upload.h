// What a crash report is sent as: the multipart body of the upload and the tail of the
// trace log that may go with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace bv {

// The tail of the trace log sent with a report: at most this many bytes.
inline constexpr int64_t kCrashLogTailBytes = 0x20000;

// The last kCrashLogTailBytes of the file, read straight from it (no copy on disk);
// nullopt when there is no file or it cannot be read.
std::optional<std::string> MorCrashLogTail(const std::string& path);

// A fresh random boundary (32 random letters and digits): no report or log holds it by chance.
std::string MorCrashRandomBoundary();

struct CrashUpload {
  std::string appName;  // the banner line, its line ends removed
  std::string email;    // the contact address, "Unknown User" when none was given
  std::string report;   // the report's bytes
  std::optional<std::string> logTail;  // only with the person's consent
};

// The multipart/form-data body: the parts "appname", "email", "crash_log" (crash.log)
// and, with a log, "debug_log" (debug.log), ended by the closing boundary.
std::string MorCrashUploadBody(const CrashUpload& upload, const std::string& boundary);

}  // namespace bv
