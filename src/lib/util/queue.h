// A queue of 16-bit entries with two cursors (the video layer's run queue).
#pragma once

#include <cstdint>
#include <vector>

namespace bv {

struct queue_s {
  uint16_t* first = nullptr;   // first cursor into the storage
  uint16_t* second = nullptr;  // second cursor into the storage
  int capacity = 0;            // number of entries
  std::vector<uint16_t> storage;
};

// Sizes the storage to count entries (reallocating only when the count changes) and
// puts both cursors at its start. 0, or -1 when the storage cannot be allocated.
int qinit(queue_s* queue, int count);

}  // namespace bv
