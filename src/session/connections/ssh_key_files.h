// The application's SSH key directory ("keyfiles" of the documents directory) and the
// key files in it.
#pragma once

#include <string>

namespace bv {

class MorKeys {
 public:
  // The key directory; created (0700) when it is not an existing directory.
  static std::string keyDirectory();
  // "id_rsa.pub", else "id_dsa.pub" when present; empty when neither exists.
  static std::string publicKeyPath();
  // "id_rsa", else "id_dsa" when present; empty when neither exists.
  static std::string privateKeyPath();
  static void removeKeyfiles();
  static bool doKeyfilesExist();
};

}  // namespace bv
