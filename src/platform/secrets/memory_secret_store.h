// A secret store held in memory only: for tests of the store's users, and for a
// process that must not leave secrets anywhere.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/secrets/secret_store.h"

namespace bv {

class MemorySecretStore : public SecretStore {
 public:
  const char* kind() const override { return "memory"; }
  size_t size() const { return items_.size(); }

 protected:
  bool doGet(const std::string& service, const std::string& account, std::string& secret, bool& found) override;
  bool doSet(const std::string& service, const std::string& account, const std::string& secret) override;
  bool doRemove(const std::string& service, const std::string& account) override;

 private:
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace bv
