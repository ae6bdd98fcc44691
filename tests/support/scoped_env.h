// An environment variable set, or taken away, while the object lives; then as it was.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace bv::test {

class ScopedEnv {
 public:
  // value none: the variable is taken away.
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* now = getenv(name_.c_str())) before_ = now;
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (before_)
      setenv(name_.c_str(), before_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

}  // namespace bv::test
