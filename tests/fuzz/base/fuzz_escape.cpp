// Arbitrary text through escape expansion, the display and script forms, and the
// protected-string decoder.
#include <cstdint>
#include <cstring>
#include <string>

#include "lib/util/keynames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  char out[256];
  for (int mode = 0; mode <= 2; ++mode) bv::strconv(out, text.c_str(), mode);
  uint8_t counted[256];
  bv::expstr(text.c_str(), counted);
  char decoded[300];
  bv::tsldecrypt(text.c_str(), decoded, static_cast<int>(text.size()), sizeof decoded);
  bv::tsldecrypt(text.c_str(), decoded, static_cast<int>(text.size()), 4);
  if (size >= 2) {
    int code = (data[0] << 8 | data[1]) - 1000;
    for (int type = 0; type <= 6; ++type) bv::chname(code, type);
  }
  return 0;
}
