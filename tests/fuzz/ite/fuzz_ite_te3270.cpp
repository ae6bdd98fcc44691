// Random host records for the 3270 engine on every model and national set: the first
// bytes choose the model, the set and a fixed screen size; the rest is cut into records
// at IAC EOR (0xFF 0xEF) and fed as the connection would, some split over several
// calls. Nothing may be read or written outside the presentation space, and the cursor
// and buffer address stay inside it. Replies to the host's reads and queries are built
// as the records arrive; then the bytes are typed as keys (characters and the 3270
// keyboard's function keys), and the screen is read as text and hashed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lib/ite/te3270/te3270_codes.h"
#include "lib/ite/te3270/te3270_render.h"
#include "lib/ite/te3270/te3270_state.h"

namespace {

void check(const bv::Te3270State& s) {
  size_t n = static_cast<size_t>(s.bufferSize);
  if (s.bufferSize != s.screenRows * s.screenCols || s.host.size() != n ||
      s.hostFlags.size() != n || s.attrWords.size() != n ||
      s.rowChanged.size() != static_cast<size_t>(s.screenRows) || s.cursorAddress < 0 ||
      s.cursorAddress >= s.bufferSize || s.bufferAddress < 0 || s.bufferAddress >= s.bufferSize)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr int kLocales[] = {bv::kIbmLocaleUS, bv::kIbmLocaleFrench,
                                     bv::kIbmLocaleGerman, bv::kIbmLocaleUK};
  bv::Te3270State s;
  s.locale = kLocales[data[1] & 3];
  s.tx_send = [](bv::Te3270State& st) {
    st.sendBuffer.clear();
    st.sendEOR = false;
  };
  s.allowed3270 = 1;
  bv::SetIn3270(s, 1, 1);
  bv::emu_changeto(s, 1 + (data[0] & 3));
  s.fixedSize = data[0] & 4;
  bool split = data[0] & 8;
  size_t start = 2;
  for (size_t i = 2; i <= size; ++i) {
    bool end = i == size || (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xEF);
    if (!end) continue;
    int length = static_cast<int>(i - start);
    if (split && length > 1) {
      bv::tn3270_output(s, data + start, length / 2);
      s.rxEOR = true;
      bv::tn3270_output(s, data + start + length / 2, length - length / 2);
    } else {
      s.rxEOR = true;
      bv::tn3270_output(s, data + start, length);
    }
    check(s);
    start = i + 2;
    ++i;
  }
  // The whole input as one record as well.
  bv::DataFromNetwork(s, data + 2, static_cast<int>(size - 2), 1);
  check(s);
  for (int p = 0; p < s.bufferSize; ++p) bv::DisplayToAscii(s.locale, s.host[p]);
  bv::FieldAttributes(s, s.cursorAddress);
  // Keys: every byte a key, the low half characters, the high half the function keys
  // (arrows, tab, insert, delete, the attention and editing keys), a restore now and then.
  static constexpr int kKeys[] = {13, 9, 276, 277, 278, 279, 280, 300, 301, 319, 1120, 1131, 1143, 1144, 1147, 1148,
                                  1149, 1150, 1151, 1153, 1157, 1162, 1163, 1164, 1174};
  static const uint8_t kRestore[] = {0xF1, 0xC2};
  for (size_t i = 2; i < size; ++i) {
    uint8_t b = data[i];
    int key = b < 0xC0 ? b : kKeys[(b - 0xC0) % (sizeof kKeys / sizeof kKeys[0])];
    bv::tn3270_input(s, key, b & 1);
    check(s);
    if ((i & 15) == 0) {
      s.rxEOR = true;
      bv::tn3270_output(s, kRestore, 2);
      check(s);
    }
  }
  for (int row = 0; row < s.screenRows; ++row) {
    // One character a column: count the UTF-8 lead bytes.
    std::string line = bv::ScreenRow(s, row);
    if (std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }) != s.screenCols) abort();
  }
  bv::ScreenHash(s);
  return 0;
}
