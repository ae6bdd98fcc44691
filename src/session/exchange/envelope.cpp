#include "session/exchange/envelope.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>

#include "session/config/hash.h"

namespace bv {
namespace {

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

std::string headerFor(const std::string& password) {
  std::string header = hashString(std::string(kMorrantSaltPrefix) + password);
  header.resize(kEnvelopeHeaderSize, '\0');
  return header;
}

Cipher startCipher(const std::string& password, bool encrypt) {
  const std::string salt = kMorrantSaltPrefix;
  const std::array<uint8_t, 16> key = hashData(salt + password);
  const std::array<uint8_t, 16> iv = hashData(salt + salt + password);
  Cipher c(EVP_CIPHER_CTX_new());
  if (!c || EVP_CipherInit_ex2(c.get(), EVP_aes_128_cbc(), key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1)
    return nullptr;
  return c;
}

// Runs the whole input through the cipher; false when it fails (bad padding included).
bool runCipher(EVP_CIPHER_CTX* c, std::string_view in, std::string& out) {
  const size_t start = out.size();
  out.resize(start + in.size() + 16);
  auto* dst = reinterpret_cast<unsigned char*>(out.data() + start);
  int n = 0, tail = 0;
  // Fed in pieces an int can count.
  size_t done = 0, written = 0;
  while (done < in.size()) {
    const int piece = static_cast<int>(std::min<size_t>(in.size() - done, 1 << 20));
    if (EVP_CipherUpdate(c, dst + written, &n, reinterpret_cast<const unsigned char*>(in.data() + done), piece) != 1)
      return false;
    done += piece;
    written += n;
  }
  if (EVP_CipherFinal_ex(c, dst + written, &tail) != 1) return false;
  out.resize(start + written + tail);
  return true;
}

}  // namespace

bool isEnvelope(std::string_view data) { return data.starts_with(kEnvelopeMagic); }

bool envelopeShapeSound(std::string_view data) {
  if (!isEnvelope(data)) return false;
  const size_t body = data.size() - 2;
  return body >= kEnvelopeHeaderSize + 16 && body % 16 == 0;
}

std::optional<std::string> sealEnvelope(std::string_view plain, const std::string& password) {
  Cipher c = startCipher(password, true);
  if (!c) return std::nullopt;
  std::string in = headerFor(password);
  in.append(plain);
  std::string out = kEnvelopeMagic;
  if (!runCipher(c.get(), in, out)) return std::nullopt;
  return out;
}

EnvelopeResult openEnvelope(std::string_view data, const std::string& password, std::string& plain) {
  plain.clear();
  if (!envelopeShapeSound(data)) return EnvelopeResult::Damaged;
  data.remove_prefix(2);
  // The header's first block pair tells the password before the rest is touched.
  {
    Cipher c = startCipher(password, false);
    if (!c) return EnvelopeResult::Damaged;
    EVP_CIPHER_CTX_set_padding(c.get(), 0);
    std::array<unsigned char, 48> head{};
    int n = 0;
    if (EVP_CipherUpdate(c.get(), head.data(), &n, reinterpret_cast<const unsigned char*>(data.data()), 48) != 1 ||
        n < 33)
      return EnvelopeResult::Damaged;
    const std::string digest = hashString(std::string(kMorrantSaltPrefix) + password);
    if (std::memcmp(head.data(), digest.data(), 32) != 0) return EnvelopeResult::WrongPassword;
  }
  Cipher c = startCipher(password, false);
  std::string all;
  if (!c || !runCipher(c.get(), data, all) || all.size() < kEnvelopeHeaderSize) {
    OPENSSL_cleanse(all.data(), all.size());
    return EnvelopeResult::Damaged;
  }
  plain.assign(all, kEnvelopeHeaderSize, std::string::npos);
  return EnvelopeResult::Opened;
}

}  // namespace bv
