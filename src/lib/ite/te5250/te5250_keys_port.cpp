// The keyboard's way out in the running engine: records and read answers through the
// data stream, rendering through the session, caret, refresh, beep and insert-mode
// events through the control.
#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_keys.h"
#include "lib/ite/te5250/te5250_stream.h"

namespace bv {
namespace {

class CInputBridge : public CInputPort {
 public:
  CInputBridge(CSession* session, CDataStream* stream) : m_session(session), m_stream(stream) {}

  void WriteTelapi(uint8_t flags, uint8_t opcode, int length, const uint8_t* data) override {
    m_stream->WriteTelapi(flags, opcode, length, data);
  }
  int DoRead() override { return m_stream->DoRead(); }
  void ProcessCharBuffer(int first, int last) override { m_session->GetSession()->ProcessCharBuffer(first, last); }
  void OnMoveCursor(int column, int row) override {
    CPoint p;
    p.x = column;
    p.y = row;
    control()->OnMoveCursor(&p);
  }
  void OnRefresh() override { control()->OnRefresh(); }
  void OnKeypress(uint16_t character, int column, int row, const ATTRIBDATA& colours, int dbcs, int width) override {
    KEYDATA k;
    k.character = character;
    k.column = column;
    k.row = row;
    k.attr = colours;
    k.doubleByte = dbcs;
    k.width = width;
    control()->OnKeypress(&k);
  }
  void OnBeep() override { control()->OnBeep(); }
  void OnInsertOn() override { control()->OnInsertOn(); }
  void OnInsertOff() override { control()->OnInsertOff(); }

 private:
  CTe5250Ctrl* control() const { return m_session->GetEventTarget(); }

  CSession* m_session;
  CDataStream* m_stream;
};

}  // namespace

CInput::CInput(CSession* session, CDataStream* stream)
    : m_session(session), m_ownPort(std::make_unique<CInputBridge>(session, stream)), m_port(m_ownPort.get()) {}

}  // namespace bv
