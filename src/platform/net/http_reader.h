// The reply side of one HTTP/1.1 exchange, read from the bytes as they arrive: the
// status line, the headers and the body (by its length, in chunks, or up to the end of
// the connection). Everything it keeps has a budget decided before reading: the status
// line, headers and chunk trailers together at most kMaxHeadBytes, the body at most the
// caller's cap. A reply past a budget, or one that is not HTTP/1.x, is refused with a
// message that says why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv {

class HttpReplyReader {
 public:
  // The status line and headers of a reply, interim replies (1xx) included.
  static constexpr size_t kMaxHeadBytes = 64 * 1024;
  // One chunk-size line (the size and its extensions).
  static constexpr size_t kMaxChunkLine = 1024;

  explicit HttpReplyReader(int64_t maxBodyBytes) : maxBody_(maxBodyBytes) {}

  // Reads the next bytes; the body's bytes among them are appended to body. False once
  // the reply is refused (error() says why); bytes after the reply's end are ignored.
  bool feed(std::string_view bytes, std::string& body);
  // The connection has ended: false (with error()) when the reply is not complete.
  // confirmed: the sender itself ended it (over TLS its close_notify). A body without a
  // length runs to the connection's end, and only a confirmed end completes it: a bare
  // TCP close or reset may come from anyone on the way and cut the reply short.
  bool closed(bool confirmed);

  bool headComplete() const { return state_ > State::Head; }
  bool complete() const { return state_ == State::Done; }
  bool failed() const { return state_ == State::Failed; }
  const std::string& error() const { return error_; }

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  // The first value of a header (the name in any case), or empty.
  std::string header(std::string_view name) const;
  // The body's length as the reply gives it; -1 when it does not.
  int64_t contentLength() const { return contentLength_; }

 private:
  enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done, Failed };
  bool fail(std::string why);
  // A line of the head without its line end; false when the reply is refused.
  bool headLine(std::string_view line);
  bool headEnded();
  bool chunkSizeLine(std::string_view line);
  // The next line from the bytes into line_ (its end dropped), within the budget; whether
  // it ended. Past the budget the reply is refused: its `what` longer than `limit`.
  bool takeLine(std::string_view& bytes, size_t budget, const char* what, size_t limit);
  bool takeBody(std::string_view& bytes, std::string& body, int64_t length);

  int64_t maxBody_;
  State state_ = State::Head;
  std::string error_;
  std::string line_;
  size_t headBytes_ = 0;
  bool statusSeen_ = false;
  int status_ = 0;
  std::string reason_;
  std::vector<std::pair<std::string, std::string>> headers_;
  int64_t contentLength_ = -1;
  bool chunked_ = false;
  bool untilClose_ = false;
  int64_t bodyBytes_ = 0;
  int64_t left_ = 0;  // of the body or of the chunk being read
};

}  // namespace bv
