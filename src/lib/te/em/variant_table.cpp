#include "lib/te/em/variant_table.h"

#include <strings.h>

namespace bv::variants {

int bindVariant(te* t, const char* name, const Variant* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (strcasecmp(name, rows[i].name) != 0) continue;
    t->variant = rows[i].variant;
    t->termname = rows[i].termname;
    t->features = rows[i].features;
    return 1;
  }
  return t->variant ? 0 : -1;
}

}  // namespace bv::variants
