// The SSH key screen's logic without Qt: key pairs made under a pass phrase into the key
// directory (0600, readable only with the pass phrase, by OpenSSL and by the SSH
// library), the questions before a key is made, the two switches and the stored pass
// phrase, deleting all keys, and a failed write that keeps the earlier pair.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/settings_screens/rules/key_generation.h"
#include "session/connections/ssh_key_files.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "support/lock_holder.h"
#include "support/tempdir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

using test::readFile;

std::string base64Decode(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t pad = text.size() - text.find_last_not_of('=') - 1;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// True when OpenSSL reads the private key file with the pass phrase.
bool opensslDecrypts(const std::string& path, const std::string& phrase) {
  std::string pem = readFile(path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(phrase.c_str()));
  BIO_free(bio);
  ERR_clear_error();
  EVP_PKEY_free(key);
  return key != nullptr;
}

// True when the SSH library reads the private key with the pass phrase and its public
// half equals the public key file.
bool sshLibraryReads(const std::string& privatePath, const std::string& phrase) {
  ssh_key priv = nullptr, pub = nullptr;
  bool ok = ssh_pki_import_privkey_file(privatePath.c_str(), phrase.c_str(), nullptr, nullptr, &priv) == SSH_OK &&
            ssh_pki_import_pubkey_file((privatePath + ".pub").c_str(), &pub) == SSH_OK &&
            ssh_key_cmp(priv, pub, SSH_KEY_CMP_PUBLIC) == 0;
  ssh_key_free(priv);
  ssh_key_free(pub);
  return ok;
}

// The protection of an encrypted PKCS#8 PEM: cipher, key derivation function, its
// hash and its rounds.
struct Sealing {
  int cipher = 0, kdf = 0, prf = 0;
  long rounds = 0;
};
Sealing sealingOf(const std::string& pem) {
  Sealing out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509_SIG* sig = PEM_read_bio_PKCS8(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!sig) return out;
  const X509_ALGOR* alg = nullptr;
  X509_SIG_get0(sig, &alg, nullptr);
  auto* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter));
  if (pbe2) {
    out.cipher = OBJ_obj2nid(pbe2->encryption->algorithm);
    out.kdf = OBJ_obj2nid(pbe2->keyfunc->algorithm);
    auto* kdf = static_cast<PBKDF2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
    if (kdf) {
      out.rounds = ASN1_INTEGER_get(kdf->iter);
      out.prf = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
      PBKDF2PARAM_free(kdf);
    }
    PBE2PARAM_free(pbe2);
  }
  X509_SIG_free(sig);
  return out;
}

int modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class KeyGeneration : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRISVALE_HOME", home_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    dir = MorKeys::keyDirectory();
  }
  void TearDown() override { setStandardUserDefaults(nullptr); }
  // A screen's values with both pass phrase fields filled.
  MorKeySettings screen(int type, int sizeIndex, const std::string& phrase = "correct horse",
                        const std::string& again = "") {
    MorKeySettings s;
    s.showAlert = [this](const MorKeyAlert& a) { alerts.push_back(a); };
    s.keyType = type;
    s.keySize = sizeIndex;
    s.password1 = phrase;
    s.password2 = again.empty() ? phrase : again;
    return s;
  }
  std::optional<std::string> storedPhrase() { return secretStore().get(kSecretServiceKeys, kSecretAccountPassphrase); }
  std::vector<std::string> keyFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir home_;
  MemoryUserDefaults defaults_;
  ScopedSecretStore store_{std::make_unique<MemorySecretStore>()};
  std::vector<MorKeyAlert> alerts;
  std::string dir;
};

TEST_F(KeyGeneration, RsaPairUnderPassPhrase) {
  MorKeySettings s = screen(kKeyTypeRSA, 3);
  s.storePassword = true;
  bool changed = false;
  s.valuesChanged = [&] { changed = true; };
  s.generateKey();
  ASSERT_TRUE(alerts.empty()) << alerts[0].title;
  EXPECT_EQ(keyFiles(), (std::vector<std::string>{"id_rsa", "id_rsa.pub"}));
  EXPECT_EQ(modeOf(dir + "/id_rsa"), 0600);
  EXPECT_EQ(modeOf(dir + "/id_rsa.pub"), 0600);
  EXPECT_EQ(modeOf(dir), 0700);
  EXPECT_EQ(MorKeys::privateKeyPath(), dir + "/id_rsa");

  // The private key opens with the pass phrase only.
  std::string pem = readFile(dir + "/id_rsa");
  EXPECT_TRUE(pem.starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----\n")) << pem.substr(0, 40);
  EXPECT_EQ(pem.find("correct horse"), std::string::npos);
  Sealing sealing = sealingOf(pem);
  EXPECT_EQ(sealing.cipher, NID_aes_256_cbc);
  EXPECT_EQ(sealing.kdf, NID_id_pbkdf2);
  EXPECT_EQ(sealing.prf, NID_hmacWithSHA256);
  EXPECT_GE(sealing.rounds, 100000);
  EXPECT_TRUE(opensslDecrypts(dir + "/id_rsa", "correct horse"));
  for (const char* wrong : {"", "correct hors", "Correct horse", "correct horse "})
    EXPECT_FALSE(opensslDecrypts(dir + "/id_rsa", wrong)) << '"' << wrong << '"';
  EXPECT_TRUE(sshLibraryReads(dir + "/id_rsa", "correct horse"));
  EXPECT_FALSE(sshLibraryReads(dir + "/id_rsa", "wrong"));

  // The public key line: type, base64 of the blob (e = 65537, then a 2048-bit modulus
  // with its leading zero byte), the comment.
  std::string line = readFile(dir + "/id_rsa.pub");
  ASSERT_TRUE(line.starts_with("ssh-rsa AAAAB3NzaC1yc2EAAAADAQAB")) << line;
  ASSERT_TRUE(line.ends_with(" Brisvale-for-iPad-Generated-Key\n"));
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  std::string blob = base64Decode(line.substr(8, line.size() - 8 - 33));
  ASSERT_EQ(blob.size(), 4u + 7 + 4 + 3 + 4 + 257);
  EXPECT_EQ(blob.substr(0, 18), std::string("\0\0\0\7ssh-rsa\0\0\0\3\1\0\1", 18));
  EXPECT_EQ(blob.substr(18, 5), std::string("\0\0\1\1\0", 5));
  EXPECT_NE(blob[23] & 0x80, 0);

  // The pass phrase went to the secret store, and the fields were emptied.
  EXPECT_EQ(storedPhrase(), "correct horse");
  EXPECT_TRUE(s.password1.empty());
  EXPECT_TRUE(s.password2.empty());
  EXPECT_TRUE(changed);
}

TEST_F(KeyGeneration, PassPhrasesMissingOrDifferentAreRefused) {
  struct Case {
    const char* first;
    const char* second;
  };
  for (Case c : {Case{"", ""}, Case{"phrase", "phras"}, Case{"", "phrase"}, Case{"phrase", "Phrase"}}) {
    SCOPED_TRACE(std::string(c.first) + "/" + c.second);
    alerts.clear();
    ASSERT_TRUE(secretStore().set(kSecretServiceKeys, kSecretAccountPassphrase, "old"));
    MorKeySettings s;
    s.storePassword = true;
    s.showAlert = [this](const MorKeyAlert& a) { alerts.push_back(a); };
    s.password1 = c.first;
    s.password2 = c.second;
    s.generateKey();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Passwords Required");
    EXPECT_EQ(alerts[0].message,
              "A password protecting the key must be entered, and both password fields need to match.");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"}) << "a notice: nothing to cancel";
    EXPECT_TRUE(keyFiles().empty());
    EXPECT_EQ(storedPhrase(), "old");
    s.alertDismissed(0);
    EXPECT_TRUE(keyFiles().empty());
  }
}

// While another program holds the secret store's lock: a key made with "Save password" on
// is written, and an alert says its password was not kept, with the store's answer; then
// "Save password" switched off says the saved one could not be removed.
TEST_F(KeyGeneration, APassPhraseTheSecretStoreRefusesIsTold) {
  ScopedSecretStore file{std::make_unique<FileSecretStore>(home_.path() + "/secrets")};
  ASSERT_TRUE(secretStore().set(kSecretServiceKeys, kSecretAccountPassphrase, "old"));
  auto holder = std::make_unique<test::LockHolder>(home_.path() + "/secrets/secrets.lock");
  ASSERT_TRUE(holder->held());
  // The one alert shown since the last: its title, and its message up to the store's answer.
  auto told = [this](const std::string& title, const std::string& start) {
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, title);
    EXPECT_TRUE(alerts[0].message.starts_with(start + "the secret store is in use by another program"))
        << alerts[0].message;
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
    alerts.clear();
  };
  MorKeySettings s = screen(kKeyTypeRSA, 2);
  s.storePassword = true;
  s.generateKey();
  told("Password Not Saved", "The key was made, but its password could not be kept in the secret store: ");
  EXPECT_EQ(keyFiles(), (std::vector<std::string>{"id_rsa", "id_rsa.pub"}));
  s.storePassword = false;
  s.saveSettings();
  told("Password Not Removed", "The saved key password could not be removed from the secret store: ");
  holder.reset();
  EXPECT_EQ(storedPhrase(), "old");
}

// Which question comes before a key is made, and what Continue then does.
TEST_F(KeyGeneration, QuestionsBeforeGenerating) {
  struct Case {
    int type, size;
    bool existing;
    const char* title;  // "" when the key is made at once
    const char* start;  // the beginning of the message
    const char* made;   // the private key file made on Continue
  };
  const Case cases[] = {
      {kKeyTypeRSA, 0, true, "Key Length Warning", "RSA keys with lengths less than 768 bits are rejected", "id_rsa"},
      {kKeyTypeRSA, 1, false, "Key Length Warning", "RSA keys with lengths less than 1024 bits are considered",
       "id_rsa"},
      {kKeyTypeDSA, 3, false, "Key Length Warning", "DSA keys with lengths greater than 1024 are not supported", ""},
      {kKeyTypeDSA, 4, true, "Key Length Warning", "DSA keys with lengths greater than 1024 are not supported", ""},
      {kKeyTypeRSA, 2, true, "Key Files Will be Overwritten", "Your old keyfiles will be overwritten", "id_rsa"},
      {kKeyTypeDSA, 2, true, "Key Files Will be Overwritten", "Your old keyfiles will be overwritten", "id_dsa"},
      {kKeyTypeDSA, 0, false, "", "", "id_dsa"},
      {kKeyTypeRSA, 2, false, "", "", "id_rsa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.size));
    MorKeys::removeKeyfiles();
    if (c.existing) {
      ASSERT_TRUE(generateKeyFiles(kKeyTypeRSA, 1024, "earlier", dir));
    }
    std::string before = readFile(dir + "/id_rsa.pub");
    alerts.clear();
    MorKeySettings s = screen(c.type, c.size);
    s.generateKey();
    if (*c.title == '\0') {
      EXPECT_TRUE(alerts.empty());
      EXPECT_TRUE(fs::exists(dir + "/" + c.made));
      continue;
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, c.title);
    EXPECT_TRUE(alerts[0].message.starts_with(c.start)) << alerts[0].message;
    EXPECT_TRUE(alerts[0].message.ends_with("\n\nDo you wish to continue?"));
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Cancel", "Continue"}));
    // Cancel: nothing changes.
    MorKeySettings copy = s;
    copy.alertDismissed(0);
    EXPECT_EQ(readFile(dir + "/id_rsa.pub"), before);
    EXPECT_EQ(copy.password1, "correct horse");
    if (*c.made == '\0') continue;  // large DSA parameters take too long for a test
    // Continue: made at once, without the later questions.
    s.alertDismissed(1);
    EXPECT_EQ(alerts.size(), 1u) << alerts.back().title;
    EXPECT_TRUE(fs::exists(dir + "/" + c.made));
    EXPECT_TRUE(opensslDecrypts(dir + "/" + c.made, "correct horse"));
  }
}

TEST_F(KeyGeneration, KeySizesAndTypesAsWritten) {
  struct Case {
    int type, bits;
    const char* prefix;
    const char* file;
  };
  for (Case c : {Case{kKeyTypeRSA, 512, "ssh-rsa ", "id_rsa"}, Case{kKeyTypeRSA, 768, "ssh-rsa ", "id_rsa"},
                 Case{kKeyTypeDSA, 512, "ssh-dss ", "id_dsa"}, Case{kKeyTypeDSA, 1024, "ssh-dss ", "id_dsa"}}) {
    SCOPED_TRACE(c.bits);
    std::string error;
    ASSERT_TRUE(generateKeyFiles(c.type, c.bits, "pp", dir, &error)) << error;
    std::string pem = readFile(dir + "/" + c.file);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>("pp"));
    BIO_free(bio);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(key), c.bits);
    EVP_PKEY_free(key);
    EXPECT_TRUE(readFile(dir + "/" + c.file + ".pub").starts_with(c.prefix));
    // Only one type is left.
    EXPECT_EQ(keyFiles(), (std::vector<std::string>{c.file, std::string(c.file) + ".pub"}));
  }
  // The DSA key's public line carries p, q, g and y.
  std::string line = readFile(dir + "/id_dsa.pub");
  std::string blob = base64Decode(line.substr(8, line.size() - 8 - 33));
  EXPECT_EQ(blob.substr(0, 11), std::string("\0\0\0\7ssh-dss", 11));
}

TEST_F(KeyGeneration, SwitchesAndStoredPassPhrase) {
  // First use: "storePassword" off, "useAuth" on, under the maker's prefix.
  MorKeySettings first;
  EXPECT_TRUE(defaults_.hasKey("org.brisvale.storePassword"));
  EXPECT_FALSE(defaults_.boolForKey("org.brisvale.storePassword"));
  EXPECT_EQ(defaults_.integerForKey("org.brisvale.useAuth"), 1);
  EXPECT_TRUE(first.useAuth);
  EXPECT_FALSE(first.storePassword);

  // Generating with saving off keeps no pass phrase.
  MorKeySettings off = screen(kKeyTypeRSA, 2);
  off.generateKey();
  EXPECT_EQ(storedPhrase(), "");

  MorKeySettings on = screen(kKeyTypeRSA, 2);
  on.storePassword = true;
  on.useAuth = false;
  on.generateKey();
  ASSERT_EQ(alerts.size(), 1u);  // the overwrite question
  on.alertDismissed(1);
  EXPECT_EQ(storedPhrase(), "correct horse");
  EXPECT_TRUE(defaults_.boolForKey("org.brisvale.storePassword"));
  EXPECT_EQ(defaults_.integerForKey("org.brisvale.useAuth"), 0);

  // A later screen reads them back and leaves them.
  MorKeySettings later;
  EXPECT_TRUE(later.storePassword);
  EXPECT_FALSE(later.useAuth);

  // Turning saving off empties the stored pass phrase at once.
  int syncs = defaults_.synchronizeCount;
  later.storePassword = false;
  later.saveSettings();
  EXPECT_EQ(storedPhrase(), "");
  EXPECT_FALSE(defaults_.boolForKey("org.brisvale.storePassword"));
  EXPECT_GT(defaults_.synchronizeCount, syncs);
}

TEST_F(KeyGeneration, DeleteAllKeysAndNoKeyToShare) {
  MorKeySettings s = screen(kKeyTypeRSA, 2);
  std::optional<std::string> none = s.publicKeyToCopy();
  EXPECT_FALSE(none);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "No Key to Copy");
  EXPECT_EQ(alerts[0].message,
            "You have not yet generated a key to copy. Please see the \"Generate Key\" section below");
  EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
  s.alertDismissed(0);

  ASSERT_TRUE(generateKeyFiles(kKeyTypeDSA, 1024, "pp", dir));
  EXPECT_EQ(s.publicKeyToCopy(), readFile(dir + "/id_dsa.pub"));
  EXPECT_EQ(s.publicKeyToEmail(), readFile(dir + "/id_dsa.pub"));
  EXPECT_EQ(alerts.size(), 1u);

  alerts.clear();
  s.askDeleteAllKeys();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Delete All Keys");
  EXPECT_EQ(alerts[0].message,
            "Continuing will delete all generated keys. There is no recovery from this operation.\n\n"
            "Do you want to delete all your keys?");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Cancel", "Delete"}));
  s.alertDismissed(0);
  EXPECT_TRUE(MorKeys::doKeyfilesExist());
  s.askDeleteAllKeys();
  s.alertDismissed(1);
  EXPECT_FALSE(MorKeys::doKeyfilesExist());
  EXPECT_TRUE(keyFiles().empty());
  alerts.clear();
  EXPECT_FALSE(s.publicKeyToEmail());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "No Key to Email");
}

// A key pair that cannot be written leaves the earlier pair and its stored pass phrase.
TEST_F(KeyGeneration, FailedWriteKeepsTheEarlierPair) {
  MorKeySettings first = screen(kKeyTypeRSA, 2, "earlier");
  first.storePassword = true;
  first.generateKey();
  std::string privateBefore = readFile(dir + "/id_rsa"), publicBefore = readFile(dir + "/id_rsa.pub");
  ASSERT_FALSE(privateBefore.empty());
  // Something that is not a file stands where the new private key would go.
  fs::create_directories(dir + "/id_dsa/in the way");
  MorKeySettings second = screen(kKeyTypeDSA, 2, "later");
  second.storePassword = true;
  second.generateKey();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Key Files Will be Overwritten");
  second.alertDismissed(1);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1].title, "Key Write Failure");
  EXPECT_EQ(alerts[1].message, "There was an unknown failure writing the generated key to storage");
  EXPECT_EQ(alerts[1].buttons, std::vector<std::string>{"Cancel"});
  EXPECT_EQ(readFile(dir + "/id_rsa"), privateBefore);
  EXPECT_EQ(readFile(dir + "/id_rsa.pub"), publicBefore);
  EXPECT_EQ(keyFiles(), (std::vector<std::string>{"id_dsa", "id_rsa", "id_rsa.pub"}));  // no temporaries left
  EXPECT_EQ(storedPhrase(), "earlier");
  EXPECT_TRUE(second.password1.empty());
}

TEST_F(KeyGeneration, MailOfThePublicKey) {
  std::string key = "ssh-rsa AAAA+/= Brisvale-for-iPad-Generated-Key\n";
  EXPECT_EQ(publicKeyMailSubject("Brisvale"), "Brisvale-generated public key");
  // A received configuration's title, as a name is shown.
  EXPECT_EQ(publicKeyMailSubject("A\xE2\x80\xAE" "B\n"), "A\\u202EB\\n-generated public key");
  EXPECT_EQ(publicKeyMailBody(key),
            "Attached is the public key generated and in use by Brisvale.\n\nThe same text is pasted in below.\n\n" +
                key);
  std::string url = publicKeyMailUrl("Brisvale", key);
  EXPECT_TRUE(url.starts_with("mailto:?subject=Brisvale-generated%20public%20key&body=Attached%20is%20")) << url;
  EXPECT_TRUE(url.ends_with("ssh-rsa%20AAAA%2B%2F%3D%20Brisvale-for-iPad-Generated-Key%0A")) << url;
  EXPECT_EQ(url.find_first_of(" \n&?=+", 16), url.find("&body")) << "only the separators stand as they are";
}

}  // namespace
}  // namespace bv
