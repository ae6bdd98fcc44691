// The SSH key screen without Qt: the two app-wide switches ("useAuth", "storePassword")
// in the user defaults, the pass phrase in the secret store, the checks and questions
// before a key is made, and the making of a key pair into the key directory.
//
// Private keys are written as PKCS#8 PEM encrypted with AES-256-CBC under a PBKDF2 key
// from the pass phrase; the SSH connection's key reader and OpenSSH both read it. Each
// key file is written to a temporary file (0600) and renamed into place, so a failure
// leaves the earlier key pair as it was.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bv {

// Key type choices ("keyType") and key sizes by index ("keySize").
enum MorKeyType { kKeyTypeRSA = 0, kKeyTypeDSA = 1 };
inline constexpr int kKeySizeBits[] = {512, 768, 1024, 2048, 4096};
int keySizeBits(int index);  // 0 for an index out of range

// The text appended to every public key line.
inline constexpr const char* kGeneratedKeyComment = " Brisvale-for-iPad-Generated-Key";

// An alert the screen shows. tag 5: information only; tag 3: the delete question;
// tag 0: a key-length warning or the overwrite question (Continue generates).
struct MorKeyAlert {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // button 0 is the cancel button
  int tag = 0;
  // The second button destroys what the person has (the keys): never the default.
  bool destroys = false;
};
inline constexpr int kKeyAlertInfo = 5;
inline constexpr int kKeyAlertDelete = 3;
inline constexpr int kKeyAlertGenerate = 0;

// Makes a key pair and writes "id_rsa"/"id_rsa.pub" (or "id_dsa"/"id_dsa.pub") into dir.
// On success the other type's files are removed. On failure nothing in dir changes and
// error (when given) tells why, without any secret in it.
bool generateKeyFiles(int keyType, int bits, const std::string& passphrase, const std::string& dir,
                      std::string* error = nullptr);
// The one-line public key text of an SSH public key blob, type first ("ssh-rsa AAAA...").
std::string publicKeyLine(const std::string& type, const std::string& blob);

// The key screen's values and actions. The screen binds its rows to the fields and
// shows the alerts the actions hand to showAlert; the answer comes back through
// alertDismissed.
class MorKeySettings {
 public:
  // Reads the switches; stores "storePassword" NO and "useAuth" YES when absent.
  MorKeySettings();

  bool useAuth = true;
  bool storePassword = false;
  int keyType = kKeyTypeRSA;
  int keySize = 3;
  std::string password1, password2;

  // Writes both switches to the user defaults; "storePassword" off also empties the
  // stored pass phrase (an alert says so when the secret store refuses).
  void saveSettings();
  // Stores the pass phrase when "storePassword" is on, else the empty string; false when
  // the secret store refused it.
  [[nodiscard]] bool savePassphrase(const std::string& phrase);

  // The button rows. "Email public key" and "Copy public key to clipboard" give the
  // public key text, or nothing after showing why there is none.
  std::optional<std::string> publicKeyToEmail();
  std::optional<std::string> publicKeyToCopy();
  void askDeleteAllKeys();
  void generateKey();
  // The answer to the alert shown last (button index as in MorKeyAlert::buttons).
  void alertDismissed(int button);
  // Makes the key now (after the questions): the pass phrase fields are emptied after.
  void generateNow();

  const std::optional<MorKeyAlert>& shownAlert() const { return alert_; }

  std::function<void(const MorKeyAlert&)> showAlert;
  // Called when the bound values changed without the screen (fields emptied).
  std::function<void()> valuesChanged;
  // Called around a key generation (it can take a while).
  std::function<void(bool busy)> generating;

 private:
  void present(MorKeyAlert alert);
  std::optional<std::string> publicKeyText(const char* title, const char* message);
  std::optional<MorKeyAlert> alert_;
};

// The subject and body of the mail that carries the public key, and its mailto: URL.
std::string publicKeyMailSubject(const std::string& appTitle);
std::string publicKeyMailBody(const std::string& keyText);
std::string publicKeyMailUrl(const std::string& appTitle, const std::string& keyText);

}  // namespace bv
