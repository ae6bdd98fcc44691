// The secret store against a real Secret Service (gnome-keyring-daemon). Run through
// run_with_keyring.sh, which gives it a session bus and an unlocked keyring of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "platform/secrets/secret_service_store.h"
#include "platform/secrets/secret_store.h"

namespace bv {
namespace {

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!secretServiceBuilt()) GTEST_SKIP() << "built without libsecret";
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run through run_with_keyring.sh";
    std::string why;
    store_ = connectSecretService(&why);
    ASSERT_TRUE(store_) << "the Secret Service did not answer: " << why;
  }
  std::unique_ptr<SecretStore> store_;
};

// What another Secret Service client (secret-tool) finds under the same attributes.
std::string lookupWithSecretTool(const std::string& service, const std::string& account) {
  const std::string command = "secret-tool lookup service '" + service + "' account '" + account + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "<no secret-tool>";
  std::string out;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

TEST_F(SecretServiceTest, ItemsRoundTripThroughTheKeyring) {
  EXPECT_STREQ(store_->kind(), "secret-service");
  const std::pair<const char*, std::string> cases[] = {
      {"plain", "hunter2"},
      {"empty", ""},
      {"utf8", "p\xC3\xA4sswort \xE2\x82\xAC"},
      {"nul", std::string("a\0b", 3)},
      {"long", std::string(20000, 'x')},
  };
  for (const auto& [account, secret] : cases) {
    ASSERT_TRUE(store_->set("Macro", account, secret)) << account << ": " << store_->lastError();
  }
  for (const auto& [account, secret] : cases) {
    auto got = store_->get("Macro", account);
    ASSERT_TRUE(got.has_value()) << account << ": " << store_->lastError();
    EXPECT_EQ(*got, secret) << account;
  }
  EXPECT_FALSE(store_->get("Macro", "never-stored").has_value());
  EXPECT_TRUE(store_->lastError().empty()) << store_->lastError();

  // A second connection (another run of the program) sees the same items.
  std::string why;
  auto other = connectSecretService(&why);
  ASSERT_TRUE(other) << why;
  EXPECT_EQ(other->get("Macro", "plain"), "hunter2");
}

TEST_F(SecretServiceTest, ReplaceRemoveAndSeparateServices) {
  ASSERT_TRUE(store_->set("MorKeys", "DefPassphrase", "one"));
  ASSERT_TRUE(store_->set("MorKeys", "DefPassphrase", "two"));
  ASSERT_TRUE(store_->set("Passcode", "DefPassphrase", "other service"));
  EXPECT_EQ(store_->get("MorKeys", "DefPassphrase"), "two");
  EXPECT_EQ(store_->get("Passcode", "DefPassphrase"), "other service");
  // The item is a real keyring item that other clients find (exactly one, replaced).
  EXPECT_EQ(lookupWithSecretTool("MorKeys", "DefPassphrase"), "two");

  EXPECT_TRUE(store_->remove("MorKeys", "DefPassphrase"));
  EXPECT_FALSE(store_->get("MorKeys", "DefPassphrase").has_value());
  EXPECT_TRUE(store_->remove("MorKeys", "DefPassphrase")) << store_->lastError();
  EXPECT_EQ(store_->get("Passcode", "DefPassphrase"), "other service");
}

TEST_F(SecretServiceTest, StoreUniqueMakesNewAccounts) {
  std::set<std::string> accounts;
  for (int i = 0; i < 5; ++i) {
    const std::string account = store_->storeUnique("Macro", "secureText", "t" + std::to_string(i));
    ASSERT_EQ(account.size(), 32u) << store_->lastError();
    accounts.insert(account);
    EXPECT_EQ(store_->get("Macro", account), "t" + std::to_string(i));
  }
  EXPECT_EQ(accounts.size(), 5u);
}

TEST_F(SecretServiceTest, DefaultChoiceIsTheServiceUnlessTheFileIsForced) {
  unsetenv("BRISVALE_SECRETS");
  EXPECT_STREQ(openDefaultSecretStore()->kind(), "secret-service");
  setenv("BRISVALE_SECRETS", "file", 1);
  EXPECT_STREQ(openDefaultSecretStore()->kind(), "file");
  unsetenv("BRISVALE_SECRETS");
}

}  // namespace
}  // namespace bv
