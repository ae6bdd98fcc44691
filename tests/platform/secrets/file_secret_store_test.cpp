// The encrypted file store: round trips, persistence, file modes, atomic replacement,
// damaged, tampered and foreign stores, and several processes at once.
#include "platform/secrets/file_secret_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "support/lock_holder.h"
#include "support/scoped_env.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Encrypts plain text exactly as the store does, so a test can hand the store authentic
// files whose contents are malformed.
std::string sealAsStore(const std::string& key, const std::string& plain) {
  std::string out = std::string("BVSECRET\x01\0\0\0", 12);
  unsigned char nonce[12];
  RAND_bytes(nonce, sizeof nonce);
  out.append(reinterpret_cast<char*>(nonce), sizeof nonce);
  std::string ct(plain.size() + 16, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(ct.data());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, tail = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce);
  EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(out.data()), 24);
  EVP_EncryptUpdate(ctx, dst, &n, reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, dst + n, &tail);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, dst + plain.size());
  EVP_CIPHER_CTX_free(ctx);
  return out + ct;
}

std::string be32(uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  return std::string(b, 4);
}

std::string field(const std::string& s) { return be32(static_cast<uint32_t>(s.size())) + s; }

std::vector<std::string> asideFiles(const std::string& dir, const std::string& stem) {
  std::vector<std::string> out;
  for (const auto& name : filesIn(dir)) {
    if (name.rfind(stem + ".damaged-", 0) == 0) out.push_back(dir + "/" + name);
  }
  return out;
}

class FileSecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = getenv("BRISVALE_HOME");
    std::string base = home && *home ? home : fs::temp_directory_path().string();
    fs::create_directories(base);
    std::string templ = base + "/secrets-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    dir_ = root_ + "/store";  // not there yet: the store makes it
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string root_, dir_;
};

TEST_F(FileSecretStoreTest, SecretsOfEveryShapeComeBackAsStored) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"ascii", "hunter2"},
      {"utf8", "pässwörd \xE2\x82\xAC \xF0\x9F\x94\x91"},
      {"nul bytes", std::string("a\0b\0\0c", 6)},
      {"line breaks", "line1\nline2\r\n=key=value"},
      {"all bytes", randomBytes(256, 1)},
      {"large", randomBytes(3 << 20, 2)},
  };
  {
    FileSecretStore store(dir_);
    for (const auto& [account, secret] : cases) ASSERT_TRUE(store.set("Macro", account, secret)) << store.lastError();
    for (const auto& [account, secret] : cases) {
      auto got = store.get("Macro", account);
      ASSERT_TRUE(got.has_value()) << account;
      EXPECT_EQ(*got, secret) << account;
    }
  }
  // A new store object (a new run of the program) reads the same items.
  FileSecretStore again(dir_);
  for (const auto& [account, secret] : cases) EXPECT_EQ(again.get("Macro", account), secret) << account;
  EXPECT_TRUE(again.lastError().empty());
  // An empty secret is an item; a missing one is not.
  EXPECT_TRUE(again.contains("Macro", "empty"));
  EXPECT_FALSE(again.get("Macro", "missing").has_value());
  EXPECT_TRUE(again.lastError().empty()) << "a missing item is not an error";
}

TEST_F(FileSecretStoreTest, ServiceAndAccountBothSelectTheItem) {
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("Passcode", "Passcode", "1234"));
  ASSERT_TRUE(store.set("Passcode", "configLockPassword", "lock"));
  ASSERT_TRUE(store.set("MorKeys", "Passcode", "other service"));
  EXPECT_EQ(store.get("Passcode", "Passcode"), "1234");
  EXPECT_EQ(store.get("Passcode", "configLockPassword"), "lock");
  EXPECT_EQ(store.get("MorKeys", "Passcode"), "other service");
  EXPECT_FALSE(store.get("MorKeys", "configLockPassword").has_value());
}

TEST_F(FileSecretStoreTest, OverwriteReplacesAndRemoveDeletesOnlyTheItem) {
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("MorKeys", "DefPassphrase", "first"));
  ASSERT_TRUE(store.set("MorKeys", "DefPassphrase", "second"));
  ASSERT_TRUE(store.set("MorKeys", "DefPassphrase", ""));  // "not saved" is an empty pass phrase
  ASSERT_TRUE(store.set("Macro", "keep", "kept"));
  EXPECT_EQ(FileSecretStore(dir_).get("MorKeys", "DefPassphrase"), "");

  EXPECT_TRUE(store.remove("MorKeys", "DefPassphrase"));
  EXPECT_FALSE(FileSecretStore(dir_).get("MorKeys", "DefPassphrase").has_value());
  EXPECT_EQ(store.get("Macro", "keep"), "kept");
  EXPECT_TRUE(store.remove("MorKeys", "DefPassphrase")) << "removing what is not there leaves nothing: success";
  EXPECT_TRUE(store.remove("Nothing", "here"));
  EXPECT_TRUE(store.lastError().empty());
}

TEST_F(FileSecretStoreTest, EmptyOrNulNamesAreRefused) {
  FileSecretStore store(dir_);
  EXPECT_FALSE(store.set("", "account", "x"));
  EXPECT_FALSE(store.set("Macro", "", "x"));
  EXPECT_FALSE(store.set("Macro", std::string("a\0b", 3), "x"));
  EXPECT_FALSE(store.lastError().empty());
  EXPECT_FALSE(store.get("", "account").has_value());
  EXPECT_FALSE(store.remove("Macro", ""));
  EXPECT_EQ(store.storeUnique("", "secureText", "x"), "");
}

TEST_F(FileSecretStoreTest, ReadingAnEmptyStoreCreatesNoKey) {
  FileSecretStore store(dir_);
  EXPECT_FALSE(store.get("Macro", "x").has_value());
  EXPECT_TRUE(store.remove("Macro", "x"));
  EXPECT_FALSE(fs::exists(store.keyPath()));
  EXPECT_FALSE(fs::exists(store.storePath()));
}

TEST_F(FileSecretStoreTest, FilesArePrivateWhateverTheUmask) {
  const mode_t old = umask(0);
  FileSecretStore store(dir_);
  const bool ok = store.set("Macro", "a", "secret");
  ASSERT_TRUE(store.set("Macro", "b", "secret2"));  // a replaced store keeps the mode
  umask(old);
  ASSERT_TRUE(ok);
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(modeOf(store.keyPath()), 0600u);
  EXPECT_EQ(modeOf(store.storePath()), 0600u);
  EXPECT_EQ(modeOf(dir_ + "/secrets.lock"), 0600u);
  EXPECT_EQ(fs::file_size(store.keyPath()), 32u);
  // Only the three files: no temporary file is left behind.
  EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{"secrets.bin", "secrets.key", "secrets.lock"}));
}

TEST_F(FileSecretStoreTest, NoSecretOrNameAppearsInClearInAnyFile) {
  FileSecretStore store(dir_);
  const std::string secrets[] = {"CorrectHorseBatteryStaple", "0xDEADBEEF-pass", "pin=4711"};
  const std::string account = "AccountNameVisibleNowhere";
  for (const auto& s : secrets) ASSERT_TRUE(store.set("Macro", account + s, s));
  ASSERT_TRUE(store.set("Macro", account, secrets[0]));
  ASSERT_TRUE(store.remove("Macro", account + secrets[1]));
  for (const auto& name : filesIn(dir_)) {
    const std::string bytes = readBytes(dir_ + "/" + name);
    for (const auto& s : secrets) EXPECT_EQ(bytes.find(s), std::string::npos) << s << " in " << name;
    EXPECT_EQ(bytes.find(account), std::string::npos) << "account name in " << name;
    EXPECT_EQ(bytes.find("Macro"), std::string::npos) << "service name in " << name;
  }
  // The store starts with its own header, the rest is ciphertext.
  EXPECT_EQ(readBytes(store.storePath()).substr(0, 8), "BVSECRET");
}

TEST_F(FileSecretStoreTest, EverySaveUsesAFreshNonce) {
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("Macro", "a", "same"));
  const std::string first = readBytes(store.storePath());
  ASSERT_TRUE(store.set("Macro", "a", "same"));
  const std::string second = readBytes(store.storePath());
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(first.substr(12, 12), second.substr(12, 12));
  EXPECT_NE(first, second);
}

// A store changed anywhere (header, nonce, ciphertext, tag), cut short, emptied or
// replaced by another file is never read as valid, never crashes, and is kept aside
// byte for byte while the store starts again empty.
TEST_F(FileSecretStoreTest, TamperedOrDamagedStoreIsKeptAsideWithAClearError) {
  struct Case {
    const char* name;
    std::string (*damage)(std::string);
  };
  const Case cases[] = {
      {"magic", [](std::string s) { s[0] ^= 1; return s; }},
      {"version", [](std::string s) { s[8] = 9; return s; }},
      {"reserved", [](std::string s) { s[10] = 1; return s; }},
      {"nonce", [](std::string s) { s[14] ^= 0x80; return s; }},
      {"ciphertext", [](std::string s) { s[30] ^= 0x01; return s; }},
      {"tag", [](std::string s) { s[s.size() - 1] ^= 0x40; return s; }},
      {"truncated", [](std::string s) { return s.substr(0, s.size() - 5); }},
      {"header only", [](std::string s) { return s.substr(0, 24); }},
      {"empty", [](std::string) { return std::string(); }},
      {"appended", [](std::string s) { return s + "x"; }},
      {"plain text", [](std::string) { return std::string("Macro=abc\nsecret=hunter2\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    FileSecretStore store(dir_);
    ASSERT_TRUE(store.set("Macro", "a", "original secret with enough bytes"));
    const std::string damaged = c.damage(readBytes(store.storePath()));
    writeBytes(store.storePath(), damaged);

    EXPECT_FALSE(store.get("Macro", "a").has_value());
    EXPECT_NE(store.lastError().find("kept as"), std::string::npos) << store.lastError();
    const auto aside = asideFiles(dir_, "secrets.bin");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readBytes(aside[0]), damaged);
    EXPECT_EQ(modeOf(aside[0]), 0600u);

    // The store goes on, empty, and the copy stays.
    ASSERT_TRUE(store.set("Macro", "b", "new"));
    EXPECT_TRUE(store.lastError().empty());
    EXPECT_EQ(store.get("Macro", "b"), "new");
    EXPECT_EQ(readBytes(aside[0]), damaged);
  }
}

// Authentic files (right key) whose contents are malformed: bounded reads only, no
// huge allocation for a huge count, the file kept aside.
TEST_F(FileSecretStoreTest, MalformedContentsUnderTheRightKeyAreKeptAside) {
  const std::string item = field("Macro") + field("acct") + field("secret");
  const std::pair<const char*, std::string> cases[] = {
      {"nothing", ""},
      {"short count", std::string("\0\0", 2)},
      {"count without items", be32(1)},
      {"huge count", be32(0xFFFFFFFFu) + item},
      {"field longer than the rest", be32(1) + field("Macro") + be32(1000) + "acct"},
      {"huge field length", be32(1) + be32(0xFFFFFFF0u) + "x"},
      {"empty service", be32(1) + field("") + field("acct") + field("s")},
      {"empty account", be32(1) + field("Macro") + field("") + field("s")},
      {"same item twice", be32(2) + item + item},
      {"bytes after the items", be32(1) + item + "z"},
  };
  for (const auto& [name, plain] : cases) {
    SCOPED_TRACE(name);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    FileSecretStore store(dir_);
    ASSERT_TRUE(store.set("Other", "x", "y"));
    writeBytes(store.storePath(), sealAsStore(readBytes(store.keyPath()), plain));
    EXPECT_FALSE(store.get("Macro", "acct").has_value());
    EXPECT_NE(store.lastError().find("contents are damaged"), std::string::npos) << store.lastError();
    EXPECT_EQ(asideFiles(dir_, "secrets.bin").size(), 1u);
  }
  // The helper itself makes files the store reads.
  std::error_code ec;
  fs::remove_all(dir_, ec);
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("Other", "x", "y"));
  writeBytes(store.storePath(), sealAsStore(readBytes(store.keyPath()), be32(1) + item));
  EXPECT_EQ(store.get("Macro", "acct"), "secret");
  EXPECT_TRUE(store.lastError().empty()) << store.lastError();
}

TEST_F(FileSecretStoreTest, AStoreOfAnotherKeyIsKeptAndReadableWithItsKey) {
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("Passcode", "Passcode", "1234"));
  const std::string rightKey = readBytes(store.keyPath());
  writeBytes(store.keyPath(), randomBytes(32, 7));

  EXPECT_FALSE(store.get("Passcode", "Passcode").has_value());
  EXPECT_NE(store.lastError().find("another key"), std::string::npos) << store.lastError();
  const auto aside = asideFiles(dir_, "secrets.bin");
  ASSERT_EQ(aside.size(), 1u);

  // Nothing was lost: the kept copy with its own key is the whole old store.
  fs::rename(aside[0], store.storePath());
  writeBytes(store.keyPath(), rightKey);
  EXPECT_EQ(FileSecretStore(dir_).get("Passcode", "Passcode"), "1234");
}

TEST_F(FileSecretStoreTest, MissingOrDamagedKeyNeverLosesTheStore) {
  {
    FileSecretStore store(dir_);
    ASSERT_TRUE(store.set("Macro", "a", "x"));
    const std::string before = readBytes(store.storePath());
    fs::remove(store.keyPath());
    EXPECT_TRUE(store.set("Macro", "b", "y"));  // a writer makes a new key, but keeps the old store
    EXPECT_NE(store.lastError().find("key file is missing"), std::string::npos) << store.lastError();
    const auto aside = asideFiles(dir_, "secrets.bin");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readBytes(aside[0]), before);
    EXPECT_FALSE(store.get("Macro", "a").has_value());
    EXPECT_EQ(store.get("Macro", "b"), "y");
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
  {
    FileSecretStore store(dir_);
    ASSERT_TRUE(store.set("Macro", "a", "x"));
    writeBytes(store.keyPath(), "short key");
    EXPECT_FALSE(store.get("Macro", "a").has_value());
    EXPECT_NE(store.lastError().find("is not a key"), std::string::npos) << store.lastError();
    EXPECT_EQ(asideFiles(dir_, "secrets.key").size(), 1u);
    EXPECT_EQ(asideFiles(dir_, "secrets.bin").size(), 1u);
    ASSERT_TRUE(store.set("Macro", "c", "z"));
    EXPECT_EQ(fs::file_size(store.keyPath()), 32u);
    EXPECT_EQ(FileSecretStore(dir_).get("Macro", "c"), "z");
  }
}

// A store that cannot be read at all is an error, and nothing replaces it.
TEST_F(FileSecretStoreTest, UnreadableStoreFailsAndIsLeftAlone) {
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("Macro", "a", "x"));
  fs::remove(store.storePath());
  fs::create_directory(store.storePath());  // read() fails with EISDIR even for root
  writeBytes(store.storePath() + "/inside", "keep me");

  EXPECT_FALSE(store.get("Macro", "a").has_value());
  EXPECT_FALSE(store.lastError().empty());
  EXPECT_FALSE(store.set("Macro", "b", "y"));
  EXPECT_NE(store.lastError().find("secrets.bin"), std::string::npos) << store.lastError();
  EXPECT_FALSE(store.remove("Macro", "a"));
  EXPECT_EQ(readBytes(store.storePath() + "/inside"), "keep me");
  EXPECT_TRUE(asideFiles(dir_, "secrets.bin").empty());
}

TEST_F(FileSecretStoreTest, OversizedSecretIsRefusedAndTheStoreKept) {
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("Macro", "a", "x"));
  EXPECT_FALSE(store.set("Macro", "huge", std::string(40u << 20, 'h')));
  EXPECT_NE(store.lastError().find("too large"), std::string::npos);
  EXPECT_EQ(store.get("Macro", "a"), "x");
}

TEST_F(FileSecretStoreTest, ManyItemsRoundTrip) {
  FileSecretStore store(dir_);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(store.set("Macro", "acct" + std::to_string(i), "secret" + std::to_string(i)));
  FileSecretStore again(dir_);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(again.get("Macro", "acct" + std::to_string(i)), "secret" + std::to_string(i));
}

TEST_F(FileSecretStoreTest, StoreUniqueGivesNewAccountsEvenWithinOneSecond) {
  FileSecretStore store(dir_);
  std::set<std::string> accounts;
  for (int i = 0; i < 20; ++i) {
    const std::string account = store.storeUnique("Macro", "secureText", "text" + std::to_string(i));
    ASSERT_EQ(account.size(), 32u);
    EXPECT_EQ(account.find_first_not_of("0123456789abcdef"), std::string::npos);
    accounts.insert(account);
  }
  EXPECT_EQ(accounts.size(), 20u);
  int i = 0;
  FileSecretStore again(dir_);
  for (const auto& account : accounts) {
    auto got = again.get("Macro", account);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->rfind("text", 0), 0u);
    ++i;
  }
}

// Only root can give a file or folder to another user (nobody).
bool giveAway(const std::string& path) { return geteuid() == 0 && lchown(path.c_str(), 65534, 65534) == 0; }

// The store's folder and files are this user's alone: what others may read or change is
// made private (and said), what is not a folder or a file, or a link, is refused.
TEST_F(FileSecretStoreTest, OpenFolderAndFilesAreMadePrivateOthersRefused) {
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("Macro", "a", "x"));
  fs::permissions(dir_, fs::perms(0777));
  fs::permissions(store.keyPath(), fs::perms(0644));
  fs::permissions(store.storePath(), fs::perms(0644));
  EXPECT_EQ(store.get("Macro", "a"), "x");
  EXPECT_NE(store.lastError().find("made private"), std::string::npos) << store.lastError();
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(modeOf(store.keyPath()), 0600u);
  EXPECT_EQ(modeOf(store.storePath()), 0600u);

  // A link or a FIFO in the key's place is refused at once; the store is left as it is.
  const std::string key = readBytes(store.keyPath());
  const std::string data = readBytes(store.storePath());
  writeBytes(root_ + "/elsewhere.key", key);
  fs::remove(store.keyPath());
  fs::create_symlink(root_ + "/elsewhere.key", store.keyPath());
  EXPECT_FALSE(store.get("Macro", "a").has_value());
  EXPECT_NE(store.lastError().find("is a symbolic link, not a file"), std::string::npos) << store.lastError();
  fs::remove(store.keyPath());
  ASSERT_EQ(mkfifo(store.keyPath().c_str(), 0600), 0);
  EXPECT_FALSE(store.set("Macro", "b", "y"));
  EXPECT_NE(store.lastError().find("is a FIFO, not a file"), std::string::npos) << store.lastError();
  EXPECT_EQ(readBytes(store.storePath()), data);
  EXPECT_TRUE(asideFiles(dir_, "secrets.bin").empty());
  fs::remove(store.keyPath());
  writeBytes(store.keyPath(), key);
  EXPECT_EQ(store.get("Macro", "a"), "x");
}

// Another user's world-writable folder with their all-zero key is never used: no secret
// is read from it or written into it.
TEST_F(FileSecretStoreTest, AnotherUsersFolderOrKeyIsRefused) {
  fs::create_directories(dir_);
  writeBytes(dir_ + "/secrets.key", std::string(32, '\0'));
  if (!giveAway(dir_) || !giveAway(dir_ + "/secrets.key")) GTEST_SKIP() << "giving files away needs root";
  fs::permissions(dir_, fs::perms(0777));
  FileSecretStore store(dir_);
  EXPECT_FALSE(store.set("Macro", "a", "secret"));
  EXPECT_NE(store.lastError().find(dir_ + " belongs to another user"), std::string::npos) << store.lastError();
  EXPECT_FALSE(fs::exists(store.storePath()));
  EXPECT_EQ(modeOf(dir_), 0777u) << "left as it is";

  // This user's folder holding another user's key: refused too.
  ASSERT_EQ(lchown(dir_.c_str(), geteuid(), getegid()), 0);
  EXPECT_FALSE(store.set("Macro", "a", "secret"));
  EXPECT_NE(store.lastError().find("secrets.key belongs to another user"), std::string::npos) << store.lastError();
  EXPECT_FALSE(fs::exists(store.storePath()));
}

// A lost store is told once, with where the damaged file was kept, after the operation
// (the listener may use the store); a loss found with no listener waits for one.
TEST_F(FileSecretStoreTest, ALostStoreIsToldOnceWithThePlaceOfTheKeptFile) {
  takeSecretLosses();  // those of the tests before
  std::vector<SecretLoss> told;
  setSecretLossListener([&](const SecretLoss& loss) {
    told.push_back(loss);
    FileSecretStore(dir_).contains("Macro", "again");  // the store's lock is free
  });
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("Macro", "a", "x"));
  std::string damaged = readBytes(store.storePath());
  damaged[30] ^= 1;
  writeBytes(store.storePath(), damaged);
  EXPECT_FALSE(store.get("Macro", "a").has_value());
  EXPECT_FALSE(store.get("Macro", "a").has_value());
  ASSERT_EQ(told.size(), 1u) << "once";
  const auto aside = asideFiles(dir_, "secrets.bin");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(told[0].keptAs, aside[0]);
  EXPECT_EQ(told[0].message.rfind("Stored passwords were lost", 0), 0u) << told[0].message;
  EXPECT_NE(told[0].message.find(aside[0]), std::string::npos) << told[0].message;

  // A missing key loses the store as well.
  ASSERT_TRUE(store.set("Macro", "b", "y"));
  fs::remove(store.keyPath());
  EXPECT_FALSE(store.get("Macro", "b").has_value());
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[1].message.find("key file is missing"), std::string::npos) << told[1].message;

  setSecretLossListener(nullptr);
  ASSERT_TRUE(store.set("Macro", "c", "z"));
  writeBytes(store.storePath(), "damaged");
  EXPECT_FALSE(store.get("Macro", "c").has_value());
  EXPECT_EQ(told.size(), 2u);
  setSecretLossListener([&](const SecretLoss& loss) { told.push_back(loss); });
  EXPECT_EQ(told.size(), 3u) << "the waiting loss reaches the new listener";
  setSecretLossListener(nullptr);
  EXPECT_TRUE(takeSecretLosses().empty());
}

// The start-up check: the documents folder is made private, or refused when it is
// another user's.
TEST_F(FileSecretStoreTest, StartUpCheckMakesThePlacesPrivateOrRefusesThem) {
  const std::string docs = root_ + "/docs";
  const test::ScopedEnv home("BRISVALE_HOME", docs);
  std::string error;
  std::vector<std::string> notes;
  EXPECT_TRUE(FileSecretStore::checkPlaces(&error, &notes)) << error;
  EXPECT_EQ(modeOf(docs), 0700u) << "made private";
  EXPECT_TRUE(notes.empty());

  FileSecretStore store(FileSecretStore::defaultDirectory());
  ASSERT_TRUE(store.set("Macro", "a", "x"));
  fs::permissions(docs, fs::perms(0755));
  fs::permissions(store.keyPath(), fs::perms(0644));
  EXPECT_TRUE(FileSecretStore::checkPlaces(&error, &notes)) << error;
  EXPECT_EQ(notes.size(), 2u);
  EXPECT_EQ(modeOf(docs), 0700u);
  EXPECT_EQ(modeOf(store.keyPath()), 0600u);

  if (giveAway(docs)) {
    EXPECT_FALSE(FileSecretStore::checkPlaces(&error, &notes));
    EXPECT_NE(error.find(docs + " belongs to another user"), std::string::npos) << error;
  }
}

// Several processes writing at the same time lose no item (the store is locked around
// every read-modify-write). On a slow disk a writer can wait past the lock's bound while
// the others take turns; that set is refused with why (never answered true), and the
// writer tries it again as a caller told "in use" would.
TEST_F(FileSecretStoreTest, ConcurrentWritersLoseNothing) {
  constexpr int kChildren = 6, kItems = 15;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileSecretStore store(dir_);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      for (int i = 0; i < kItems; ++i) {
        while (!store.set("Macro", std::to_string(c) + "-" + std::to_string(i), "v" + std::to_string(i))) {
          const bool busy = store.lastError().find("the secret store is in use by another program") == 0;
          if (!busy || std::chrono::steady_clock::now() > giveUp) _exit(1);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileSecretStore store(dir_);
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kItems; ++i) {
      EXPECT_EQ(store.get("Macro", std::to_string(c) + "-" + std::to_string(i)), "v" + std::to_string(i));
    }
  }
  EXPECT_TRUE(asideFiles(dir_, "secrets.bin").empty());
}

// Another program keeping the store's lock refuses each operation within the wait of a
// lock file, with why, and changes nothing; once it lets go, every item is there as it
// was. A second operation in a row waits only briefly.
TEST_F(FileSecretStoreTest, AnotherProgramKeepingTheLockRefusesEachOperationAndTellsWhy) {
  FileSecretStore store(dir_);
  ASSERT_TRUE(store.set("Macro", "kept", "before"));
  const std::string lock = dir_ + "/secrets.lock";
  auto holder = std::make_unique<test::LockHolder>(lock);
  ASSERT_TRUE(holder->held());
  const std::string refused = "the secret store is in use by another program (" + lock +
                              " has been locked for over 1 second); nothing was read or changed";
  const struct {
    const char* name;
    std::function<bool()> run;  // true when the operation went through
  } operations[] = {
      {"get", [&] { return store.get("Macro", "kept").has_value(); }},
      {"set", [&] { return store.set("Macro", "kept", "after"); }},
      {"remove", [&] { return store.remove("Macro", "kept"); }},
      {"storeUnique", [&] { return !store.storeUnique("Macro", "secureText", "new").empty(); }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    bool done = true;
    ASSERT_TRUE(test::endsWhileHeld(holder, [&] { done = op.run(); }))
        << "the operation waited as long as the other program kept the lock";
    EXPECT_FALSE(done);
    EXPECT_TRUE(store.lastFailed());
    EXPECT_EQ(store.lastError(), refused);
  }
  holder.reset();
  EXPECT_EQ(store.get("Macro", "kept"), "before");
  EXPECT_FALSE(store.lastFailed());
  EXPECT_FALSE(store.get("Macro", "none").has_value());
  EXPECT_FALSE(store.lastFailed()) << "an item that is not there is no failure";
}

}  // namespace
}  // namespace bv
