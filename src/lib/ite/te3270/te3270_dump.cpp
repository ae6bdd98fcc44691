#include "lib/ite/te3270/te3270_dump.h"

#include <cctype>
#include <string>

#include "lib/tedebug/trace.h"

namespace bv {

void DumpBuffer(const uint8_t* host, int length, const std::array<uint8_t, 256>& dispToAsc) {
  TE_Trace(kTraceIbmScreen, "Host buffer:\n");
  for (int row = 0; host && row < length; row += 16) {
    char b[8];
    std::string line;
    snprintf(b, sizeof b, "%.4X: ", row);
    line += b;
    std::string text;
    for (int i = row; i < row + 16 && i < length; ++i) {
      snprintf(b, sizeof b, "%.2X ", host[i]);
      line += b;
      uint8_t c = dispToAsc[host[i]];
      text += (c < 0x80 && isprint(c)) ? char(c) : '.';
    }
    TE_Trace(kTraceIbmScreen, "%s ; %s\n", line.c_str(), text.c_str());
  }
  TE_Trace(kTraceIbmScreen, "---------\n");
}

void DumpAttrBuffer(const uint16_t* attrs, int count) {
  TE_Trace(kTraceIbmScreen, "Attr buffer:\n");
  for (int row = 0; attrs && row < count; row += 16) {
    char b[8];
    std::string line;
    snprintf(b, sizeof b, "%.4X: ", row);
    line += b;
    for (int i = row; i < row + 16 && i < count; ++i) {
      snprintf(b, sizeof b, "%.4X ", attrs[i]);
      line += b;
    }
    TE_Trace(kTraceIbmScreen, "%s ;\n", line.c_str());
  }
  TE_Trace(kTraceIbmScreen, "---------\n");
}

}  // namespace bv
