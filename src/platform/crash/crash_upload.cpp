#include "platform/crash/crash_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>

namespace bv {

std::optional<std::string> MorCrashLogTail(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const int64_t size = st.st_size;
  const int64_t from = size > kCrashLogTailBytes ? size - kCrashLogTailBytes : 0;
  std::string tail(size_t(size - from), '\0');
  size_t done = 0;
  while (done < tail.size()) {
    ssize_t n = ::pread(fd, tail.data() + done, tail.size() - done, from + int64_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  tail.resize(done);  // a log that shrank meanwhile gives what it still holds
  return tail;
}

std::string MorCrashRandomBoundary() {
  std::random_device random;
  static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string b = "BrisvaleBoundary";
  for (int i = 0; i < 32; ++i) b += alphabet[random() % (sizeof alphabet - 1)];
  return b;
}

std::string MorCrashUploadBody(const CrashUpload& u, const std::string& boundary) {
  const std::string crlf = "\r\n", dash = "--" + boundary;
  std::string appName;
  for (char c : u.appName)
    if (c != '\r' && c != '\n') appName += c;
  std::string body;
  body += dash + crlf + "Content-Disposition: form-data; name=\"appname\"" + crlf + crlf + appName + crlf;
  body += dash + crlf + "Content-Disposition: form-data; name=\"email\"" + crlf + crlf +
          (u.email.empty() ? std::string("Unknown User") : u.email) + crlf;
  body += dash + crlf + "Content-Disposition: form-data; name=\"crash_log\"; filename=\"crash.log\"" + crlf +
          "Content-Type: application/octet-stream" + crlf + crlf + u.report;
  if (u.logTail) {
    body += crlf + dash + crlf + "Content-Disposition: form-data; name=\"debug_log\"; filename=\"debug.log\"" + crlf +
            "Content-Type: application/octet-stream" + crlf + crlf + *u.logTail;
  }
  body += crlf + dash + "--" + crlf;
  return body;
}

}  // namespace bv
