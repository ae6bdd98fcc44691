// What both IBM engines share: the record's translation tables are freed with it.
#include "session/runtime/ibm_engines.h"
#include "lib/tcs/ebcdic.h"
#include "lib/tcs/tcs.h"

namespace bv {

IbmEngine::~IbmEngine() {
  TCSFreeTbl(unitcs);
  TCSFreeTbl(tcsuni);
}

uint8_t IbmEngine::hostByte(uint8_t c) const { return us_asc_ebc[c]; }

}  // namespace bv
