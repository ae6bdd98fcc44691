#include "platform/secrets/secret_store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_service_store.h"
#include "platform/trace/platform_trace.h"

namespace bv {
namespace {

// Service and account become attributes and file records: they must be text.
bool validName(const std::string& s) { return !s.empty() && s.find('\0') == std::string::npos; }

void traceResult(const char* op, const std::string& service, const std::string& account, const char* result,
                 const SecretStore& store) {
  // Names and results only; the secret itself is never passed here.
  const PlatformTraceChannel channel = store.lastError().empty() ? kPlatformTraceInternal : kPlatformTraceErrors;
  platform_trace(channel, "SecretStore: %s %s/%s -> %s (%s)%s%s\n", op, service.c_str(), account.c_str(), result,
                 store.kind(), store.lastError().empty() ? "" : ": ", store.lastError().c_str());
}

std::mutex g_storeMutex;
std::unique_ptr<SecretStore> g_store;

std::mutex g_lossMutex;
std::function<void(const SecretLoss&)> g_lossListener;
std::vector<SecretLoss> g_losses;

// Hands the waiting losses to the listener, outside the lock.
void tellLosses() {
  std::function<void(const SecretLoss&)> listener;
  std::vector<SecretLoss> losses;
  {
    std::lock_guard<std::mutex> lock(g_lossMutex);
    if (!g_lossListener) return;
    listener = g_lossListener;
    losses.swap(g_losses);
  }
  for (const SecretLoss& loss : losses) listener(loss);
}

}  // namespace

void setSecretLossListener(std::function<void(const SecretLoss&)> listener) {
  {
    std::lock_guard<std::mutex> lock(g_lossMutex);
    g_lossListener = std::move(listener);
  }
  tellLosses();
}

std::vector<SecretLoss> takeSecretLosses() {
  std::lock_guard<std::mutex> lock(g_lossMutex);
  std::vector<SecretLoss> losses;
  losses.swap(g_losses);
  return losses;
}

void reportSecretLoss(SecretLoss loss) {
  platform_trace(kPlatformTraceErrors, "SecretStore: %s\n", loss.message.c_str());
  {
    std::lock_guard<std::mutex> lock(g_lossMutex);
    g_losses.push_back(std::move(loss));
  }
  tellLosses();
}

std::optional<std::string> SecretStore::get(const std::string& service, const std::string& account) {
  setError({});
  failed_ = true;
  if (!validName(service) || !validName(account)) {
    setError("empty service or account name");
    traceResult("get", service, account, "refused", *this);
    return std::nullopt;
  }
  std::string secret;
  bool found = false;
  const bool ok = doGet(service, account, secret, found);
  failed_ = !ok;
  traceResult("get", service, account, !ok ? "failed" : found ? "found" : "missing", *this);
  if (!ok || !found) return std::nullopt;
  return secret;
}

bool SecretStore::set(const std::string& service, const std::string& account, const std::string& secret) {
  setError({});
  failed_ = true;
  if (!validName(service) || !validName(account)) {
    setError("empty service or account name");
    traceResult("set", service, account, "refused", *this);
    return false;
  }
  const bool ok = doSet(service, account, secret);
  failed_ = !ok;
  traceResult("set", service, account, ok ? "stored" : "failed", *this);
  return ok;
}

bool SecretStore::remove(const std::string& service, const std::string& account) {
  setError({});
  failed_ = true;
  if (!validName(service) || !validName(account)) {
    setError("empty service or account name");
    traceResult("remove", service, account, "refused", *this);
    return false;
  }
  const bool ok = doRemove(service, account);
  failed_ = !ok;
  traceResult("remove", service, account, ok ? "removed" : "failed", *this);
  return ok;
}

std::string SecretStore::storeUnique(const std::string& service, const std::string& name,
                                     const std::string& secret) {
  // A clash is practically impossible; a few tries keep even a broken random source
  // from overwriting an existing item.
  failed_ = true;  // until the item is stored
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string account = uniqueAccountName(name);
    if (account.empty()) return {};
    setError({});
    std::string existing;
    bool found = false;
    if (!validName(service) || !doGet(service, account, existing, found)) {
      if (lastError().empty()) setError("empty service name");
      traceResult("store-unique", service, account, "failed", *this);
      return {};
    }
    if (found) continue;
    return set(service, account, secret) ? account : std::string();
  }
  setError("no unused account name found");
  traceResult("store-unique", service, name, "failed", *this);
  return {};
}

std::string uniqueAccountName(const std::string& name) {
  static std::atomic<uint64_t> counter{0};

  char date[64];
  const time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S +0000", &utc);

  unsigned char random[16];
  if (RAND_bytes(random, sizeof random) != 1) return {};
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  char unique[96];
  snprintf(unique, sizeof unique, "#%ld.%09ld#%d#%llu#", static_cast<long>(ts.tv_sec), ts.tv_nsec,
           static_cast<int>(getpid()), static_cast<unsigned long long>(counter.fetch_add(1)));

  std::string text = name + date + unique;
  text.append(reinterpret_cast<const char*>(random), sizeof random);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::unique_ptr<SecretStore> openDefaultSecretStore() {
  const char* env = getenv("BRISVALE_SECRETS");
  const std::string choice = env ? env : "";
  if (choice == "file") {
    platform_trace(kPlatformTraceInternal, "SecretStore: file store forced by BRISVALE_SECRETS\n");
    return std::make_unique<FileSecretStore>(FileSecretStore::defaultDirectory());
  }
  std::string why;
  if (auto service = connectSecretService(&why)) {
    platform_trace(kPlatformTraceInternal, "SecretStore: using the Secret Service\n");
    return service;
  }
  platform_trace(choice == "secret-service" ? kPlatformTraceErrors : kPlatformTraceInternal,
                 "SecretStore: no Secret Service (%s); using the encrypted file\n", why.c_str());
  return std::make_unique<FileSecretStore>(FileSecretStore::defaultDirectory());
}

SecretStore& secretStore() {
  std::lock_guard<std::mutex> lock(g_storeMutex);
  if (!g_store) g_store = openDefaultSecretStore();
  return *g_store;
}

std::unique_ptr<SecretStore> installSecretStore(std::unique_ptr<SecretStore> store) {
  std::lock_guard<std::mutex> lock(g_storeMutex);
  std::swap(g_store, store);
  return store;
}

// --- the memory store ---

bool MemorySecretStore::doGet(const std::string& service, const std::string& account, std::string& secret,
                              bool& found) {
  auto it = items_.find({service, account});
  found = it != items_.end();
  if (found) secret = it->second;
  return true;
}

bool MemorySecretStore::doSet(const std::string& service, const std::string& account, const std::string& secret) {
  items_[{service, account}] = secret;
  return true;
}

bool MemorySecretStore::doRemove(const std::string& service, const std::string& account) {
  items_.erase({service, account});
  return true;
}

}  // namespace bv
