// The test program's own readdir (see failing_readdir.h): the C library's, but for the
// folder named, where the read after its first entry fails with EIO.
#include "support/failing_readdir.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex mutex;
std::string failing;          // the folder whose reads fail; empty when none
std::map<DIR*, int> entries;  // files read so far of each open folder
int failed = 0;

std::string folderOf(DIR* dir) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd(dir));
  const ssize_t length = readlink(link, target, sizeof target);
  return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

template <typename Entry>
Entry* read(DIR* dir, const char* name) {
  using Read = Entry* (*)(DIR*);
  static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, name));
  Entry* entry = next(dir);
  if (!entry || strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) return entry;
  const std::lock_guard<std::mutex> guard(mutex);
  if (failing.empty() || ++entries[dir] < 2 || folderOf(dir) != failing) return entry;
  ++failed;
  errno = EIO;
  return nullptr;
}

}  // namespace

extern "C" dirent* readdir(DIR* dir) { return read<dirent>(dir, "readdir"); }
extern "C" dirent64* readdir64(DIR* dir) { return read<dirent64>(dir, "readdir64"); }
extern "C" int closedir(DIR* dir) {
  using Close = int (*)(DIR*);
  static const auto next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "closedir"));
  {
    const std::lock_guard<std::mutex> guard(mutex);
    entries.erase(dir);
  }
  return next(dir);
}

namespace bv::test {

FailingReaddir::FailingReaddir(const std::string& folder) {
  char real[PATH_MAX];
  const std::lock_guard<std::mutex> guard(mutex);
  failing = realpath(folder.c_str(), real) ? real : folder;
  failed = 0;
}

FailingReaddir::~FailingReaddir() {
  const std::lock_guard<std::mutex> guard(mutex);
  failing.clear();
  entries.clear();
}

int FailingReaddir::failures() {
  const std::lock_guard<std::mutex> guard(mutex);
  return failed;
}

}  // namespace bv::test
