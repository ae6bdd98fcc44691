// Host records for the 3270 tests, written as hex text ("F5 C3 11 40 40 C1").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/ite/te3270/te3270_state.h"

namespace bv::test {

inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char ch : text) {
    int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline int Feed(Te3270State& s, const std::string& hex) {
  std::vector<uint8_t> r = Hex(hex);
  return DataFromNetwork(s, r.data(), static_cast<int>(r.size()), 1);
}

}  // namespace bv::test
