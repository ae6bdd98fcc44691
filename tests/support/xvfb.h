// The private X server (Xvfb) every test that needs a display starts, on a display number
// it chooses itself and writes to its standard output.
#pragma once

#include <string>
#include <vector>

namespace bv::test {

// Key repeat is off: a key whose release a busy machine delivers late would otherwise be
// repeated by the server (after 660 ms, 25 times a second), and the host would receive a
// name or a password typed with one of its keys many times over.
inline std::vector<std::string> xvfbCommand(const std::string& screen) {
  return {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-r"};
}

}  // namespace bv::test
