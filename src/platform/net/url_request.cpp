#include "platform/net/url_request.h"

#include <QFile>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <cctype>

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
  receivedBytes_ = 0;
  responded_ = false;
  keepData_ = true;
  // go() may be called from a callback of the previous exchange: its manager goes later.
  if (manager_) manager_.release()->deleteLater();
  manager_ = std::make_unique<QNetworkAccessManager>();
  const QUrl url(QString::fromStdString(url_));
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) {
    // Told from the event loop like every other outcome.
    QMetaObject::invokeMethod(
        manager_.get(), [this] { fail("only https addresses are fetched"); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request(url);
  if (retrievalType_ == kMorRetrievePost) {
    if (acceptHeader) request.setRawHeader("Accept", QByteArray::fromStdString(*acceptHeader));
    if (contentTypeHeader) request.setRawHeader("Content-Type", QByteArray::fromStdString(*contentTypeHeader));
  }
  if (!userAgentHeader.empty()) request.setRawHeader("User-Agent", QByteArray::fromStdString(userAgentHeader));
  // A redirect may lead to https only, and not round in circles.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setTransferTimeout(timeoutMs_);
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!caFile_.empty()) ssl.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile_)));
  request.setSslConfiguration(ssl);

  platform_trace(kPlatformTraceRemoteConfig, "%s: %s %s\n", "go", retrievalType_ == kMorRetrievePost ? "POST" : "GET",
           traceableUrl(url_).c_str());
  if (retrievalType_ == kMorRetrievePost)
    reply_ = manager_->post(request, QByteArray::fromStdString(formData));  // Qt sets the length
  else
    reply_ = manager_->get(request);
  QObject::connect(reply_, &QNetworkReply::readyRead, manager_.get(), [this] { gotData(); });
  QObject::connect(reply_, &QNetworkReply::finished, manager_.get(), [this] { finished(); });
  deadline_ = new QTimer(manager_.get());
  deadline_->setSingleShot(true);
  QObject::connect(deadline_, &QTimer::timeout, manager_.get(),
                   [this] { fail("the transfer took longer than " + std::to_string(timeoutMs_) + " ms"); });
  deadline_->start(timeoutMs_);
}

void MorURLRequest::cancel() { cleanUp(); }

void MorURLRequest::cleanUp() {
  if (deadline_) deadline_->stop();
  if (reply_) {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
  }
}

void MorURLRequest::gotResponse() {
  if (responded_ || !reply_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A redirect is no reply: one that was followed ends in another status, one that was
  // refused (to http, or too many) ends the exchange as a failure.
  if (!status.isValid() || (status.toInt() >= 300 && status.toInt() < 400)) return;
  responded_ = true;
  statusCode_ = status.toInt();
  statusMessage_ = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
  for (const auto& pair : reply_->rawHeaderPairs()) {
    headers_.emplace_back(pair.first.toStdString(), pair.second.toStdString());
    if (traceableHeader(headers_.back().first))
      platform_trace(kPlatformTraceRemoteConfig, "%s: %s: %s\n", "URLGotResponse", headers_.back().first.c_str(),
               headers_.back().second.c_str());
  }
  mimeType_ = reply_->header(QNetworkRequest::ContentTypeHeader).toString().section(';', 0, 0).trimmed().toStdString();
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  expectedLength_ = length.isValid() ? length.toLongLong() : -1;
  const QString disposition = reply_->header(QNetworkRequest::ContentDispositionHeader).toString();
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
  if (expectedLength_ > maxBytes_) {
    fail("the reply is larger than " + std::to_string(maxBytes_) + " bytes");
    return;
  }
  if (delegate_) delegate_->URLGotResponse(*this);
}

void MorURLRequest::gotData() {
  gotResponse();
  if (!reply_) return;
  const QByteArray piece = reply_->readAll();
  if (piece.isEmpty()) return;
  receivedBytes_ += piece.size();
  if (receivedBytes_ > maxBytes_) {
    fail("the reply is larger than " + std::to_string(maxBytes_) + " bytes");
    return;
  }
  if (keepData_) receivedData_.append(piece.constData(), static_cast<size_t>(piece.size()));
  if (delegate_) delegate_->URLGotData(*this, std::string_view(piece.constData(), static_cast<size_t>(piece.size())));
}

void MorURLRequest::finished() {
  if (!reply_) return;
  gotData();
  if (!reply_) return;  // failed while reading
  gotResponse();
  if (!responded_) {
    fail(reply_->errorString().toStdString());
    return;
  }
  cleanUp();
  if (delegate_) delegate_->URLRequestFinished(*this);
}

void MorURLRequest::fail(const std::string& why) {
  cleanUp();
  receivedData_.clear();
  connectionError_ = why;
  platform_trace(kPlatformTraceErrors, "%s: Connection failed! Error - %s %s\n", "URLRequest", why.c_str(),
           traceableUrl(url_).c_str());
  if (delegate_) delegate_->URLRequestFailed(*this);
}

}  // namespace bv
