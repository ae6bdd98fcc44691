#include "platform/net/url_request.h"

#include <QFile>
#include <QMetaObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <cctype>

#include "platform/net/http_reader.h"
#include "platform/trace/platform_trace.h"

namespace bv {

MorURLRequest::MorURLRequest() = default;

MorURLRequest::MorURLRequest(std::string jsonBody, std::string url) : url_(std::move(url)) {
  retrievalType_ = kMorRetrievePost;
  contentTypeHeader = "application/json";
  acceptHeader = "application/json";
  contentLengthHeader = static_cast<int64_t>(jsonBody.size());
  formData = std::move(jsonBody);
}

MorURLRequest::MorURLRequest(std::string url) : url_(std::move(url)) {}

MorURLRequest::~MorURLRequest() { cleanUp(); }

std::string MorURLRequest::traceableUrl(const std::string& url) {
  QUrl u(QString::fromStdString(url));
  return u.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
}

bool MorURLRequest::traceableHeader(std::string_view name) {
  static const char* const kHidden[] = {"cookie", "set-cookie", "authorization", "proxy-authorization",
                                        "www-authenticate", "proxy-authenticate"};
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* h : kHidden)
    if (lower == h) return false;
  return true;
}

std::string MorURLRequest::bareFilename(std::string_view name) {
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out(name);
  if (out.empty() || out == "." || out == ".." || out[0] == '.' || out.size() > 255) return {};
  for (unsigned char c : out)
    if (c < 0x20 || c == 0x7f || c == ':') return {};
  return out;
}

namespace {

// Unread reply bytes Qt may hold for us, and the piece read at a time.
constexpr qint64 kReadPiece = 16 * 1024;

bool oneLine(std::string_view value) { return value.find_first_of("\r\n") == std::string_view::npos; }

// Scheme, host and port: where a request's body may go.
std::string origin(const QUrl& url) {
  return (url.scheme() + "://" + url.host(QUrl::FullyEncoded) + ":" + QString::number(url.port(443))).toStdString();
}

}  // namespace

void MorURLRequest::go() {
  cleanUp();
  statusCode_ = 0;
  statusMessage_.clear();
  connectionError_.clear();
  receivedData_.clear();
  headers_.clear();
  mimeType_.clear();
  suggestedFilename_.clear();
  expectedLength_ = -1;
  keepData_ = true;
  post_ = retrievalType_ == kMorRetrievePost;
  redirects_ = 0;
  current_ = url_;
  // go() may be called from a callback of the previous exchange: its objects go later.
  if (context_) context_.release()->deleteLater();
  deadline_ = nullptr;
  context_ = std::make_unique<QObject>();
  const QUrl url(QString::fromStdString(url_));
  std::string refused;
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty())
    refused = "only https addresses are fetched";
  else if (!oneLine(userAgentHeader) || !oneLine(contentTypeHeader.value_or("")) || !oneLine(acceptHeader.value_or("")))
    refused = "a request header holds a line break";
  if (!refused.empty()) {
    // Told from the event loop like every other outcome.
    QMetaObject::invokeMethod(context_.get(), [this, refused] { fail(refused); }, Qt::QueuedConnection);
    return;
  }
  platform_trace(kPlatformTraceRemoteConfig, "%s: %s %s\n", "go", post_ ? "POST" : "GET", traceableUrl(url_).c_str());
  deadline_ = new QTimer(context_.get());
  deadline_->setSingleShot(true);
  QObject::connect(deadline_, &QTimer::timeout, context_.get(),
                   [this] { fail("the transfer took longer than " + std::to_string(timeoutMs_) + " ms"); });
  deadline_->start(timeoutMs_);
  connectTo(url);
}

void MorURLRequest::connectTo(const QUrl& url) {
  socket_ = new QSslSocket(context_.get());
  socket_->setReadBufferSize(kReadPiece);
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!caFile_.empty()) ssl.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile_)));
  socket_->setSslConfiguration(ssl);
  reader_ = std::make_unique<HttpReplyReader>(maxBytes_);
  closeNotified_ = false;
  QSslSocket* socket = socket_;
  QObject::connect(socket, &QSslSocket::encrypted, context_.get(), [this, url] { sendRequest(url); });
  QObject::connect(socket, &QSslSocket::readyRead, context_.get(), [this] { readReply(); });
  // The server's close_notify comes as an alert before the end it announces.
  QObject::connect(socket, &QSslSocket::alertReceived, context_.get(),
                   [this, socket](QSsl::AlertLevel, QSsl::AlertType type, const QString&) {
                     if (socket == socket_ && type == QSsl::AlertType::CloseNotify) closeNotified_ = true;
                   });
  QObject::connect(socket, &QSslSocket::disconnected, context_.get(), [this] { socketEnded(); });
  QObject::connect(socket, &QSslSocket::errorOccurred, context_.get(), [this, socket](QAbstractSocket::SocketError e) {
    if (socket != socket_) return;
    if (e == QAbstractSocket::RemoteHostClosedError) socketEnded();
    else fail(socket->errorString().toStdString());
  });
  // The host name (or address) is what the certificate must name.
  socket->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
}

void MorURLRequest::sendRequest(const QUrl& url) {
  QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (target.isEmpty()) target = "/";
  std::string request = std::string(post_ ? "POST " : "GET ") + target.toStdString() + " HTTP/1.1\r\n";
  request += "Host: " + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toStdString() + "\r\n";
  if (post_) {
    if (acceptHeader) request += "Accept: " + *acceptHeader + "\r\n";
    if (contentTypeHeader) request += "Content-Type: " + *contentTypeHeader + "\r\n";
    // The body's own length, never a stated one that could differ from it.
    if (!formData.empty()) request += "Content-Length: " + std::to_string(formData.size()) + "\r\n";
  }
  if (!userAgentHeader.empty()) request += "User-Agent: " + userAgentHeader + "\r\n";
  request += "Connection: close\r\n\r\n";
  if (post_) request += formData;
  socket_->write(request.data(), static_cast<qint64>(request.size()));
}

void MorURLRequest::readReply() {
  char piece[kReadPiece];
  while (socket_ && socket_->bytesAvailable() > 0) {
    const qint64 n = socket_->read(piece, sizeof piece);
    if (n <= 0) return;
    const bool hadHead = reader_->headComplete();
    std::string body;
    if (!reader_->feed(std::string_view(piece, static_cast<size_t>(n)), body)) {
      fail(reader_->error());
      return;
    }
    if (!hadHead && reader_->headComplete() && !gotResponse()) return;
    if (!body.empty()) {
      if (keepData_) receivedData_ += body;
      emit dataReceived(body);
      if (!socket_) return;  // cancelled
    }
    if (reader_->complete()) {
      finish();
      return;
    }
  }
}

bool MorURLRequest::gotResponse() {
  const int status = reader_->status();
  const std::string location = reader_->header("Location");
  const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  if (redirect && !location.empty()) {
    const QUrl next = QUrl(QString::fromStdString(current_)).resolved(QUrl(QString::fromStdString(location)));
    if (++redirects_ > kMaxRedirects) {
      fail("more than " + std::to_string(kMaxRedirects) + " redirects");
      return false;
    }
    if (!next.isValid() || next.scheme() != "https" || next.host().isEmpty()) {
      fail("a redirect to an address that is not https was refused");
      return false;
    }
    // 303, and 301 or 302 after a POST, continue as a GET (as browsers do).
    if (status == 303 || ((status == 301 || status == 302) && post_)) post_ = false;
    // 307 and 308 repeat the request with its body, which (the device's settings when
    // provisioning) goes only to the server it was meant for.
    const QUrl here(QString::fromStdString(current_));
    if (post_ && !formData.empty() && origin(next) != origin(here)) {
      fail("a " + std::to_string(status) + " redirect to " + origin(next) +
           " was refused: it would send the request's body to another server");
      return false;
    }
    platform_trace(kPlatformTraceRemoteConfig, "%s: redirected to %s\n", "go",
                   traceableUrl(next.toString().toStdString()).c_str());
    QSslSocket* old = socket_;
    socket_ = nullptr;
    QObject::disconnect(old, nullptr, nullptr, nullptr);
    old->abort();
    old->deleteLater();
    current_ = next.toString().toStdString();
    connectTo(next);
    return false;
  }
  statusCode_ = status;
  statusMessage_ = reader_->reason();
  for (const auto& [name, value] : reader_->headers()) {
    headers_.emplace_back(name, value);
    if (traceableHeader(name))
      platform_trace(kPlatformTraceRemoteConfig, "%s: %s: %s\n", "URLGotResponse", name.c_str(), value.c_str());
  }
  mimeType_ = QString::fromStdString(reader_->header("Content-Type")).section(';', 0, 0).trimmed().toStdString();
  expectedLength_ = reader_->contentLength();
  const QString disposition = QString::fromStdString(reader_->header("Content-Disposition"));
  const int at = disposition.indexOf("filename=");
  if (at >= 0) {
    QString name = disposition.mid(at + 9).section(';', 0, 0).trimmed();
    if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2) name = name.mid(1, name.size() - 2);
    suggestedFilename_ = bareFilename(name.toStdString());
  }
  if (statusCode_ != 200) {
    platform_trace(kPlatformTraceErrors, "%s: Failed to load URL, status code %d (%s)\n", "URLGotResponse", statusCode_,
                   statusMessage_.c_str());
    connectionError_ = "status " + std::to_string(statusCode_) + " " + statusMessage_;
    keepData_ = false;
  }
  emit responseReceived();
  return socket_ != nullptr;  // a receiver may have cancelled
}

void MorURLRequest::socketEnded() {
  if (!socket_) return;
  readReply();  // what arrived before the end
  if (!socket_) return;
  if (!reader_->closed(closeNotified_)) {
    fail(reader_->error());
    return;
  }
  finish();
}

void MorURLRequest::cancel() { cleanUp(); }

void MorURLRequest::cleanUp() {
  if (deadline_) deadline_->stop();
  if (socket_) {
    QSslSocket* socket = socket_;
    socket_ = nullptr;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
  }
}

void MorURLRequest::finish() {
  if (!socket_) return;
  cleanUp();
  emit finished();
}

void MorURLRequest::fail(const std::string& why) {
  cleanUp();
  receivedData_.clear();
  connectionError_ = why;
  platform_trace(kPlatformTraceErrors, "%s: Connection failed! Error - %s %s\n", "URLRequest", why.c_str(),
           traceableUrl(url_).c_str());
  emit failed();
}

}  // namespace bv
