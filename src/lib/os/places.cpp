#include "lib/os/places.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "lib/os/paths.h"
#include "lib/os/system.h"

namespace bv {
namespace {

std::string env(const char* name) {
  const char* v = getenv(name);
  return v && *v ? std::string(v) : std::string();
}

// mkdir -p with mode 0700 for each created level.
bool makeDirs(const std::string& path) {
  if (path.empty()) return false;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return isdir(path.c_str()) != 0;
}

}  // namespace

std::string documents_dir() {
  if (std::string home = env("BRISVALE_HOME"); !home.empty()) return home;
  if (std::string data = env("XDG_DATA_HOME"); !data.empty()) return data + "/brisvale";
  return env("HOME") + "/.local/share/brisvale";
}

std::string documents_subdir(const std::string& name) {
  std::string path;
  if (!confined_path(documents_dir(), name, path) || !makeDirs(path)) return {};
  return path;
}

std::string bundle_dir() {
  if (std::string b = env("BRISVALE_BUNDLE"); !b.empty()) return b;
  std::string app = getappdir();
  std::string installed = app + "/../share/brisvale";
  if (isdir(installed.c_str())) return installed;
  return app + "/../bundle";  // build tree: <build>/bin beside <build>/bundle
}

}  // namespace bv
