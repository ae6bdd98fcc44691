// Macros against the real telnetd and sshd of tests/peers, through brisvale-session:
// auto-login that answers the host's prompts with the user name of the configuration
// and the password of the secret store, and a recording that plays back to the same
// screen. No secret may appear in any file of the documents directory but the
// encrypted store.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "session/macros/read_file.h"
#include "session/connections/peer.h"
#include "lib/te/te/emulations.h"
#include "platform/secrets/secret_store.h"
#include "support/lock_holder.h"
#include "support/scoped_env.h"

namespace bv::test {
namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class MacroPeer : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    docs = home + "/docs";
    std::filesystem::create_directories(docs + "/macros");
  }
  // Starts the peer; false (with skipReason set when the machine cannot run it) on failure.
  bool startPeer(bool useSsh) {
    ssh = useSsh;
    PeerServer& server = ssh ? sshd : telnetd;
    if (!startServer(server, ssh ? std::vector<std::string>{"password", "ed25519"} : std::vector<std::string>{}))
      return false;
    port = server.port;
    user = server.value("USER");
    password = server.value("PASSWORD");
    return true;
  }

  // The session's password in the secret store the driver will open (the encrypted
  // file of its documents directory); returns the account.
  std::string storePassword() {
    std::string account;
    {
      const ScopedEnv home("BRISVALE_HOME", docs);
      ScopedSecretStore store(openDefaultSecretStore());
      EXPECT_STREQ(secretStore().kind(), "file");
      account = secretStore().storeUnique(kSecretServiceMacro, "password", password);
    }
    EXPECT_FALSE(account.empty());
    return account;
  }

  static int emulation() { return te_proc_for_id(3) ? 12 : 6; }

  std::string config(const std::string& extra) {
    std::string text = "node=127.0.0.1\ncommtype=" + std::string(ssh ? "5" : "0") + "\n" +
                       (ssh ? "sshport=" : "port=") + std::to_string(port) + "\nemulate=" + std::to_string(emulation()) +
                       "\nlines=24\ncol=80\nuser=" + user + "\npasswordHash=" + storePassword() + "\n" + extra;
    std::string path = home + "/session.tpx";
    std::ofstream(path) << text;
    return path;
  }

  std::string writeMacro(const std::string& name, std::string content) {
    replaceAll(content, "USER", user);
    std::ofstream(docs + "/macros/" + name) << content;
    return docs + "/macros/" + name;
  }

  int session(const std::string& configPath, const std::string& script, std::vector<std::string> answers,
              std::string& out) {
    std::string scriptPath = home + "/script.txt";
    std::ofstream(scriptPath) << script;
    std::vector<std::string> argv = {"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", configPath,
                                     "--documents", docs, "--script", scriptPath, "--timeout", "15000"};
    for (const auto& a : answers) argv.insert(argv.end(), {"--answer", a});
    return runCommand(argv, out, 90000);
  }

  // No file of the documents directory holds the password in clear.
  void expectNoSecretOnDisk() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(docs)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(readFile(entry.path()).find(password), std::string::npos) << entry.path();
    }
  }

  // The screen rows of the last dump in the output that hold text.
  // The rows holding the marker or the prompt, up to the output of the closing command
  // (kDone): whatever came after it may still be on its way.
  static constexpr const char* kDone = "type echo done-$((1+1))\\r\nwait done-2\n";
  static std::vector<std::string> lastRows(const std::string& out, const std::string& marker) {
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.find("done-2") != std::string::npos) break;
      if (line.find(marker) != std::string::npos || line.find("bvpeer$") != std::string::npos) rows.push_back(line);
    }
    return rows;
  }

  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};
  std::string docs, user, password;
  bool ssh = false;
  int port = 0;
};

// The host's login and password prompts, answered from the configuration and the store.
const char* const kLoginMacro =
    "T Auto login\nE 1\nw ogin: \nu\nw ord: \np\nw eer\\x24 \nt echo auto-\\x24((6*7))^M\n\n";

TEST_F(MacroPeer, TelnetAutoLoginAnswersThePromptsFromTheSecretStore) {
  START_PEER_OR_SKIP(startPeer(false));
  writeMacro("0123456789abcdef0123456789abcdef.bvmacro", kLoginMacro);
  std::string out;
  int status = session(config("autologin=1\nautologinMacroHash=0123456789abcdef0123456789abcdef.bvmacro\n"),
                       "wait auto-42\ndump\ndisconnect\n", {}, out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\nauto-42\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(password), std::string::npos) << "the password is never shown";
  expectNoSecretOnDisk();
}

TEST_F(MacroPeer, SshAutoLoginAnswersAHostPasswordPrompt) {
  START_PEER_OR_SKIP(startPeer(true));
  // SSH authenticates with the stored password itself; the macro then answers the
  // prompts of su, a password prompt of the host, once they have appeared.
  writeMacro("su.bvmacro",
             "T su\nE 1\nw eer\\x24 \nt su -c \\x27echo su-\\x24((6*7))\\x27 \nu\nw ord: \np\n\n");
  std::string out;
  int status = session(config("autologin=1\nautologinMacroHash=su\n"), "wait su-42\ndump\ndisconnect\n", {"yes"}, out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\nsu-42\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(password), std::string::npos);
  expectNoSecretOnDisk();
}

TEST_F(MacroPeer, AutoLoginNamingAPathOutsideTheMacrosDirectoryPlaysNothing) {
  START_PEER_OR_SKIP(startPeer(false));
  std::string outside = writeMacro("../outside.bvmacro", kLoginMacro);
  std::string out;
  int status = session(config("autologin=1\nautologinMacroHash=" + outside + "\n"), "wait ogin:\nsleep 1500\ndump\n",
                       {}, out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("Password"), std::string::npos) << "the macro did not answer the login prompt: " << out;
}

// A configuration file holding an entry with a NUL inside braces, as an older version
// stored one it received ("autologinMacroHash={<NUL>}" then "login.bvmacro}<NUL>=x",
// which the session read as the macro's name), plays nothing: the reading leaves both
// entries out, and the driver says so. An entry without a name is left out and told by
// the same rule.
TEST_F(MacroPeer, AnEntryHoldingANulIsLeftOutWhenTheFileIsRead) {
  START_PEER_OR_SKIP(startPeer(false));
  writeMacro("login.bvmacro", kLoginMacro);
  const std::string nul(1, '\0');
  std::string out;
  int status = session(config("autologin=1\nautologinMacroHash={" + nul + "}\nlogin.bvmacro}" + nul + "=x\n =y\n"),
                       "wait ogin:\nsleep 1500\ndump\n", {}, out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("Password"), std::string::npos) << "the macro did not answer the login prompt: " << out;
  for (const char* told : {"note: left out the setting \"autologinMacroHash\": its value holds a NUL byte",
                           "note: left out the setting \"login.bvmacro}\\x00\": its name holds a NUL byte",
                           "note: left out the setting \" \": its name is empty"})
    EXPECT_NE(out.find(told), std::string::npos) << told << " in " << out;
}

TEST_F(MacroPeer, AnOversizedMacroIsAClearErrorOfTheDriver) {
  START_PEER_OR_SKIP(startPeer(false));
  std::string big = writeMacro("big.bvmacro", "T Big\nE 1\n" + std::string(2 << 20, 'x') + "\n");
  std::string out;
  int status = session(config(""), "wait ogin:\nplay big.bvmacro\nplayed\n", {}, out);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("cannot play the macro " + big), std::string::npos) << out;
}

TEST_F(MacroPeer, TelnetRecordingWritesTheFileAndPlaysBackToTheSameScreen) {
  START_PEER_OR_SKIP(startPeer(false));
  std::string cfg = config("");
  std::string out;
  int status = session(cfg,
                       "record Login\n"
                       "wait login:\n"
                       "type " + user + "\\r\n"
                       "wait Password:\n"
                       "record-password\n"
                       "wait bvpeer$\n"
                       "type echo rec-$((6*7))\\r\n"
                       "wait rec-42\n"
                       "record-stop\n" +
                       kDone +
                       "dump\n"
                       "disconnect\n",
                       {}, out);
  ASSERT_EQ(status, 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("macro (\\S+)"))) << out;
  std::string path = m[1];
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(docs + "/macros"));
  std::string want = readFile(std::string(BV_TEST_DATA) + "/telnet_login.bvmacro");
  replaceAll(want, "USER", user);
  EXPECT_EQ(readFile(path), want);
  expectNoSecretOnDisk();
  std::vector<std::string> recorded = lastRows(out, "rec-42");

  std::string replay;
  status = session(cfg, "play " + path + "\nwait rec-42\nplayed\n" + kDone + "dump\ndisconnect\n", {}, replay);
  ASSERT_EQ(status, 0) << replay;
  EXPECT_EQ(lastRows(replay, "rec-42"), recorded) << replay;
  EXPECT_EQ(replay.find(password), std::string::npos);
}

// The password typed at the host's own prompt, which the host does not echo, is recorded
// as a secure text kept in the secret store: no file holds it, the macro file and its
// folder are private, and the macro logs in again.
TEST_F(MacroPeer, TelnetPasswordTypedAtThePromptIsKeptInTheSecretStore) {
  START_PEER_OR_SKIP(startPeer(false));
  std::string cfg = config("");
  std::string out;
  int status = session(cfg,
                       "record Typed\n"
                       "wait login:\n"
                       "type " + user + "\\r\n"
                       "wait Password:\n"
                       "type " + password + "\\r\n"
                       "wait bvpeer$\n"
                       "type echo typed-$((6*7))\\r\n"
                       "wait typed-42\n"
                       "record-stop\n"
                       "disconnect\n",
                       {}, out);
  ASSERT_EQ(status, 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("macro (\\S+)"))) << out;
  std::string path = m[1];
  std::string file = readFile(path);
  EXPECT_TRUE(std::regex_search(file, std::regex("\nw ord: \ns [0-9a-f]{32}\nt \\^M\n"))) << file;
  EXPECT_NE(file.find("t " + user + "^M\n"), std::string::npos) << "echoed typing stays as it was: " << file;
  expectNoSecretOnDisk();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((docs + "/macros").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string replay;
  status = session(cfg, "play " + path + "\nwait typed-42\nplayed\ndisconnect\n", {}, replay);
  EXPECT_EQ(status, 0) << replay;
}

// The same over SSH, at a prompt of the shell that does not echo (echo switched off with
// stty; the prompt's text is not in the command line, so it shows only once asked).
TEST_F(MacroPeer, SshTextTypedAtAPromptThatDoesNotEchoIsKeptInTheSecretStore) {
  START_PEER_OR_SKIP(startPeer(true));
  const std::string pin = "4711-pin-" + password.substr(0, 4);
  std::string out;
  int status = session(config(""),
                       "wait bvpeer$\n"
                       "record Pin\n"
                       "type stty -echo; printf 'P%sN: ' I; read pin; stty echo; echo; echo got-${#pin}\\r\n"
                       "wait PIN:\n"
                       "type " + pin + "\\r\n"
                       "wait got-" + std::to_string(pin.size()) + "\n"
                       "record-stop\n"
                       "disconnect\n",
                       {"yes"}, out);
  ASSERT_EQ(status, 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("macro (\\S+)"))) << out;
  std::string file = readFile(m[1]);
  EXPECT_EQ(file.find(pin), std::string::npos) << file;
  EXPECT_TRUE(std::regex_search(file, std::regex("PIN: \ns [0-9a-f]{32}\nt \\^M\n"))) << file;
  EXPECT_NE(file.find("t stty -echo; printf "), std::string::npos) << "the echoed command stays as typed: " << file;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(docs))
    if (entry.is_regular_file()) { EXPECT_EQ(readFile(entry.path()).find(pin), std::string::npos) << entry.path(); }
}

// Another program keeps the secret store's lock while a macro with a secure text plays:
// the secure text is refused within the wait of a lock file, the macro stops there and
// the person is told why; nothing after it is typed, and the session goes on (before, it
// waited for the lock as long as it was kept).
TEST_F(MacroPeer, ASecureTextTheStoreIsTooBusyToGiveStopsTheMacroAndIsTold) {
  START_PEER_OR_SKIP(startPeer(false));
  const std::string cfg = config("");
  std::string account;
  {
    const ScopedEnv home("BRISVALE_HOME", docs);
    ScopedSecretStore store(openDefaultSecretStore());
    account = secretStore().storeUnique(kSecretServiceMacro, "secureText", password);
  }
  ASSERT_FALSE(account.empty());
  writeMacro("secure.bvmacro", "T Secure\nE 1\nw ogin: \ns " + account + "\nt after-secure^M\n");
  const std::string lock = docs + "/secrets/secrets.lock";
  const LockHolder holder(lock);
  ASSERT_TRUE(holder.held());
  std::string out;
  const int status = session(cfg, "wait ogin:\nplay secure.bvmacro\nplayed\ndump\ndisconnect\n",
                             {}, out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("brisvale-session: Macro Stopped: The macro's secure text could not be read: the secret store is "
                     "in use by another program (" +
                     lock + " has been locked for over 1 second); nothing was read or changed. The macro was stopped "
                            "there; nothing more of it was typed."),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("after-secure"), std::string::npos) << "nothing after the secure text was typed: " << out;
  EXPECT_EQ(out.find(password), std::string::npos);
}

// The same while a secure text is recorded: the store refuses to keep it, the person is
// told, and the macro is recorded without it, never with the text in clear.
TEST_F(MacroPeer, ASecureTextTheStoreIsTooBusyToKeepIsLeftOutOfTheRecordingAndTold) {
  START_PEER_OR_SKIP(startPeer(false));
  const std::string cfg = config("");
  const std::string lock = docs + "/secrets/secrets.lock";
  const LockHolder holder(lock);
  ASSERT_TRUE(holder.held());
  std::string out;
  const int status =
      session(cfg, "record Busy\nwait ogin:\nrecord-secure 4711-secret\nrecord-stop\ndisconnect\n", {}, out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("brisvale-session: Secure Text Not Recorded: The secure text could not be kept in the secret "
                     "store: the secret store is in use by another program (" +
                     lock + " has been locked for over 1 second); nothing was read or changed. The macro is "
                            "recorded without it."),
            std::string::npos)
      << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("macro (\\S+)"))) << out;
  const std::string file = readFile(m[1]);
  EXPECT_EQ(file.find("\ns "), std::string::npos) << file;
  EXPECT_EQ(file.find("4711-secret"), std::string::npos) << file;
}

}  // namespace
}  // namespace bv::test
