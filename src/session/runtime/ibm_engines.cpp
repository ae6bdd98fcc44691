// What both IBM engines share: the record's translation tables are freed with it.
#include "session/runtime/ibm_engines.h"
#include "lib/tcs/tcs.h"

namespace bv {

IbmEngine::~IbmEngine() {
  TCSFreeTbl(unitcs);
  TCSFreeTbl(tcsuni);
}

}  // namespace bv
