#include "session/connections/ssh_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "session/config/mordict.h"
#include "lib/os/files.h"
#include "lib/os/paths.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

constexpr int kMaxInfoRounds = 16;  // keyboard-interactive rounds before giving up

bool exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// Key files are a few kilobytes: a larger file is refused, and so is what is not a
// regular file.
constexpr size_t kMaxKeyFile = 1 << 20;

std::optional<std::string> readKeyFile(const std::string& path) {
  std::string text, why;
  if (read_regular_file(path, kMaxKeyFile, text, &why) == FileRead::Ok) return text;
  TE_Trace(kTraceConnection | kTraceErrors, "SSH: key file <%s> not read%s%s\n", path.c_str(), why.empty() ? "" : ": ",
           why.c_str());
  return std::nullopt;
}

// A public key file: "TYPE BASE64 [COMMENT]".
bool importPublicKey(const std::string& path, ssh_key& key) {
  std::optional<std::string> text = readKeyFile(path);
  if (!text) return false;
  std::istringstream line(*text);
  std::string type, blob;
  line >> type >> blob;
  enum ssh_keytypes_e kind = ssh_key_type_from_name(type.c_str());
  return kind != SSH_KEYTYPE_UNKNOWN && !blob.empty() && ssh_pki_import_pubkey_base64(blob.c_str(), kind, &key) == SSH_OK;
}

bool importPrivateKey(const std::string& path, const std::string& phrase, ssh_key& key) {
  std::optional<std::string> text = readKeyFile(path);
  if (!text) return false;
  bool ok = ssh_pki_import_privkey_base64(text->c_str(), phrase.c_str(), nullptr, nullptr, &key) == SSH_OK;
  wipeSecret(*text);
  return ok;
}

// Whether every identity the library would try in the key directory is a regular file
// (or missing).
bool identitiesAreFiles(const std::string& dir) {
  for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa", "id_dsa", "id_ed25519_sk", "id_ecdsa_sk"}) {
    for (const std::string& path : {dir + "/" + name, dir + "/" + name + ".pub", dir + "/" + name + "-cert.pub"}) {
      struct stat st {};
      if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        TE_Trace(kTraceConnection | kTraceErrors, "SSH: %s is %s, not a key file; the key directory is not used\n",
                 path.c_str(), describe_non_file(st.st_mode).c_str());
        return false;
      }
    }
  }
  return true;
}

// RAII for the keys of one public-key attempt.
struct KeyHolder {
  ssh_key key = nullptr;
  ~KeyHolder() { ssh_key_free(key); }
};

}  // namespace

MorSSHConnection::MorSSHConnection() = default;

MorSSHConnection::~MorSSHConnection() {
  cleanup();
  wipeSecret(passphrase);
}

void MorSSHConnection::UseDictionary(MorDict* dictionary) {
  MorConnection::UseDictionary(dictionary);
  if (!dictionary) return;
  port = dictionary->intValueForKey("sshport");
  usePub = dictionary->intValueForKey("usePub") != 0;
  useAuth = dictionary->intValueForKey("useAuth") != 0;
  configDir = dictionary->stringValueForKey("sshConfigDir");
  publicKeyFile = dictionary->stringValueForKey("sshPublicKey");
  wipeSecret(passphrase);
  passphrase = dictionary->stringValueForKey("sshPassphrase");
  storePassphrase = dictionary->intValueForKey("storePassword") != 0;
  wipeSecret(password);
  password = dictionary->stringValueForKey("password");
  acceptFingerprints = dictionary->intValueForKey("AcceptSSHFingerprints") != 0;
  timeout = dictionary->intValueForKey("sshTimeout");
}

std::string MorSSHConnection::KeyDirectory() {
  if (!configDir.empty()) return configDir;
  const char* home = getenv("HOME");
  return std::string(home ? home : "") + "/.ssh";
}

std::string MorSSHConnection::confinedPublicKeyFile() {
  if (publicKeyFile.empty()) return {};
  std::string dir = KeyDirectory();
  std::string relative = publicKeyFile;
  if (relative.compare(0, dir.size() + 1, dir + "/") == 0) relative = relative.substr(dir.size() + 1);
  std::string path;
  if (!confined_path(dir, relative, path)) {
    TE_Trace(kTraceSsh | kTraceErrors, "SSH: key file <%s> is outside the key directory, not used\n", publicKeyFile.c_str());
    return {};
  }
  return path;
}

std::string MorSSHConnection::PrivateKeyPath() {
  std::string pub = confinedPublicKeyFile();
  if (pub.size() > 4) {
    std::string priv = pub.substr(0, pub.size() - 4);
    if (exists(priv)) return priv;
  }
  std::string dir = KeyDirectory();
  for (const char* name : {"/id_dsa", "/id_rsa", "/id_ed25519", "/id_ecdsa"}) {
    if (exists(dir + name)) return dir + name;
  }
  return {};
}

std::string MorSSHConnection::PublicKeyPath() {
  std::string pub = confinedPublicKeyFile();
  if (!pub.empty()) return pub;
  std::string dir = KeyDirectory();
  for (const char* name : {"/id_dsa.pub", "/id_ed25519.pub", "/id_ecdsa.pub"}) {
    if (exists(dir + name)) return dir + name;
  }
  return dir + "/id_rsa.pub";
}

int MorSSHConnection::MakeConnection() {
  Hold hold(this);
  channel = nullptr;
  lastErrno = 0;  // libssh reports no system error: every end of an SSH session has cause 0
  Log("Starting ssh session\n");
  session = ssh_new();
  if (!session) return 0;
  if (user.empty()) {
    std::string answer = Entry("Username required", false, "Save Username", "%s", "                ");
    if (gone()) return 0;
    if (!cancelled && toggled) {
      saveUser = true;
      if (dict) dict->setStringForKey("user", answer.c_str());
    }
    user = answer;
    if (user.empty()) {
      ShowError(true, "Unable to continue without a username.");
      return 0;
    }
  }
  std::string dir = KeyDirectory();
  std::string knownHosts = dir + "/known_hosts";
  int off = 0;
  unsigned int portNumber = static_cast<unsigned int>(port & 0xFFFF);
  // The user's own ssh configuration is never read; known hosts live in the key directory.
  ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &off);
  ssh_options_set(session, SSH_OPTIONS_SSH_DIR, dir.c_str());
  ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str());
  ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.c_str());
  ssh_options_set(session, SSH_OPTIONS_HOST, node.c_str());
  ssh_options_set(session, SSH_OPTIONS_PORT, &portNumber);
  ssh_options_set(session, SSH_OPTIONS_USER, user.c_str());
  // An interactive session: each typed key goes out at once, not held back (Nagle)
  // while an earlier packet waits for its acknowledgement.
  int on = 1;
  ssh_options_set(session, SSH_OPTIONS_NODELAY, &on);
  if (timeout != 0) {
    long seconds = timeout;
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
  }
  Log("Connecting...\n");
  ssh_set_blocking(session, 0);
  connecting_ = true;
  int rc = ssh_connect(session);
  if (rc == SSH_AGAIN) return -2;
  if (rc == SSH_OK) {
    connecting_ = false;
    return ContinueConnection();
  }
  ShowError(true, "Error connecting to %s: %s", node.c_str(), ssh_get_error(session));
  return 0;
}

int MorSSHConnection::ContinueConnection() {
  if (inDialog) return -2;
  Hold hold(this);
  if (!session) return 0;
  if (connecting_) {
    int rc = ssh_connect(session);
    if (rc == SSH_AGAIN) return -2;
    if (rc != SSH_OK) {
      ShowError(true, "Error connecting to %s: %s", node.c_str(), ssh_get_error(session));
      return 0;
    }
    connecting_ = false;
  }
  if (VerifyKnownHost() != 0 || gone()) {
    cleanup();
    return 0;
  }
  ssh_set_blocking(session, 1);
  Log("Authing...\n");
  if (!authenticate()) {
    // A Cancel has said all: no alert follows it.
    if (!gone() && !cancelled) ShowError(true, "All authentication methods rejected.");
    cleanup();
    return 0;
  }
  channel = ssh_channel_new(session);
  const char* failed = nullptr;
  if (!channel) {
    failed = "channel_new failed\n";
  } else if (ssh_channel_open_session(channel) != SSH_OK) {
    failed = "channel_open_session failed\n";
  } else if (ssh_channel_request_pty_size(channel, GetEmName().c_str(), col, lines) != SSH_OK) {
    failed = "channel_request_pty failed\n";
  } else if (ssh_channel_request_shell(channel) != SSH_OK) {
    failed = "channel_request_shell failed\n";
  }
  if (failed) {
    Log("%s", failed);
    cleanup();
    return 0;
  }
  Log("Beginning read\n");
  // From here on nothing waits for the host: reads and writes take what is there.
  ssh_set_blocking(session, 0);
  if (channel && ssh_channel_is_open(channel)) return ssh_get_fd(session);
  return 0;
}

// The methods in turn until one lets the user in. A question the person cancels (pass
// phrase, password, keyboard-interactive) ends the log-in there: no other method asks.
bool MorSSHConnection::authenticate() {
  cancelled = false;
  if (ssh_userauth_none(session, nullptr) == SSH_AUTH_SUCCESS) return true;
  if (gone()) return false;
  int methods = ssh_userauth_list(session, nullptr);
  if (!(methods & (SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE))) return false;
  if ((usePub || useAuth) && (methods & SSH_AUTH_METHOD_PUBLICKEY)) {
    if (authPublicKey()) return true;
    if (gone() || cancelled) return false;
  }
  if (methods & SSH_AUTH_METHOD_PASSWORD) {
    if (authPassword()) return true;
    if (gone() || cancelled) return false;
  }
  if (methods & SSH_AUTH_METHOD_INTERACTIVE) return authKeyboardInteractive() == 1;
  return false;
}

bool MorSSHConnection::authPublicKey() {
  std::string pubPath = PublicKeyPath();
  std::string privPath = PrivateKeyPath();
  // The library reads the key directory's identities itself: only when each of them is a
  // regular file (a FIFO there would hold up the connect for ever).
  if (identitiesAreFiles(KeyDirectory()) && ssh_userauth_publickey_auto(session, nullptr, nullptr) == SSH_AUTH_SUCCESS)
    return true;
  if (gone()) return false;
  KeyHolder pub;
  if (!importPublicKey(pubPath, pub.key)) {
    TE_Trace(kTraceConnection | kTraceErrors, "%s: Error reading public key at path %s\n", "ContinueConnection", pubPath.c_str());
    return false;
  }
  // The pass phrase unlocks the key file only; it is never offered as a password.
  std::string phrase = passphrase;
  WipeOnExit wipePhrase(phrase);
  wipeSecret(passphrase);  // the stored phrase unlocks this key once, and is not kept
  if (phrase.empty()) {
    phrase = Entry("Private key passphrase", true, "Save Passphrase", "Please enter your passphrase for your private key");
    if (gone() || cancelled) return false;
    if (toggled) storePassphrase = true;
  }
  KeyHolder priv;
  if (privPath.empty() || !importPrivateKey(privPath, phrase, priv.key)) {
    ShowError(false, "Error reading private key.");
    return false;
  }
  if (storePassphrase) {
    if (dict) dict->setStringForKey("sshPassphrase", phrase.c_str());
    savePassphrase = true;
  }
  if (ssh_userauth_try_publickey(session, nullptr, pub.key) != SSH_AUTH_SUCCESS) {
    if (!gone()) ShowError(false, "Error connecting to %s: Public key rejected.", node.c_str());
    return false;
  }
  if (ssh_userauth_publickey(session, nullptr, priv.key) == SSH_AUTH_SUCCESS) return true;
  Log("Public key authorization failed");
  return false;
}

bool MorSSHConnection::authPassword() {
  if (password.empty()) {
    std::string answer = Entry("Password entry", true, "Save Password:", "Please enter your password");
    WipeOnExit wipeAnswer(answer);
    if (gone() || cancelled) return false;
    if (toggled) {
      savePassword = true;
      if (dict) dict->setStringForKey("password", answer.c_str());
    }
    wipeSecret(password);
    password = answer;
  }
  if (password.empty() || user.empty()) return false;
  if (ssh_userauth_password(session, nullptr, password.c_str()) == SSH_AUTH_SUCCESS) return true;
  if (gone()) return false;
  Log("Error authenticating with password: %s\n", ssh_get_error(session));
  ShowError(false, "Unable to authenticate using password.");
  return false;
}

int MorSSHConnection::authKeyboardInteractive() {
  int rc = ssh_userauth_kbdint(session, nullptr, nullptr);
  for (int round = 0; round < kMaxInfoRounds; ++round) {
    if (rc == SSH_AUTH_SUCCESS) return 1;
    if (rc != SSH_AUTH_INFO || gone()) return -1;
    int prompts = ssh_userauth_kbdint_getnprompts(session);
    Log("Prompts = %d\n", prompts);
    Log("  Instruction = %s\n", ssh_userauth_kbdint_getinstruction(session));
    Log("  Name = %s\n", ssh_userauth_kbdint_getname(session));
    for (int i = 0; i < prompts; ++i) {
      char echo = 0;
      const char* text = ssh_userauth_kbdint_getprompt(session, i, &echo);
      std::string prompt = text ? text : "";
      Log("  Question #%d = (%s) %s\n", i + 1, echo ? "Yes" : "No", prompt.c_str());
      cancelled = false;
      toggled = false;
      std::string answer;
      WipeOnExit wipeAnswer(answer);
      bool asksPassword = prompt.compare(0, 8, "Password") == 0 || prompt.compare(0, 8, "password") == 0;
      if (asksPassword && !password.empty()) {
        answer = password;
      } else if (asksPassword) {
        answer = Entry(prompt.c_str(), !echo, "Save Password:", "%s", prompt.c_str());
        if (!gone() && !cancelled && toggled) {
          savePassword = true;
          if (dict) dict->setStringForKey("password", answer.c_str());
        }
      } else {
        answer = Entry(prompt.c_str(), !echo, nullptr, "Keyboard interactive:\n\n%s", prompt.c_str());
      }
      if (gone() || cancelled) return -1;
      ssh_userauth_kbdint_setanswer(session, i, answer.c_str());
    }
    rc = ssh_userauth_kbdint(session, nullptr, nullptr);
  }
  return -1;
}

int MorSSHConnection::VerifyKnownHost() {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return -1;
  unsigned char* hash = nullptr;
  size_t length = 0;
  int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length);
  ssh_key_free(key);
  if (rc != 0) return -1;
  char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  std::string shown = fingerprint ? fingerprint : "";
  ssh_string_free_char(fingerprint);
  enum ssh_known_hosts_e state = ssh_session_is_known_server(session);
  switch (state) {
    case SSH_KNOWN_HOSTS_OK:
      TE_Trace(kTraceSsh, "SSH::VerifyKnownHost: SSH_SERVER_KNOWN_OK\n");
      return 0;
    case SSH_KNOWN_HOSTS_CHANGED:
      // A changed key is refused: no setting and no answer lets it through.
      TE_Trace(kTraceSsh, "SSH::VerifyKnownHost: SSH_SERVER_KNOWN_CHANGED\n");
      ShowError(true, "The key to this server has changed. It is now\n\n%s\n\nThe connection is refused.",
                shown.c_str());
      return -1;
    case SSH_KNOWN_HOSTS_OTHER:
      TE_Trace(kTraceSsh, "SSH::VerifyKnownHost: SSH_SERVER_FOUND_OTHER\n");
      ShowError(true,
                "The server offers a key of another type than the one known for it. It is now\n\n%s\n\n"
                "The connection is refused.",
                shown.c_str());
      return -1;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      TE_Trace(kTraceSsh, "SSH::VerifyKnownHost: SSH_SERVER_NOT_KNOWN (%d) \n", static_cast<int>(state));
      if (!AlertYesNo("Unknown server", "The server is unknown. Do you trust the host key\n\n%s", shown.c_str()) ||
          gone()) {
        TE_Trace(kTraceSsh, "SSH::VerifyKnownHost: User cancelled\n");
        return -1;
      }
      TE_Trace(kTraceSsh, "SSH::VerifyKnownHost: Writing known host\n");
      if (ssh_session_update_known_hosts(session) != SSH_OK)
        TE_Trace(kTraceSsh | kTraceErrors, "SSH Error %s\n", ssh_get_error(session));
      return 0;
    default:
      TE_Trace(kTraceSsh, "SSH Error %s\n", ssh_get_error(session));
      return -1;
  }
}

int MorSSHConnection::ChangePtySize(int rows, int cols) {
  if (!channel || !ssh_channel_is_open(channel)) return 0;
  TE_Trace(kTraceSsh, "SSH::ChangePtySize: rows=%d cols=%d\n", rows, cols);
  return ssh_channel_change_pty_size(channel, cols, rows);
}

void MorSSHConnection::Comout(const void* bytes, int length) {
  if (!channel || !bytes || length <= 0 || writeFailed_ || !ssh_channel_is_open(channel)) return;
  Hold hold(this);
  if (queue_.size() + static_cast<size_t>(length) > kMaxPendingOutput) {
    writeFailed_ = true;
    queue_.clear();
    setWriteWatch(0);
    reportOutputOverflow();
    return;
  }
  queue_.append(bytes, static_cast<size_t>(length));
  FlushOutput();
}

size_t MorSSHConnection::PendingOutput() {
  size_t held = session && (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) ? 1 : 0;
  return queue_.size() + held;
}

bool MorSSHConnection::FlushOutput() {
  if (writeFailed_) return false;
  if (!channel || !session) return true;
  constexpr size_t kPiece = 32768;
  while (!queue_.empty() && ssh_channel_is_open(channel)) {
    uint32_t piece = static_cast<uint32_t>(std::min(queue_.size(), kPiece));
    int n = ssh_channel_write(channel, queue_.data(), piece);
    if (n == SSH_ERROR) {
      TE_Trace(kTraceSsh | kTraceErrors, "SSH::Comout: write failed: %s\n", ssh_get_error(session));
      writeFailed_ = true;
      queue_.clear();
      setWriteWatch(0);
      return false;
    }
    if (n <= 0) break;  // the host's window is full: the rest goes once the host reads
    queue_.consume(static_cast<size_t>(n));
    if (static_cast<uint32_t>(n) < piece) break;
  }
  // Packets libssh could not write yet go out as the socket takes them; the socket is
  // watched only while they wait (a full window is reopened by what the host sends).
  if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) ssh_blocking_flush(session, 0);
  setWriteWatch(ssh_get_poll_flags(session) & SSH_WRITE_PENDING ? ssh_get_fd(session) : 0);
  return true;
}

int MorSSHConnection::Read(void* buffer, int size) {
  lastReadTaken_ = 0;
  if (!channel) return -1;
  if (!buffer || size <= 0) return 0;
  int n = ssh_channel_read_nonblocking(channel, buffer, static_cast<uint32_t>(size), 0);
  if (n < 0) return -1;
  lastReadTaken_ = n;  // no telnet layer: every byte taken is data
  TraceReceived("Read", buffer, n, false);  // the runtime's trace leaves a secret's echo out
  return n;
}

int MorSSHConnection::HasData() {
  if (!channel || writeFailed_) return -1;
  int n = ssh_channel_poll(channel, 0);
  if (!ssh_channel_is_open(channel) || ssh_channel_is_eof(channel)) return -1;
  return n < 0 ? -1 : n;
}

int MorSSHConnection::IsConnected() { return channel && ssh_channel_is_open(channel) ? 1 : 0; }

void MorSSHConnection::cleanup() {
  if (channel) {
    if (ssh_channel_is_open(channel)) {
      ssh_channel_send_eof(channel);
      ssh_channel_close(channel);
    }
    ssh_channel_free(channel);
    channel = nullptr;
  }
  if (session) {
    ssh_disconnect(session);
    ssh_free(session);
    session = nullptr;
  }
}

int MorSSHConnection::Disconnect() {
  queue_.clear();
  setWriteWatch(0);
  cleanup();
  return 0;
}

}  // namespace bv
