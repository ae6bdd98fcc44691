// The HTTP request wrapper against a scripted HTTPS server on loopback with
// certificates of the test CA.
#include "platform/net/url_request.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <memory>

#include "lib/tedebug/trace.h"
#include "support/tempdir.h"
#include "support/python.h"

namespace bv {
namespace {

// Counts what a request's signals tell.
struct Recorder {
  int responses = 0, pieces = 0, finished = 0, failed = 0;
  std::string bytes;
  void watch(MorURLRequest& r) {
    QObject::connect(&r, &MorURLRequest::responseReceived, [this] { ++responses; });
    QObject::connect(&r, &MorURLRequest::dataReceived, [this](std::string_view piece) {
      ++pieces;
      bytes.append(piece);
    });
    QObject::connect(&r, &MorURLRequest::finished, [this] { ++finished; });
    QObject::connect(&r, &MorURLRequest::failed, [this] { ++failed; });
  }
  bool done() const { return finished + failed > 0; }
};

class UrlRequest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_url_request";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    certs_ = new test::TempDir;
    ready_ = system((std::string("bash ") + BV_PEERS_DIR + "/make_test_ca.sh " + certs_->path() + " >/dev/null").c_str()) == 0;
    peer_ = new QProcess;
    peer_->start(bv::test::python3(), {QString(BV_PEERS_DIR) + "/https_peer.py", QString::fromStdString(certs_->file("server.pem")),
                             QString::fromStdString(certs_->file("server.key"))});
    // The peer tells its port once it listens.
    while (ready_ && !peer_->canReadLine() && peer_->waitForReadyRead(60000)) {
    }
    const QString line = QString::fromUtf8(peer_->readLine()).trimmed();
    ready_ = ready_ && line.startsWith("PORT ");
    port_ = line.mid(5).toInt();
  }
  static void TearDownTestSuite() {
    peer_->closeWriteChannel();
    if (!peer_->waitForFinished(30000)) peer_->kill();
    delete peer_;
    delete certs_;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << "the HTTPS peer did not start"; }

  static std::string url(const std::string& path, const std::string& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }
  // Runs the exchange until its end is told.
  static void run(MorURLRequest& r, Recorder& rec, const std::string& ca = "ca.pem") {
    rec.watch(r);
    if (!ca.empty()) r.setCaCertificatesFile(certs_->file(ca));
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (rec.done()) loop.quit();
    });
    poll.start(5);
    r.go();
    loop.exec();
  }

  // The peer's first record (a line of its standard error) that holds the text; empty
  // when none comes.
  static std::string peerRecord(const std::string& text) {
    QEventLoop loop;
    QTimer poll, limit;
    std::string found;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      errors_ += peer_->readAllStandardError().toStdString();
      const size_t at = errors_.find(text);
      const size_t end = at == std::string::npos ? at : errors_.find('\n', at);
      if (end == std::string::npos) return;
      const size_t begin = errors_.rfind('\n', at);
      found = errors_.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
      errors_.erase(0, end + 1);
      loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);  // stops a failing test only
    poll.start(5);
    limit.start(30000);
    loop.exec();
    return found;
  }

  static inline std::string errors_;
  static inline test::TempDir* certs_ = nullptr;
  static inline QProcess* peer_ = nullptr;
  static inline bool ready_ = false;
  static inline int port_ = 0;
};

TEST_F(UrlRequest, PostSendsJsonAndGetsTheReply) {
  MorURLRequest r(std::string("{\"a\":1}"), url("/echo"));
  Recorder rec;
  run(r, rec);
  ASSERT_EQ(rec.finished, 1) << r.connectionError();
  EXPECT_EQ(rec.responses, 1);
  EXPECT_EQ(r.statusCode(), 200);
  EXPECT_EQ(r.mimeType(), "application/json");
  EXPECT_TRUE(r.connectionError().empty());
  const QJsonObject got = QJsonDocument::fromJson(QByteArray::fromStdString(r.receivedData())).object();
  EXPECT_EQ(got["method"].toString(), "POST");
  EXPECT_EQ(got["body"].toString(), "{\"a\":1}");
  const QJsonObject headers = got["headers"].toObject();
  EXPECT_EQ(headers["Content-Type"].toString(), "application/json");
  EXPECT_EQ(headers["Accept"].toString(), "application/json");
  EXPECT_EQ(headers["Content-Length"].toString(), "7");
  EXPECT_EQ(headers["User-Agent"].toString(), "MorURLRequest");
  EXPECT_EQ(r.receivedData(), rec.bytes);
}

TEST_F(UrlRequest, NotFoundDeliversEveryCallbackButKeepsNoBytes) {
  MorURLRequest r(url("/notfound"));
  Recorder rec;
  run(r, rec);
  EXPECT_EQ(rec.responses, 1);
  EXPECT_EQ(rec.finished, 1);
  EXPECT_EQ(rec.failed, 0);
  EXPECT_EQ(r.statusCode(), 404);
  EXPECT_EQ(rec.bytes, "no such thing here");
  EXPECT_TRUE(r.receivedData().empty());
  EXPECT_NE(r.connectionError().find("404"), std::string::npos);
}

TEST_F(UrlRequest, RefusedExchangesFailAndAreTold) {
  struct Case {
    std::string url, ca;
    int64_t maxBytes;
    int timeoutMs;
    const char* why;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/echo", "ca.pem", 1 << 20, 30000, "only https"},
      {"file:///etc/passwd", "ca.pem", 1 << 20, 30000, "only https"},
      {url("/echo"), "", 1 << 20, 30000, "certificate: not from the system's authorities"},
      {url("/echo"), "selfsigned.pem", 1 << 20, 30000, "certificate: another authority"},
      {url("/echo", "localhost.localdomain"), "ca.pem", 1 << 20, 30000, "host name"},
      {url("/to-http"), "ca.pem", 1 << 20, 30000, "redirect to http"},
      {url("/big?n=300000"), "ca.pem", 100000, 30000, "size cap"},
      {url("/stall"), "ca.pem", 1 << 20, 500, "time-out"},
  };
  for (const Case& c : cases) {
    MorURLRequest r(c.url);
    r.setMaxBytes(c.maxBytes);
    r.setTransferTimeoutMs(c.timeoutMs);
    Recorder rec;
    run(r, rec, c.ca);
    EXPECT_EQ(rec.failed, 1) << c.why;
    EXPECT_EQ(rec.finished, 0) << c.why;
    EXPECT_FALSE(r.connectionError().empty()) << c.why;
    EXPECT_TRUE(r.receivedData().empty()) << c.why;
    EXPECT_FALSE(r.running()) << c.why;
  }
}

// A server that sends a reply without end (headers, one header line, interim replies
// or a body) is refused within the exchange's budget, with a message that says why, long
// before its time-out: the server can hand over no more than the reply's budget and
// what the sockets between hold.
TEST_F(UrlRequest, EndlessRepliesAreRefusedWithinTheirBudget) {
  constexpr int64_t kFewMegabytes = int64_t{16} << 20;
  const std::pair<const char*, const char*> cases[] = {
      {"headers", "headers are longer than 65536 bytes"},
      {"line", "headers are longer than 65536 bytes"},
      {"interim", "headers are longer than 65536 bytes"},
      {"chunks", "larger than 1048576 bytes"},
  };
  for (const auto& [what, why] : cases) {
    MorURLRequest r(url(std::string("/endless?what=") + what));
    r.setMaxBytes(1 << 20);
    r.setTransferTimeoutMs(60000);
    Recorder rec;
    run(r, rec);
    EXPECT_EQ(rec.failed, 1) << what;
    EXPECT_NE(r.connectionError().find(why), std::string::npos) << what << ": " << r.connectionError();
    EXPECT_TRUE(r.receivedData().empty()) << what;
    // The server's own count of what it managed to send before the hang-up.
    const std::string sent = peerRecord(std::string("\"endless\": \"") + what + "\"");
    const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(sent)).object();
    ASSERT_TRUE(record.contains("sent")) << what << ": " << sent;
    EXPECT_LT(record["sent"].toInteger(), kFewMegabytes) << what;
  }
}

TEST_F(UrlRequest, HttpsRedirectIsFollowedAndBigRepliesUnderTheCapArrive) {
  MorURLRequest moved(url("/to-https"));
  Recorder rec;
  run(moved, rec);
  ASSERT_EQ(rec.finished, 1) << moved.connectionError();
  EXPECT_EQ(moved.statusCode(), 200);
  EXPECT_NE(moved.receivedData().find("\"path\": \"/echo?moved=1\""), std::string::npos) << moved.receivedData();

  MorURLRequest big(url("/big?n=300000"));
  Recorder rec2;
  run(big, rec2);
  ASSERT_EQ(rec2.finished, 1) << big.connectionError();
  EXPECT_EQ(big.receivedData(), std::string(300000, 'b'));
  EXPECT_EQ(big.expectedContentLength(), 300000);
}

// A reply without a length runs to the connection's end. Only the TLS close_notify
// ends it: a TCP close or reset under the TLS layer may be anyone's, and what came before
// it may be a part of the reply, so it is refused, never handed on as the whole.
TEST_F(UrlRequest, AReplyWithoutALengthEndsOnlyWithTheTlsClose) {
  struct Case {
    const char* end;
    bool complete;
  };
  for (const Case& c : {Case{"notify", true}, Case{"cut", false}, Case{"reset", false}}) {
    MorURLRequest r(url(std::string("/unsized?end=") + c.end));
    Recorder rec;
    run(r, rec);
    EXPECT_EQ(rec.responses, 1) << c.end;
    if (c.complete) {
      EXPECT_EQ(rec.finished, 1) << c.end << ": " << r.connectionError();
      EXPECT_EQ(r.receivedData(), "the whole body") << c.end;
      EXPECT_TRUE(r.connectionError().empty()) << c.end;
    } else {
      EXPECT_EQ(rec.failed, 1) << c.end;
      EXPECT_EQ(rec.finished, 0) << c.end;
      EXPECT_TRUE(r.receivedData().empty()) << c.end;
      EXPECT_NE(r.connectionError().find("cut short"), std::string::npos) << c.end << ": " << r.connectionError();
    }
  }
}

// A redirect that repeats the request's body (307, 308) may lead only to the same
// scheme, host and port: the body (the device's settings when provisioning) never goes to
// a server it was not meant for. One that drops the body (301, 302, 303 after a POST: a
// GET follows) or a GET may lead to any https address.
TEST_F(UrlRequest, ARedirectSendsABodyOnlyToTheSameOrigin) {
  const std::string otherHost = url("/echo", "localhost");  // the same server, another origin
  const int closedPort = port_ == 1 ? 2 : 1;  // refused before anything is sent there
  const std::string otherPort = "https://127.0.0.1:" + std::to_string(closedPort) + "/echo";
  struct Case {
    const char* what;
    bool post;
    int status;
    std::string to;
    const char* method;   // at the end of the road; nullptr: refused
    std::string refusal;  // the reason given
  } const cases[] = {
      {"307 to another host", true, 307, otherHost, nullptr,
       "a 307 redirect to https://localhost:" + std::to_string(port_) + " was refused: it would send the request's body"},
      {"308 to another port", true, 308, otherPort, nullptr,
       "a 308 redirect to https://127.0.0.1:" + std::to_string(closedPort) + " was refused"},
      {"307 to the same origin", true, 307, url("/echo"), "POST", ""},
      {"308 to the same origin by a relative address", true, 308, "/echo", "POST", ""},
      {"302 to another host", true, 302, otherHost, "GET", ""},
      {"303 to another host", true, 303, otherHost, "GET", ""},
      {"307 of a GET to another host", false, 307, otherHost, "GET", ""},
  };
  for (const Case& c : cases) {
    const std::string from = url("/redirect?status=" + std::to_string(c.status) + "&to=" + c.to);
    std::unique_ptr<MorURLRequest> r = c.post ? std::make_unique<MorURLRequest>(std::string("{\"secret\":1}"), from)
                                              : std::make_unique<MorURLRequest>(from);
    Recorder rec;
    run(*r, rec);
    if (!c.method) {
      EXPECT_EQ(rec.failed, 1) << c.what;
      EXPECT_EQ(rec.finished, 0) << c.what;
      EXPECT_NE(r->connectionError().find(c.refusal), std::string::npos) << c.what << ": " << r->connectionError();
      continue;
    }
    ASSERT_EQ(rec.finished, 1) << c.what << ": " << r->connectionError();
    const QJsonObject got = QJsonDocument::fromJson(QByteArray::fromStdString(r->receivedData())).object();
    EXPECT_EQ(got["method"].toString().toStdString(), c.method) << c.what;
    EXPECT_EQ(got["body"].toString().toStdString(), std::string(c.method) == "POST" ? "{\"secret\":1}" : "") << c.what;
  }
}

TEST_F(UrlRequest, FileNamesAndTraceLeaveOutWhatTheyMust) {
  MorURLRequest r(url("/file"));
  Recorder rec;
  run(r, rec);
  ASSERT_EQ(rec.finished, 1);
  EXPECT_EQ(r.suggestedFilename(), "evil.bvcodepage");
  const std::pair<std::string, std::string> names[] = {{"../../x.p12", "x.p12"}, {"a\\b.pem", "b.pem"},
                                                       {"..", ""},           {".hidden", ""},
                                                       {"", ""},             {std::string("n\x01", 2), ""}};
  for (const auto& [in, out] : names) EXPECT_EQ(MorURLRequest::bareFilename(in), out) << in;

  EXPECT_EQ(MorURLRequest::traceableUrl("https://user:pw@host.example:8443/p/a?token=secret#frag"),
            "https://host.example:8443/p/a");
  for (const char* hidden : {"Set-Cookie", "cookie", "Authorization", "proxy-authorization"})
    EXPECT_FALSE(MorURLRequest::traceableHeader(hidden)) << hidden;
  EXPECT_TRUE(MorURLRequest::traceableHeader("Content-Type"));

  MorURLRequest cookie(url("/cookie?token=secret"));
  Recorder rec2;
  run(cookie, rec2);
  ASSERT_EQ(rec2.finished, 1);
  bool sawCookie = false;
  for (const auto& [k, v] : cookie.responseHeaders()) sawCookie |= k == "Set-Cookie" && v == "session=s3cr3t";
  EXPECT_TRUE(sawCookie) << "kept for the caller, never traced";
}

}  // namespace
}  // namespace bv
