// Path and file functions. Paths are C strings of at most 259 characters with "/"
// as the separator.
#pragma once

#include <string>
#include <string_view>

namespace bv {

constexpr int kMaxPath = 260;  // buffer size of every path

// Flag bits of getpath: where to look for a file.
enum GetPathFlags : unsigned {
  kPathUserDir = 0x01,
  kPathSysDir = 0x02,
  kPathEnvPath = 0x04,
  kPathEnvInclude = 0x08,
  kPathLocalInclude = 0x10,
  kPathEnvLib = 0x20,
  kPathLocalLib = 0x40,
};

// output = directory "/" name ["." extension]; output holds kMaxPath bytes.
char* fconcat(char* output, const char* directory, const char* name, const char* extension);
const char* fconvslash(const char* path);
std::string fname(const char* path);  // file-name part (at most 255 characters)
std::string fext(const char* path);   // extension of the file-name part
int getpath(char* output, const char* name, unsigned flags);
int trypath(char* output, const char* directoryList, const char* name);
int filexists(const char* path);
int isdir(const char* path);

// Confinement of paths that come from configurations, archives, imported files and
// hosts: the relative path must stay inside base (no absolute path, no "..", no
// empty or NUL-holding name). On success output is base "/" relative.
bool confined_path(const std::string& base, const std::string& relative, std::string& output);

// Bytes of a file name bareFileName makes, at most.
constexpr size_t kBareNameLongest = 120;
// A file name made from text of a configuration (its title): a bare name inside its own
// folder whatever the text holds. Each "/", each character that isHiddenCharacter finds
// (NUL and the other controls, the format characters) and each byte that is not UTF-8
// becomes "_"; the name is cut between characters after kBareNameLongest bytes; a text
// that leaves nothing, or only "." or "..", gives fallback. An ordinary title stays as it is.
std::string bareFileName(std::string_view text, std::string_view fallback);

}  // namespace bv
