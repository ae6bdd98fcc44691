// The telnet connection against real servers on loopback: telnetd behind inetd (login
// and a shell), and stunnel in front of it for TLS from the start, with a test CA.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "session/connections/telnet_connection.h"
#include "peer.h"

namespace bv::test {
namespace {

class RealTelnet : public ConnectionTest {
 protected:
  // Starts telnetd or stunnel in front of it; false (with the test skipped) when the
  // machine cannot run it.
  bool startPeer(const std::string& script, const std::vector<std::string>& extra = {}) {
    server.script = script;
    if (!startServer(server, extra)) return false;
    port = server.port;
    user = server.value("USER");
    secret = server.value("PASSWORD");
    return true;
  }
  void makeCertificates() {
    certs = tempDir("ca");
    chmod(certs.c_str(), 0755);
    std::string output;
    ASSERT_EQ(runCommand({"bash", peersDir() + "/make_test_ca.sh", certs}, output), 0) << output;
    std::ifstream in(certs + "/p12pass.txt");
    std::getline(in, p12Password);
  }
  void trustTestCA() {
    std::filesystem::create_directories(home + "/certs");
    std::filesystem::copy_file(certs + "/ca.pem", home + "/certs/cacerts.pem",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void installClientKey(const std::string& file) {
    std::filesystem::create_directories(home + "/certs");
    std::filesystem::copy_file(certs + "/" + file, home + "/certs/privkey.p12",
                               std::filesystem::copy_options::overwrite_existing);
  }
  MorTelnetConnection* make(int emulate, int commtype, const std::string& node = "127.0.0.1") {
    dict.setStringForKey("node", node);
    dict.setIntForKey("port", port);
    dict.setIntForKey("emulate", emulate);
    dict.setIntForKey("commtype", commtype);
    if (commtype == 8) dict.setStringForKey("useStartTLS", "0");
    dict.setStringForKey("sslPrivateKey", home + "/certs/privkey.p12");
    auto* c = new MorTelnetConnection;
    owned.push_back(c);
    c->pglContext = context();
    c->UseDictionary(&dict);
    return c;
  }
  // Logs in through login(1) and runs a command in the shell.
  void loginAndRunShell(MorTelnetConnection* c, const std::string& term) {
    std::string got;
    ASSERT_TRUE(readUntil(c, got, "login: ")) << got;
    c->Comout((user + "\r\n").c_str(), static_cast<int>(user.size() + 2));
    ASSERT_TRUE(readUntil(c, got, "assword:")) << got;
    c->Comout((secret + "\r\n").c_str(), static_cast<int>(secret.size() + 2));
    got.clear();
    ASSERT_TRUE(readUntil(c, got, "bvpeer$ ")) << got;
    EXPECT_EQ(got.find(secret), std::string::npos);  // the password is not echoed
    const std::string command = "echo term=$TERM sum=$((40+2))\r\n";
    c->Comout(command.c_str(), static_cast<int>(command.size()));
    got.clear();
    ASSERT_TRUE(readUntil(c, got, "sum=42")) << got;
    EXPECT_NE(got.find("term=" + term), std::string::npos) << got;
    c->Comout("exit\r\n", 6);
    EXPECT_TRUE(readToEnd(c, got));
    EXPECT_EQ(c->Disconnect(), 0);
  }

  PeerServer server{"", "peer"};
  std::string user, secret, certs, p12Password;
  int port = 0;
};

TEST_F(RealTelnet, TelnetdLoginAndShell) {
  START_PEER_OR_SKIP(startPeer("telnetd_peer.sh"));
  auto* c = make(10, 1);
  int fd = connect(c);
  ASSERT_GT(fd, 0);
  EXPECT_TRUE(sendsAtOnce(fd));  // a typed key is not held back for an earlier one's ACK
  loginAndRunShell(c, "vt100");
  EXPECT_TRUE(errors.empty());
}

TEST_F(RealTelnet, TlsAtOnceWithTestCA) {
  makeCertificates();
  trustTestCA();
  START_PEER_OR_SKIP(startPeer("tls_peer.sh", {certs, "server"}));
  auto* c = make(12, 8, "localhost");  // name checked against the certificate, sent as SNI
  int fd = connect(c);
  ASSERT_GT(fd, 0);
  EXPECT_TRUE(sendsAtOnce(fd));
  ASSERT_NE(c->ssl, nullptr);  // TLS began before any telnet byte
  loginAndRunShell(c, "vt220");
  // The host's clean close of the TLS session is reported, not as a fatal error.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_FALSE(errors[0].fatal);
  EXPECT_EQ(errors[0].message, "SSL: Remote disconnected");
}

// A host whose certificate fails the check is refused, and the message says what failed
// in words a person reads: the common results of the check, one server certificate each.
TEST_F(RealTelnet, RefusedCertificatesSayWhatFailed) {
  makeCertificates();
  const struct {
    const char* certificate;  // the server's, from make_test_ca.sh
    bool trusted;             // the test CA is the session's "cacerts.pem" (else the system store checks)
    const char* node;
    const char* message;
  } cases[] = {
      {"wronghost", true, "localhost", "SSL: the certificate is for another host, not localhost"},
      {"wronghost", true, "127.0.0.1", "SSL: the certificate is for another host, not 127.0.0.1"},
      {"expired", true, "localhost", "SSL: the host's certificate has expired"},
      {"notyet", true, "localhost", "SSL: the host's certificate is not valid yet"},
      {"selfsigned", true, "localhost", "SSL: the host's certificate is self-signed and not trusted"},
      {"server", false, "localhost", "SSL: the host's certificate comes from an authority that is not trusted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certificate + std::string(" for ") + c.node);
    std::filesystem::remove(home + "/certs/cacerts.pem");
    if (c.trusted) trustTestCA();
    START_PEER_OR_SKIP(startPeer("tls_peer.sh", {certs, c.certificate}));
    errors.clear();
    EXPECT_EQ(refusedWith(make(10, 8, c.node)), c.message);
    runServerScript(server, "stop");
  }
}

TEST_F(RealTelnet, ClientCertificateFromPkcs12) {
  makeCertificates();
  trustTestCA();
  installClientKey("client.p12");
  START_PEER_OR_SKIP(startPeer("tls_peer.sh", {certs, "server", "requireclient"}));
  dict.setStringForKey("sslPrivateKeyPassword", p12Password);
  auto* c = make(10, 8);
  ASSERT_GT(connect(c), 0);
  EXPECT_NE(c->clientCert, nullptr);
  EXPECT_TRUE(prompt.asked_.empty());
  loginAndRunShell(c, "vt100");
}

TEST_F(RealTelnet, LegacyPkcs12WrongPasswordPromptsThenWorks) {
  makeCertificates();
  trustTestCA();
  installClientKey("client-legacy.p12");
  START_PEER_OR_SKIP(startPeer("tls_peer.sh", {certs, "server", "requireclient"}));
  dict.setStringForKey("sslPrivateKeyPassword", "wrong");
  prompt.pushText("still wrong");
  prompt.pushText(p12Password);
  auto* c = make(10, 8);
  ASSERT_GT(connect(c), 0);
  ASSERT_EQ(prompt.asked_.size(), 2u);
  EXPECT_EQ(prompt.asked_[0].title, "Private Key Password");
  EXPECT_TRUE(prompt.asked_[0].isPassword);
  EXPECT_NE(c->clientCert, nullptr);
  loginAndRunShell(c, "vt100");
}

TEST_F(RealTelnet, WrongPasswordDoesNotPromptForEver) {
  makeCertificates();
  trustTestCA();
  installClientKey("client.p12");
  START_PEER_OR_SKIP(startPeer("tls_peer.sh", {certs, "server", "requireclient"}));
  for (int i = 0; i < 50; ++i) prompt.pushText("wrong");
  auto* c = make(10, 8);
  std::string got;
  EXPECT_TRUE(connectAndReadToEnd(c, got));  // the server wants a certificate: no session
  EXPECT_LE(prompt.asked_.size(), 5u);
  EXPECT_EQ(c->clientCert, nullptr);
  EXPECT_EQ(got, "");
  EXPECT_FALSE(errors.empty());
}

// A client key or CA file that is no regular file (a FIFO) never holds up the connect:
// the key is left out, and a CA file that cannot be read trusts nothing.
TEST_F(RealTelnet, KeyAndCertificateFilesThatAreNoFilesAreLeftOut) {
  makeCertificates();
  trustTestCA();
  ASSERT_EQ(mkfifo((home + "/certs/privkey.p12").c_str(), 0600), 0);
  START_PEER_OR_SKIP(startPeer("tls_peer.sh", {certs, "server"}));
  auto* c = make(10, 8, "localhost");
  ASSERT_GT(connect(c), 0);
  EXPECT_EQ(c->clientCert, nullptr);
  loginAndRunShell(c, "vt100");

  std::filesystem::remove(home + "/certs/cacerts.pem");
  ASSERT_EQ(mkfifo((home + "/certs/cacerts.pem").c_str(), 0600), 0);
  errors.clear();
  EXPECT_EQ(refusedWith(make(10, 8, "localhost")), "SSL: the host's certificate comes from an authority that is not trusted");
}

TEST_F(RealTelnet, CancelledPasswordGoesOnWithoutCertificate) {
  makeCertificates();
  trustTestCA();
  installClientKey("client.p12");
  START_PEER_OR_SKIP(startPeer("tls_peer.sh", {certs, "server"}));
  prompt.pushCancel();
  auto* c = make(10, 8);
  ASSERT_GT(connect(c), 0);
  EXPECT_EQ(prompt.asked_.size(), 1u);
  EXPECT_EQ(c->clientCert, nullptr);
  loginAndRunShell(c, "vt100");  // the server is still verified and the session works
}

}  // namespace
}  // namespace bv::test
