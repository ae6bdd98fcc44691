#include "lib/os/paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "lib/os/system.h"
#include "lib/tedebug/trace.h"
#include "lib/util/strings.h"

namespace bv {

char* fconcat(char* output, const char* directory, const char* name, const char* extension) {
  std::string path;
  if (directory && *directory) {
    path = directory;
    if (path.back() != '/') path += '/';
  }
  path += name ? name : "";
  if (extension && *extension) {
    path += '.';
    path += extension;
  }
  strzcpy(output, path.c_str(), kMaxPath);
  return output;
}

const char* fconvslash(const char* path) { return path; }

std::string fname(const char* path) {
  const char* start = path ? path : "";
  if (const char* slash = strrchr(start, '/')) {
    start = slash + 1;
  } else if (start[0] && start[1] == ':') {
    start += 2;  // a drive prefix
  }
  return std::string(start, strnlen(start, 255));  // names of at most 255 characters
}

std::string fext(const char* path) {
  std::string name = fname(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

int filexists(const char* path) {
  struct stat st {};
  return path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int isdir(const char* path) {
  struct stat st {};
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int trypath(char* output, const char* directoryList, const char* name) {
  if (!directoryList) return 0;
  const char* p = directoryList;
  while (*p) {
    const char* end = strchr(p, ':');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    if (n > 0) {
      std::string dir(p, n);
      char candidate[kMaxPath];
      fconcat(candidate, dir.c_str(), name, nullptr);
      strzcpy(output, candidate, kMaxPath);
      TE_Trace(kTraceInternal, "try [%s]\n", output);
      if (filexists(output)) return 1;
    }
    if (!end) break;
    p = end + 1;
  }
  return 0;
}

int getpath(char* output, const char* name, unsigned flags) {
  TE_Trace(kTraceInternal, "getpath '%s', %x\n", name, flags);
  if (strchr(name, '/')) {
    strzcpy(output, name, kMaxPath);
    if (filexists(output)) return 1;
    if (name[0] == '/') return 0;  // an absolute path is not searched further
  }
  // Directory lists in the order they are tried; an empty list finds nothing.
  const std::string userDir = getuserdir(), sysDir = getsysdir();
  const struct {
    unsigned bit;
    const char* list;
  } places[] = {
      {kPathUserDir, userDir.c_str()},
      {kPathSysDir, sysDir.c_str()},
      {kPathEnvPath, getenv("PATH")},
      {kPathLocalInclude, nullptr},
      {kPathEnvInclude, getenv("INCLUDE")},
      {kPathLocalLib, nullptr},
      {kPathEnvLib, getenv("LIB")},
  };
  for (const auto& place : places) {
    if ((flags & place.bit) && trypath(output, place.list, name)) return 1;
  }
  strzcpy(output, name, kMaxPath);
  return 0;
}

bool confined_path(const std::string& base, const std::string& relative, std::string& output) {
  if (relative.empty() || relative[0] == '/' || relative.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    if (part == "..") return false;
    start = end + 1;
  }
  output = base;
  if (output.empty() || output.back() != '/') output += '/';
  output += relative;
  return true;
}

std::string bareFileName(std::string_view text, std::string_view fallback) {
  std::string name;
  for (size_t i = 0, n; i < text.size(); i += n) {
    n = utf8SequenceAt(text, i);
    const bool sound = n != 0 && text[i] != '/' && !isHiddenCharacter(utf8CharacterAt(text, i, n));
    if (n == 0) n = 1;
    if (name.size() + (sound ? n : 1) > kBareNameLongest) break;
    if (sound)
      name.append(text.substr(i, n));
    else
      name += '_';
  }
  if (name.empty() || name == "." || name == "..") return std::string(fallback);
  return name;
}

}  // namespace bv
