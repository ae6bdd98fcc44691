#include "platform/secrets/file_secret_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "lib/os/files.h"
#include "lib/os/places.h"

namespace bv {
namespace {

constexpr char kMagic[8] = {'B', 'V', 'S', 'E', 'C', 'R', 'E', 'T'};
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 12;  // magic, version, 3 reserved zero bytes
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;
constexpr size_t kMaxStoreSize = size_t{64} << 20;  // refuses to read more than this

// Buffers that held secrets are wiped before their memory is given back.
struct Wiped {
  std::string bytes;
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct Items {
  std::map<std::pair<std::string, std::string>, std::string> map;
  ~Items() {
    for (auto& entry : map) OPENSSL_cleanse(entry.second.data(), entry.second.size());
  }
};

std::string sysError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

enum class Read { Ok, Missing, Failed };

// Reads a file of the store: a regular file of this user (not a link, a FIFO or a
// device), at most limit bytes. One that others may read is made private first and
// said in notice.
Read readFile(const std::string& path, size_t limit, std::string& out, std::string& err, std::string& notice) {
  bool repaired = false;
  if (!check_private_path(path, false, true, &err, &repaired)) {
    err += "; the secret store does not use it";
    return Read::Failed;
  }
  if (repaired) notice = path + " could be read by other users; made private (0600)";
  switch (read_regular_file(path, limit, out, &err, false)) {
    case FileRead::Ok:
      return Read::Ok;
    case FileRead::Missing:
      return Read::Missing;
    case FileRead::Refused:
      break;
  }
  return Read::Failed;
}

void syncDirectory(const std::string& dir) {
  FileDescriptor fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) fsync(fd.get());
}

// Writes a new 0600 file beside path and renames it over path.
bool writeAtomically(const std::string& dir, const std::string& path, const std::string& data, std::string& err) {
  std::string temp = path + ".tmp-XXXXXX";
  FileDescriptor fd(mkstemp(temp.data()));  // mode 0600, a name nobody else holds
  if (fd.get() < 0) {
    err = sysError("cannot create a temporary file beside", path);
    return false;
  }
  const bool ok = fchmod(fd.get(), 0600) == 0 && write_whole(fd.get(), data) && fsync(fd.get()) == 0;
  if (!ok) err = sysError("cannot write", temp);
  if (!fd.close() && ok) {
    err = sysError("cannot write", temp);
    unlink(temp.c_str());
    return false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    err = sysError("cannot replace", path);
    unlink(temp.c_str());
    return false;
  }
  syncDirectory(dir);
  return true;
}

// Moves a file that cannot be used out of the way under a new unique name; returns that
// name, or an empty string (err set) when it could not be moved.
std::string setAside(const std::string& path, std::string& err) {
  std::string aside = path + ".damaged-XXXXXX";
  FileDescriptor fd(mkstemp(aside.data()));  // reserves the name; the rename replaces the empty file
  if (fd.get() < 0) {
    err = sysError("cannot keep a copy of", path);
    return {};
  }
  if (rename(path.c_str(), aside.c_str()) != 0) {
    err = sysError("cannot keep a copy of", path);
    unlink(aside.c_str());
    return {};
  }
  return aside;
}

// --- plain text of the items ---

void putLength(std::string& out, size_t n) {
  const uint32_t v = static_cast<uint32_t>(n);
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}

void serialize(const Items& items, std::string& out) {
  putLength(out, items.map.size());
  for (const auto& [key, secret] : items.map) {
    for (const std::string* field : {&key.first, &key.second, &secret}) {
      putLength(out, field->size());
      out += *field;
    }
  }
}

class Reader {
 public:
  explicit Reader(const std::string& data) : data_(data) {}
  bool length(uint32_t& v) {
    if (data_.size() - pos_ < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    pos_ += 4;
    return true;
  }
  bool field(std::string& out) {
    uint32_t n = 0;
    if (!length(n) || data_.size() - pos_ < n) return false;
    out.assign(data_, pos_, n);
    pos_ += n;
    return true;
  }
  size_t left() const { return data_.size() - pos_; }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

bool parse(const std::string& plain, Items& items) {
  Reader in(plain);
  uint32_t count = 0;
  if (!in.length(count) || count > in.left() / 12) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string service, account;
    Wiped secret;
    if (!in.field(service) || !in.field(account) || !in.field(secret.bytes)) return false;
    if (service.empty() || account.empty()) return false;
    auto [it, added] = items.map.try_emplace({service, account});
    if (!added) return false;  // never written by us
    it->second.swap(secret.bytes);
  }
  return in.left() == 0;
}

// --- encryption ---

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

std::string header() {
  std::string h(kMagic, sizeof kMagic);
  h += static_cast<char>(kVersion);
  h.append(3, '\0');
  return h;
}

bool seal(const std::string& key, const std::string& plain, std::string& out) {
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return false;
  out = header();
  out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
  const size_t prefix = out.size();
  out.resize(prefix + plain.size() + kTagSize);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx c;
  int n = 0, tail = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, k, nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &n, dst, static_cast<int>(prefix)) != 1 ||  // header and nonce as AAD
      EVP_EncryptUpdate(c.ctx, dst + prefix, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, dst + prefix + n, &tail) != 1 ||
      static_cast<size_t>(n + tail) != plain.size() ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, dst + prefix + plain.size()) != 1) {
    return false;
  }
  return true;
}

// Checks and decrypts a store file; why says what is wrong with it.
bool unseal(const std::string& key, const std::string& file, Wiped& plain, std::string& why) {
  const size_t prefix = kHeaderSize + kNonceSize;
  if (file.size() < prefix + kTagSize || file.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) {
    why = "it is not a secret store";
    return false;
  }
  if (file.compare(0, kHeaderSize, header()) != 0) {
    why = "it has an unknown version";
    return false;
  }
  const size_t length = file.size() - prefix - kTagSize;
  const auto* src = reinterpret_cast<const unsigned char*>(file.data());
  plain.bytes.assign(length, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(plain.bytes.data());
  unsigned char tag[kTagSize];
  memcpy(tag, src + prefix + length, kTagSize);
  CipherCtx c;
  int n = 0, tail = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, k, src + kHeaderSize) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &n, src, static_cast<int>(prefix)) != 1 ||
      EVP_DecryptUpdate(c.ctx, dst, &n, src + prefix, static_cast<int>(length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, dst + n, &tail) != 1) {
    why = "it was changed, damaged or made with another key";
    return false;
  }
  return true;
}

// --- one operation on the store ---

// Holds the store's lock, the key and the items for the time of one operation.
class Session {
 public:
  explicit Session(const std::string& dir) : dir_(dir), store_(dir + "/secrets.bin"), keyFile_(dir + "/secrets.key") {}

  // Locks and reads the store. createKey: make a key when there is none (writers).
  // False on a failure that must stop the operation (error() tells why); repairs that
  // let it go on are told by notice().
  bool open(bool createKey) {
    // The folder must be this user's alone: another user's, or one others may change,
    // could hand the store a key of theirs or read it.
    std::string err;
    bool repaired = false;
    if (!check_private_path(dir_, true, true, &err, &repaired) || !ensure_private_dir(dir_, &err))
      return fail(err + "; the secret store does not use it");
    if (repaired) note(dir_ + " could be used by other users; made private (0700)");
    const std::string lockPath = dir_ + "/secrets.lock";
    bool busy = false;
    lock_ = lock_private_file(lockPath, &err, &busy);
    // Another program holding the lock for long refuses this one operation, at once, with
    // no wait that freezes the caller.
    if (busy)
      return fail("the secret store is in use by another program (" + lockPath + " has been locked for over " +
                  std::to_string(kLockWaitMilliseconds / 1000) + " second); nothing was read or changed");
    if (!lock_.valid()) return fail(err);
    return readKey(createKey) && readItems();
  }

  bool save() {
    Wiped plain;
    serialize(items_, plain.bytes);
    if (plain.bytes.size() > kMaxStoreSize - kHeaderSize - kNonceSize - kTagSize) {
      return fail("the secret store would grow too large");
    }
    std::string sealed;
    if (!seal(key_.bytes, plain.bytes, sealed)) return fail("cannot encrypt the secret store");
    std::string err;
    if (!writeAtomically(dir_, store_, sealed, err)) return fail(err);
    return true;
  }

  Items& items() { return items_; }
  const std::string& error() const { return error_; }
  // The stored secrets this operation found lost, when it did.
  const std::optional<SecretLoss>& loss() const { return loss_; }

 private:
  bool fail(const std::string& text) {
    note(text);
    return false;
  }

  void note(const std::string& text) { error_ += (error_.empty() ? "" : "; ") + text; }

  // Keeps a copy of an unusable file and says so; false when it cannot be kept.
  bool keepAside(const std::string& path, const std::string& why, std::string* aside = nullptr) {
    std::string err;
    const std::string kept = setAside(path, err);
    if (kept.empty()) return fail(err + " (" + why + "); nothing was changed");
    note(path + " " + why + "; kept as " + kept);
    if (aside) *aside = kept;
    return true;
  }

  // The store was kept aside: its secrets are lost to the person, who is told once.
  bool storeLost(const std::string& why) {
    std::string aside;
    if (!keepAside(store_, "cannot be read: " + why, &aside)) return false;
    loss_ = SecretLoss{"Stored passwords were lost: the secret store could not be read (" + why +
                           "). The damaged store was kept as " + aside + ".",
                       aside};
    return true;
  }

  bool readKey(bool createKey) {
    std::string err, notice;
    Read result = readFile(keyFile_, 4096, key_.bytes, err, notice);
    if (!notice.empty()) note(notice);
    switch (result) {
      case Read::Failed:
        return fail(err);
      case Read::Ok:
        if (key_.bytes.size() == kKeySize) return true;
        // A store made with that key can never be read again: keep both.
        if (!keepAside(keyFile_, "is not a key")) return false;
        if (exists(store_) && !storeLost("its key file is damaged")) return false;
        break;
      case Read::Missing:
        if (exists(store_) && !storeLost("its key file is missing")) return false;
        break;
    }
    key_.bytes.clear();
    if (!createKey) return true;
    key_.bytes.assign(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.bytes.data()), kKeySize) != 1) {
      return fail("cannot make a key");
    }
    if (!writeAtomically(dir_, keyFile_, key_.bytes, err)) return fail(err);
    return true;
  }

  bool readItems() {
    if (key_.bytes.empty()) return true;  // no key, so no store yet (a reader)
    Wiped file;
    std::string err, notice;
    Read result = readFile(store_, kMaxStoreSize, file.bytes, err, notice);
    if (!notice.empty()) note(notice);
    switch (result) {
      case Read::Failed:
        return fail(err);
      case Read::Missing:
        return true;
      case Read::Ok:
        break;
    }
    Wiped plain;
    std::string why;
    if (!unseal(key_.bytes, file.bytes, plain, why)) return storeLost(why);
    Items parsed;
    if (!parse(plain.bytes, parsed)) return storeLost("its contents are damaged");
    items_.map.swap(parsed.map);
    return true;
  }

  std::string dir_, store_, keyFile_;
  FileDescriptor lock_;  // closing it drops the lock
  Wiped key_;
  Items items_;
  std::string error_;
  std::optional<SecretLoss> loss_;
};

// Runs one operation in a session of its own, then tells a loss it found (the lock is
// free again by then: the listener may use the store).
template <typename Operation>
bool runSession(const std::string& dir, std::string& error, Operation operation) {
  std::optional<SecretLoss> loss;
  bool ok;
  {
    Session s(dir);
    ok = operation(s);
    error = s.error();
    loss = s.loss();
  }
  if (loss) reportSecretLoss(std::move(*loss));
  return ok;
}

}  // namespace

FileSecretStore::FileSecretStore(std::string directory) : dir_(std::move(directory)) {}

// Made at the first operation, not here: choosing a store leaves no trace on disk.
std::string FileSecretStore::defaultDirectory() { return documents_dir() + "/secrets"; }

bool FileSecretStore::checkPlaces(std::string* error, std::vector<std::string>* notes) {
  const std::string documents = documents_dir();
  const std::string secrets = defaultDirectory();
  const struct {
    std::string path;
    bool directory;
  } places[] = {{documents, true}, {secrets, true}, {secrets + "/secrets.key", false}, {secrets + "/secrets.bin", false}};
  std::string why;
  for (const auto& place : places) {
    bool repaired = false;
    if (!check_private_path(place.path, place.directory, true, &why, &repaired)) {
      if (error)
        *error = why + ": stored passwords and configurations are kept only where no other user can reach them";
      return false;
    }
    if (repaired && notes)
      notes->push_back(place.path + (place.directory ? " could be used by other users; made private (0700)"
                                                     : " could be read by other users; made private (0600)"));
  }
  if (!ensure_private_dir(documents, &why)) {
    if (error) *error = "the documents folder cannot be made: " + why;
    return false;
  }
  return true;
}

bool FileSecretStore::doGet(const std::string& service, const std::string& account, std::string& secret,
                            bool& found) {
  found = false;
  std::string error;
  bool ok = runSession(dir_, error, [&](Session& s) {
    if (!s.open(false)) return false;
    auto it = s.items().map.find({service, account});
    if (it == s.items().map.end()) return true;
    found = true;
    secret = it->second;
    return true;
  });
  setError(error);
  return ok;
}

bool FileSecretStore::doSet(const std::string& service, const std::string& account, const std::string& secret) {
  if (secret.size() > kMaxStoreSize / 2) {
    setError("the secret is too large");
    return false;
  }
  std::string error;
  bool ok = runSession(dir_, error, [&](Session& s) {
    if (!s.open(true)) return false;
    s.items().map[{service, account}] = secret;
    return s.save();
  });
  setError(error);
  return ok;
}

bool FileSecretStore::doRemove(const std::string& service, const std::string& account) {
  std::string error;
  bool ok = runSession(dir_, error, [&](Session& s) {
    if (!s.open(false)) return false;
    auto it = s.items().map.find({service, account});
    if (it == s.items().map.end()) return true;
    OPENSSL_cleanse(it->second.data(), it->second.size());
    s.items().map.erase(it);
    return s.save();
  });
  setError(error);
  return ok;
}

}  // namespace bv
