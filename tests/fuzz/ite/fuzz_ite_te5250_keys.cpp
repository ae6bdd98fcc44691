// Keys of any kind against any screen a host can build: host records (as the record
// intake fuzzer makes them) between runs of keys, taps and characters through the control
// as the runtime hands them over. No key may read or write outside the display buffer or
// the format table, the keyboard state stays one of its five values, and every record the
// station sends must be a whole record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_keys.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "../common/fuzz_reader.h"

namespace {

bv::CTe5250Ctrl* control() {
  static bv::CTe5250Ctrl* c = [] {
    bv::g_retinaScale = 1.0;
    bv::pgl_s* context = bv::wininit(nullptr);
    bv::winopen(context, nullptr, 1000, 600);
    bv::CTe5250Ctrl* made = bv::CreateTe5250Ctrl(context->window).release();
    made->setSendHook([](const uint8_t* bytes, int length, bool endOfRecord) {
      bv::Tn5250Header h;
      if (!endOfRecord || bv::ParseTn5250Header(bytes, static_cast<size_t>(length), h) != bv::Tn5250HeaderStatus::kOk ||
          h.length != length)
        abort();
    });
    return made;
  }();
  return c;
}

// The keys the 5250 keyboard acts on, and a few it does not know.
constexpr unsigned kKeys[] = {
    9,    257,  276,  277,  278,  279,  280,  291,  300,  301,  304,  314,  315,  316,  319,  457,
    1120, 1131, 1132, 1143, 1144, 1147, 1148, 1149, 1150, 1151, 1156, 1157, 1158, 1159, 1160, 1161,
    1162, 1163, 1169, 1170, 1171, 1172, 1173, 1175, 1176, 'A',  'z',  '0',  '9',  ' ',  '-',  '+',
    ',',  '.',  0x00E9, 0x4041, 0x0578, 600, 0xFFFF, 0,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv;
  fuzz::Reader in(data, size);
  CTe5250Ctrl* c = control();
  c->setTerminalIndex(in.byte() % 3);
  c->OnConnect();
  CSesStruct* s = c->state();
  while (in.more()) {
    const uint8_t kind = in.byte();
    if (kind & 0x80) {  // a run of keys and taps
      const int count = in.byte() & 0x3F;
      for (int i = 0; i < count && in.more(); ++i) {
        const uint8_t k = in.byte();
        if (k == 0xFF) c->MoveCursor(static_cast<int8_t>(in.byte()), static_cast<int8_t>(in.byte()));
        else c->ProcessKey(kKeys[k % (sizeof kKeys / sizeof kKeys[0])]);
      }
    } else {  // a host record, its header mostly right
      const size_t n = static_cast<size_t>(in.byte()) << (kind & 3);
      std::vector<uint8_t> bytes;
      if (kind & 0x10) bytes = *BuildTn5250Header(0, in.byte() % 13, n);
      for (size_t i = 0; i < n && in.more(); ++i) bytes.push_back(in.byte());
      c->GotData(bytes.data(), static_cast<int>(bytes.size()), (kind & 0x20) ? 0 : 1);
    }
    if (s->m_keyboardState < kKbdLocked || s->m_keyboardState > kKbdSystemRequest) abort();
    if (s->m_displayBuffer.size() != static_cast<size_t>(s->m_lastPosition + 1)) abort();
    // The cursor stays on the screen or one past a field it has filled.
    if (s->m_bufferAddress < -1 || s->m_bufferAddress > s->m_lastPosition + 1) abort();
  }
  return 0;
}
