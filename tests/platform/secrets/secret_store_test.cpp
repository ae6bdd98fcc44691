// The shared interface: unique account names, the process-wide store and its choice,
// the memory store, and the trace (which sees names, never secrets).
#include "platform/secrets/secret_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "lib/os/places.h"
#include "lib/tedebug/trace.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_service_store.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

TEST(SecretUniqueAccountName, ThirtyTwoHexDigitsAndNeverTheSameTwice) {
  std::set<std::string> seen;
  for (int i = 0; i < 5000; ++i) {  // thousands within the same second
    const std::string name = uniqueAccountName("secureText");
    ASSERT_EQ(name.size(), 32u);
    ASSERT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    ASSERT_TRUE(seen.insert(name).second) << "repeated: " << name;
  }
  EXPECT_NE(uniqueAccountName(""), uniqueAccountName(""));
}

TEST(SecretUniqueAccountName, DiffersBetweenProcessesStartedTogether) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string name = uniqueAccountName("secureText");
    (void)!write(fds[1], name.data(), name.size());
    _exit(0);
  }
  const std::string mine = uniqueAccountName("secureText");
  close(fds[1]);
  char buffer[64] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(n, 32);
  EXPECT_NE(std::string(buffer, 32), mine);
}

TEST(MemorySecretStoreTest, SameContractAsEveryStore) {
  MemorySecretStore store;
  EXPECT_FALSE(store.get("Macro", "a").has_value());
  EXPECT_TRUE(store.set("Macro", "a", ""));
  EXPECT_EQ(store.get("Macro", "a"), "");
  EXPECT_TRUE(store.set("Macro", "a", "two"));
  EXPECT_EQ(store.get("Macro", "a"), "two");
  EXPECT_EQ(store.size(), 1u);
  EXPECT_TRUE(store.remove("Macro", "a"));
  EXPECT_TRUE(store.remove("Macro", "a"));
  EXPECT_FALSE(store.contains("Macro", "a"));
  EXPECT_FALSE(store.set("", "a", "x"));
  const std::string a = store.storeUnique("Macro", "secureText", "s1");
  const std::string b = store.storeUnique("Macro", "secureText", "s2");
  EXPECT_NE(a, b);
  EXPECT_EQ(store.get("Macro", a), "s1");
  EXPECT_EQ(store.get("Macro", b), "s2");
}

class SecretStoreProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("BRISVALE_SECRETS");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
  }
  void TearDown() override {
    if (hadOld_) setenv("BRISVALE_SECRETS", old_.c_str(), 1);
    else unsetenv("BRISVALE_SECRETS");
    installSecretStore(nullptr);
  }
  bool hadOld_ = false;
  std::string old_;
};

TEST_F(SecretStoreProcessTest, ForcedFileStoreLivesInTheDocumentsDirectory) {
  setenv("BRISVALE_SECRETS", "file", 1);
  auto store = openDefaultSecretStore();
  ASSERT_TRUE(store);
  EXPECT_STREQ(store->kind(), "file");
  auto* file = dynamic_cast<FileSecretStore*>(store.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->directory(), documents_dir() + "/secrets");
}

// Without a Secret Service (here: a session bus that does not exist) the automatic
// choice, and a forced Secret Service too, fall back to the encrypted file.
TEST_F(SecretStoreProcessTest, NoSecretServiceMeansTheFile) {
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string oldBus = bus ? bus : "";
  const std::string nowhere = "unix:path=" + documents_dir() + "/no-such-bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
  for (const char* choice : {"", "secret-service", "something else"}) {
    setenv("BRISVALE_SECRETS", choice, 1);
    auto store = openDefaultSecretStore();
    ASSERT_TRUE(store) << choice;
    EXPECT_STREQ(store->kind(), "file") << choice;
  }
  std::string why;
  EXPECT_EQ(connectSecretService(&why), nullptr);
  EXPECT_FALSE(why.empty());
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", oldBus.c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(SecretStoreProcessTest, InstalledStoreServesEveryCallerAndIsPutBack) {
  setenv("BRISVALE_SECRETS", "file", 1);
  installSecretStore(nullptr);
  SecretStore& original = secretStore();
  EXPECT_STREQ(original.kind(), "file");
  {
    ScopedSecretStore scoped(std::make_unique<MemorySecretStore>());
    EXPECT_STREQ(secretStore().kind(), "memory");
    ASSERT_TRUE(secretStore().set("Passcode", "Passcode", "1234"));
    EXPECT_EQ(secretStore().get("Passcode", "Passcode"), "1234");
  }
  EXPECT_EQ(&secretStore(), &original);
  EXPECT_FALSE(secretStore().get("Passcode", "Passcode").has_value()) << "the memory item went with its store";
}

// Every operation, successful or not, traces its service, account and result, and no
// secret ever reaches the log.
TEST(SecretStoreTrace, NamesAndResultsOnlyNeverTheSecret) {
  const fs::path dir = fs::path(documents_dir()) / "trace-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string log = (dir / "trace.log").string();
  TE_Trace_SetOutputFile(log.c_str());
  const std::string secret = "S3cr3t-Never-Logged";
  std::string unique;
  {
    const ScopedTrace everything(0xFFFFFFFF, kRouteLogFile);
    FileSecretStore store((dir / "store").string());
    ASSERT_TRUE(store.set("Macro", "acct1", secret));
    EXPECT_EQ(store.get("Macro", "acct1"), secret);
    unique = store.storeUnique("Macro", "secureText", secret);
    ASSERT_FALSE(unique.empty());
    // A damaged store, so the error paths trace too.
    {
      // Flip the byte rather than write a fixed value: the ciphertext can hold that value
      // already (one run in 256 then left the store intact).
      std::fstream f(store.storePath(), std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(30);
      const char was = static_cast<char>(f.get());
      f.seekp(30);
      f.put(static_cast<char>(~was));
    }
    EXPECT_FALSE(store.get("Macro", "acct1").has_value());
    EXPECT_TRUE(store.remove("Macro", unique));
  }  // the trace as it was
  TE_Trace_SetOutputFile((dir / "other.log").string().c_str());  // closes the log

  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_NE(text.find("set Macro/acct1 -> stored"), std::string::npos) << text;
  EXPECT_NE(text.find("get Macro/acct1 -> found"), std::string::npos) << text;
  EXPECT_NE(text.find("kept as"), std::string::npos) << text;
  EXPECT_NE(text.find(unique), std::string::npos) << text;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace bv
