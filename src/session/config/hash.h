// MD5 digests of strings, for file names, screen identities and secret handles.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bv {

// The MD5 digest of the text's bytes up to its first NUL.
std::array<uint8_t, 16> hashData(const std::string& text);
// The same digest as 32 lower-case hexadecimal digits.
std::string hashString(const std::string& text);

}  // namespace bv
