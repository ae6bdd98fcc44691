// Arbitrary bytes as a layout file: the parser reads no line past its end, every key it
// makes expands its texts, and every layout lays out at sizes the input chooses.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/keylayouts/keyboard_file.h"
#include "../common/fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first bytes choose the view sizes; the rest is the file.
  bv::fuzz::Reader sizes(data, size < 8 ? size : 8);
  int width = sizes.value(2000), height = sizes.value(2000);
  size_t skip = size < 8 ? size : 8;
  std::string text(reinterpret_cast<const char*>(data) + skip, size - skip);
  bv::MorKeyboardFile file;
  file.parseText(text, "fuzz.bvkeyboard");
  for (auto& layout : file.layouts) {
    layout->layout(width, height);
    for (auto& row : layout->rows) {
      for (auto& key : row) {
        bv::decodeString(key->getLabel());
        bv::decodeStringUtf16(key->getKeyString());
        key->getShiftId();
        key->getKeyValue();
      }
    }
  }
  return 0;
}
