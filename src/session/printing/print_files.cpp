#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "session/printing/print_state.h"

namespace bv {
namespace {

std::string temporaryBase() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = getenv(name);
    struct stat st {};
    if (v && *v == '/' && stat(v, &st) == 0 && S_ISDIR(st.st_mode)) return v;
  }
  return "/tmp";
}

bool bareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::unique_ptr<PrivateFolder> PrivateFolder::create(const std::string& prefix, std::string* error) {
  std::string pattern = temporaryBase() + "/" + prefix + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {  // made 0700
    if (error) *error = std::string("cannot make a private folder: ") + strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(buffer.data()));
}

PrivateFolder::~PrivateFolder() {
  // Only files are ever made here: each is removed by name, then the folder.
  if (DIR* d = opendir(path_.c_str())) {
    int dfd = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      unlinkat(dfd, e->d_name, 0);
    }
    closedir(d);
  }
  rmdir(path_.c_str());
}

bool PrivateFolder::writeNewFile(const std::string& name, const std::string& content) {
  if (!bareName(name)) return false;
  std::string path = path_ + "/" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == content.size() && ::close(fd) == 0;
  if (!ok) unlink(path.c_str());
  return ok;
}

std::string PrivateFolder::readFile(const std::string& name) const {
  std::string out;
  if (!bareName(name)) return out;
  int fd = ::open((path_ + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void PrivateFolder::removeFile(const std::string& name) {
  if (bareName(name)) unlink((path_ + "/" + name).c_str());
}

bool CaptureFile::open(const PrivateFolder& folder, const std::string& stem, std::string* error) {
  close();
  std::string pattern = folder.path() + "/" + stem + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);  // made 0600, never an existing file
  if (fd_ < 0) {
    if (error) *error = strerror(errno);
    return false;
  }
  path_ = buffer.data();
  return true;
}

bool CaptureFile::write(const void* bytes, size_t length) {
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = ::write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void CaptureFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace bv
