// The secret store as an encrypted file, for machines without a Secret Service.
//
// The directory (0700) holds three files, all 0600:
//   secrets.key   32 random bytes, the AES-256 key
//   secrets.bin   "BVSECRET", version, 3 zero bytes, 12-byte nonce, AES-256-GCM
//                 ciphertext of the items, 16-byte tag; the first 24 bytes are
//                 authenticated too
//   secrets.lock  taken with flock around every operation, so several processes can
//                 share the store; an operation whose lock another program keeps past
//                 the wait of lock_private_file fails and says so (lastError)
// The plain text is a count and, per item, service, account and secret, each a
// big-endian 32-bit length and its bytes. Every write goes to a new temporary file in
// the same directory that then replaces the store, so a crash leaves the old or the new
// store, never half of one.
//
// A store that cannot be decrypted or read back (damaged, tampered with, or made with
// another key) is moved aside to "secrets.bin.damaged-XXXXXX" with an error, and the
// store starts empty; a key file that is missing or damaged while a store exists is
// handled the same way, its remains kept too. Nothing is ever overwritten unseen, and the
// loss is told once (reportSecretLoss) with the place of the kept file. A file that
// cannot be read at all (permissions, I/O) fails the operation and is left alone.
//
// The folder and the files are this user's alone: a folder or file of another user, a
// link, a FIFO or a device in their place fails every operation; a folder or file of
// this user that others may read or change is made private first (and said in
// lastError).
#pragma once

#include <string>
#include <vector>

#include "platform/secrets/secret_store.h"

namespace bv {

class FileSecretStore : public SecretStore {
 public:
  // Keeps its files in directory (created 0700 when missing).
  explicit FileSecretStore(std::string directory);
  // The "secrets" folder of the documents directory (made 0700 at the first operation).
  static std::string defaultDirectory();
  // The start-up check of the places that hold secrets: the documents directory (made
  // 0700 when missing), its "secrets" folder and the store's key and data files. Each
  // must be this user's: what others may read or change is made private (said in
  // notes), what belongs to another user or is not a folder or a file is refused
  // (false, error says it for the person).
  static bool checkPlaces(std::string* error, std::vector<std::string>* notes = nullptr);

  const char* kind() const override { return "file"; }
  const std::string& directory() const { return dir_; }
  std::string storePath() const { return dir_ + "/secrets.bin"; }
  std::string keyPath() const { return dir_ + "/secrets.key"; }

 protected:
  bool doGet(const std::string& service, const std::string& account, std::string& secret, bool& found) override;
  bool doSet(const std::string& service, const std::string& account, const std::string& secret) override;
  bool doRemove(const std::string& service, const std::string& account) override;

 private:
  std::string dir_;
};

}  // namespace bv
