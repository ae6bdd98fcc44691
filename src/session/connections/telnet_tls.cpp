// The TLS side of the telnet connection: context and session, the optional client
// certificate from a PKCS#12 file, alerts turned into connection errors, and the TLS
// read and write paths. The server's certificate chain and host name are always
// verified: against "cacerts.pem" of the certificate directory when present, else the
// system store.
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "session/connections/telnet_connection.h"
#include "lib/os/files.h"
#include "lib/os/paths.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

constexpr int kMaxWantRead = 999999;
constexpr int kMaxPasswordPrompts = 5;

int g_exIndex = -1;

void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    g_exIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  });
}

// PKCS#12 files made by older tools use ciphers that only the legacy provider has.
OSSL_PROVIDER* g_defaultProvider = nullptr;
OSSL_PROVIDER* g_legacyProvider = nullptr;

void unloadProviders() {
  if (g_legacyProvider) OSSL_PROVIDER_unload(g_legacyProvider);
  if (g_defaultProvider) OSSL_PROVIDER_unload(g_defaultProvider);
  g_legacyProvider = g_defaultProvider = nullptr;
}

void loadLegacyProvider() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    g_legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    if (!g_legacyProvider) ERR_clear_error();
    atexit(unloadProviders);  // runs before the library's own clean-up
  });
}

// Key and certificate files are a few kilobytes: a larger file is refused, and so is
// what is not a regular file (a FIFO would hold up the connect for ever).
constexpr size_t kMaxKeyFile = 1 << 20;
constexpr size_t kMaxCertificateFile = 4 << 20;

// Trusts the certificates of a PEM file ("cacerts.pem"), read whole within its cap. A
// file that cannot be read trusts nothing: the host's certificate then fails its check.
void loadCertificateAuthorities(SSL_CTX* context, const std::string& path) {
  std::string pem, why;
  if (read_regular_file(path, kMaxCertificateFile, pem, &why) != FileRead::Ok) {
    TE_Trace(kTraceConnection | kTraceErrors, "SSLInit: certificates not loaded: %s\n", why.c_str());
    return;
  }
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  int added = 0;
  for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
  }
  if (added == 0) TE_Trace(kTraceConnection | kTraceErrors, "SSLInit: no certificate in %s\n", path.c_str());
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  BIO_free(bio);
  ERR_clear_error();
}

// The client key file must lie inside the certificate directory.
bool insideCertificates(const std::string& path) {
  std::string base = documents_dir() + "/certs";
  if (path.compare(0, base.size() + 1, base + "/") != 0) return false;
  std::string confined;
  return confined_path(base, path.substr(base.size() + 1), confined);
}

// A failed check of the host's certificate, in words a person reads.
struct VerifyWords {
  long result;
  const char* words;
};
constexpr VerifyWords kVerifyWords[] = {
    {X509_V_ERR_HOSTNAME_MISMATCH, "the certificate is for another host, not %s"},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, "the certificate is for another host, not %s"},
    {X509_V_ERR_CERT_HAS_EXPIRED, "the host's certificate has expired"},
    {X509_V_ERR_CERT_NOT_YET_VALID, "the host's certificate is not valid yet"},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "the host's certificate is self-signed and not trusted"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "the host's certificate comes from an authority that is not trusted"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "the host's certificate comes from an authority that is not trusted"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "the host's certificate comes from an authority that is not trusted"},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "the host's certificate comes from an authority that is not trusted"},
    {X509_V_ERR_CERT_UNTRUSTED, "the host's certificate is not trusted"},
    {X509_V_ERR_CERT_REJECTED, "the host's certificate is not trusted"},
    {X509_V_ERR_CERT_REVOKED, "the host's certificate was revoked"},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, "the host's certificate carries a signature that is not valid"},
    {X509_V_ERR_INVALID_PURPOSE, "the host's certificate is not meant for a server"},
    {X509_V_ERR_INVALID_CA, "the authority of the host's certificate may not issue certificates"},
};

// An alert the host sent, in words: what it did not accept of this side.
struct AlertWords {
  int description;
  const char* words;
};
constexpr AlertWords kHostAlertWords[] = {
    {SSL_AD_HANDSHAKE_FAILURE, "the host and this device have no way of securing the connection in common"},
    {SSL_AD_PROTOCOL_VERSION, "the host does not accept the TLS versions of this device"},
    {SSL_AD_BAD_CERTIFICATE, "the host refused this device's certificate"},
    {SSL_AD_UNSUPPORTED_CERTIFICATE, "the host refused this device's certificate"},
    {SSL_AD_CERTIFICATE_UNKNOWN, "the host refused this device's certificate"},
    {SSL_AD_UNKNOWN_CA, "the host does not trust the authority of this device's certificate"},
    {SSL_AD_CERTIFICATE_EXPIRED, "the host says this device's certificate has expired"},
    {SSL_AD_CERTIFICATE_REVOKED, "the host says this device's certificate was revoked"},
    {SSL_AD_CERTIFICATE_REQUIRED, "the host asks for a certificate of this device"},
    {SSL_AD_ACCESS_DENIED, "the host denied access"},
    {SSL_AD_UNRECOGNIZED_NAME, "the host does not know itself by the name it was called"},
};

// The message of a fatal alert: ours after a failed check of the host's certificate says
// what failed; the host's says what it did not accept.
// host: the name or address the certificate was checked against.
std::string fatalAlertMessage(const SSL* session, bool fromHost, int description, const char* name,
                              const std::string& host) {
  char text[512];
  if (!fromHost) {
    long verify = SSL_get_verify_result(session);
    if (verify != X509_V_OK) {
      for (const VerifyWords& w : kVerifyWords) {
        if (w.result != verify) continue;
        std::string words = w.words;
        if (size_t at = words.find("%s"); at != std::string::npos) words.replace(at, 2, host);
        return "SSL: " + words;
      }
      snprintf(text, sizeof text, "SSL: the host's certificate was not accepted (%s)", X509_verify_cert_error_string(verify));
      return text;
    }
    snprintf(text, sizeof text, "SSL: the secure connection failed (%s)", name);
    return text;
  }
  for (const AlertWords& w : kHostAlertWords)
    if (w.description == description) return std::string("SSL: ") + w.words;
  snprintf(text, sizeof text, "SSL: the host ended the secure connection (%s)", name);
  return text;
}

}  // namespace

void MorTelnetConnection::dumpSSLErrors() {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return;
  ERR_print_errors(bio);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string line;
  for (long i = 0; i <= length; ++i) {
    char c = i < length ? data[i] : '\0';
    if (c == '\0' || c == '\n' || c == '\r') {
      if (!line.empty()) TE_Trace(kTraceConnection, "%s\n", line.c_str());
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  BIO_free(bio);
}

void MorTelnetConnection::info_callback(const SSL* session, int where, int value) {
  if (!(where & SSL_CB_ALERT)) return;
  TE_Trace(kTraceConnection, "SSL3 alert %s:%s:%s\n", (where & SSL_CB_READ) ? "read" : "write", SSL_alert_type_string_long(value),
           SSL_alert_desc_string_long(value));
  auto* self = static_cast<MorTelnetConnection*>(SSL_get_ex_data(session, g_exIndex));
  if (!self) return;
  int description = value & 0xFF;
  int level = (value >> 8) & 0xFF;
  // Reported once the TLS call returns: an alert must not end the connection from
  // inside the library.
  if (description == SSL_AD_CLOSE_NOTIFY) {
    self->pendingAlerts_.push_back({false, "SSL: Remote disconnected"});
  } else if (level == SSL3_AL_FATAL) {
    self->pendingAlerts_.push_back(
        {true, fatalAlertMessage(session, (where & SSL_CB_READ) != 0, description, SSL_alert_desc_string_long(value),
                                 self->node)});
  }
}

void MorTelnetConnection::reportAlerts() {
  std::vector<Alert> alerts;
  alerts.swap(pendingAlerts_);
  for (const Alert& alert : alerts) {
    if (fatalReported_) break;
    ShowError(alert.fatal, "%s", alert.message.c_str());
  }
}

EVP_PKEY* MorTelnetConnection::loadP12() {
  clientKey = nullptr;
  clientCert = nullptr;
  if (!insideCertificates(p12Path)) {
    TE_Trace(kTraceConnection, "PKCS#12 file <%s> is outside the certificate directory, not used\n", p12Path.c_str());
    return nullptr;
  }
  std::string bytes, why;
  if (read_regular_file(p12Path, kMaxKeyFile, bytes, &why) != FileRead::Ok) {
    TE_Trace(kTraceConnection, "Error opening PKCS#12 file <%s>%s%s\n", p12Path.c_str(), why.empty() ? "" : ": ",
             why.c_str());
    return nullptr;
  }
  const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &der, static_cast<long>(bytes.size()));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!p12) {
    // No password can make an unreadable file parse: nothing to ask for.
    TE_Trace(kTraceConnection, "Error reading PKCS#12 file <%s>\n", p12Path.c_str());
    dumpSSLErrors();
    return nullptr;
  }
  loadLegacyProvider();
  for (int prompts = 0;; ++prompts) {
    STACK_OF(X509)* others = nullptr;
    if (PKCS12_parse(p12, p12Password.c_str(), &clientKey, &clientCert, &others)) {
      sk_X509_pop_free(others, X509_free);
      break;  // with or without a key: parsing again cannot change it
    }
    TE_Trace(kTraceConnection, "Error parsing PKCS#12 file (wrong Password?)\n");
    dumpSSLErrors();
    if (prompts >= kMaxPasswordPrompts) break;
    std::string answer = Entry("Private Key Password", true, nullptr, "%s", "");
    WipeOnExit wipeAnswer(answer);
    if (cancelled || fatalReported_) break;
    wipeSecret(p12Password);
    p12Password = answer;
  }
  PKCS12_free(p12);
  if (clientKey && clientCert) {
    if (SSL_CTX_use_certificate(sslCtx, clientCert) != 1) dumpSSLErrors();
    if (SSL_CTX_use_PrivateKey(sslCtx, clientKey) != 1) dumpSSLErrors();
  } else if (clientCert || clientKey) {
    TE_Trace(kTraceConnection, "PKCS#12 file <%s> lacks a key or a certificate, not used\n", p12Path.c_str());
  }
  return clientKey;
}

int MorTelnetConnection::SSLInit() {
  initOnce();
  wantReadCount = 0;
  sslCtx = SSL_CTX_new(TLS_client_method());
  if (!sslCtx) {
    dumpSSLErrors();
    return -1;
  }
  SSL_CTX_set_options(sslCtx, SSL_OP_ALL);
  SSL_CTX_set_info_callback(sslCtx, info_callback);
  if (!caFile.empty()) {
    loadCertificateAuthorities(sslCtx, caFile);
  } else if (SSL_CTX_set_default_verify_paths(sslCtx) != 1) {
    dumpSSLErrors();
  }
  SSL_CTX_set_verify(sslCtx, SSL_VERIFY_PEER, nullptr);
  if (!p12Path.empty()) loadP12();
  if (fatalReported_) return -1;
  ssl = SSL_new(sslCtx);
  if (!ssl) {
    dumpSSLErrors();
    return -1;
  }
  SSL_set_ex_data(ssl, g_exIndex, this);
  // Writes that the socket does not take whole are repeated from the output queue,
  // whose buffer may move.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET, node.c_str(), &v4) == 1 || inet_pton(AF_INET6, node.c_str(), &v6) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), node.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, node.c_str());
    SSL_set1_host(ssl, node.c_str());
  }
  return 0;
}

bool MorTelnetConnection::StartTLS() {
  Hold hold(this);
  if (ssl) {
    TE_Trace(kTraceConnection, "StartTLS: TLS is already running, not started again\n");
    return true;
  }
  discardRest_ = true;
  if (SSLInit() != 0 || !ssl || !sock) {
    Disconnect();
    return false;
  }
  TE_Trace(kTraceConnection, "StartTLS: starting TLS\n");
  SSL_set_fd(ssl, sock);
  ERR_clear_error();
  int r = SSL_connect(ssl);  // goes on inside the following reads and writes
  int code = r > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
  const char* reason = code == SSL_ERROR_SSL ? ERR_reason_error_string(ERR_peek_last_error()) : nullptr;
  std::string text = reason ? reason : "protocol error";
  if (code == SSL_ERROR_SSL) dumpSSLErrors();
  ERR_clear_error();
  reportAlerts();
  // What the host sent already may have ended the handshake.
  if (code == SSL_ERROR_SSL && !fatalReported_) ShowError(true, "SSL: %s", text.c_str());
  return !fatalReported_;
}

int MorTelnetConnection::tlsRead(unsigned char* buffer, int size) {
  ERR_clear_error();
  int n = SSL_read(ssl, buffer, size);
  int code = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, n);
  int saved = errno;
  reportAlerts();
  if (fatalReported_ || !sock) return -1;
  if (n > 0) {
    wantReadCount = 0;
    return n;
  }
  TE_Trace(kTraceReceived, "Read (ssl): e = %d\n", code);
  lastErrno = 0;  // only a failed system call below has an error of its own
  switch (code) {
    case SSL_ERROR_WANT_READ:
      if (wantReadCount <= kMaxWantRead) {
        ++wantReadCount;
        return 0;
      }
      return saved == EAGAIN || saved == EINPROGRESS ? 0 : -1;
    case SSL_ERROR_WANT_WRITE:
      return 0;
    case SSL_ERROR_SYSCALL:
      if (n < 0 && (saved == EAGAIN || saved == EINPROGRESS || saved == EINTR)) return 0;
      // A result of 0 is an end of file without the TLS close: errno is not set then.
      lastErrno = n < 0 ? saved : 0;
      TE_Trace(kTraceReceived, "Read (3): errno = %d (%s)\n", saved, strerror(saved));
      return -1;
    case SSL_ERROR_SSL: {
      long verify = SSL_get_verify_result(ssl);
      if (verify != X509_V_OK)
        TE_Trace(kTraceConnection, "Read (ssl): certificate not accepted: %s\n", X509_verify_cert_error_string(verify));
      const char* reason = ERR_reason_error_string(ERR_peek_last_error());
      std::string text = reason ? reason : "protocol error";
      dumpSSLErrors();
      // Failures that no alert reported (a host that does not speak TLS) still get a message.
      if (!fatalReported_) ShowError(true, "SSL: %s", text.c_str());
      return -1;
    }
    default:  // SSL_ERROR_ZERO_RETURN: the host closed the TLS session
      return -1;
  }
}

int MorTelnetConnection::tlsWrite(const unsigned char* bytes, int length) {
  int done = 0;
  while (done < length) {
    ERR_clear_error();
    int n = SSL_write(ssl, bytes + done, length - done);
    if (n > 0) {
      done += n;
      continue;
    }
    int code = SSL_get_error(ssl, n);
    int saved = errno;
    reportAlerts();
    if (fatalReported_ || !sock) return -1;
    // No room in the socket (or the session must read first): the rest waits, and this
    // write is repeated from the same byte when the socket has room.
    if (code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_WANT_READ) break;
    lastErrno = code == SSL_ERROR_SYSCALL ? saved : 0;
    TE_Trace(kTraceConnection, "Comout: TLS write failed, e = %d\n", code);
    dumpSSLErrors();
    writeFailed_ = true;
    queue_.clear();
    setWriteWatch(0);
    return -1;
  }
  reportAlerts();
  return fatalReported_ ? -1 : done;
}

void MorTelnetConnection::freeTLS() {
  if (ssl) SSL_free(ssl);
  if (sslCtx) SSL_CTX_free(sslCtx);
  EVP_PKEY_free(clientKey);
  X509_free(clientCert);
  ssl = nullptr;
  sslCtx = nullptr;
  clientKey = nullptr;
  clientCert = nullptr;
}

}  // namespace bv
