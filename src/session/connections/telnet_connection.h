// The telnet connection: non-blocking TCP connect, option negotiation for the
// character modes and the IBM 3270 and 5250 modes, telnet commands stripped from the
// received data (IAC EOR kept as the pair 255 239 in the IBM modes), NOP keep-alive,
// and TLS either at once or by the START_TLS option.
#pragma once

#include <openssl/ssl.h>

#include <ctime>
#include <string>
#include <vector>

#include "session/connections/connection.h"
#include "session/connections/output_queue.h"

namespace bv {

enum TelnetByte : unsigned char {
  kIAC = 255, kDONT = 254, kDO = 253, kWONT = 252, kWILL = 251, kSB = 250, kSE = 240, kNOP = 241, kEOR = 239,
};
enum TelnetOption : unsigned char {
  kOptBinary = 0, kOptEcho = 1, kOptSGA = 3, kOptStatus = 5, kOptTimingMark = 6, kOptTermType = 24,
  kOptEOR = 25, kOptNewEnviron = 39, kOptTN3270E = 40, kOptStartTLS = 46,
};
constexpr int kTelnetOptions = 47;
constexpr int kSbBufferSize = 128;

class MorTelnetConnection : public MorConnection {
 public:
  using MorConnection::Comout;
  MorTelnetConnection();

  int MakeConnection() override;
  int ContinueConnection() override;
  int ChangePtySize(int rows, int cols) override;
  // Data bytes: a data byte 255 goes out doubled. While a STARTTLS session has not
  // started TLS yet, data is held back rather than sent in plain text.
  void Comout(const void* bytes, int length) override;
  // Takes at most size - 1 bytes from the host, so a record mark split across reads
  // still fits; size must be at least 2.
  int Read(void* buffer, int size) override;
  int Disconnect() override;
  void UseDictionary(MorDict* dictionary) override;
  int IsConnected() override;
  int HasData() override;
  std::string GetEmName() override;
  int KeepAliveCheck() override;
  void SendEOR() override;
  void SendBreak() override;
  void ComoutSecret(const void* bytes, int length) override;
  // In the IBM modes the negotiation has finished once TN3270E functions were agreed, or
  // (TN3270 and TN5250) BINARY and END-OF-RECORD hold both ways, or the host sent data.
  IbmFraming ibmFraming() override;
  bool HostEchoes() override { return hisOpts[kOptEcho] != 0; }
  void ComoutTyped(const void* bytes, int length) override;
  size_t PendingOutput() override { return queue_.size(); }
  bool FlushOutput() override;

  virtual bool haveEOR() { return eorSeen; }
  virtual void setEOR(bool flag) { eorSeen = flag; }
  virtual int SendNOP();

  // Runs received bytes through the receive machine in place; returns the data count,
  // or -1 after a fatal error. capacity (at least count + 1) leaves room for a record
  // mark whose IAC came in the previous read. In a 3270 or 5250 session only record data
  // comes out, all of one framing: NVT text is counted (NvtTextOfLastRead), a record the
  // record modes changed under is cut (RecordCutByLastRead), and data is followed by no
  // command that may change the framing: the bytes from that command on wait, unread,
  // for the next read (UnreadBytes, ProcessUnread). Public for the tests and the fuzz
  // target.
  int ProcessInput(unsigned char* buffer, int count, int capacity);
  // The received bytes a read left for the next one, and that next read: up to
  // capacity - 1 of them through the receive machine into buffer, as ProcessInput.
  size_t UnreadBytes() const { return unread_.size(); }
  int ProcessUnread(unsigned char* buffer, int capacity);
  // What the host's data is in a 3270 or 5250 session as the options stand: records
  // with the TN3270E header (3270 with TN3270E agreed), records (BINARY and
  // END-OF-RECORD both ways, in 3270 without TN3270E), or else NVT text, which never
  // joins a record. Character sessions have NVT text only.
  enum class RecordMode : unsigned char { Nvt, Plain, Tn3270e };
  RecordMode recordMode() const;
  // Where the bytes that this side sends go; the socket (or TLS) by default. Tests and
  // the fuzz target capture them.
  void setOutputHook(void (*hook)(void* context, const unsigned char* bytes, int length), void* context) {
    outputHook_ = hook;
    outputContext_ = context;
  }
  // Where the receive machine stands between two bytes.
  enum class TelState : unsigned char {
    Data,       // data bytes
    DataCR,     // NVT text, after a CR of a server not sending binary
    Command,    // after IAC
    Will,       // after IAC WILL: the option
    Wont,       // after IAC WONT
    Do,         // after IAC DO
    Dont,       // after IAC DONT
    SbOption,   // after IAC SB: the option
    SbData,     // subnegotiation bytes
    SbCommand,  // IAC inside a subnegotiation
  };

  int sbOption = 0;
  TelState telState = TelState::Data;
  unsigned char myOpts[kTelnetOptions] = {};
  unsigned char hisOpts[kTelnetOptions] = {};
  bool useTLS = false;
  bool viaStartTLS = false;
  bool eorSeen = false;
  bool tn3270Mode = false;
  bool tn5250Mode = false;
  time_t keepAliveDue = 0;
  int keepAliveInterval = 0;
  std::string ibmTerminalName;
  SSL_CTX* sslCtx = nullptr;
  SSL* ssl = nullptr;
  EVP_PKEY* clientKey = nullptr;
  X509* clientCert = nullptr;
  std::string p12Path;
  std::string p12Password;
  std::string caFile;  // "cacerts.pem" of the certificate directory when present, else empty
  unsigned char sbBuffer[kSbBufferSize] = {};
  int sbEnd = 0;
  int wantReadCount = 0;

 protected:
  ~MorTelnetConnection() override;

  // One received byte: true when it is a data byte (in *out).
  bool telinput(unsigned char c, unsigned char* out);
  // Whether the byte ends a command that may change the IBM framing (BINARY, END-OF-RECORD
  // or TN3270E asked for or dropped, a TN3270E subnegotiation).
  bool changesFraming(unsigned char c) const;
  void willopt(int option);
  void wontopt(int option);
  void doopt(int option);
  void dontopt(int option);
  void suboption(int option, const unsigned char* bytes, int count);
  void telanswer(unsigned char verb, int option);
  void traceOption(const char* direction, const char* verb, int option);

  // Writes bytes exactly as given (commands and answers), after what already waits;
  // what the socket does not take waits in the queue.
  bool SendRaw(const unsigned char* bytes, int length);
  // Hands bytes to the socket (or TLS) without waiting: the count taken, or -1 after a
  // failure (writeFailed_ and lastErrno set). A TLS write that was not taken whole is
  // repeated from its first byte not taken, with at least as many bytes.
  int writeSome(const unsigned char* bytes, int length);
  // Data bytes with 255 doubled; false when nothing may go out yet.
  bool SendData(const void* bytes, int length);

  // TLS (telnet_tls.cpp).
  int SSLInit();
  EVP_PKEY* loadP12();
  // Starts TLS on the socket once; false when it cannot (the connection is then closed).
  bool StartTLS();
  void reportAlerts();
  static void info_callback(const SSL* session, int where, int value);
  static void dumpSSLErrors();
  int tlsRead(unsigned char* buffer, int size);
  int tlsWrite(const unsigned char* bytes, int length);  // as writeSome
  void freeTLS();

  // Set once TLS started by START_TLS: the rest of the plain read is discarded.
  bool discardRest_ = false;
  bool writeFailed_ = false;
  OutputQueue queue_;
  bool sbOverflow_ = false;
  bool deviceRejected_ = false;
  // TN3270E: the functions agreed (a bit per function code), once they are.
  bool tn3270eAgreed_ = false;
  uint32_t tn3270eFunctions_ = 0;
  bool ibmNegotiated_ = false;  // latched: the IBM negotiation finished, or the host sent data
  RecordMode recordMode_ = RecordMode::Nvt;  // as the receive machine last found it
  bool recordOpen_ = false;  // bytes of a record whose end has not come were passed on
  std::vector<unsigned char> unread_;  // received, left by a read for the next one
  void agreeFunctions(const unsigned char* functions, int count);
  struct Alert {
    bool fatal;
    std::string message;
  };
  std::vector<Alert> pendingAlerts_;
  void (*outputHook_)(void*, const unsigned char*, int) = nullptr;
  void* outputContext_ = nullptr;
};

}  // namespace bv
