// Arbitrary bytes as a starting text and a run of sets, removals and lookups on the
// configuration dictionary. After every step the dictionary answers as a fresh one
// over the same text does (the index kept beside the text never drifts from it), and
// secrets read back as they were set.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/config/mordict.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  // A piece of at most `max` bytes.
  std::string piece(size_t max) {
    size_t n = byte() % (max + 1);
    n = std::min(n, size - pos);
    std::string s(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return s;
  }
};

const char* const kKeys[] = {"node", "Node", "port", " port", "a=b", "password", "sshPassphrase", "k", "K", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  bv::MorDict dict;
  (*dict.handle())->assign(in.piece(255));
  std::vector<std::string> keys(std::begin(kKeys), std::end(kKeys));
  std::string secret;
  for (int step = 0; step < 64 && in.more(); ++step) {
    uint8_t op = in.byte();
    std::string key = op & 0x80 ? in.piece(16) : keys[in.byte() % keys.size()];
    if (key.find('\0') != std::string::npos) continue;
    if (op & 0x80) keys.push_back(key);
    switch (op % 4) {
      case 0:
      case 1: {
        std::string value = in.piece(64);
        if (bv::MorDict::isSecretKey(key.c_str())) {
          dict.setStringForKey(key.c_str(), value);
          if (dict.stringValueForKey(key.c_str()) != value) abort();
        } else {
          dict.setStringForKey(key.c_str(), value.c_str());
        }
        break;
      }
      case 2:
        dict.setStringForKey(key.c_str(), nullptr);
        break;
      default:
        dict.intValueForKey(key.c_str());
        break;
    }
    bv::MorDict fresh;
    (*fresh.handle())->assign(dict.text());
    for (const std::string& k : keys) {
      if (bv::MorDict::isSecretKey(k.c_str())) continue;
      const char* a = dict.charValueForKey(k.c_str());
      std::string got = a ? a : "\x01missing";
      const char* b = fresh.charValueForKey(k.c_str());
      if (got != (b ? std::string(b) : std::string("\x01missing"))) abort();
    }
  }
  return 0;
}
