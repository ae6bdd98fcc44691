// A key pair made by the key screen's logic logs in to OpenSSH's sshd on loopback
// through the SSH connection: "useAuth" from the user defaults and the pass phrase from
// the secret store reach the connection dictionary as the runtime builds it.
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <fstream>
#include <sstream>

#include "app/settings_screens/rules/key_generation.h"
#include "session/connections/ssh_key_files.h"
#include "session/runtime/app.h"
#include "session/connections/ssh_connection.h"
#include "lib/util/stringdict.h"
#include "peer.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"

namespace bv::test {
namespace {

class RealSshGeneratedKey : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    setStandardUserDefaults(&defaults_);
  }
  void TearDown() override {
    setStandardUserDefaults(nullptr);
    ConnectionTest::TearDown();
  }
  bool startPeer(const std::string& methods) {
    if (!startServer(sshd, {methods, "ed25519"})) return false;
    user = sshd.value("USER");
    return true;
  }
  // Makes a key pair through the screen's values and actions, as a person would.
  void generate(int type, int sizeIndex, bool storePassword) {
    MorKeySettings screen;
    std::vector<MorKeyAlert> alerts;
    screen.showAlert = [&](const MorKeyAlert& a) { alerts.push_back(a); };
    screen.useAuth = true;
    screen.storePassword = storePassword;
    screen.keyType = type;
    screen.keySize = sizeIndex;
    screen.password1 = screen.password2 = kPhrase;
    screen.generateKey();
    ASSERT_TRUE(alerts.empty()) << alerts[0].title;
    ASSERT_TRUE(MorKeys::doKeyfilesExist());
  }
  void authorize(const std::string& publicKeyPath) {
    std::ifstream in(publicKeyPath);
    std::stringstream s;
    s << in.rdbuf();
    std::ofstream(sshd.dir + "/authorized_keys", std::ios::app) << s.str();
  }
  // The connection as the runtime makes it from a stored configuration.
  MorSSHConnection* make() {
    StringDict configuration;
    for (auto [k, v] : {std::pair{"node", "127.0.0.1"}, {"commtype", "5"}, {"emulate", "10"}, {"lines", "24"},
                        {"col", "80"}, {"sshTimeout", "10"}})
      configuration.set(k, v);
    configuration.set("sshport", std::to_string(sshd.port));
    configuration.set("user", user);
    connectionDict = app_dictionary_from_configuration(configuration);
    app_add_connect_secrets(connectionDict.get(), kCommSSH);
    auto* c = new MorSSHConnection;
    owned.push_back(c);
    c->pglContext = context();
    c->UseDictionary(connectionDict.get());
    return c;
  }
  bool asked(const std::string& title) const {
    for (const auto& r : prompt.asked_)
      if (r.title == title) return true;
    return false;
  }

  static constexpr const char* kPhrase = "made here, kept safe";
  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};
  MemoryUserDefaults defaults_;
  ScopedSecretStore store_{std::make_unique<MemorySecretStore>()};
  std::unique_ptr<MorDict> connectionDict;
  std::string user;
};

TEST_F(RealSshGeneratedKey, LoginWithStoredPassPhrase) {
  START_PEER_OR_SKIP(startPeer("publickey"));
  generate(kKeyTypeRSA, 3, true);
  authorize(MorKeys::publicKeyPath());
  prompt.pushText("");  // trust the host key
  auto* c = make();
  ASSERT_EQ(connectionDict->intValueForKey("useAuth"), 1);
  ASSERT_EQ(connectionDict->intValueForKey("usePub"), 0);
  ASSERT_EQ(connectionDict->stringValueForKey("sshPassphrase"), kPhrase);
  ASSERT_GT(connect(c), 0) << (errors.empty() ? "" : errors.back().message);
  EXPECT_FALSE(asked("Private key passphrase"));
  EXPECT_FALSE(asked("Password entry"));
  EXPECT_TRUE(errors.empty()) << errors[0].message;
  std::string got;
  ASSERT_TRUE(readUntil(c, got, "bvpeer$ ", 10000)) << got;
  c->Comout("echo key=$((6*7))\n", 18);
  EXPECT_TRUE(readUntil(c, got, "key=42", 10000)) << got;
  c->Disconnect();
}

// Without a stored pass phrase the connection asks for it, and the right one logs in.
TEST_F(RealSshGeneratedKey, LoginAskingForThePassPhrase) {
  START_PEER_OR_SKIP(startPeer("publickey"));
  generate(kKeyTypeRSA, 2, false);
  authorize(MorKeys::publicKeyPath());
  prompt.pushText("");
  prompt.push({1, kPhrase, false});
  auto* c = make();
  EXPECT_EQ(connectionDict->stringValueForKey("sshPassphrase"), "");
  ASSERT_GT(connect(c), 0) << (errors.empty() ? "" : errors.back().message);
  EXPECT_TRUE(asked("Private key passphrase"));
  std::string got;
  EXPECT_TRUE(readUntil(c, got, "bvpeer$ ", 10000)) << got;
  c->Disconnect();
}

// "Use public key" off: the key is not offered, so a server that takes keys only refuses.
TEST_F(RealSshGeneratedKey, UsePublicKeyOffIsNotOffered) {
  START_PEER_OR_SKIP(startPeer("publickey"));
  generate(kKeyTypeRSA, 2, true);
  authorize(MorKeys::publicKeyPath());
  MorKeySettings screen;
  screen.useAuth = false;
  screen.saveSettings();
  prompt.pushText("");
  auto* c = make();
  EXPECT_EQ(connectionDict->intValueForKey("useAuth"), 0);
  EXPECT_EQ(refusedWith(c), "All authentication methods rejected.");
}

// DSA keys can still be made and the SSH library reads them, but sshd no longer takes
// "ssh-dss": the key is rejected and, with no other method, the connect fails.
TEST_F(RealSshGeneratedKey, DsaKeyIsRejectedByTheServer) {
  START_PEER_OR_SKIP(startPeer("publickey"));
  generate(kKeyTypeDSA, 2, true);
  authorize(MorKeys::publicKeyPath());
  ssh_key key = nullptr;
  EXPECT_EQ(ssh_pki_import_privkey_file(MorKeys::privateKeyPath().c_str(), kPhrase, nullptr, nullptr, &key), SSH_OK);
  ssh_key_free(key);
  prompt.pushText("");
  auto* c = make();
  EXPECT_LE(connect(c), 0);
  EXPECT_TRUE(hasError("Error connecting to 127.0.0.1: Public key rejected."));
  EXPECT_TRUE(hasError("All authentication methods rejected."));
  EXPECT_FALSE(asked("Private key passphrase"));
}

}  // namespace
}  // namespace bv::test
