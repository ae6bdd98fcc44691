// The fields that lay out a page's cells. The current page keeps them in the engine
// record, every other page in its page record, so one copy serves both directions.
#pragma once

#include <cstring>

namespace bv {

template <class To, class From>
void copyPageLayout(To& to, const From& from) {
  static_assert(sizeof(to.rowptr) == sizeof(from.rowptr) && sizeof(to.lineattr) == sizeof(from.lineattr));
  std::memcpy(to.rowptr, from.rowptr, sizeof(to.rowptr));
  std::memcpy(to.lineattr, from.lineattr, sizeof(to.lineattr));
  to.cellbuf = from.cellbuf;
  to.cellend = from.cellend;
  to.stride = from.stride;
  to.cellbytes = from.cellbytes;
  to.row = from.row;
  to.col = from.col;
}

}  // namespace bv
