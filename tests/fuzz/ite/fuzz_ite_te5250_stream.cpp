// Host bytes of any kind through the 5250 record intake: pieces with and without the
// record end, records of any header, commands and orders with any parameters, and the
// station's answers (reads with any key waiting, save screen). Nothing may be read or
// written outside the record buffer, the display buffer, the format table or the
// screen, and every record the station sends must be a whole record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/ite/te5250/te5250_stream.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "../common/fuzz_reader.h"

namespace {

bv::CTe5250Ctrl* control() {
  static bv::CTe5250Ctrl* c = [] {
    bv::g_retinaScale = 1.0;
    bv::pgl_s* context = bv::wininit(nullptr);
    bv::winopen(context, nullptr, 1000, 600);
    bv::g_current_te = context->window;
    bv::te3270* r = bv::TE5250Init(nullptr, context->window);
    auto* made = static_cast<bv::CTe5250Ctrl*>(static_cast<bv::CFwsCtrl*>(r->owner));
    made->setSendHook([](const uint8_t* bytes, int length, bool endOfRecord) {
      bv::Tn5250Header h;
      // Every record sent is whole: its header's length is its size.
      if (!endOfRecord || bv::ParseTn5250Header(bytes, static_cast<size_t>(length), h) != bv::Tn5250HeaderStatus::kOk ||
          h.length != length)
        abort();
    });
    return made;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv;
  fuzz::Reader in(data, size);
  CTe5250Ctrl* c = control();
  c->setTerminalIndex(in.byte() % 3);
  c->SetShowAttributes(in.byte() & 1);
  c->OnConnect();
  CSesStruct* s = c->state();
  // Records: a length byte pair, a whole-record flag and that many bytes, the header
  // mostly right so the data reaches the parser.
  while (in.more()) {
    const uint8_t kind = in.byte();
    const size_t n = static_cast<size_t>(in.byte()) << (kind & 3);
    std::vector<uint8_t> bytes;
    if (kind & 0x10) {
      bytes = *BuildTn5250Header(in.byte() & 0x80, in.byte() % 13, n);
    }
    for (size_t i = 0; i < n && in.more(); ++i) bytes.push_back(in.byte());
    c->GotData(bytes.data(), static_cast<int>(bytes.size()), (kind & 0x20) ? 0 : 1);
    if (kind & 0x40) {
      static const int kKeys[] = {0, kKeyEnterRec, kKeyPf1, kKeyPf24, kKeyRollUp, kKeyAuto, kKeyClear, 9999};
      s->m_pendingKey = kKeys[in.byte() % 8];
      c->dataStream()->DoRead();
    }
    if (kind & 0x80) c->Redraw();
    if (s->m_lastPosition != s->m_CurSize.cx * s->m_CurSize.cy - 1 ||
        s->m_displayBuffer.size() != static_cast<size_t>(s->m_lastPosition + 1))
      abort();
    CFormatTable& t = *s->m_formatTable;
    for (int i = 0; i < t.count(); ++i)
      if (t.row(i).start < 0 || t.row(i).start + t.row(i).length - 1 > s->m_lastPosition) abort();
    if (s->m_recordBuffer.size() > kMaxHostRecord) abort();
  }
  c->ScreenHash();
  return 0;
}
