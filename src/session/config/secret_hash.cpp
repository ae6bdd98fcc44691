#include "session/config/secret_hash.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "lib/tedebug/trace.h"
#include "platform/secrets/secret_store.h"

namespace bv {

namespace {

constexpr uint64_t kScryptN = 16384;
constexpr uint32_t kScryptR = 8;
constexpr uint32_t kScryptP = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr const char* kFailureSuffix = ".failures";

std::string hex(const unsigned char* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::optional<std::vector<unsigned char>> unhex(const std::string& text) {
  if (text.size() % 2) return std::nullopt;
  std::vector<unsigned char> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return out;
}

bool scrypt(const std::string& secret, const unsigned char* salt, size_t saltLen, uint64_t n, uint32_t r, uint32_t p,
            unsigned char* out, size_t outLen) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
  if (!kdf) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (!ctx) return false;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt), saltLen),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_end()};
  bool ok = EVP_KDF_derive(ctx, out, outLen, params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

struct Parsed {
  uint64_t n;
  uint32_t r, p;
  std::vector<unsigned char> salt, hash;
};

std::optional<Parsed> parse(const std::string& stored) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = stored.find('$', start);
    parts.push_back(stored.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (parts.size() != 6 || parts[0] != "scrypt") return std::nullopt;
  Parsed out;
  char* end = nullptr;
  out.n = strtoull(parts[1].c_str(), &end, 10);
  if (*end || out.n < 2 || (out.n & (out.n - 1)) || out.n > (1u << 20)) return std::nullopt;
  out.r = static_cast<uint32_t>(strtoul(parts[2].c_str(), &end, 10));
  if (*end || out.r == 0 || out.r > 32) return std::nullopt;
  out.p = static_cast<uint32_t>(strtoul(parts[3].c_str(), &end, 10));
  if (*end || out.p == 0 || out.p > 16) return std::nullopt;
  auto salt = unhex(parts[4]);
  auto hash = unhex(parts[5]);
  if (!salt || !hash || salt->empty() || hash->empty() || hash->size() > 64) return std::nullopt;
  out.salt = std::move(*salt);
  out.hash = std::move(*hash);
  return out;
}

}  // namespace

bool isSecretHash(const std::string& stored) { return parse(stored).has_value(); }

std::string makeSecretHash(const std::string& secret) {
  unsigned char salt[kSaltBytes];
  unsigned char out[kHashBytes];
  if (RAND_bytes(salt, sizeof salt) != 1 || !scrypt(secret, salt, sizeof salt, kScryptN, kScryptR, kScryptP, out, sizeof out))
    return {};
  return "scrypt$" + std::to_string(kScryptN) + "$" + std::to_string(kScryptR) + "$" + std::to_string(kScryptP) + "$" +
         hex(salt, sizeof salt) + "$" + hex(out, sizeof out);
}

bool verifySecretHash(const std::string& stored, const std::string& secret) {
  std::optional<Parsed> parsed = parse(stored);
  if (!parsed) {
    // A value in clear from an earlier version.
    return stored.size() == secret.size() && CRYPTO_memcmp(stored.data(), secret.data(), stored.size()) == 0;
  }
  std::vector<unsigned char> out(parsed->hash.size());
  if (!scrypt(secret, parsed->salt.data(), parsed->salt.size(), parsed->n, parsed->r, parsed->p, out.data(), out.size()))
    return false;
  return CRYPTO_memcmp(out.data(), parsed->hash.data(), out.size()) == 0;
}

// ---------------------------------------------------------------------------

GuardedSecret::GuardedSecret(std::string account, std::function<int64_t()> nowSeconds)
    : account_(std::move(account)), now_(std::move(nowSeconds)) {
  if (!now_) now_ = [] { return static_cast<int64_t>(time(nullptr)); };
}

bool GuardedSecret::set(const std::string& secret) {
  // A new secret starts without failures: one whose count could not be cleared is not set.
  if (!storeRecord({})) return false;
  if (secret.empty()) return secretStore().remove(kSecretServicePasscode, account_);
  std::string hash = makeSecretHash(secret);
  if (hash.empty()) {
    TE_Trace(kTraceErrors, "%s: the hash of %s could not be made\n", "GuardedSecret::set", account_.c_str());
    return false;
  }
  return secretStore().set(kSecretServicePasscode, account_, hash);
}

std::optional<std::string> GuardedSecret::stored() const {
  SecretStore& store = secretStore();
  std::optional<std::string> value = store.get(kSecretServicePasscode, account_);
  if (value) return value;
  if (!store.lastFailed()) return std::string();  // no item: not set
  whyUnreadable_ = store.whyRefused();
  return std::nullopt;
}

GuardedSecret::State GuardedSecret::state() const {
  std::optional<std::string> value = stored();
  if (!value) return State::Unreadable;
  return value->empty() ? State::NotSet : State::Set;
}

GuardedSecret::Check GuardedSecret::check(const std::string& secret) {
  std::optional<std::string> stored = this->stored();
  if (!stored) return Check::Unreadable;
  if (stored->empty()) return Check::NotSet;
  std::optional<Record> last = record();
  if (!last) return Check::Unreadable;
  if (last->failures > 0 && last->lastFailure > now_()) {
    // The clock was set back past the last failure: its wait counts from now.
    last->lastFailure = now_();
    if (!storeRecord(*last)) traceUnkept("its failures' time");
  }
  if (waitAfter(*last) > 0) return Check::Wait;
  if (verifySecretHash(*stored, secret)) {
    if (!storeRecord({})) traceUnkept("its cleared failure count");
    // A value kept in clear by an earlier version is replaced by its hash.
    if (!isSecretHash(*stored) && !set(secret)) traceUnkept("its hash (the value in clear stays)");
    return Check::Match;
  }
  Record r = *last;
  r.failures = std::min(r.failures + 1, 1000);
  r.lastFailure = now_();
  if (!storeRecord(r)) traceUnkept("the failure");
  return Check::Wrong;
}

int GuardedSecret::failures() const { return record().value_or(Record{}).failures; }

int64_t GuardedSecret::delayAfterFailures(int failures) {
  if (failures < 3) return 0;
  int shift = std::min(failures - 3, 7);  // 30 s << 7 > 1 hour
  return std::min<int64_t>(int64_t{30} << shift, 3600);
}

int64_t GuardedSecret::waitSeconds() const { return waitAfter(record().value_or(Record{})); }

int64_t GuardedSecret::waitAfter(const Record& r) const {
  int64_t delay = delayAfterFailures(r.failures);
  if (delay == 0) return 0;
  int64_t elapsed = now_() - r.lastFailure;
  if (elapsed < 0) elapsed = 0;  // a clock set back never shortens the wait
  return elapsed >= delay ? 0 : delay - elapsed;
}

std::optional<GuardedSecret::Record> GuardedSecret::record() const {
  SecretStore& store = secretStore();
  Record r;
  std::optional<std::string> text = store.get(kSecretServicePasscode, account_ + kFailureSuffix);
  if (!text) {
    if (!store.lastFailed()) return r;
    whyUnreadable_ = store.whyRefused();
    return std::nullopt;
  }
  char* end = nullptr;
  long n = strtol(text->c_str(), &end, 10);
  if (*end != ':') return r;
  r.failures = static_cast<int>(std::clamp(n, 0L, 1000L));
  r.lastFailure = strtoll(end + 1, nullptr, 10);
  return r;
}

bool GuardedSecret::storeRecord(const Record& r) const {
  if (r.failures == 0) return secretStore().remove(kSecretServicePasscode, account_ + kFailureSuffix);
  return secretStore().set(kSecretServicePasscode, account_ + kFailureSuffix,
                           std::to_string(r.failures) + ":" + std::to_string(r.lastFailure));
}

void GuardedSecret::traceUnkept(const char* what) const {
  TE_Trace(kTraceErrors, "%s: the secret store did not keep %s of %s: %s\n", "GuardedSecret::check", what,
           account_.c_str(), secretStore().whyRefused().c_str());
}

}  // namespace bv
