#include "session/connections/telnet_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "session/config/mordict.h"
#include "lib/os/places.h"
#include "lib/te/te/emulations.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

const char* optionName(int option) {
  switch (option) {
    case kOptBinary: return "Transmit Binary";
    case kOptEcho: return "Echo";
    case kOptSGA: return "Suppress Go Ahead";
    case kOptStatus: return "Status";
    case kOptTimingMark: return "Timing Mark";
    case kOptTermType: return "Terminal Type";
    case kOptEOR: return "TN EOR";
    case kOptTN3270E: return "TN3270/E";
    case kOptStartTLS: return "Start TLS";
    default: return "";
  }
}

const char* verbName(unsigned char verb) {
  switch (verb) {
    case kWILL: return "will";
    case kWONT: return "wont";
    case kDO: return "do";
    case kDONT: return "dont";
    default: return "";
  }
}

// Options whose WILL from the host is accepted, and those this side performs on DO.
bool acceptsWill(int o) { return o == kOptBinary || o == kOptEcho || o == kOptSGA || o == kOptTermType || o == kOptEOR; }
bool performs(int o, bool tn5250) {
  return o == kOptBinary || o == kOptSGA || o == kOptTermType || o == kOptEOR || o == kOptTN3270E ||
         o == kOptStartTLS || (o == kOptNewEnviron && tn5250);
}

// Appends text to a subnegotiation; a byte 255 is doubled as the protocol asks.
void appendEscaped(std::vector<unsigned char>& out, const std::string& text) {
  for (unsigned char c : text) {
    out.push_back(c);
    if (c == kIAC) out.push_back(kIAC);
  }
}

// TN3270E codes.
enum : unsigned char {
  kTnConnect = 1, kTnDeviceType = 2, kTnFunctions = 3, kTnIs = 4, kTnReject = 6, kTnRequest = 7, kTnSend = 8,
};
// TN3270E functions (RFC 2355).
enum : unsigned char {
  kFnBindImage = 0, kFnDataStreamCtl = 1, kFnResponses = 2, kFnScsCtlCodes = 3, kFnSysreq = 4,
};

// The functions this side carries out, and so the only ones it agrees to: answering the
// host's requests for responses. A display without BIND-IMAGE, SYSREQ or the printer
// functions takes no record that only those bring.
bool implementsFunction(unsigned char function) { return function == kFnResponses; }

const char* functionName(unsigned char function) {
  switch (function) {
    case kFnBindImage: return "BIND-IMAGE";
    case kFnDataStreamCtl: return "DATA-STREAM-CTL";
    case kFnResponses: return "RESPONSES";
    case kFnScsCtlCodes: return "SCS-CTL-CODES";
    case kFnSysreq: return "SYSREQ";
    default: return "unknown";
  }
}

}  // namespace

MorTelnetConnection::MorTelnetConnection() = default;

MorTelnetConnection::~MorTelnetConnection() {
  if (sock) close(sock);
  freeTLS();
  wipeSecret(p12Password);
}

void MorTelnetConnection::UseDictionary(MorDict* dictionary) {
  MorConnection::UseDictionary(dictionary);
  if (!dictionary) return;
  int commtype = dictionary->intValueForKey("commtype");
  useTLS = commtype == kCommTelnetStartTLS || commtype == kCommTelnetTLS;
  viaStartTLS = false;
  if (useTLS) {
    std::string startTLS = dictionary->stringValueForKey("useStartTLS");
    viaStartTLS = startTLS.empty() ? true : dictionary->intValueForKey("useStartTLS") != 0;
  }
  tn3270Mode = emulateMode(emulate) == kMode3270;
  tn5250Mode = emulateMode(emulate) == kMode5250;
  p12Path = dictionary->stringValueForKey("sslPrivateKey");
  wipeSecret(p12Password);
  p12Password = dictionary->stringValueForKey("sslPrivateKeyPassword");
  ibmTerminalName = dictionary->stringValueForKey("ibmterminalname");
  keepAliveInterval = dictionary->intValueForKey("telnetkeepalive");
  std::string ca = documents_dir() + "/certs/cacerts.pem";
  caFile = access(ca.c_str(), R_OK) == 0 ? ca : std::string();
}

int MorTelnetConnection::MakeConnection() {
  Hold hold(this);
  telState = TelState::Data;
  lastErrno = 0;
  memset(myOpts, 0, sizeof myOpts);
  memset(hisOpts, 0, sizeof hisOpts);
  deviceRejected_ = false;
  tn3270eAgreed_ = false;
  tn3270eFunctions_ = 0;
  ibmNegotiated_ = false;
  recordMode_ = RecordMode::Nvt;
  recordOpen_ = false;
  unread_.clear();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, node.c_str(), &address.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (node.empty() || getaddrinfo(node.c_str(), nullptr, &hints, &found) != 0 || !found) {
      ShowError(true, "Could not resolve the hostname %s", node.c_str());
      return -1;
    }
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    ShowError(true, "Networking failure");
    return -1;
  }
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(s, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
  // An interactive session: every write goes out at once. Otherwise a key typed while
  // the one before waits for its acknowledgement is held back, and an IBM record that
  // leaves in pieces (header, data, record end) waits for the host's delayed ACK.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  sock = s;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Connected at once: the TLS of a "TLS at once" session still has to start.
    return ContinueConnection();
  }
  int error = errno;
  TE_Trace(kTraceConnection, "MakeConnection (4) errno = %d (%s)\n", error, strerror(error));
  if (error == EINPROGRESS) return -2;
  lastErrno = error;
  ShowError(true, "Connection to %s failed", node.c_str());
  return -1;
}

int MorTelnetConnection::ContinueConnection() {
  Hold hold(this);
  if (!sock) return -1;
  pollfd p{sock, POLLOUT, 0};
  if (poll(&p, 1, 0) <= 0) return -2;
  // Writable also means "failed": only a socket without a pending error is connected.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error) {
    lastErrno = error;
    TE_Trace(kTraceConnection, "ContinueConnection: errno = %d (%s)\n", error, strerror(error));
    ShowError(true, "Connection to %s failed", node.c_str());
    return -1;
  }
  if (useTLS && !viaStartTLS) {
    if (!StartTLS()) return -1;
  }
  if (fatalReported_ || !sock) return -1;
  return sock;
}

int MorTelnetConnection::ChangePtySize(int, int) { return 0; }

int MorTelnetConnection::IsConnected() { return sock != 0 ? 1 : 0; }

int MorTelnetConnection::HasData() {
  if (IsConnected() != 1 || writeFailed_ || fatalReported_) return -1;
  const int unread = static_cast<int>(unread_.size());
  if (ssl) return SSL_pending(ssl) + unread;
  return unread;
}

std::string MorTelnetConnection::GetEmName() {
  if (tn3270Mode || tn5250Mode) return ibmTerminalName;
  return MorConnection::GetEmName();
}

int MorTelnetConnection::Disconnect() {
  queue_.clear();
  setWriteWatch(0);
  if (sock) close(sock);
  sock = 0;
  return 0;
}

bool MorTelnetConnection::SendRaw(const unsigned char* bytes, int length) {
  if (length <= 0) return true;
  if (outputHook_) {
    outputHook_(outputContext_, bytes, length);
    return true;
  }
  if (!sock || writeFailed_) return false;
  Hold hold(this);
  if (queue_.size() + static_cast<size_t>(length) > kMaxPendingOutput) {
    writeFailed_ = true;
    lastErrno = 0;
    queue_.clear();
    setWriteWatch(0);
    reportOutputOverflow();
    return false;
  }
  int taken = 0;
  if (queue_.empty()) {
    taken = writeSome(bytes, length);
    if (taken < 0) return false;
  }
  if (taken == length) return true;
  queue_.append(bytes + taken, length - taken);
  return FlushOutput();
}

bool MorTelnetConnection::FlushOutput() {
  Hold hold(this);
  if (writeFailed_) return false;
  if (!sock) return true;
  if (!queue_.empty()) {
    int taken = writeSome(queue_.data(), static_cast<int>(queue_.size()));
    if (taken < 0) return false;
    queue_.consume(taken);
  }
  setWriteWatch(queue_.empty() || !sock ? 0 : sock);
  return true;
}

int MorTelnetConnection::writeSome(const unsigned char* bytes, int length) {
  if (ssl) return tlsWrite(bytes, length);
  int done = 0;
  while (done < length) {
    ssize_t n = send(sock, bytes + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // the socket is full: the rest waits
    lastErrno = n < 0 ? errno : EPIPE;
    TE_Trace(kTraceConnection, "Comout: write failed, errno = %d (%s)\n", lastErrno, strerror(lastErrno));
    writeFailed_ = true;  // the next Read reports the connection as gone
    queue_.clear();
    setWriteWatch(0);
    return -1;
  }
  return done;
}

bool MorTelnetConnection::SendData(const void* bytes, int length) {
  if (IsConnected() != 1 || !bytes || length <= 0) return false;
  if (useTLS && !ssl) {
    // Nothing of a TLS session goes out in plain text.
    TE_Trace(kTraceConnection, "Comout: %d bytes held back, TLS has not started\n", length);
    return false;
  }
  auto data = static_cast<const unsigned char*>(bytes);
  std::vector<unsigned char> out;
  out.reserve(2 * static_cast<size_t>(length));  // never moved while filled: wiped below in one place
  for (int i = 0; i < length; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIAC) out.push_back(kIAC);  // a data byte 255 is sent as IAC IAC
  }
  SendRaw(out.data(), static_cast<int>(out.size()));
  explicit_bzero(out.data(), out.size());  // it may be a password
  return true;
}

void MorTelnetConnection::Comout(const void* bytes, int length) {
  if (SendData(bytes, length)) TE_Trace_Data(kTraceSent, "Comout", bytes, length);
}

void MorTelnetConnection::ComoutSecret(const void* bytes, int length) {
  ExpectSecretEcho(bytes, length);
  if (SendData(bytes, length)) TE_Trace(kTraceSent, "Comout: %d bytes (not shown)\n", length);
}

void MorTelnetConnection::ComoutTyped(const void* bytes, int length) {
  if (SendData(bytes, length)) TE_Trace(kTraceSent, "Comout: %d typed bytes (not shown)\n", length);
}

void MorTelnetConnection::SendEOR() {
  if (IsConnected() != 1) return;
  if (useTLS && !ssl) return;  // held back as the data it ends
  const unsigned char eor[2] = {kIAC, kEOR};
  SendRaw(eor, 2);
}

void MorTelnetConnection::SendBreak() {
  if (IsConnected() != 1) return;
  if (useTLS && !ssl) return;
  const unsigned char brk[2] = {kIAC, 0xF3};
  SendRaw(brk, 2);
}

int MorTelnetConnection::SendNOP() {
  int connected = IsConnected();
  if (connected != 1) return connected;
  const unsigned char nop[2] = {kIAC, kNOP};
  return SendRaw(nop, 2) ? 1 : 0;
}

int MorTelnetConnection::KeepAliveCheck() {
  if (keepAliveInterval == 0 || IsConnected() != 1) return 0;
  time_t now = this->now();
  if (keepAliveDue == 0) {  // the first NOP goes out one interval after the first check
    keepAliveDue = now + keepAliveInterval;
    return 0;
  }
  if (now < keepAliveDue) return 0;
  keepAliveDue = now + keepAliveInterval;
  SendNOP();
  return 1;
}

int MorTelnetConnection::Read(void* buffer, int size) {
  lastReadTaken_ = 0;
  lastReadNvt_ = 0;
  lastReadCut_ = false;
  if (IsConnected() != 1 || writeFailed_ || fatalReported_) return -1;
  if (!buffer || size < 2) return 0;  // room for a record mark is needed
  Hold hold(this);
  auto bytes = static_cast<unsigned char*>(buffer);
  if (!unread_.empty()) {
    // What an earlier read took from the host and left for this one (counted then).
    int count = ProcessUnread(bytes, size);
    if (count < 0 || fatalReported_ || IsConnected() != 1) return -1;
    return count;
  }
  const int room = size - 1;  // one byte stays free for a record mark split across reads
  int n;
  if (ssl) {
    n = tlsRead(bytes, room);
    if (n <= 0) return n;
  } else {
    n = static_cast<int>(recv(sock, bytes, room, 0));
    if (n == 0 || (n < 0 && errno != EINPROGRESS && errno != EAGAIN && errno != EINTR)) {
      lastErrno = n == 0 ? 0 : errno;  // end of file: the host hung up, no error
      TE_Trace(kTraceReceived, "Read (3): errno = %d (%s)\n", lastErrno, strerror(lastErrno));
      return -1;
    }
    if (n < 0) {
      TE_Trace(kTraceReceived, "Read (2): errno = %d (%s)\n", errno, strerror(errno));
      return 0;
    }
  }
  lastReadTaken_ = n;
  TraceReceived("Read", bytes, n);
  int count = ProcessInput(bytes, n, size);
  if (count < 0 || fatalReported_ || IsConnected() != 1) return -1;
  return count;
}

int MorTelnetConnection::ProcessInput(unsigned char* buffer, int count, int capacity) {
  Hold hold(this);
  discardRest_ = false;
  lastReadNvt_ = 0;
  lastReadCut_ = false;
  bool ibm = tn3270Mode || tn5250Mode;
  // The bytes are decoded in place: after input byte i the output may fill the places
  // up to i, never one that is still to be read. In the IBM modes a read that begins
  // with the second byte of a pair whose IAC came in the previous read (the EOR of a
  // record mark, the second 255 of a data byte) gives two bytes for that one, so the
  // input first moves up one place into the room the caller leaves.
  int first = 0;
  if (ibm && telState == TelState::Command && count > 0 && count < capacity) {
    memmove(buffer + 1, buffer, static_cast<size_t>(count));
    first = 1;
    ++count;
  }
  int out = 0;
  // Kept in locals while the bytes are decoded (a store into the buffer may alias any
  // member), written back after the loop.
  RecordMode mode = recordMode_;
  bool open = recordOpen_, spoke = false;
  for (int i = first; i < count; ++i) {
    // In the IBM modes the data of one read is of one kind: a read that has data ends
    // before a command that may change what the data is (the engine reads the framing
    // of what it is handed from the options as they stand), and the rest waits for the
    // next read.
    if (telState != TelState::Data && ibm && out > 0 && changesFraming(buffer[i])) {
      unread_.insert(unread_.begin(), buffer + i, buffer + count);
      break;
    }
    // Data bytes up to the next command (in NVT text under the CR NUL rule, up to the
    // next CR) are taken as runs, as the byte machine below takes each of them; a data
    // byte 255 (IAC IAC) between two runs joins them.
    if (telState == TelState::Data && (ssl || !useTLS)) {
      const bool crNul = mode == RecordMode::Nvt && !hisOpts[kOptBinary];
      const bool text = ibm && mode == RecordMode::Nvt;  // counted, never passed on
      for (;;) {
        int end = i;
        if (crNul) {
          while (end < count && buffer[end] != kIAC && buffer[end] != '\r') ++end;
        } else {
          const void* iac = memchr(buffer + i, kIAC, static_cast<size_t>(count - i));
          end = iac ? static_cast<int>(static_cast<const unsigned char*>(iac) - buffer) : count;
        }
        const bool pair = end + 1 < count && buffer[end] == kIAC && buffer[end + 1] == kIAC;
        if (text) {
          lastReadNvt_ += end - i + (pair ? 1 : 0);
        } else {
          memmove(buffer + out, buffer + i, static_cast<size_t>(end - i));
          out += end - i;
          // In the IBM modes a data byte 255 stays doubled (see below).
          if (pair) buffer[out++] = kIAC;
          if (pair && ibm) buffer[out++] = kIAC;
        }
        if (ibm && (end > i || pair)) {
          spoke = true;
          if (!text) open = true;
        }
        i = pair ? end + 2 : end;
        if (!pair) break;
      }
      if (i == count) break;
    }
    unsigned char data = 0;
    bool isData = telinput(buffer[i], &data);
    if (fatalReported_) return -1;
    if (isData) {
      if (useTLS && !ssl) {
        // A TLS session never shows plain text from the host.
        ShowError(true, "The host sent data before TLS was started.");
        return -1;
      }
      if (!ibm) {
        buffer[out++] = data;
      } else if (mode == RecordMode::Nvt) {
        // NVT text: what the host sends while the record modes do not hold never joins a
        // record (it would be taken for the front of the next one).
        spoke = true;
        ++lastReadNvt_;
      } else {
        spoke = open = true;
        buffer[out++] = data;
        // A data byte 255 stays doubled, so that the receive loop never takes a 255
        // followed by 239 for a record mark.
        if (data == kIAC) {
          if (out <= i) buffer[out++] = kIAC;
          else TE_Trace(kTraceConnection, "Read: no room to keep a data byte 255 doubled\n");
        }
      }
    } else if (eorSeen && !ibm) {
      eorSeen = false;  // record marks go to the receive loop only in the IBM modes
    } else if (ibm) {
      if (eorSeen) {
        eorSeen = false;
        spoke = true;
        // Only while the record modes hold: NVT text has no records.
        if (mode == RecordMode::Nvt) {
          TE_Trace(kTraceConnection, "Read: a record mark in NVT text, ignored\n");
        } else if (out + 1 <= i) {
          buffer[out++] = kIAC;
          buffer[out++] = kEOR;
        } else {
          TE_Trace(kTraceConnection, "Read: no room for a record mark, dropped\n");
        }
        open = false;
      }
      const RecordMode now = recordMode();
      if (now != mode) {
        TE_Trace(kTraceConnection, "Read: the host's data is %s now\n",
                 now == RecordMode::Nvt ? "NVT text" : now == RecordMode::Plain ? "records" : "TN3270E records");
        // A record whose first pieces went out before never gets the end the host began it
        // for: it is dropped (this read has no data before the change), and the next starts
        // fresh.
        if (open) {
          TE_Trace(kTraceConnection, "Read: a record the host had not ended is dropped\n");
          lastReadCut_ = true;
          open = false;
        }
        mode = recordMode_ = now;
      }
    }
    if (discardRest_) {  // TLS started: what followed in plain text is not the host's
      if (i + 1 < count) TE_Trace(kTraceConnection, "Read: %d plain bytes after FOLLOWS discarded\n", count - i - 1);
      unread_.clear();
      break;
    }
  }
  recordOpen_ = open;
  if (spoke) ibmNegotiated_ = true;
  if (lastReadNvt_ > 0)
    TE_Trace(kTraceConnection, "Read: %d bytes of NVT text outside the 3270 and 5250 record modes, not shown\n",
             lastReadNvt_);
  return out;
}

bool MorTelnetConnection::changesFraming(unsigned char c) const {
  switch (telState) {
    case TelState::Will:
    case TelState::Wont:
    case TelState::Do:
    case TelState::Dont: return c == kOptBinary || c == kOptEOR || c == kOptTN3270E;
    case TelState::SbCommand: return c == kSE && sbOption == kOptTN3270E;
    default: return false;
  }
}

int MorTelnetConnection::ProcessUnread(unsigned char* buffer, int capacity) {
  if (unread_.empty() || capacity < 2) return 0;
  const int n = static_cast<int>(std::min(unread_.size(), static_cast<size_t>(capacity - 1)));
  memcpy(buffer, unread_.data(), static_cast<size_t>(n));
  unread_.erase(unread_.begin(), unread_.begin() + n);
  return ProcessInput(buffer, n, capacity);
}

bool MorTelnetConnection::telinput(unsigned char c, unsigned char* out) {
  switch (telState) {
    case TelState::DataCR:
      telState = TelState::Data;
      // CR NUL is how a server not sending binary puts a CR alone on the line: the NUL
      // is none of the host's data.
      if (c == 0) return false;
      [[fallthrough]];
    case TelState::Data:
      if (c == kIAC) {
        telState = TelState::Command;
        return false;
      }
      // That line coding is NVT text's only: 3270 and 5250 records are binary data
      // whatever BINARY says (TN3270E does not negotiate it), and keep every byte.
      if (c == '\r' && recordMode_ == RecordMode::Nvt && !hisOpts[kOptBinary]) telState = TelState::DataCR;
      *out = c;
      return true;
    case TelState::Command:
      telState = TelState::Data;
      switch (c) {
        case kIAC: *out = c; return true;
        case kEOR: setEOR(true); return false;
        case kSB: telState = TelState::SbOption; return false;
        case kWILL: telState = TelState::Will; return false;
        case kWONT: telState = TelState::Wont; return false;
        case kDO: telState = TelState::Do; return false;
        case kDONT: telState = TelState::Dont; return false;
        default: return false;  // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, SE ...
      }
    case TelState::Will: telState = TelState::Data; willopt(c); return false;
    case TelState::Wont: telState = TelState::Data; wontopt(c); return false;
    case TelState::Do: telState = TelState::Data; doopt(c); return false;
    case TelState::Dont: telState = TelState::Data; dontopt(c); return false;
    case TelState::SbOption:
      sbOption = c;
      sbEnd = 0;
      sbOverflow_ = false;
      telState = TelState::SbData;
      return false;
    case TelState::SbData:
      if (c == kIAC) {
        telState = TelState::SbCommand;
      } else if (sbEnd < kSbBufferSize) {
        sbBuffer[sbEnd++] = c;
      } else {
        sbOverflow_ = true;
      }
      return false;
    case TelState::SbCommand:
      if (c == kSE) {
        telState = TelState::Data;
        if (sbOverflow_) {
          TE_Trace(kTraceNegotiation, "%s: %s %s (%u): longer than %d bytes, discarded\r\n", "RECV", "sb", optionName(sbOption),
                   static_cast<unsigned>(sbOption), kSbBufferSize);
        } else {
          suboption(sbOption, sbBuffer, sbEnd);
        }
        sbOverflow_ = false;
      } else if (c == kIAC) {  // IAC IAC: a data byte 255 inside the subnegotiation
        if (sbEnd < kSbBufferSize) sbBuffer[sbEnd++] = c;
        else sbOverflow_ = true;
        telState = TelState::SbData;
      }
      return false;
    default:
      telState = TelState::Data;
      return false;
  }
}

void MorTelnetConnection::traceOption(const char* direction, const char* verb, int option) {
  TE_Trace(kTraceNegotiation, "%s: %s %s (%u)\r\n", direction, verb, optionName(option), static_cast<unsigned>(option));
}

void MorTelnetConnection::telanswer(unsigned char verb, int option) {
  if (verb == kWILL || verb == kWONT || verb == kDO || verb == kDONT) traceOption("SENT", verbName(verb), option);
  const unsigned char answer[3] = {kIAC, verb, static_cast<unsigned char>(option)};
  SendRaw(answer, 3);
}

void MorTelnetConnection::willopt(int o) {
  traceOption("RECV", "will", o);
  if (acceptsWill(o)) {
    if (hisOpts[o]) return;
    hisOpts[o] = 1;
    telanswer(kDO, o);
    return;
  }
  telanswer(kDONT, o);
}

void MorTelnetConnection::wontopt(int o) {
  traceOption("RECV", "wont", o);
  if (o < kTelnetOptions) {
    if (!hisOpts[o]) return;
    hisOpts[o] = 0;
  }
  telanswer(kDONT, o);
}

void MorTelnetConnection::doopt(int o) {
  traceOption("RECV", "do", o);
  if (o < kTelnetOptions && performs(o, tn5250Mode)) {
    if (myOpts[o]) return;
    myOpts[o] = 1;
    // TLS is started once: inside TLS (or without TLS wanted) START_TLS is declined.
    bool tlsWanted = useTLS && !ssl;
    if (o == kOptStartTLS && !tlsWanted) {
      telanswer(kWONT, o);
      return;
    }
    if (o == kOptTN3270E && tlsWanted) telanswer(kWILL, kOptStartTLS);
    telanswer(kWILL, o);
    if (o == kOptStartTLS) {
      const unsigned char follows[6] = {kIAC, kSB, kOptStartTLS, 1, kIAC, kSE};
      SendRaw(follows, 6);
    }
    return;
  }
  telanswer(kWONT, o);
}

void MorTelnetConnection::dontopt(int o) {
  traceOption("RECV", "dont", o);
  if (o == kOptStartTLS && useTLS && !ssl) {
    ShowError(true, "The host refused to start TLS.");
    return;
  }
  if (o < kTelnetOptions) {
    if (!myOpts[o]) return;
    myOpts[o] = 0;
  }
  if (o == kOptTN3270E) {  // back to plain TN3270: records lose their header
    tn3270eAgreed_ = false;
    tn3270eFunctions_ = 0;
  }
  telanswer(kWONT, o);
}

void MorTelnetConnection::agreeFunctions(const unsigned char* functions, int count) {
  tn3270eAgreed_ = true;
  tn3270eFunctions_ = 0;
  std::string names;
  for (int i = 0; i < count; ++i) {
    // A function this side does not carry out is never honoured, whatever the host says.
    if (!implementsFunction(functions[i])) {
      TE_Trace(kTraceNegotiation, "RECV: sb TN3270/E functions: %s (%u) not carried out, ignored\r\n",
               functionName(functions[i]), static_cast<unsigned>(functions[i]));
      continue;
    }
    tn3270eFunctions_ |= 1u << functions[i];
    names += std::string(names.empty() ? "" : " ") + functionName(functions[i]);
  }
  TE_Trace(kTraceNegotiation, "TN3270/E agreed, functions: %s\r\n", names.empty() ? "none" : names.c_str());
}

MorTelnetConnection::RecordMode MorTelnetConnection::recordMode() const {
  if (!tn3270Mode && !tn5250Mode) return RecordMode::Nvt;
  if (tn3270Mode && myOpts[kOptTN3270E]) return RecordMode::Tn3270e;  // no framing of 5250 records
  bool both = myOpts[kOptBinary] && hisOpts[kOptBinary] && myOpts[kOptEOR] && hisOpts[kOptEOR];
  return both ? RecordMode::Plain : RecordMode::Nvt;
}

MorConnection::IbmFraming MorTelnetConnection::ibmFraming() {
  IbmFraming framing;
  framing.tn3270e = tn3270eAgreed_ && myOpts[kOptTN3270E];
  framing.responses = framing.tn3270e && (tn3270eFunctions_ & (1u << kFnResponses)) != 0;
  if (!tn3270Mode && !tn5250Mode) return framing;
  if (framing.tn3270e || recordMode() == RecordMode::Plain) ibmNegotiated_ = true;
  framing.negotiated = ibmNegotiated_;
  return framing;
}

void MorTelnetConnection::suboption(int option, const unsigned char* bytes, int count) {
  traceOption("RECV", "sb", option);
  if (option >= kTelnetOptions || !myOpts[option]) return;
  std::vector<unsigned char> out = {kIAC, kSB, static_cast<unsigned char>(option)};
  switch (option) {
    case kOptTermType:
      out.push_back(0);  // IS
      appendEscaped(out, GetEmName());
      if (!teltermtype.empty() && tn3270Mode) {
        out.push_back('@');
        appendEscaped(out, teltermtype);
      }
      out.insert(out.end(), {kIAC, kSE});
      SendRaw(out.data(), static_cast<int>(out.size()));
      traceOption("SENT", "sb", option);
      return;
    case kOptNewEnviron:
      if (!tn5250Mode) return;
      out.insert(out.end(), {0, 3});  // IS, USERVAR
      appendEscaped(out, "DEVNAME");
      out.push_back(1);  // VALUE
      appendEscaped(out, teltermtype);
      out.insert(out.end(), {kIAC, kSE});
      SendRaw(out.data(), static_cast<int>(out.size()));
      return;
    case kOptStartTLS:
      if (count == 1 && bytes[0] == 1 && useTLS) StartTLS();
      return;
    case kOptTN3270E:
      if (count == 2 && bytes[0] == kTnSend && bytes[1] == kTnDeviceType) {
        out.insert(out.end(), {kTnDeviceType, kTnRequest});
        appendEscaped(out, GetEmName());
        if (!teltermtype.empty() && !deviceRejected_) {
          out.push_back(kTnConnect);
          appendEscaped(out, teltermtype);
        }
      } else if (count >= 2 && bytes[0] == kTnDeviceType && bytes[1] == kTnIs) {
        out.insert(out.end(), {kTnFunctions, kTnRequest});
      } else if (count >= 2 && bytes[0] == kTnFunctions && bytes[1] == kTnRequest) {
        // The host's list is agreed as it stands when this side carries out every
        // function in it; otherwise the part it does carry out is asked for instead.
        std::vector<unsigned char> mine;
        bool all = true;
        for (int i = 2; i < count; ++i) {
          if (!implementsFunction(bytes[i])) {
            all = false;
            TE_Trace(kTraceNegotiation, "RECV: sb TN3270/E functions: %s (%u) not carried out, refused\r\n",
                     functionName(bytes[i]), static_cast<unsigned>(bytes[i]));
          } else if (std::find(mine.begin(), mine.end(), bytes[i]) == mine.end()) {
            mine.push_back(bytes[i]);
          }
        }
        out.insert(out.end(), {kTnFunctions, all ? kTnIs : kTnRequest});
        out.insert(out.end(), mine.begin(), mine.end());
        if (all) agreeFunctions(mine.data(), static_cast<int>(mine.size()));
      } else if (count >= 2 && bytes[0] == kTnFunctions && bytes[1] == kTnIs) {
        // The host agrees to the list this side asked for: nothing to answer.
        agreeFunctions(bytes + 2, count - 2);
        return;
      } else if (count >= 2 && bytes[0] == kTnDeviceType && bytes[1] == kTnReject) {
        // The host waits for another request: ask again without the device name, or
        // fall back to plain TN3270 when there is nothing else to ask for.
        TE_Trace(kTraceConnection, "suboption: TN3270E device type rejected (reason %d)\n", count > 3 ? bytes[3] : -1);
        if (!teltermtype.empty() && !deviceRejected_) {
          deviceRejected_ = true;
          out.insert(out.end(), {kTnDeviceType, kTnRequest});
          appendEscaped(out, GetEmName());
        } else {
          myOpts[kOptTN3270E] = 0;
          telanswer(kWONT, kOptTN3270E);
          return;
        }
      } else {
        return;
      }
      out.insert(out.end(), {kIAC, kSE});
      SendRaw(out.data(), static_cast<int>(out.size()));
      return;
    default:
      return;
  }
}

}  // namespace bv
