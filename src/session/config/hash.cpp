#include "session/config/hash.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

namespace bv {

std::array<uint8_t, 16> hashData(const std::string& text) {
  std::array<uint8_t, 16> digest{};
  unsigned int length = 0;
  EVP_Digest(text.c_str(), strlen(text.c_str()), digest.data(), &length, EVP_md5(), nullptr);
  return digest;
}

std::string hashString(const std::string& text) {
  std::string hex;
  char pair[3];
  for (uint8_t b : hashData(text)) {
    snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

}  // namespace bv
