#include "lib/os/places.h"

#include <cstdlib>

#include "lib/os/files.h"
#include "lib/os/paths.h"
#include "lib/os/system.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

std::string env(const char* name) {
  const char* v = getenv(name);
  return v && *v ? std::string(v) : std::string();
}

}  // namespace

std::string documents_dir() {
  if (std::string home = env("BRISVALE_HOME"); !home.empty()) return home;
  if (std::string data = env("XDG_DATA_HOME"); !data.empty()) return data + "/brisvale";
  return env("HOME") + "/.local/share/brisvale";
}

std::string documents_subdir(const std::string& name) {
  std::string path;
  if (!confined_path(documents_dir(), name, path)) return {};
  std::string error;
  if (!ensure_private_dir(path, &error)) {
    TE_Trace(kTraceErrors, "documents_subdir: %s\n", error.c_str());
    return {};
  }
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
