// The whole content of a file, for comparing what the recorder wrote.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace bv::test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace bv::test
