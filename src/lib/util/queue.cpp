#include "lib/util/queue.h"

#include <cstddef>
#include <new>

namespace bv {

int qinit(queue_s* queue, int count) {
  if (count < 0) return -1;
  if (count != queue->capacity) {
    try {
      std::vector<uint16_t> fresh(static_cast<size_t>(count));
      queue->storage.swap(fresh);
    } catch (const std::bad_alloc&) {
      queue->storage.clear();
      queue->first = queue->second = nullptr;
      return -1;
    }
    queue->capacity = count;
  }
  queue->first = queue->second = queue->storage.data();
  return 0;
}

}  // namespace bv
