// Default EBCDIC tables of the IBM emulation, used while no code page is loaded
// (and by the trace facility's EBCDIC dump).
#pragma once

#include <cstdint>

namespace bv {

extern const uint8_t us_ebc_asc[256];  // EBCDIC (code page 037) to ISO 8859-1 for display
extern const uint8_t us_asc_ebc[256];  // ISO 8859-1 to EBCDIC (code page 037)

}  // namespace bv
