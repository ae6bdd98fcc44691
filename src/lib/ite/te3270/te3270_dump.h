// The 3270 buffers written to the trace for debugging (IBM Screen category): the host
// buffer as hexadecimal with its characters, and the attribute words.
#pragma once

#include <array>
#include <cstdint>

namespace bv {

// "Host buffer:\n", one line per 16 positions ("%.4X: ", "%.2X " per byte, " ; ", the
// bytes through the display-to-ASCII table, "." for what does not print), "---------\n".
void DumpBuffer(const uint8_t* host, int length, const std::array<uint8_t, 256>& dispToAsc);
// "Attr buffer:\n", lines of "%.4X: " and up to 16 "%.4X " ended by " ;\n", "---------\n".
void DumpAttrBuffer(const uint16_t* attrs, int count);

}  // namespace bv
