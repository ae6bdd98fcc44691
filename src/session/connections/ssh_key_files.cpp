#include "session/connections/ssh_key_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "lib/os/places.h"

namespace bv {
namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string pick(const char* first, const char* second) {
  std::string dir = MorKeys::keyDirectory();
  if (dir.empty()) return {};
  for (const char* name : {first, second}) {
    std::string path = dir + "/" + name;
    if (exists(path)) return path;
  }
  return {};
}

}  // namespace

std::string MorKeys::keyDirectory() {
  std::string path = documents_dir() + "/keyfiles";
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);  // whatever stood there is not the directory
  std::filesystem::create_directories(path, ignored);
  chmod(path.c_str(), 0700);
  return path;
}

std::string MorKeys::publicKeyPath() { return pick("id_rsa.pub", "id_dsa.pub"); }

std::string MorKeys::privateKeyPath() { return pick("id_rsa", "id_dsa"); }

void MorKeys::removeKeyfiles() {
  std::string dir = keyDirectory();
  for (const char* name : {"id_rsa", "id_rsa.pub", "id_dsa", "id_dsa.pub"}) unlink((dir + "/" + name).c_str());
}

bool MorKeys::doKeyfilesExist() { return !privateKeyPath().empty(); }

}  // namespace bv
