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

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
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

// Overwrites the whole buffer of a secret (what it holds now and anything it held before
// within its capacity) in a way the compiler cannot drop, and empties it. Every password,
// pass phrase and key password a connection holds goes through it before its memory is
// freed or reused.
void wipeSecret(std::string& secret);
void wipeSecret(char* secret);  // a C string, up to its terminator

// Wipes a secret when the scope ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& secret) : secret_(secret) {}
  ~WipeOnExit() { wipeSecret(secret_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& secret_;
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
  // The attention key of an IBM session (telnet IAC BRK); nothing without telnet.
  virtual void SendBreak() {}
  // Sends bytes that hold a secret (a password typed by a macro): as Comout, but
  // never dumped to the trace; a host that echoes them does not put them in the trace
  // either (TraceReceived).
  virtual void ComoutSecret(const void* bytes, int length) {
    ExpectSecretEcho(bytes, length);
    Comout(bytes, length);
  }
  // Whether the host echoes what is typed: telnet while the server's ECHO option is on,
  // SSH always (the remote terminal echoes). Text a person types that such a host does
  // not echo is a secret, a password at a prompt that does not echo: the macro recorder
  // keeps it in the secret store and the trace shows its length only.
  virtual bool HostEchoes() { return false; }
  // Sends what a person typed in a character session. The trace shows its length only,
  // whatever the host negotiated: a host that echoes shows it in the trace of the
  // received data, and one that does not (or never says) may be reading a password.
  virtual void ComoutTyped(const void* bytes, int length) { Comout(bytes, length); }

  // Traces data received from the host under title (a dump when dump is set, else
  // nothing). Its first bytes that are the host's echo of a secret just sent with
  // ComoutSecret are traced by their count only, and remembered for the runtime's trace
  // of the same data (SecretEchoOfLastRead). Each Read calls it once.
  void TraceReceived(const char* title, const void* bytes, int length, bool dump = true);
  // How many first bytes of the data of the last Read were the echo of a secret.
  int SecretEchoOfLastRead() const { return lastReadEcho_; }
  // How many bytes the last Read took from the host's stream, before the telnet layer
  // took out its commands and line coding (a NUL after a CR, the second 255 of a pair):
  // what a receive pass counts its budget in. Each Read sets it, 0 when it took none.
  int TakenByLastRead() const { return lastReadTaken_; }
  // In a 3270 or 5250 session, what the last Read kept out of the host's records: the
  // count of NVT text bytes (the host sent them while the record modes did not hold), and
  // whether it cut a record whose first pieces earlier reads passed on (the record modes
  // changed before its end: what the engine gathered of it is dropped, and the next record
  // starts fresh). Each Read sets both.
  int NvtTextOfLastRead() const { return lastReadNvt_; }
  bool RecordCutByLastRead() const { return lastReadCut_; }

  // What the telnet negotiation of an IBM session agreed on. Until it has finished the
  // session is still connecting; TN3270E records carry the 5-byte data header of RFC
  // 2355, plain TN3270 ones none. Connections without such a negotiation report it
  // finished.
  struct IbmFraming {
    bool negotiated = true;  // the negotiation has finished
    bool tn3270e = false;    // records carry the TN3270E data header
    bool responses = false;  // the TN3270E RESPONSES function was agreed
  };
  virtual IbmFraming ibmFraming() { return {}; }

  // Writes never wait for the host: what the socket does not take waits in the
  // connection's queue, in order, and goes out when the socket has room. A host that
  // stops reading until more than this waits loses the connection.
  static constexpr size_t kMaxPendingOutput = size_t{4} << 20;
  // Bytes waiting to go out.
  virtual size_t PendingOutput() { return 0; }
  // Sends what waits, as far as the socket takes it; false when the connection failed
  // (lastErrno says why).
  virtual bool FlushOutput() { return true; }
  // Told the descriptor to watch for writability while output waits for room in the
  // socket, and 0 once it need not be watched.
  std::function<void(int descriptor)> onWriteWatch;

  // This connection's clock in seconds (keep-alive); time() when unset. Each
  // connection has its own: the session that made it sets it to the session's clock.
  std::function<time_t()> clock;
  time_t now() const { return clock ? clock() : time(nullptr); }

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

  // Why the connection ended, set by the call that found the end: the system error of a
  // failed connect, read or write, or 0 when none was involved (the host hung up or
  // closed the TLS session, the SSH channel ended). Never taken from errno afterwards:
  // errno may hold any earlier call's error.
  int lastErrno = 0;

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

  // Tells onWriteWatch when the descriptor to watch changes.
  void setWriteWatch(int descriptor);
  // The queue would pass its bound: the fatal report that ends the connection.
  void reportOutputOverflow();

  bool fatalReported_ = false;
  int lastReadTaken_ = 0;  // TakenByLastRead
  int lastReadNvt_ = 0;     // NvtTextOfLastRead
  bool lastReadCut_ = false;  // RecordCutByLastRead

  // Remembers a secret just sent: while the host's next data begins with it, that part
  // is its echo.
  void ExpectSecretEcho(const void* bytes, int length);

 private:
  std::string secretEcho_;  // the part of a secret whose echo may still come (wiped)
  int lastReadEcho_ = 0;
  int writeWatch_ = 0;
  int refs_ = 1;
};

}  // namespace bv
