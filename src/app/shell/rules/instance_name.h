// The name of one documents directory's running-instance socket, worked out without a
// cryptography library: the start of every launch needs it, and a library's first use
// costs more than the digest. The name is the same one every earlier launch made, so a
// running instance is still found.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

// The MD5 digest of the bytes.
std::array<uint8_t, 16> md5Digest(std::string_view bytes);

// "instance-" and the first 16 lower-case hexadecimal digits of the MD5 of the documents
// path (its bytes up to a NUL, as the digests of names elsewhere take them).
std::string instanceSocketName(const std::string& documents);

}  // namespace bv
