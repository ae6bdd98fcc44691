// The macro keychain: secure texts under the service "Macro", the session's user name
// and password.
#include "dialog_fixture.h"
#include "session/config/config_model.h"
#include "session/dialog/dialog.h"
#include "platform/secrets/memory_secret_store.h"

namespace bv::test {
namespace {

using Keychain = DialogTest;

TEST_F(Keychain, SecureTextRoundTrip) {
  std::string a = app_macro_store_secure(app, "first");
  std::string b = app_macro_store_secure(app, "second");
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);  // two within one second do not collide
  EXPECT_EQ(secretStore().get(kSecretServiceMacro, a), "first");
  EXPECT_EQ(app_macro_get_secure(app, b.c_str()), "second");
  EXPECT_TRUE(app_macro_write_secure(app, "changed", a.c_str()));
  EXPECT_EQ(app_macro_get_secure(app, a.c_str()), "changed");
  EXPECT_TRUE(app_macro_delete_secure(app, a.c_str()));
  EXPECT_EQ(app_macro_get_secure(app, a.c_str()), std::nullopt);
  EXPECT_EQ(app_macro_get_secure(app, b.c_str()), "second");
}

TEST_F(Keychain, NullAndEmptyArguments) {
  EXPECT_EQ(app_macro_store_secure(app, nullptr), "");
  EXPECT_EQ(app_macro_get_secure(app, nullptr), std::nullopt);
  EXPECT_EQ(app_macro_get_secure(app, ""), std::nullopt);
  EXPECT_FALSE(app_macro_write_secure(app, nullptr, "x"));
  EXPECT_FALSE(app_macro_write_secure(app, "x", nullptr));
  EXPECT_FALSE(app_macro_delete_secure(app, nullptr));
}

TEST_F(Keychain, UserName) {
  EXPECT_EQ(app_macro_get_username(app), "bob");
  config_.model.configuredDictionary()->remove("user");
  EXPECT_EQ(app_macro_get_username(app), std::nullopt);
  config_.model.setConfiguredWith(std::nullopt);
  EXPECT_EQ(app_macro_get_username(app), std::nullopt);
}

// A store that keeps nothing (a locked keyring, a full disk).
class RefusingStore : public MemorySecretStore {
 protected:
  bool doSet(const std::string&, const std::string&, const std::string&) override { return false; }
};

// Asked to be saved, a password the store refuses is still sent, and the person is told it
// was not saved: whether the configuration had no handle yet or one the store now will
// not write.
TEST_F(Keychain, PasswordIsAskedForWhenTheStoreRefusesIt) {
  for (bool handle : {false, true}) {
    SCOPED_TRACE(handle ? "a handle" : "no handle");
    if (handle) config_.model.configuredDictionary()->set("passwordHash", "emptied");
    ScopedSecretStore refusing(std::make_unique<RefusingStore>());
    prompt.save = true;
    prompt.asked.clear();
    delegate.alerts.clear();
    EXPECT_EQ(app_macro_get_password(app), "typed");
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(config_.model.configuredDictionary()->value("passwordHash"), handle ? "emptied" : "");
    EXPECT_EQ(app_macro_store_secure(app, "x"), "");
    app_update_timer(app);
    EXPECT_EQ(delegate.alerts,
              std::vector<std::string>{"Password Not Saved: The password was sent but could not be saved in the secret "
                                       "store: the secret store did not keep it. [OK]"});
  }
}

TEST_F(Keychain, StoredPasswordIsNotAskedFor) {
  setPassword(true);
  EXPECT_EQ(app_macro_get_password(app), kPassword);
  EXPECT_TRUE(prompt.asked.empty());
}

struct PromptCase {
  const char* name;
  bool cancel, save;
  std::string answer, stored;  // the answer and what the store then holds
};

class PasswordPrompt : public DialogTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PasswordPrompt, AsksAndSavesOnlyWhenTold) {
  const PromptCase& c = GetParam();
  prompt.cancel = c.cancel;
  prompt.save = c.save;
  prompt.answer = "typed";
  StringDict* config = config_.model.configuredDictionary();
  EXPECT_EQ(app_macro_get_password(app), c.answer);
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].title, "Password");
  EXPECT_TRUE(prompt.asked[0].isPassword);
  EXPECT_EQ(prompt.asked[0].toggleMsg, "Save Password:");
  EXPECT_FALSE(prompt.asked[0].toggleState);
  // A missing handle was made and kept in the configuration, holding an empty text
  // until the person chose to save.
  std::string account = config->value("passwordHash");
  ASSERT_EQ(account.size(), 32u);
  EXPECT_EQ(secretStore().get(kSecretServiceMacro, account), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Prompt, PasswordPrompt,
                         ::testing::Values(PromptCase{"Kept", false, true, "typed", "typed"},
                                           PromptCase{"NotKept", false, false, "typed", ""},
                                           PromptCase{"Cancelled", true, true, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keychain, NoPasswordWithoutConfiguration) {
  config_.model.setConfiguredWith(std::nullopt);
  EXPECT_EQ(app_macro_get_password(app), std::nullopt);
  EXPECT_TRUE(prompt.asked.empty());
}

}  // namespace
}  // namespace bv::test
