// Secrets on their road between the secret store and the connection: the session
// password and the SSH key pass phrase reach the connection as stored, and what a
// person types at the connection's prompt is stored as typed, whatever they hold.
#include <cstdlib>
#include <map>
#include <memory>

#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/runtime/runtime_fixture.h"
#include "lib/util/stringdict.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "support/lock_holder.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

// Braces, blanks, "=", line breaks and text that is not ASCII: all of it syntax or
// damage in a key=value text.
const std::string kSecrets[] = {"pa{ss",    "pa}ss",          "{x}",  "  leading", "trailing  ",
                                "a=b=c",    "two\nlines",     "cr\r", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
                                "\x80\xFF", std::string(1500, 'p')};

class SecretsRoad : public RuntimeTest {
 protected:
  void SetUp() override {
    setenv("BRISVALE_HOME", docs.path().c_str(), 1);
    setStandardUserDefaults(&defaults);
    RuntimeTest::SetUp();
  }
  void TearDown() override {
    RuntimeTest::TearDown();
    setStandardUserDefaults(nullptr);
  }

  // Connects the fake with the session configuration as the program builds it.
  FakeConnection* connect(const StringDict& configuration) {
    std::unique_ptr<MorDict> dict = app_dictionary_from_configuration(configuration);
    app_connect_using_dictionary(app, dict.release());
    return FakeConnection::last;
  }

  TempDir docs;
  MemoryUserDefaults defaults;
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
};

TEST_F(SecretsRoad, StoredPasswordAndPassPhraseReachTheConnectionAsStored) {
  for (const std::string& secret : kSecrets) {
    StringDict configuration;
    configuration.set("node", "host");
    configuration.set("emulate", "6");
    configuration.set("commtype", "5");
    configuration.set("usePub", "1");
    configuration.set("passwordHash", MorConfigModel::storePassword(secret, ""));
    EXPECT_TRUE(secretStore().set("MorKeys", "DefPassphrase", secret));
    FakeConnection* c = connect(configuration);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->seenPassword, secret);
    EXPECT_EQ(c->seenPassphrase, secret);
    EXPECT_EQ(c->seenUseAuth, "0");  // the key after the pass phrase is intact
    // Once connected, neither is held in the dictionary.
    EXPECT_EQ(app->dict->stringValueForKey("password"), "");
    EXPECT_EQ(app->dict->stringValueForKey("sshPassphrase"), "");
    app_disconnect_ex(app, 0, false, false);
  }
}

TEST_F(SecretsRoad, CertificatePasswordComesFromTheSecretStoreAtEveryConnect) {
  for (const std::string& secret : kSecrets) {
    ASSERT_TRUE(MorConfigModel::setPrivateKeyPassword(secret));
    StringDict configuration;
    configuration.set("node", "host");
    configuration.set("emulate", "6");
    configuration.set("commtype", "4");
    EXPECT_EQ(connect(configuration)->seenKeyPassword, secret);
    EXPECT_EQ(app->dict->stringValueForKey("sslPrivateKeyPassword"), "");  // not held after the connect
    app_connect(app);  // a reconnect with the same dictionary
    EXPECT_EQ(FakeConnection::last->seenKeyPassword, secret);
    app_disconnect_ex(app, 0, false, false);
  }
}

TEST_F(SecretsRoad, TypedPasswordAndPassPhraseAreStoredAsTyped) {
  for (const std::string& secret : kSecrets) {
    StringDict configuration;
    configuration.set("node", "host");
    configuration.set("emulate", "6");
    FakeConnection* c = connect(configuration);
    ASSERT_NE(c, nullptr);
    // The connection's prompts put what was typed into the dictionary.
    app->dict->setStringForKey("password", secret.c_str());
    app->dict->setStringForKey("sshPassphrase", secret.c_str());
    c->savePassword = true;
    c->savePassphrase = true;
    app_use_read_socket(app, 7, false);
    std::string hash = app->dict->stringValueForKey("passwordHash");
    ASSERT_FALSE(hash.empty());
    EXPECT_EQ(MorConfigModel::getPasswordForHash(hash), secret);
    EXPECT_EQ(secretStore().get("MorKeys", "DefPassphrase"), secret);
    EXPECT_EQ(app->dict->stringValueForKey("sshPassphrase"), "");  // stored, and no longer held
    app_disconnect_ex(app, 0, false, false);
  }
}

// The password and pass phrase typed at the connection's prompts with "Save" on, while
// another program holds the secret store's lock: the connect goes on with them, the
// configuration keeps the handle it had, and the person is told of each that was not
// saved, with what the store answered.
TEST_F(SecretsRoad, TypedSecretsTheStoreRefusesAreToldAndTheHandleStays) {
  ScopedSecretStore file{std::make_unique<FileSecretStore>(docs.path() + "/secrets")};
  const std::string handle = MorConfigModel::storePassword(std::string("FirstPass1"), "");
  ASSERT_FALSE(handle.empty());
  StringDict configuration;
  configuration.set("node", "host");
  configuration.set("emulate", "6");
  configuration.set("passwordHash", handle);
  FakeConnection* c = connect(configuration);
  ASSERT_NE(c, nullptr);
  auto holder = std::make_unique<LockHolder>(docs.path() + "/secrets/secrets.lock");
  ASSERT_TRUE(holder->held());
  app->dict->setStringForKey("password", "SecondPass2");
  app->dict->setStringForKey("sshPassphrase", "phrase");
  c->savePassword = true;
  c->savePassphrase = true;
  app_use_read_socket(app, 7, false);
  app_update_timer(app);
  EXPECT_EQ(app->dict->stringValueForKey("passwordHash"), handle);
  EXPECT_EQ(app->dict->stringValueForKey("password"), "") << "not held after the connect";
  ASSERT_EQ(delegate.alerts.size(), 2u);
  const std::string refused = " could not be saved in the secret store: the secret store is in use by another program";
  EXPECT_TRUE(delegate.alerts[0].starts_with("Password Not Saved: The key's password was used for this connection but" +
                                             refused))
      << delegate.alerts[0];
  EXPECT_TRUE(delegate.alerts[1].starts_with("Password Not Saved: The password was used for this connection but" +
                                             refused))
      << delegate.alerts[1];
  holder.reset();
  EXPECT_EQ(MorConfigModel::getPasswordForHash(handle), "FirstPass1");
  app_disconnect_ex(app, 0, false, false);
}

// A store that counts the reads of each item.
class CountingSecretStore : public MemorySecretStore {
 public:
  std::map<std::string, int> reads;  // "service/account"

 protected:
  bool doGet(const std::string& service, const std::string& account, std::string& secret, bool& found) override {
    ++reads[service + "/" + account];
    return MemorySecretStore::doGet(service, account, secret, found);
  }
};

// The pass phrase is read from the secret store by a connect that may unlock a key with
// it (SSH with public-key login, by the configuration or the app-wide setting), once for
// each such connect; never by a configuration push or another kind of connect.
TEST_F(SecretsRoad, ThePassPhraseIsReadOnlyByAConnectThatMayUnlockAKey) {
  auto counting = std::make_unique<CountingSecretStore>();
  CountingSecretStore* store = counting.get();
  ScopedSecretStore installed(std::move(counting));
  ASSERT_TRUE(secretStore().set("MorKeys", "DefPassphrase", "phrase"));
  const struct {
    const char* commtype;
    const char* usePub;
    int useAuth;  // the app-wide setting
    int reads;
  } cases[] = {
      {"5", "1", 0, 1}, {"5", "0", 1, 1}, {"5", "0", 0, 0}, {"1", "1", 1, 0}, {"4", "1", 0, 0}, {"8", "1", 1, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "commtype " << k.commtype << " usePub " << k.usePub << " useAuth " << k.useAuth);
    defaults.setObject(UserDefaults::prefixed("useAuth"), static_cast<int64_t>(k.useAuth));
    StringDict configuration;
    configuration.set("node", "host");
    configuration.set("emulate", "6");
    configuration.set("commtype", k.commtype);
    configuration.set("usePub", k.usePub);
    store->reads.clear();
    for (int push = 0; push < 3; ++push)
      app_set_te_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    EXPECT_EQ(store->reads["MorKeys/DefPassphrase"], 0) << "configuration pushes";
    FakeConnection* c = connect(configuration);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(store->reads["MorKeys/DefPassphrase"], k.reads);
    EXPECT_EQ(c->seenPassphrase, k.reads ? "phrase" : "");
    EXPECT_EQ(app->dict->stringValueForKey("sshPassphrase"), "");
    app_connect(app);  // a reconnect reads it again
    EXPECT_EQ(store->reads["MorKeys/DefPassphrase"], 2 * k.reads);
    app_disconnect_ex(app, 0, false, false);
  }
}

}  // namespace
}  // namespace bv::test
