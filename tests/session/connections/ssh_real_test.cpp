// The SSH connection against OpenSSH's sshd on loopback: host-key checks, every
// authentication method, the shell channel with its pseudo-terminal size.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/connections/ssh_key_files.h"
#include "session/connections/ssh_connection.h"
#include "lib/pgl/dialogs.h"
#include "peer.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

class RealSsh : public ConnectionTest {
 protected:
  // Starts sshd with the authentication methods and host key type; newKey makes a new
  // host key. False (with the test skipped) when the machine cannot run it.
  bool startPeer(const std::string& methods, const std::string& hostKey = "ed25519", bool newKey = false) {
    std::vector<std::string> args = {methods, hostKey};
    if (newKey) args.push_back("newkey");
    if (!startServer(sshd, args)) return false;
    port = sshd.port;
    user = sshd.value("USER");
    secret = sshd.value("PASSWORD");
    phrase = sshd.value("PASSPHRASE");
    keys = sshd.value("KEYS");
    return true;
  }
  // Logs in once with the password, so that the host key is known (saved: the known
  // hosts then), and starts sshd again on the same port with the host key given.
  void knowHostThenRestart(const std::string& hostKey, bool newKey, std::string& saved) {
    dict.setStringForKey("user", user);
    dict.setStringForKey("password", secret);
    acceptHostKey();
    auto* first = make();
    ASSERT_GT(connect(first), 0);
    first->Disconnect();
    saved = knownHosts();
    runServerScript(sshd, "stop");
    ASSERT_TRUE(startPeer("password", hostKey, newKey));
  }
  // Puts a client key file (and its .pub) into the application's key directory.
  void installKey(const std::string& from, const std::string& as) {
    std::string dir = MorKeys::keyDirectory();
    fs::copy_file(keys + "/" + from, dir + "/" + as, fs::copy_options::overwrite_existing);
    fs::copy_file(keys + "/" + from + ".pub", dir + "/" + as + ".pub", fs::copy_options::overwrite_existing);
    fs::permissions(dir + "/" + as, fs::perms::owner_read | fs::perms::owner_write);
  }
  MorSSHConnection* make(int emulate = 10) {
    dict.setStringForKey("node", "127.0.0.1");
    dict.setIntForKey("sshport", port);
    dict.setIntForKey("commtype", 5);
    dict.setIntForKey("emulate", emulate);
    dict.setIntForKey("lines", 24);
    dict.setIntForKey("col", 80);
    dict.setStringForKey("sshConfigDir", MorKeys::keyDirectory());
    dict.setIntForKey("sshTimeout", 10);
    auto* c = new MorSSHConnection;
    owned.push_back(c);
    c->pglContext = context();
    c->UseDictionary(&dict);
    return c;
  }
  std::string knownHosts() {
    std::ifstream in(MorKeys::keyDirectory() + "/known_hosts");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void acceptHostKey() { prompt.pushText(""); }
  // Runs a command in the shell and returns what came back up to the marker.
  std::string shell(MorConnection* c, const std::string& command, const std::string& marker) {
    std::string line = command + "\n";
    c->Comout(line.c_str(), static_cast<int>(line.size()));
    std::string got;
    EXPECT_TRUE(readUntil(c, got, marker)) << got;
    return got;
  }
  void expectShell(MorConnection* c) {
    std::string got;
    ASSERT_TRUE(readUntil(c, got, "bvpeer$ ")) << got;
    EXPECT_NE(shell(c, "echo ok=$((6*7))", "ok=42").find("ok=42"), std::string::npos);
  }
  void expectCleanEnd(MorConnection* c) {
    c->Comout("exit\n", 5);
    std::string got;
    // Until the channel's end has come (a bound for a failing test only).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (c->HasData() >= 0 && std::chrono::steady_clock::now() < deadline) {
      char buffer[256];
      c->Read(buffer, sizeof buffer);
      usleep(10000);
    }
    EXPECT_EQ(c->HasData(), -1);
    EXPECT_EQ(c->Disconnect(), 0);
    EXPECT_EQ(c->IsConnected(), 0);
  }
  bool asked(const std::string& title) const {
    for (const auto& r : prompt.asked_)
      if (r.title == title) return true;
    return false;
  }

  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};  // removing also drops the test user
  std::string user, secret, phrase, keys;
  int port = 0;
};

TEST_F(RealSsh, PasswordLoginShellAndPtySize) {
  START_PEER_OR_SKIP(startPeer("password"));
  dict.setStringForKey("user", user);
  dict.setStringForKey("password", secret);
  acceptHostKey();
  auto* c = make(24);  // an IBM index still asks for "xterm-color"
  int fd = connect(c);
  ASSERT_GT(fd, 0) << (errors.empty() ? "" : errors.back().message);
  EXPECT_TRUE(sendsAtOnce(fd));  // a typed key is not held back for an earlier one's ACK
  ASSERT_EQ(prompt.asked_.size(), 1u);
  EXPECT_EQ(prompt.asked_[0].title, "Unknown server");
  EXPECT_NE(prompt.asked_[0].message.find("The server is unknown. Do you trust the host key\n\nSHA256:"),
            std::string::npos);
  EXPECT_NE(knownHosts().find("[127.0.0.1]:" + std::to_string(port)), std::string::npos);
  expectShell(c);
  EXPECT_NE(shell(c, "echo term=$TERM", "term=xterm-color").find("term=xterm-color"), std::string::npos);
  EXPECT_NE(shell(c, "echo size=$(stty size)", "size=24 80").find("size=24 80"), std::string::npos);
  EXPECT_EQ(c->ChangePtySize(30, 100), 0);
  EXPECT_NE(shell(c, "echo size=$(stty size)", "size=30 100").find("size=30 100"), std::string::npos);
  // No telnet layer: a CR NUL from the host is two bytes of its data.
  EXPECT_NE(shell(c, "printf 'A\\r\\000B%d|\\n' $((40+2))", "B42|").find(std::string("A\r\0B42|", 7)),
            std::string::npos);
  expectCleanEnd(c);
  EXPECT_TRUE(errors.empty());

  // Known now: no question the second time.
  prompt.asked_.clear();
  auto* again = make();
  ASSERT_GT(connect(again), 0);
  EXPECT_TRUE(prompt.asked_.empty());
  expectShell(again);
}

// More than the host's window in one write: the call returns with the rest waiting, and
// all of it reaches the host in order as the host reads.
TEST_F(RealSsh, LargeWriteReturnsAtOnceAndArrivesWhole) {
  START_PEER_OR_SKIP(startPeer("password"));
  dict.setStringForKey("user", user);
  dict.setStringForKey("password", secret);
  acceptHostKey();
  auto* c = make();
  int fd = connect(c);
  ASSERT_GT(fd, 0);
  expectShell(c);
  std::string data((size_t{9} << 20) / 4, '\0');  // more than the 2 MiB window of OpenSSH
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    char two[3];
    snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  // Raw mode: the terminal passes every byte on and holds back when its buffer is full.
  shell(c, "stty raw -echo; echo r$((1+1))dy; head -c " + std::to_string(data.size()) + " | sha256sum", "r2dy");
  c->Comout(data.data(), static_cast<int>(data.size()));
  EXPECT_GT(c->PendingOutput(), 0u) << "the rest waits instead of the call";
  std::string got;
  // The host's terminal takes the bytes slowly: allow it a minute.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Reading the echo makes libssh send window adjustments of its own, which can still wait
  // for the socket when the digest arrives: go on until they have left too.
  while (std::chrono::steady_clock::now() < deadline &&
         (got.find(hex) == std::string::npos || c->PendingOutput() > 0) && c->HasData() >= 0) {
    char buffer[256];
    int n = c->Read(buffer, sizeof buffer);
    if (n > 0) got.append(buffer, n);
    ASSERT_TRUE(c->FlushOutput());
    if (n <= 0) {  // as the event loop does: wait for the host's data (its window grows)
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 10);
    }
  }
  EXPECT_NE(got.find(hex), std::string::npos) << got;
  EXPECT_EQ(c->PendingOutput(), 0u);
  c->Disconnect();
}

TEST_F(RealSsh, UnknownHostDeclined) {
  START_PEER_OR_SKIP(startPeer("password"));
  dict.setStringForKey("user", user);
  dict.setStringForKey("password", secret);
  prompt.pushCancel();
  auto* c = make();
  EXPECT_EQ(connect(c), 0);
  EXPECT_EQ(prompt.asked_.size(), 1u);
  EXPECT_EQ(knownHosts(), "");
  EXPECT_TRUE(errors.empty());  // refused without a further alert
  EXPECT_EQ(c->IsConnected(), 0);
}

TEST_F(RealSsh, ChangedHostKeyRefusedEvenWithAcceptFingerprints) {
  START_PEER_OR_SKIP(startPeer("password"));
  std::string saved;
  ASSERT_NO_FATAL_FAILURE(knowHostThenRestart("ed25519", true, saved));  // same port, new key of the same type
  dict.setIntForKey("AcceptSSHFingerprints", 1);
  prompt.asked_.clear();
  for (int i = 0; i < 3; ++i) acceptHostKey();  // a "yes" would be there if it were asked
  auto* c = make();
  EXPECT_EQ(connect(c), 0);
  EXPECT_TRUE(prompt.asked_.empty());
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(errors[0].fatal);
  EXPECT_EQ(errors[0].message.rfind("The key to this server has changed. It is now\n\nSHA256:", 0), 0u);
  EXPECT_EQ(knownHosts(), saved);
}

TEST_F(RealSsh, HostKeyOfAnotherTypeRefused) {
  START_PEER_OR_SKIP(startPeer("password"));
  std::string saved;
  ASSERT_NO_FATAL_FAILURE(knowHostThenRestart("rsa", false, saved));
  prompt.asked_.clear();
  acceptHostKey();
  auto* c = make();
  EXPECT_EQ(connect(c), 0);
  EXPECT_TRUE(prompt.asked_.empty());
  EXPECT_TRUE(hasError("another type"));
  EXPECT_EQ(knownHosts(), saved);
}

TEST_F(RealSsh, WrongPasswordFails) {
  START_PEER_OR_SKIP(startPeer("password"));
  dict.setStringForKey("user", user);
  dict.setStringForKey("password", "not-" + secret);
  acceptHostKey();
  auto* c = make();
  EXPECT_EQ(connect(c), 0);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_FALSE(errors[0].fatal);
  EXPECT_EQ(errors[0].message, "Unable to authenticate using password.");
  EXPECT_TRUE(errors[1].fatal);
  EXPECT_EQ(errors[1].message, "All authentication methods rejected.");
}

TEST_F(RealSsh, AskedPasswordAndUserAreSaved) {
  START_PEER_OR_SKIP(startPeer("password"));
  prompt.push({1, user, true});    // "Username required" with "Save Username" on
  acceptHostKey();
  prompt.push({1, secret, true});  // "Password entry" with "Save Password:" on
  auto* c = make();
  ASSERT_GT(connect(c), 0) << (errors.empty() ? "" : errors.back().message);
  ASSERT_EQ(prompt.asked_.size(), 3u);
  EXPECT_EQ(prompt.asked_[0].title, "Username required");
  EXPECT_EQ(prompt.asked_[2].title, "Password entry");
  EXPECT_TRUE(prompt.asked_[2].isPassword);
  EXPECT_TRUE(c->saveUser);
  EXPECT_TRUE(c->savePassword);
  EXPECT_EQ(dict.stringValueForKey("user"), user);
  EXPECT_EQ(dict.stringValueForKey("password"), secret);
  expectShell(c);
}

TEST_F(RealSsh, NoUserNameIsFatal) {
  START_PEER_OR_SKIP(startPeer("password"));
  prompt.pushCancel();
  auto* c = make();
  EXPECT_EQ(c->MakeConnection(), 0);
  EXPECT_TRUE(hasError("Unable to continue without a username."));
}

TEST_F(RealSsh, KeyboardInteractive) {
  START_PEER_OR_SKIP(startPeer("keyboard-interactive"));
  dict.setStringForKey("user", user);
  acceptHostKey();
  prompt.pushText(secret);  // PAM's "Password: " question
  auto* c = make();
  ASSERT_GT(connect(c), 0) << (errors.empty() ? "" : errors.back().message);
  ASSERT_EQ(prompt.asked_.size(), 2u);
  EXPECT_EQ(prompt.asked_[1].title.rfind("Password", 0), 0u);
  EXPECT_TRUE(prompt.asked_[1].isPassword);
  expectShell(c);
  c->Disconnect();

  // With the password configured it is answered without asking.
  prompt.asked_.clear();
  dict.setStringForKey("password", secret);
  auto* d = make();
  ASSERT_GT(connect(d), 0);
  EXPECT_TRUE(prompt.asked_.empty());
  expectShell(d);
}

TEST_F(RealSsh, KeyboardInteractiveWrongAnswerAndCancel) {
  START_PEER_OR_SKIP(startPeer("keyboard-interactive"));
  dict.setStringForKey("user", user);
  dict.setStringForKey("password", "wrong");
  acceptHostKey();
  auto* c = make();
  EXPECT_EQ(connect(c, 30000), 0);
  EXPECT_TRUE(hasError("All authentication methods rejected."));
}

// One Cancel ends the log-in, whichever method asked: no other method asks after it and
// no alert follows (the server offering both password and keyboard-interactive asked
// twice, then said "All authentication methods rejected.").
TEST_F(RealSsh, ACancelledPasswordEndsTheLogIn) {
  struct Case {
    const char* methods;
    const char* asks;  // the beginning of the one question's title
  } cases[] = {
      {"password", "Password entry"},
      {"any", "Password entry"},
      {"keyboard-interactive", "Password"},  // PAM's question
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.methods);
    START_PEER_OR_SKIP(startPeer(k.methods));
    dict.setStringForKey("user", user);
    dict.setStringForKey("password", "");
    if (knownHosts().empty()) acceptHostKey();
    prompt.asked_.clear();
    errors.clear();
    prompt.pushCancel();
    auto* c = make();
    EXPECT_EQ(connect(c), 0);
    std::vector<std::string> asked;
    for (const auto& r : prompt.asked_)
      if (r.title != "Unknown server") asked.push_back(r.title);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind(k.asks, 0), 0u) << asked[0];
    EXPECT_TRUE(errors.empty()) << errors.front().message;
    EXPECT_EQ(c->IsConnected(), 0);
  }
}

// Public keys, all of them authorized on the server, from the key directory.
struct KeyCase {
  const char* file;
  const char* as;
  bool passphrase;
  bool stored;  // pass phrase stored ("sshPassphrase") rather than asked
};

void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.file << (k.stored ? " (stored pass phrase)" : ""); }

class RealSshKeys : public RealSsh, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(RealSshKeys, PublicKeyLogin) {
  const KeyCase& k = GetParam();
  START_PEER_OR_SKIP(startPeer("publickey"));
  dict.setStringForKey("user", user);
  dict.setIntForKey("usePub", 1);
  installKey(k.file, k.as);
  if (k.passphrase) dict.setStringForKey("sshPublicKey", std::string(k.as) + ".pub");
  if (k.stored) dict.setStringForKey("sshPassphrase", phrase);
  acceptHostKey();
  if (k.passphrase && !k.stored) prompt.push({1, phrase, true});
  auto* c = make();
  ASSERT_GT(connect(c), 0) << (errors.empty() ? "" : errors.back().message);
  EXPECT_EQ(asked("Private key passphrase"), k.passphrase && !k.stored);
  EXPECT_FALSE(asked("Password entry"));
  if (k.passphrase && !k.stored) {
    EXPECT_TRUE(c->savePassphrase);
    EXPECT_EQ(dict.stringValueForKey("sshPassphrase"), phrase);
  }
  expectShell(c);
  expectCleanEnd(c);
}

INSTANTIATE_TEST_SUITE_P(Keys, RealSshKeys,
                         ::testing::Values(KeyCase{"id_rsa", "id_rsa", false, false},
                                           KeyCase{"id_ed25519", "id_ed25519", false, false},
                                           KeyCase{"rsa_pp", "id_rsa", true, false},
                                           KeyCase{"ed25519_pp", "my_ed25519", true, false},
                                           KeyCase{"rsa_pp", "pem_rsa", true, true}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           return std::string(info.param.file) + (info.param.stored ? "_stored" : "");
                         });

TEST_F(RealSsh, PassphraseIsNeverSentAsPassword) {
  START_PEER_OR_SKIP(startPeer("any"));
  // A key the server does not know, with a stored pass phrase.
  std::string dir = MorKeys::keyDirectory();
  std::string output;
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", phrase, "-f", dir + "/stranger"}, output), 0);
  dict.setStringForKey("user", user);
  dict.setIntForKey("usePub", 1);
  dict.setStringForKey("sshPublicKey", dir + "/stranger.pub");
  dict.setStringForKey("sshPassphrase", phrase);
  acceptHostKey();
  prompt.pushText(secret);  // the password step asks instead of reusing the pass phrase
  auto* c = make();
  ASSERT_GT(connect(c), 0) << (errors.empty() ? "" : errors.back().message);
  EXPECT_TRUE(hasError("Public key rejected."));
  EXPECT_TRUE(asked("Password entry"));
  EXPECT_NE(c->password, phrase);
  expectShell(c);
}

TEST_F(RealSsh, WrongPassphraseFallsBackToPassword) {
  START_PEER_OR_SKIP(startPeer("any"));
  dict.setStringForKey("user", user);
  dict.setIntForKey("usePub", 1);
  installKey("ed25519_pp", "id_ed25519");
  dict.setStringForKey("sshPublicKey", "id_ed25519.pub");
  dict.setStringForKey("password", secret);
  acceptHostKey();
  prompt.pushText("not the phrase");
  auto* c = make();
  ASSERT_GT(connect(c), 0);
  EXPECT_TRUE(hasError("Error reading private key."));
  expectShell(c);
}

// Key files that are no regular files (a FIFO) never hold up the connect: the keys
// are left out and the password logs in.
TEST_F(RealSsh, KeyFilesThatAreNoFilesAreLeftOut) {
  START_PEER_OR_SKIP(startPeer("any"));
  std::string dir = MorKeys::keyDirectory();
  for (const char* name : {"id_ed25519", "id_ed25519.pub", "id_rsa.pub"})
    ASSERT_EQ(mkfifo((dir + "/" + name).c_str(), 0600), 0) << name;
  dict.setStringForKey("user", user);
  dict.setIntForKey("usePub", 1);
  dict.setStringForKey("sshPublicKey", "id_rsa.pub");
  dict.setStringForKey("password", secret);
  acceptHostKey();
  auto* c = make();
  ASSERT_GT(connect(c), 0) << (errors.empty() ? "" : errors.back().message);
  expectShell(c);
}

TEST_F(RealSsh, KeyPathOutsideKeyDirectoryNotUsed) {
  auto* c = make();
  c->configDir = MorKeys::keyDirectory();
  for (const char* path : {"/etc/ssh/ssh_host_rsa_key.pub", "../../etc/passwd.pub", "sub/../../x.pub"}) {
    c->publicKeyFile = path;
    EXPECT_EQ(c->PublicKeyPath(), c->configDir + "/id_rsa.pub") << path;
    EXPECT_EQ(c->PrivateKeyPath(), "") << path;
  }
  c->publicKeyFile = c->configDir + "/mine.pub";
  EXPECT_EQ(c->PublicKeyPath(), c->configDir + "/mine.pub");
}

// Hosts that are not SSH servers, or stop in the middle: a clear error, never a hang.
TEST_F(RealSsh, PeerSpeakingGarbage) {
  PeerProcess peer;
  port = startScriptedPeer(peer, {"send 5353482d322e302d46616b650d0a" + std::string(600, '7'), "sleep 500", "close"});
  ASSERT_GT(port, 0);
  dict.setStringForKey("user", "nobody");
  auto* c = make();
  EXPECT_EQ(connect(c, 20000), 0);
  EXPECT_TRUE(hasError("Error connecting to 127.0.0.1: "));
  EXPECT_TRUE(prompt.asked_.empty());
  peer.wait(20000);
}

TEST_F(RealSsh, PeerHangsUpBeforeBanner) {
  PeerProcess peer;
  port = startScriptedPeer(peer, {"close"});
  ASSERT_GT(port, 0);
  dict.setStringForKey("user", "nobody");
  auto* c = make();
  EXPECT_EQ(connect(c, 20000), 0);
  EXPECT_TRUE(hasError("Error connecting to 127.0.0.1: "));
  peer.wait(20000);
}

TEST_F(RealSsh, SilentPeerDoesNotBlockTheCaller) {
  PeerProcess peer;
  // The peer says nothing until the test lets it go on (then it hangs up).
  const std::string speak = home + "/speak";
  port = startScriptedPeer(peer, {"waitfile " + speak, "close"});
  ASSERT_GT(port, 0);
  dict.setStringForKey("user", "nobody");
  auto* c = make();
  // The runtime gives up after its time limit; every call meanwhile returns at once. A
  // call that waited for the banner would wait for the file below, or at least for the
  // connection's own 10-second limit.
  int r = -2;
  for (int i = 0; i < 50 && r == -2; ++i) {
    auto started = std::chrono::steady_clock::now();
    r = i == 0 ? c->MakeConnection() : c->ContinueConnection();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "call " << i;
    usleep(20000);
  }
  EXPECT_EQ(r, -2);
  EXPECT_EQ(c->Disconnect(), 0);
  std::ofstream(speak) << "go\n";
  peer.wait(20000);
}

TEST_F(RealSsh, FatalAlertThatReleasesTheConnectionIsSafe) {
  START_PEER_OR_SKIP(startPeer("password"));
  dict.setStringForKey("user", user);
  dict.setStringForKey("password", "wrong");
  acceptHostKey();
  auto* c = make();
  owned.clear();  // the application below releases it
  // The application disconnects and drops the connection when a fatal alert is closed.
  setShowErrorHandler(context(), [&](const std::string& message, bool fatal) {
    errors.push_back({fatal, message});
    if (fatal && c) {
      c->Disconnect();
      c->Release();
      c = nullptr;
    }
  });
  auto* running = c;
  EXPECT_EQ(connect(running), 0);
  EXPECT_EQ(c, nullptr);
  EXPECT_TRUE(hasError("All authentication methods rejected."));
}

}  // namespace
}  // namespace bv::test
