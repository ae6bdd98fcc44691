// Reads a fuzzer's input as a stream of values for the drawing targets: past the end it
// gives zeros, so every input is a whole program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bv::fuzz {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  // Mostly values below range (either sign), sometimes extreme ones or small negatives.
  int value(int range) {
    uint8_t kind = byte();
    int16_t v = static_cast<int16_t>(byte() | byte() << 8);
    switch (kind % 8) {
      case 0: return v * 65536;
      case 1: return kind & 0x80 ? INT32_MAX - (v & 0xFF) : INT32_MIN + (v & 0xFF);
      case 2: return -(v & 0xFF);
      default: return v % range;
    }
  }
  // Up to 199 bytes of text.
  std::string text() {
    size_t n = byte() % 200;
    std::string s;
    while (n-- && more()) s += static_cast<char>(byte());
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace bv::fuzz
