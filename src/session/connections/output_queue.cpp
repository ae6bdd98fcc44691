#include "session/connections/output_queue.h"

#include <algorithm>
#include <cstring>

namespace bv {
namespace {
constexpr size_t kFirstCapacity = 4096;
}  // namespace

void OutputQueue::append(const void* bytes, size_t length) {
  if (length == 0) return;
  size_t waiting = size();
  if (tail_ + length > capacity_) {
    if (waiting + length <= capacity_) {
      // Room at the front: move the waiting bytes there and wipe where they were.
      memmove(buffer_.get(), buffer_.get() + head_, waiting);
      explicit_bzero(buffer_.get() + waiting, tail_ - waiting);
    } else {
      size_t capacity = std::max({capacity_ * 2, waiting + length, kFirstCapacity});
      std::unique_ptr<unsigned char[]> larger(new unsigned char[capacity]);
      if (waiting) memcpy(larger.get(), buffer_.get() + head_, waiting);
      if (buffer_) explicit_bzero(buffer_.get(), capacity_);
      buffer_ = std::move(larger);
      capacity_ = capacity;
    }
    head_ = 0;
    tail_ = waiting;
  }
  memcpy(buffer_.get() + tail_, bytes, length);
  tail_ += length;
}

void OutputQueue::consume(size_t length) {
  length = std::min(length, size());
  explicit_bzero(buffer_.get() + head_, length);
  head_ += length;
  if (head_ == tail_) head_ = tail_ = 0;
}

void OutputQueue::clear() {
  if (buffer_) explicit_bzero(buffer_.get(), capacity_);
  head_ = tail_ = 0;
}

}  // namespace bv
