// A restore-screen payload of any bytes, sent back by a host: it is refused or restored
// without reading or writing outside its own bytes and the session's buffers, and a
// restored screen saved again restores to the same screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/ite/te5250/te5250_stream.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"

namespace {

std::vector<std::vector<uint8_t>> g_sent;

bv::CTe5250Ctrl* control() {
  static bv::CTe5250Ctrl* c = [] {
    bv::g_retinaScale = 1.0;
    bv::pgl_s* context = bv::wininit(nullptr);
    bv::winopen(context, nullptr, 1000, 600);
    bv::g_current_te = context->window;
    bv::te3270* r = bv::TE5250Init(nullptr, context->window);
    auto* made = static_cast<bv::CTe5250Ctrl*>(static_cast<bv::CFwsCtrl*>(r->owner));
    made->setSendHook([](const uint8_t* bytes, int length, bool) { g_sent.emplace_back(bytes, bytes + length); });
    return made;
  }();
  return c;
}

void put(bv::CTe5250Ctrl* c, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> r = *bv::BuildTn5250Header(0, bv::kOpPutGet, data.size());
  r.insert(r.end(), data.begin(), data.end());
  c->GotData(r.data(), static_cast<int>(r.size()), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv;
  if (size > 0xFFF0) return 0;
  CTe5250Ctrl* c = control();
  c->OnConnect();
  // The payload as the host returns it: escape, restore screen, its length, its bytes.
  std::vector<uint8_t> restore = {0x04, 0x12, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  restore.insert(restore.end(), data, data + size);
  g_sent.clear();
  put(c, restore);
  if (!g_sent.empty()) return 0;  // refused with a negative response
  CSesStruct* s = c->state();
  const std::vector<uint8_t> display = s->m_displayBuffer;
  const int fields = s->m_formatTable->count();
  // Saved again and restored, the screen stays the same.
  s->m_maySend = 1;
  put(c, {0x04, 0x02});
  if (g_sent.size() != 1) abort();
  std::vector<uint8_t> payload(g_sent[0].begin() + 10, g_sent[0].end());
  g_sent.clear();
  put(c, {0x04, 0x40});
  put(c, payload);
  if (!g_sent.empty() || s->m_displayBuffer != display || s->m_formatTable->count() != fields) abort();
  return 0;
}
