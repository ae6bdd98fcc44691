// Empty procedure tables of the emulation families not built yet. An id bound to an
// empty table counts as not bound (TeNew returns 0). When a family lands in its own
// file group, its line goes from here.
#include "lib/te/te/emulations.h"

namespace bv {


}  // namespace bv
