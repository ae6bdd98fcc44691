// A folder whose reading fails part way, as on a failing disk or a network share whose
// folder went (EIO): while a FailingReaddir stands, reading the folder gives its first
// entry, then fails. For the test programs that link failing_readdir.cpp, which puts
// itself before the C library's readdir.
#pragma once

#include <string>

namespace bv::test {

class FailingReaddir {
 public:
  explicit FailingReaddir(const std::string& folder);
  ~FailingReaddir();
  FailingReaddir(const FailingReaddir&) = delete;
  FailingReaddir& operator=(const FailingReaddir&) = delete;
  // How many reads of the folder failed.
  static int failures();
};

}  // namespace bv::test
