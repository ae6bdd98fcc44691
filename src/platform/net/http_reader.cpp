#include "platform/net/http_reader.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <utility>

namespace bv {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool tokenChar(unsigned char c) {
  return c > 0x20 && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}

// A whole non-negative number in the base, or -1.
int64_t number(std::string_view text, int base) {
  int64_t value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) return -1;
  return value;
}

}  // namespace

std::string HttpReplyReader::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [k, v] : headers_)
    if (lower(k) == wanted) return v;
  return {};
}

bool HttpReplyReader::fail(std::string why) {
  state_ = State::Failed;
  error_ = std::move(why);
  line_.clear();
  return false;
}

bool HttpReplyReader::takeLine(std::string_view& bytes, size_t budget, const char* what, size_t limit) {
  const size_t end = bytes.find('\n');
  const size_t take = end == std::string_view::npos ? bytes.size() : end;
  if (line_.size() + take + (end == std::string_view::npos ? 0 : 1) > budget)
    return fail(std::string("the reply's ") + what + " are longer than " + std::to_string(limit) + " bytes");
  line_.append(bytes.substr(0, take));
  bytes.remove_prefix(end == std::string_view::npos ? take : take + 1);
  if (end == std::string_view::npos) return false;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

bool HttpReplyReader::takeBody(std::string_view& bytes, std::string& body, int64_t length) {
  const size_t take = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(bytes.size())));
  bodyBytes_ += static_cast<int64_t>(take);
  if (bodyBytes_ > maxBody_) return fail("the reply is larger than " + std::to_string(maxBody_) + " bytes");
  body.append(bytes.substr(0, take));
  bytes.remove_prefix(take);
  left_ -= static_cast<int64_t>(take);
  return true;
}

bool HttpReplyReader::headLine(std::string_view line) {
  if (!statusSeen_) {
    // "HTTP/1.x 200 reason"
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !std::isdigit(static_cast<unsigned char>(line[7])) ||
        line[8] != ' ' || (line.size() > 12 && line[12] != ' '))
      return fail("the reply is not HTTP/1.x");
    const int64_t status = number(line.substr(9, 3), 10);
    if (status < 100 || status > 599) return fail("the reply's status is not a number from 100 to 599");
    status_ = static_cast<int>(status);
    reason_ = line.size() > 13 ? std::string(line.substr(13)) : std::string();
    statusSeen_ = true;
    return true;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // A value continued on the next line: one value, one blank between.
    if (headers_.empty()) return fail("the reply's headers begin with a continued line");
    headers_.back().second += ' ';
    headers_.back().second += trim(line);
    return true;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                   [](char c) { return tokenChar(static_cast<unsigned char>(c)); }))
    return fail("the reply has a header line that is not a name and a value");
  headers_.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  return true;
}

bool HttpReplyReader::headEnded() {
  if (!statusSeen_) return fail("the reply is not HTTP/1.x");
  if (status_ < 200) {
    // An interim reply (100 Continue): the real one follows, within the same budget.
    statusSeen_ = false;
    status_ = 0;
    reason_.clear();
    headers_.clear();
    return true;
  }
  for (const auto& [name, value] : headers_) {
    const std::string key = lower(name);
    if (key == "transfer-encoding") {
      if (lower(value) != "chunked") return fail("the reply's transfer coding \"" + value + "\" is not supported");
      chunked_ = true;
    } else if (key == "content-length") {
      const int64_t length = number(value, 10);
      if (length < 0 || (contentLength_ >= 0 && length != contentLength_))
        return fail("the reply's Content-Length is not one number");
      contentLength_ = length;
    }
  }
  if (status_ == 204 || status_ == 304) {
    state_ = State::Done;
  } else if (chunked_) {
    contentLength_ = -1;
    state_ = State::ChunkSize;
  } else if (contentLength_ > maxBody_) {
    return fail("the reply is larger than " + std::to_string(maxBody_) + " bytes");
  } else if (contentLength_ >= 0) {
    left_ = contentLength_;
    state_ = left_ == 0 ? State::Done : State::Body;
  } else {
    untilClose_ = true;
    state_ = State::Body;
  }
  return true;
}

bool HttpReplyReader::chunkSizeLine(std::string_view line) {
  const int64_t size = number(trim(line.substr(0, line.find(';'))), 16);
  if (size < 0) return fail("the reply's chunk size is not a number");
  if (size > maxBody_ - bodyBytes_) return fail("the reply is larger than " + std::to_string(maxBody_) + " bytes");
  left_ = size;
  state_ = size == 0 ? State::Trailer : State::ChunkData;
  return true;
}

bool HttpReplyReader::feed(std::string_view bytes, std::string& body) {
  while (!bytes.empty() && state_ != State::Done && state_ != State::Failed) {
    switch (state_) {
      case State::Head:
      case State::Trailer: {
        const bool ended = takeLine(bytes, kMaxHeadBytes - headBytes_, "headers", kMaxHeadBytes);
        if (failed()) return false;
        if (!ended) break;
        const std::string line = std::exchange(line_, {});
        headBytes_ = std::min(kMaxHeadBytes, headBytes_ + line.size() + 2);  // with its line end
        if (state_ == State::Trailer) {
          if (line.empty()) state_ = State::Done;  // trailer fields are read and dropped
        } else if (line.empty() ? !headEnded() : !headLine(line)) {
          return false;
        }
        break;
      }
      case State::Body:
        if (!takeBody(bytes, body, untilClose_ ? static_cast<int64_t>(bytes.size()) : left_)) return false;
        if (!untilClose_ && left_ == 0) state_ = State::Done;
        break;
      case State::ChunkSize:
        if (!takeLine(bytes, kMaxChunkLine, "chunk sizes", kMaxChunkLine)) {
          if (failed()) return false;
          break;
        }
        if (!chunkSizeLine(std::exchange(line_, {}))) return false;
        break;
      case State::ChunkData:
        if (!takeBody(bytes, body, left_)) return false;
        if (left_ == 0) state_ = State::ChunkEnd;
        break;
      case State::ChunkEnd:
        if (!takeLine(bytes, 2, "chunk ends", 2)) {
          if (failed()) return fail("the reply's chunk does not end where its size says");
          break;
        }
        if (!std::exchange(line_, {}).empty()) return fail("the reply's chunk does not end where its size says");
        state_ = State::ChunkSize;
        break;
      case State::Done:
      case State::Failed:
        break;
    }
  }
  return !failed();
}

bool HttpReplyReader::closed(bool confirmed) {
  if (state_ == State::Body && untilClose_) {
    if (!confirmed) return fail("the reply was cut short: the connection ended without the server's TLS close");
    state_ = State::Done;
  }
  if (state_ == State::Failed) return false;
  if (state_ != State::Done) return fail("the connection ended before the reply was complete");
  return true;
}

}  // namespace bv
