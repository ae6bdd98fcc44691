// What a scripted telnet host recorded (tests/peers/telnet_peer.py --record FILE): the
// data bytes it received, its telnet commands left out and a doubled IAC read as one.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace bv::test {

inline std::string telnetData(const std::string& bytes) {
  std::string data;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) != 255) {
      data += bytes[i];
      continue;
    }
    const unsigned char command = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (command == 255) {
      data += bytes[++i];
    } else if (command == 250) {  // a subnegotiation, to its IAC SE
      const size_t end = bytes.find("\xff\xf0", i + 2);
      i = end == std::string::npos ? bytes.size() : end + 1;
    } else {
      i += command >= 251 && command <= 254 ? 2 : 1;
    }
  }
  return data;
}

inline std::string recordedTelnetData(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return telnetData(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

}  // namespace bv::test
