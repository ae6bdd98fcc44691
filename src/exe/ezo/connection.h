// The host connection of a session: the abstract base of the telnet and SSH
// connections, with the settings both need, the blocking prompts through which a
// connection asks the user while it connects, and the terminal-type name.
//
// Return codes of MakeConnection/ContinueConnection: a descriptor > 0 when connected,
// -2 while in progress, anything else failed.
//
// Lifetime: a connection is reference counted. The runtime drops its reference with
// Release() (never delete); every operation that may show a prompt holds its own
// reference, so an alert whose button disconnects and releases the session cannot free
// the object under the running operation. After a fatal error the operation does no
// further work and returns a failure code.
#pragma once

#include <cstdint>
#include <string>

namespace bv {

struct pgl_s;
class MorDict;

// The connection type, the configuration's "commtype" (stored as a number). A missing key
// (0) and every other value make a plain telnet connection.
enum CommType : int32_t {
  kCommTelnet = 1,
  kCommTelnetStartTLS = 4,  // telnet, TLS after the START_TLS option
  kCommSSH = 5,
  kCommTelnetTLS = 8,  // telnet inside TLS from the connect on
};

// The terminal names of the "emulate" indexes 0 to 29 as the host is told them
// (before lower-casing); empty for the IBM indexes.
const char* emulateTermName(int emulate);

class MorConnection {
 public:
  MorConnection();
  MorConnection(const MorConnection&) = delete;
  MorConnection& operator=(const MorConnection&) = delete;

  void Retain() { ++refs_; }
  void Release();

  virtual void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void ShowError(bool fatal, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual std::string Entry(const char* title, bool secure, const char* toggleLabel, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  virtual bool AlertYesNo(const char* title, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual int MakeConnection() = 0;
  virtual int ContinueConnection();
  virtual int ChangePtySize(int rows, int cols) = 0;
  virtual void Comout(const void* bytes, int length) = 0;
  virtual int Read(void* buffer, int size) = 0;
  virtual int Disconnect() = 0;
  virtual void UseDictionary(MorDict* dictionary);
  void Comout(unsigned char byte) { Comout(&byte, 1); }
  virtual int IsConnected();
  virtual int HasData();
  virtual std::string GetEmName();
  virtual int KeepAliveCheck();
  // Ends an IBM record (telnet IAC EOR); nothing on connections without records.
  virtual void SendEOR() {}
  // Sends bytes that hold a secret (a password typed by a macro): as Comout, but
  // never dumped to the trace.
  virtual void ComoutSecret(const void* bytes, int length) { Comout(bytes, length); }

  std::string user;
  std::string node;
  std::string password;
  std::string teltermtype;
  int emulate = 1;
  int lines = 0;
  int col = 0;
  int port = 0;
  int sock = 0;
  pgl_s* pglContext = nullptr;
  MorDict* dict = nullptr;
  bool cancelled = false;
  bool toggled = false;
  bool inDialog = false;
  bool savePassword = false;
  bool saveUser = false;
  bool savePassphrase = false;

  // A fatal error was reported during this connection's life.
  bool fatalReported() const { return fatalReported_; }

 protected:
  virtual ~MorConnection();

  // Keeps the object alive for the scope of an operation.
  class Hold {
   public:
    explicit Hold(MorConnection* c) : c_(c) { c_->Retain(); }
    ~Hold() { c_->Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    MorConnection* c_;
  };

  bool fatalReported_ = false;

 private:
  int refs_ = 1;
};

}  // namespace bv
