// The bytes a connection could not hand to its socket yet, in the order they were
// given. Memory the queue gives back or stops using is wiped first: what waits may
// hold a password typed into the session.
#pragma once

#include <cstddef>
#include <memory>

namespace bv {

class OutputQueue {
 public:
  OutputQueue() = default;
  ~OutputQueue() { clear(); }
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  bool empty() const { return head_ == tail_; }
  size_t size() const { return tail_ - head_; }
  // The first byte that has not gone out.
  const unsigned char* data() const { return buffer_.get() + head_; }
  void append(const void* bytes, size_t length);
  // The first length bytes went out.
  void consume(size_t length);
  void clear();

 private:
  std::unique_ptr<unsigned char[]> buffer_;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t tail_ = 0;
};

}  // namespace bv
