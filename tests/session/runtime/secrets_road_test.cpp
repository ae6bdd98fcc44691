// Secrets on their road between the secret store and the connection: the session
// password and the SSH key pass phrase reach the connection as stored, and what a
// person types at the connection's prompt is stored as typed, whatever they hold.
#include <cstdlib>
#include <memory>

#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/runtime/runtime_fixture.h"
#include "lib/util/stringdict.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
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
    configuration.set("passwordHash", MorConfigModel::storePassword(secret, ""));
    secretStore().set("MorKeys", "DefPassphrase", secret);
    FakeConnection* c = connect(configuration);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->seenPassword, secret);
    EXPECT_EQ(c->seenPassphrase, secret);
    EXPECT_EQ(c->seenUseAuth, "0");  // the key after the pass phrase is intact
    // Once connected, the password is no longer held.
    EXPECT_EQ(app->dict->stringValueForKey("password"), "");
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
    app_disconnect_ex(app, 0, false, false);
  }
}

}  // namespace
}  // namespace bv::test
