// The telnet receive machine and option negotiation fed arbitrary host bytes. The
// first byte picks the mode (character, 3270, 5250; plain or STARTTLS); answers are
// captured instead of sent. The data the bytes give in reads of varying size must be
// what they give in one read (a record a read cuts is dropped from what came before it,
// as the receive loop has the engine drop it).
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

namespace {

bv::MorTelnetConnection* makeConnection(bv::MorDict& dict) {
  auto* c = new bv::MorTelnetConnection;
  c->UseDictionary(&dict);
  c->setOutputHook(discard, nullptr);
  return c;
}

// After the last record mark of IBM data (a data byte 255 is doubled there), 0 without.
size_t afterLastRecordMark(const std::vector<unsigned char>& data) {
  size_t end = 0;
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] != 0xFF) continue;
    if (data[i + 1] == 0xEF) end = i + 2;
    ++i;
  }
  return end;
}

// Runs bytes through the receive machine as one read, then as the reads that take what
// it left unread; false after a fatal error.
bool receive(bv::MorTelnetConnection* c, const uint8_t* bytes, size_t count, std::vector<unsigned char>& data) {
  std::vector<unsigned char> buffer(bytes, bytes + count);
  buffer.push_back(0);  // the room Read leaves for a record mark
  int n = c->ProcessInput(buffer.data(), static_cast<int>(count), static_cast<int>(buffer.size()));
  for (;;) {
    if (n > static_cast<int>(buffer.size())) __builtin_trap();
    if (n < 0) return false;
    if (c->RecordCutByLastRead()) data.resize(afterLastRecordMark(data));
    data.insert(data.end(), buffer.begin(), buffer.begin() + n);
    if (c->UnreadBytes() == 0) return true;
    n = c->ProcessUnread(buffer.data(), static_cast<int>(buffer.size()));
  }
}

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
  // Several reads of varying size, as the socket would deliver them: the first byte of
  // each piece gives its length and is part of the data.
  auto* pieces = makeConnection(dict);
  std::vector<unsigned char> fromPieces;
  bool whole = true;
  for (size_t pos = 1; pos < size;) {
    size_t chunk = 1 + (data[pos] % 64);
    if (pos + chunk > size) chunk = size - pos;
    if (!receive(pieces, data + pos, chunk, fromPieces)) {
      whole = false;
      break;
    }
    pos += chunk;
  }
  pieces->Release();
  // The same bytes in one read give the same data: a telnet pair split across reads
  // (a record mark, a doubled 255) loses, adds or overwrites nothing. (With STARTTLS the
  // plain bytes after the host's FOLLOWS are dropped up to the end of their read.)
  if (data[0] & 8) return 0;
  auto* once = makeConnection(dict);
  std::vector<unsigned char> fromOnce;
  if (receive(once, data + 1, size - 1, fromOnce) && whole && fromOnce != fromPieces) __builtin_trap();
  once->Release();
  return 0;
}
