// What a replay's engine sends back to the host, kept for the output's last lines.
//
// A host can make an engine answer thousands of bytes to two (a Wyse "send page", a 3270
// Read Buffer), so replies are never gathered in memory without a bound: without
// --replies they are only counted; with it, past kReplyMemory of text they go on into an
// unnamed temporary file (gone when the replay ends), and past kReplyMax the replay stops
// with an error instead of filling the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace bv::replay {

constexpr size_t kReplyMemory = size_t{1} << 20;
constexpr uint64_t kReplyMax = uint64_t{1} << 30;

class ReplyLog {
 public:
  explicit ReplyLog(bool keep, uint64_t max = kReplyMax) : keep_(keep), max_(max) {}
  ~ReplyLog();
  ReplyLog(const ReplyLog&) = delete;
  ReplyLog& operator=(const ReplyLog&) = delete;

  // Appends text; false once the log could not keep it (too much, or the temporary file
  // failed), with the reason in error(). Later appends are then ignored.
  bool append(std::string_view text);
  // Every byte the engine sent, kept or not.
  uint64_t bytes() const { return bytes_; }
  void countBytes(size_t n) { bytes_ += n; }
  bool keep() const { return keep_; }
  bool failed() const { return !error_.empty(); }
  // The text held in memory now (the rest is in the temporary file).
  size_t heldInMemory() const { return memory_.size(); }
  const std::string& error() const { return error_; }
  // Writes what was kept, in order; false when the temporary file cannot be read back.
  bool writeTo(std::ostream& out);

 private:
  bool spill();

  bool keep_;
  uint64_t max_;
  uint64_t bytes_ = 0;
  uint64_t kept_ = 0;
  std::string memory_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace bv::replay
