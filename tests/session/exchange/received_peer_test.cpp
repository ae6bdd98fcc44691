// Received files against the real TLS host of tests/peers (stunnel in front of telnetd,
// asking for a client certificate of the test CA), through brisvale-session: what a
// received configuration holds never changes the client certificate password this
// device was provisioned with, so every TLS configuration of the device still presents
// its certificate without asking.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/connections/peer.h"
#include "session/exchange/export_model.h"
#include "support/archives.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

class ReceivedPeer : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    docs = home + "/docs";
    fs::create_directories(docs + "/certs");
  }

  // The device as provisioned: the test CA trusted, its client certificate installed,
  // the certificate's password in the secret store brisvale-session opens, and a TLS
  // configuration of its own for the host. Returns that configuration's file.
  std::string provision(const std::string& certs, int port) {
    fs::copy_file(certs + "/ca.pem", docs + "/certs/cacerts.pem", fs::copy_options::overwrite_existing);
    fs::copy_file(certs + "/client.p12", docs + "/certs/privkey.p12", fs::copy_options::overwrite_existing);
    std::string p12Password;
    std::getline(std::ifstream(certs + "/p12pass.txt"), p12Password);
    EXPECT_TRUE(MorConfigModel::setPrivateKeyPassword(p12Password));
    fs::create_directories(MorFileHandler::tpxFilePath());
    const std::string config = MorFileHandler::tpxFilePath() + "/device-tls.tpx";
    std::ofstream(config) << "ConfigTitle=Device TLS\nnode=127.0.0.1\ncommtype=8\nport=" << port
                          << "\nemulate=6\nlines=24\ncol=80\n";
    return config;
  }

  // Imports the file as the program does, then reads the list again as the next start does.
  void receive(const std::string& path, const std::string& title) {
    MorFileHandler files;
    MorFeatureList features;
    MorConfigModel model(files, features);
    model.loadTpxFiles();
    MorExportModel importer(model, path);
    ASSERT_TRUE(importer.import());
    EXPECT_EQ(importer.leftOut(), std::vector<std::string>{"Left out of " + title +
                                                           ": the client certificate password, which a received "
                                                           "configuration never sets on this device"});
    model.loadTpxFiles();
    EXPECT_TRUE(model.dictionaryWithTitle(title));
  }

  std::string docs;
  // A member, not a local of the test: the fixture ends it after the test body.
  PeerServer tls{"tls_peer.sh", "tls"};
};

TEST_F(ReceivedPeer, AReceivedFileLeavesTheCertificatePasswordAsProvisioned) {
  const std::string certs = tempDir("ca");
  std::string output;
  ASSERT_EQ(runCommand({"bash", peersDir() + "/make_test_ca.sh", certs}, output), 0) << output;
  START_PEER_OR_SKIP(startServer(tls, {certs, "server", "requireclient"}));
  // The documents, defaults and secret store of the device, in this process and in the
  // driver's.
  setenv("BRISVALE_HOME", docs.c_str(), 1);
  MemoryUserDefaults defaults;
  setStandardUserDefaults(&defaults);
  ScopedSecretStore store(openDefaultSecretStore());
  ASSERT_STREQ(secretStore().kind(), "file");
  const std::string device = provision(certs, tls.port);

  const auto received = [](const std::string& title) {
    return "ConfigTitle=" + title + "\nnode=sender.example\nsslPrivateKeyPassword=the sender's\n";
  };
  const std::string bare = home + "/received.tpx";
  std::ofstream(bare) << received("Bare");
  const std::string archive = home + "/received.bvconfig";
  writeArchive(archive, {{"archived.tpx", received("Archived")}});
  if (HasFatalFailure()) return;
  for (const auto& [path, title] : {std::pair{bare, "Bare"}, std::pair{archive, "Archived"}}) {
    SCOPED_TRACE(path);
    receive(path, title);
    // No answer is given: a "Private Key Password" prompt would end the driver with an error.
    std::ofstream(home + "/script.txt") << "wait ogin:\ndisconnect\n";
    std::string out;
    const int status = runCommand({"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", device,
                                   "--documents", docs, "--script", home + "/script.txt", "--timeout", "15000"},
                                  out, 90000);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("Private Key Password"), std::string::npos) << out;
  }
  setStandardUserDefaults(nullptr);
}

}  // namespace
}  // namespace bv::test
