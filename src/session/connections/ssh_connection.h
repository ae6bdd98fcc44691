// The SSH connection: a non-blocking connect, the host key checked against the
// known-hosts file of the key directory with the user's consent, authentication by
// public key, password and keyboard-interactive (asking for what is missing), and a
// session channel with a pseudo-terminal and a shell, read without blocking.
#pragma once

#include <libssh/libssh.h>

#include <string>

#include "session/connections/connection.h"
#include "session/connections/output_queue.h"

namespace bv {

class MorSSHConnection : public MorConnection {
 public:
  using MorConnection::Comout;
  MorSSHConnection();

  int MakeConnection() override;
  int ContinueConnection() override;
  int ChangePtySize(int rows, int cols) override;
  void Comout(const void* bytes, int length) override;
  int Read(void* buffer, int size) override;
  // The remote terminal echoes what is typed, but at prompts that ask for a secret.
  bool HostEchoes() override { return true; }
  int Disconnect() override;
  void UseDictionary(MorDict* dictionary) override;
  int IsConnected() override;
  int HasData() override;
  size_t PendingOutput() override;
  // Hands what waits to the channel as far as the host's window takes it, and lets
  // libssh send what it holds as far as the socket takes it.
  bool FlushOutput() override;

  virtual std::string KeyDirectory();
  std::string PrivateKeyPath();
  std::string PublicKeyPath();
  // 0 to go on, -1 to refuse the host.
  int VerifyKnownHost();

  bool useAuth = false;
  bool usePub = false;
  bool acceptFingerprints = false;
  bool storePassphrase = false;
  ssh_channel channel = nullptr;
  ssh_session session = nullptr;
  int timeout = 0;
  std::string publicKeyFile;
  std::string configDir;
  std::string passphrase;

 protected:
  ~MorSSHConnection() override;

  // The connection went away under a prompt, or a fatal error was reported.
  bool gone() const { return fatalReported_ || !session; }
  void cleanup();
  bool authenticate();
  bool authPublicKey();
  bool authPassword();
  int authKeyboardInteractive();  // 1 success, 0 failed, -1 cancelled or refused
  // A configured public key path, when it lies inside the key directory.
  std::string confinedPublicKeyFile();

  bool connecting_ = false;
  bool writeFailed_ = false;
  OutputQueue queue_;
};

}  // namespace bv
