// The password envelope of a configuration archive: "QX", then AES-128-CBC (PKCS#7
// padding) of a 128-byte header and the plain archive. The header holds the 32 hex
// digits of MD5(salt + password) and NUL bytes; the key is MD5(salt + password), the
// IV MD5(salt + salt + password). This is the archive's file format, kept byte for
// byte; it keeps a file from casual reading only (the key comes from the password by
// one unsalted MD5).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The salt text S every writer and reader of envelopes shares (27 printable characters).
inline constexpr const char* kMorrantSaltPrefix = "Brisvale-configuration-2026";
inline constexpr const char* kEnvelopeMagic = "QX";
inline constexpr size_t kEnvelopeHeaderSize = 128;

// True when the bytes begin with the magic.
bool isEnvelope(std::string_view data);
// True when an envelope's length can be right: the magic, a whole number of cipher
// blocks, the header and at least the padding block. A cut file fails here, before any
// password is asked; a bad padding shows only when opened with the right one.
bool envelopeShapeSound(std::string_view data);

// The envelope of the plain archive; nothing when the cipher fails.
std::optional<std::string> sealEnvelope(std::string_view plain, const std::string& password);

enum class EnvelopeResult { Opened, WrongPassword, Damaged };
// Opens an envelope into plain. WrongPassword when the header does not carry this
// password's digest; Damaged when the bytes are no envelope, are cut short or end in
// bad padding.
EnvelopeResult openEnvelope(std::string_view data, const std::string& password, std::string& plain);

}  // namespace bv
