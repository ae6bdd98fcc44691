#include "app/settings_screens/rules/key_generation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "session/config/file_store.h"
#include "session/connections/ssh_key_files.h"
#include "lib/os/files.h"
#include "lib/tedebug/trace.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"

namespace bv {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

const std::string kUseAuth = UserDefaults::prefixed("useAuth");
const std::string kStorePassword = UserDefaults::prefixed("storePassword");

std::string opensslError(const char* what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

// The RSA generator's progress, one character per event.
int progress(EVP_PKEY_CTX* ctx) {
  int event = EVP_PKEY_CTX_get_keygen_info(ctx, 0);
  static const char kMarks[] = {'.', '+', '*', '\n'};
  std::fputc(event >= 0 && event < 4 ? kMarks[event] : 'B', stderr);
  return 1;
}

Pkey generateRSA(int bits) {
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  Bn e(BN_new());
  if (!ctx || !e || !BN_set_word(e.get(), 65537) || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) <= 0)
    return nullptr;
  EVP_PKEY_CTX_set_cb(ctx.get(), progress);
  if (EVP_PKEY_generate(ctx.get(), &key) <= 0) return nullptr;
  return Pkey(key);
}

Pkey generateDSA(int bits) {
  Ctx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
  EVP_PKEY* params = nullptr;
  if (!pctx || EVP_PKEY_paramgen_init(pctx.get()) <= 0 || EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), bits) <= 0)
    return nullptr;
  // The newer parameter rules start at 1024 bits; shorter sizes follow the older rules.
  if (bits < 1024 && EVP_PKEY_CTX_set_dsa_paramgen_type(pctx.get(), "fips186_2") <= 0) return nullptr;
  if (EVP_PKEY_paramgen(pctx.get(), &params) <= 0) return nullptr;
  Pkey owned(params);
  Ctx kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
  EVP_PKEY* key = nullptr;
  if (!kctx || EVP_PKEY_keygen_init(kctx.get()) <= 0) return nullptr;
  // The key's generation checks its parameters by the rules they were made by.
  if (bits < 1024 && EVP_PKEY_CTX_set_dsa_paramgen_type(kctx.get(), "fips186_2") <= 0) return nullptr;
  if (EVP_PKEY_generate(kctx.get(), &key) <= 0) return nullptr;
  return Pkey(key);
}

// PKCS#8 under PBES2: AES-256-CBC with a key from PBKDF2-HMAC-SHA256 of the pass phrase,
// with more rounds than the library's default so that guessing costs more.
constexpr int kKeyDerivationRounds = 100000;

bool writeEncryptedPrivateKey(BIO* out, EVP_PKEY* key, const std::string& passphrase) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  X509_ALGOR* scheme =
      PKCS5_pbe2_set_iv_ex(EVP_aes_256_cbc(), kKeyDerivationRounds, nullptr, 0, nullptr, NID_hmacWithSHA256, nullptr);
  X509_SIG* sealed = nullptr;
  if (info && scheme) {
    sealed = PKCS8_set0_pbe_ex(passphrase.data(), static_cast<int>(passphrase.size()), info, scheme, nullptr, nullptr);
    if (sealed) scheme = nullptr;  // owned by the sealed key now
  }
  bool ok = sealed && PEM_write_bio_PKCS8(out, sealed);
  X509_SIG_free(sealed);
  X509_ALGOR_free(scheme);
  PKCS8_PRIV_KEY_INFO_free(info);
  return ok;
}

void putLength(std::string& out, size_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
}

void putString(std::string& out, const std::string& s) {
  putLength(out, s.size());
  out += s;
}

// An SSH multiple-precision integer: big-endian magnitude, a leading zero byte when the
// top bit would otherwise be set.
bool putMpint(std::string& out, const EVP_PKEY* key, const char* param) {
  BIGNUM* raw = nullptr;
  if (!EVP_PKEY_get_bn_param(key, param, &raw)) return false;
  Bn n(raw);
  std::string bytes(static_cast<size_t>(BN_num_bytes(n.get())), '\0');
  BN_bn2bin(n.get(), reinterpret_cast<unsigned char*>(bytes.data()));
  if (!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0x80)) bytes.insert(bytes.begin(), '\0');
  putString(out, bytes);
  return true;
}

struct KeyKind {
  const char* sshName;
  const char* fileName;
  std::vector<const char*> params;  // the numbers of the public key blob, in order
};

const KeyKind& kindOf(int keyType) {
  static const KeyKind kRsa{"ssh-rsa", "id_rsa", {OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_N}};
  static const KeyKind kDsa{"ssh-dss",
                            "id_dsa",
                            {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G, OSSL_PKEY_PARAM_PUB_KEY}};
  return keyType == kKeyTypeDSA ? kDsa : kRsa;
}

// Writes the text to a new 0600 file beside path and returns the temporary's name, or
// an empty string when it could not be written.
std::string writeTemporary(const std::string& path, const std::string& text) {
  std::string name = path + ".XXXXXX";
  int fd = mkstemp(name.data());  // created 0600
  if (fd < 0) return {};
  fchmod(fd, 0600);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == text.size() && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(name.c_str());
    return {};
  }
  return name;
}

// A public key file, read within a cap: a larger file, or what is not a regular file,
// reads as empty.
std::string readFile(const std::string& path) {
  constexpr size_t kMaxKeyFile = 1 << 20;
  std::string text;
  if (read_regular_file(path, kMaxKeyFile, text) != FileRead::Ok) text.clear();
  return text;
}

}  // namespace

int keySizeBits(int index) {
  return index >= 0 && index < static_cast<int>(std::size(kKeySizeBits)) ? kKeySizeBits[index] : 0;
}

std::string publicKeyLine(const std::string& type, const std::string& blob) {
  std::string text(4 * ((blob.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                          reinterpret_cast<const unsigned char*>(blob.data()), static_cast<int>(blob.size()));
  text.resize(static_cast<size_t>(n));
  return type + " " + text + kGeneratedKeyComment + "\n";
}

bool generateKeyFiles(int keyType, int bits, const std::string& passphrase, const std::string& dir,
                      std::string* error) {
  auto fail = [error](std::string why) {
    TE_Trace(kTraceSsh | kTraceErrors, "SSH keys: %s\n", why.c_str());
    if (error) *error = std::move(why);
    return false;
  };
  if (passphrase.empty()) return fail("no pass phrase");
  const KeyKind& kind = kindOf(keyType);
  Pkey key = keyType == kKeyTypeDSA ? generateDSA(bits) : generateRSA(bits);
  if (!key) return fail(opensslError("key generation failed"));

  std::string blob;
  putString(blob, kind.sshName);
  for (const char* p : kind.params)
    if (!putMpint(blob, key.get(), p)) return fail(opensslError("public key not readable"));
  std::string publicText = publicKeyLine(kind.sshName, blob);

  Bio mem(BIO_new(BIO_s_mem()));
  if (!mem || !writeEncryptedPrivateKey(mem.get(), key.get(), passphrase))
    return fail(opensslError("private key encoding failed"));
  char* pem = nullptr;
  long pemLength = BIO_get_mem_data(mem.get(), &pem);
  std::string privateText(pem, static_cast<size_t>(pemLength));

  std::string privatePath = dir + "/" + kind.fileName;
  std::string publicPath = privatePath + ".pub";
  std::string privateTemp = writeTemporary(privatePath, privateText);
  OPENSSL_cleanse(privateText.data(), privateText.size());
  std::string publicTemp = privateTemp.empty() ? std::string() : writeTemporary(publicPath, publicText);
  if (privateTemp.empty() || publicTemp.empty()) {
    if (!privateTemp.empty()) unlink(privateTemp.c_str());
    return fail("cannot write the key files in " + dir);
  }
  // Both files are complete: only now do they replace the earlier pair.
  if (rename(privateTemp.c_str(), privatePath.c_str()) != 0) {
    unlink(privateTemp.c_str());
    unlink(publicTemp.c_str());
    return fail("cannot replace " + privatePath);
  }
  if (rename(publicTemp.c_str(), publicPath.c_str()) != 0) {
    unlink(publicTemp.c_str());
    return fail("cannot replace " + publicPath);
  }
  const KeyKind& other = kindOf(keyType == kKeyTypeDSA ? kKeyTypeRSA : kKeyTypeDSA);
  unlink((dir + "/" + other.fileName).c_str());
  unlink((dir + "/" + other.fileName + ".pub").c_str());
  TE_Trace(kTraceSsh, "SSH keys: %d-bit %s key pair written\n", bits, kind.sshName);
  return true;
}

// ---------------------------------------------------------------------------

MorKeySettings::MorKeySettings() {
  UserDefaults& defaults = standardUserDefaults();
  if (!defaults.hasKey(kStorePassword)) defaults.setObject(kStorePassword, false);
  if (!defaults.hasKey(kUseAuth)) defaults.setObject(kUseAuth, int64_t{1});
  storePassword = defaults.boolForKey(kStorePassword);
  useAuth = defaults.integerForKey(kUseAuth) != 0;
}

void MorKeySettings::saveSettings() {
  UserDefaults& defaults = standardUserDefaults();
  defaults.setObject(kStorePassword, storePassword);
  if (!storePassword && !secretStore().set(kSecretServiceKeys, kSecretAccountPassphrase, ""))
    present({"Password Not Removed",
             "The saved key password could not be removed from the secret store: " + secretStore().whyRefused() + ".",
             {"OK"},
             kKeyAlertInfo});
  defaults.setObject(kUseAuth, int64_t{useAuth ? 1 : 0});
  defaults.synchronize();
}

bool MorKeySettings::savePassphrase(const std::string& phrase) {
  return secretStore().set(kSecretServiceKeys, kSecretAccountPassphrase, storePassword ? phrase : std::string());
}

void MorKeySettings::present(MorKeyAlert alert) {
  alert_ = std::move(alert);
  if (showAlert) showAlert(*alert_);
}

std::optional<std::string> MorKeySettings::publicKeyText(const char* title, const char* message) {
  if (MorKeys::doKeyfilesExist()) {
    std::string path = MorKeys::publicKeyPath();
    if (!path.empty()) return readFile(path);
  }
  present({title, message, {"OK"}, kKeyAlertInfo});
  return std::nullopt;
}

std::optional<std::string> MorKeySettings::publicKeyToEmail() {
  return publicKeyText("No Key to Email",
                       "You have not yet generated a key to email. Please see the \"Generate Key\" section below");
}

std::optional<std::string> MorKeySettings::publicKeyToCopy() {
  return publicKeyText("No Key to Copy",
                       "You have not yet generated a key to copy. Please see the \"Generate Key\" section below");
}

void MorKeySettings::askDeleteAllKeys() {
  present({"Delete All Keys",
           "Continuing will delete all generated keys. There is no recovery from this operation.\n\n"
           "Do you want to delete all your keys?",
           {"Cancel", "Delete"},
           kKeyAlertDelete,
           true});
}

void MorKeySettings::generateKey() {
  saveSettings();
  if (password1.empty() || password1 != password2) {
    present({"Passwords Required",
             "A password protecting the key must be entered, and both password fields need to match.",
             {"OK"},
             kKeyAlertInfo});
    return;
  }
  // The first warning that applies is the only question: Continue generates at once.
  struct Warning {
    int type;
    int sizeIndex;
    const char* message;
  };
  static const Warning kWarnings[] = {
      {kKeyTypeDSA, 3,
       "DSA keys with lengths greater than 1024 are not supported by most hosts. In addition, they can take a very "
       "long time to generate.\n\nDo you wish to continue?"},
      {kKeyTypeDSA, 4,
       "DSA keys with lengths greater than 1024 are not supported by most hosts. In addition, they can take a very "
       "long time to generate.\n\nDo you wish to continue?"},
      {kKeyTypeRSA, 0,
       "RSA keys with lengths less than 768 bits are rejected by most hosts. Furthermore, key lengths less than 1024 "
       "bits are considered insecure.\n\nDo you wish to continue?"},
      {kKeyTypeRSA, 1, "RSA keys with lengths less than 1024 bits are considered insecure.\n\nDo you wish to continue?"},
  };
  for (const Warning& w : kWarnings) {
    if (w.type == keyType && w.sizeIndex == keySize) {
      // Continue generates at once: with keys on the device it replaces them too.
      present({"Key Length Warning", w.message, {"Cancel", "Continue"}, kKeyAlertGenerate, MorKeys::doKeyfilesExist()});
      return;
    }
  }
  if (MorKeys::doKeyfilesExist()) {
    present({"Key Files Will be Overwritten",
             "Your old keyfiles will be overwritten by generating new ones.\n\nDo you wish to continue?",
             {"Cancel", "Continue"},
             kKeyAlertGenerate,
             true});
    return;
  }
  generateNow();
}

void MorKeySettings::alertDismissed(int button) {
  std::optional<MorKeyAlert> alert = std::move(alert_);
  alert_.reset();
  if (!alert || button == 0) return;
  if (alert->tag == kKeyAlertDelete) MorKeys::removeKeyfiles();
  else if (alert->tag == kKeyAlertGenerate) generateNow();
}

void MorKeySettings::generateNow() {
  std::string phrase = password1;
  int bits = keySizeBits(keySize);
  if (generating) generating(true);
  bool ok = bits > 0 && generateKeyFiles(keyType, bits, phrase, MorKeys::keyDirectory());
  if (generating) generating(false);
  // The stored pass phrase follows the key files only when they were replaced.
  const bool saved = !ok || savePassphrase(phrase);
  OPENSSL_cleanse(phrase.data(), phrase.size());
  OPENSSL_cleanse(password1.data(), password1.size());
  OPENSSL_cleanse(password2.data(), password2.size());
  password1.clear();
  password2.clear();
  if (valuesChanged) valuesChanged();
  if (!ok)
    present({"Key Write Failure", "There was an unknown failure writing the generated key to storage", {"Cancel"},
             kKeyAlertInfo});
  else if (!saved)
    present({"Password Not Saved",
             "The key was made, but its password could not be kept in the secret store: " +
                 secretStore().whyRefused() + ".",
             {"OK"},
             kKeyAlertInfo});
}

std::string publicKeyMailSubject(const std::string& appTitle) {
  return MorFileHandler::shownName(appTitle) + "-generated public key";
}

std::string publicKeyMailBody(const std::string& keyText) {
  return "Attached is the public key generated and in use by Brisvale.\n\nThe same text is pasted in below.\n\n" +
         keyText;
}

std::string publicKeyMailUrl(const std::string& appTitle, const std::string& keyText) {
  auto escape = [](const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
    return out;
  };
  return "mailto:?subject=" + escape(publicKeyMailSubject(appTitle)) + "&body=" + escape(publicKeyMailBody(keyText));
}

}  // namespace bv
