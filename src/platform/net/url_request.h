// One HTTP exchange: a GET of an address or a POST of a JSON body, its status, headers
// and bytes told by its signals. HTTP/1.1 over Qt's TLS socket, the reply read by our
// own bounded reader (http_reader.h), so a server can make the program hold no more than
// the exchange's budget: the reply's head within HttpReplyReader::kMaxHeadBytes, its
// body within the cap, and no more unread than one piece in the socket.
//
// Only https addresses are fetched. The server's certificate chain and host name are
// verified (against the system's store, or the given authorities); a redirect may only
// lead to another https address, at most kMaxRedirects times, and one that repeats a
// request's body (307, 308) only to the same scheme, host and port; every exchange has
// a time-out for the whole of it. A reply without a length ends only with the server's
// TLS close (close_notify); a bare TCP close or reset before it cuts the reply short.
// The trace shows addresses without their query and headers without cookies or
// credentials.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QSslSocket;
class QTimer;
class QUrl;

namespace bv {

class HttpReplyReader;

enum MorRetrievalType { kMorRetrieveGet = 0, kMorRetrievePost = 1 };

// Every exchange ends with exactly one of finished (a reply came, whatever its status)
// or failed (no reply: network error, refused address or certificate, time-out, size
// cap), so a caller never waits for ever. The signals come from the event loop, and a
// receiver may cancel the request from any of them.
class MorURLRequest : public QObject {
  Q_OBJECT

 public:
  MorURLRequest();
  // A POST of the JSON body; content type and accept "application/json".
  MorURLRequest(std::string jsonBody, std::string url);
  // A GET of the address.
  explicit MorURLRequest(std::string url);
  ~MorURLRequest() override;
  MorURLRequest(const MorURLRequest&) = delete;
  MorURLRequest& operator=(const MorURLRequest&) = delete;

  static constexpr int kMaxRedirects = 5;

  // Starts the exchange; its signals come from the event loop.
  void go();
  // Stops a running exchange; no signal follows.
  void cancel();

  // The authorities a server certificate must chain to (PEM file); the system's when
  // none is given.
  void setCaCertificatesFile(std::string path) { caFile_ = std::move(path); }
  void setTransferTimeoutMs(int ms) { timeoutMs_ = ms; }
  void setMaxBytes(int64_t bytes) { maxBytes_ = bytes; }

  const std::string& url() const { return url_; }
  int retrievalType() const { return retrievalType_; }
  std::string userAgentHeader = "MorURLRequest";
  std::optional<std::string> contentTypeHeader, acceptHeader;
  int64_t contentLengthHeader = 0;
  std::string formData;

  int statusCode() const { return statusCode_; }
  const std::string& statusMessage() const { return statusMessage_; }
  // Empty until an exchange failed or a status other than 200 came.
  const std::string& connectionError() const { return connectionError_; }
  // The reply's bytes (a status of 200 only).
  const std::string& receivedData() const { return receivedData_; }
  const std::vector<std::pair<std::string, std::string>>& responseHeaders() const { return headers_; }
  const std::string& mimeType() const { return mimeType_; }
  // The server's suggested file name cut to a bare name (empty when none or unsound).
  const std::string& suggestedFilename() const { return suggestedFilename_; }
  int64_t expectedContentLength() const { return expectedLength_; }
  bool running() const { return socket_ != nullptr; }

  // The address as the trace shows it: no user, query or fragment.
  static std::string traceableUrl(const std::string& url);
  // Whether the trace may show a header.
  static bool traceableHeader(std::string_view name);
  // A server's suggested file name as a bare name, or empty.
  static std::string bareFilename(std::string_view name);

 signals:
  // The reply's head: status, headers, type and length are known.
  void responseReceived();
  // A piece of the reply's body, as it arrives (also of a status other than 200).
  void dataReceived(std::string_view piece);
  void finished();
  void failed();

 private:
  void connectTo(const QUrl& url);
  void sendRequest(const QUrl& url);
  void readReply();
  // The reply's head has been read: false when reading this socket is over (a redirect
  // followed, a refusal, or a receiver cancelled).
  bool gotResponse();
  void socketEnded();
  void finish();
  void fail(const std::string& why);
  void cleanUp();

  std::string url_;
  int retrievalType_ = kMorRetrieveGet;
  std::string caFile_;
  int timeoutMs_ = 30000;
  int64_t maxBytes_ = 16 * 1024 * 1024;
  int statusCode_ = 0;
  std::string statusMessage_, connectionError_, receivedData_, mimeType_, suggestedFilename_;
  std::vector<std::pair<std::string, std::string>> headers_;
  int64_t expectedLength_ = -1;
  bool keepData_ = true;
  bool post_ = false;  // the method of the exchange under way (a redirect may change it)
  int redirects_ = 0;
  std::string current_;  // the address being fetched (after the redirects followed)
  std::unique_ptr<QObject> context_;  // owns the socket and the deadline; their signals end with it
  QSslSocket* socket_ = nullptr;
  QTimer* deadline_ = nullptr;
  std::unique_ptr<HttpReplyReader> reader_;
  bool closeNotified_ = false;  // the server ended the TLS session itself (close_notify)
};

}  // namespace bv
