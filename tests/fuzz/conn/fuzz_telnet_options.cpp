// The telnet receive machine and option negotiation fed arbitrary host bytes. The
// first byte picks the mode (character, 3270, 5250; plain or STARTTLS); answers are
// captured instead of sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "session/config/mordict.h"
#include "session/connections/telnet_connection.h"
#include "lib/te/te/emulations.h"

namespace {

void discard(void*, const unsigned char*, int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int emulates[] = {bv::kEmulateVT100,     bv::kEmulateANSI,        bv::kEmulate3270First,
                                  bv::kEmulate3270First + 1, bv::kEmulate5250First, bv::kEmulate5250Last,
                                  bv::kEmulateVT220,     bv::kEmulateTTY};
  bv::MorDict dict;
  dict.setIntForKey("emulate", emulates[data[0] & 7]);
  dict.setIntForKey("commtype", (data[0] & 8) ? 4 : 1);
  dict.setStringForKey("teltermtype", (data[0] & 16) ? "DEV\xff" "1" : "");
  dict.setStringForKey("ibmterminalname", "IBM-3278-2-E");
  auto* c = new bv::MorTelnetConnection;
  c->UseDictionary(&dict);
  c->setOutputHook(discard, nullptr);
  // Several reads of varying size, as the socket would deliver them.
  size_t pos = 1;
  std::vector<unsigned char> buffer;
  while (pos < size) {
    size_t chunk = 1 + (data[pos] % 64);
    if (pos + chunk > size) chunk = size - pos;
    buffer.assign(data + pos, data + pos + chunk);
    buffer.push_back(0);  // the room Read leaves for a record mark
    int n = c->ProcessInput(buffer.data(), static_cast<int>(chunk), static_cast<int>(buffer.size()));
    if (n > static_cast<int>(chunk) + 1) __builtin_trap();
    if (n < 0) break;
    pos += chunk;
  }
  c->Release();
  return 0;
}
