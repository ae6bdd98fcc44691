// Host records of any bytes: the header check must never let the record's data run past
// what arrived, and field definitions taken from the data (buffer address, format word,
// length, resequence number) must never reach outside the screen or the format table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv;
  Tn5250Header h;
  const Tn5250HeaderStatus status = ParseTn5250Header(data, size, h);
  if (status != Tn5250HeaderStatus::kOk) return 0;
  if (h.dataEnd > size || h.dataOffset > h.dataEnd) abort();

  static CTe5250Ctrl control;
  CSession session(&control);
  CSesStruct* s = session.GetSession();
  control.setTerminalIndex(h.flags & 1);  // 80 x 24 or 132 x 27
  s->m_CurSize = {control.model().columns, control.model().rows};
  s->ChangeEmulation();
  CFormatTable& table = *s->m_formatTable;
  table.setResequenceStart(h.flags >> 5);
  std::string error;
  // Seven bytes per field: SBA flag, row, column, format word, length.
  for (size_t i = h.dataOffset; i + 7 <= h.dataEnd; i += 7) {
    const uint8_t* p = data + i;
    s->m_lastOrder = (p[0] & 1) ? kOrderSBA : 0;
    if (s->m_lastOrder == kOrderSBA) {
      const int address = s->addressOf(p[1], p[2]);
      s->m_bufferAddress = address < 0 ? -1 : address;
    }
    const int r = table.AddField(error, static_cast<uint16_t>(p[3] << 8 | p[4]), p[5] << 1 | (p[0] >> 7),
                                 p[6], 0, 0, 0);
    if (r == -1 && error.size() != 4) abort();
  }
  for (int i = 0; i < table.count(); ++i) {
    const FormatStruct& f = table.row(i);
    if (f.start < 0 || f.start + f.length - 1 > s->m_lastPosition) abort();
  }
  table.InitReseqGetNext();
  while (table.ReseqGetNextField(1, 0)) {
  }
  table.InitGetNext(s->m_bufferAddress);
  table.GetNextField(s->m_bufferAddress, 0, 1);
  table.InitGetPrevious(s->m_bufferAddress);
  table.GetPreviousField(s->m_bufferAddress, 1);
  return 0;
}
