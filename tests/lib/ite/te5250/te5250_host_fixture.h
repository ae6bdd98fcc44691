// A 5250 control on a real graphics context, fed host records as the session runtime
// feeds them and recording every record it sends back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "../fws/fws_fixture.h"
#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/ite/te5250/te5250_stream.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"

namespace bv::test {

using Bytes = std::vector<uint8_t>;

// Pieces of a record, joined.
inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Text as EBCDIC bytes (the built-in code page 037).
inline Bytes ebc(const std::string& text) {
  Bytes out;
  for (char c : text) out.push_back(asc_ebc(static_cast<uint8_t>(c)));
  return out;
}
inline Bytes cu() { return {0x04, 0x40}; }
inline Bytes wtd(uint8_t cc1, uint8_t cc2) { return {0x04, 0x11, cc1, cc2}; }
inline Bytes sba(int row, int column) { return {0x11, static_cast<uint8_t>(row), static_cast<uint8_t>(column)}; }
// A start field with a format word (0: output only), the attribute and the length.
inline Bytes sf(uint16_t ffw, uint8_t attribute, int length, Bytes controlWords = {}) {
  Bytes out = {0x1D};
  if (ffw) {
    out.push_back(static_cast<uint8_t>(ffw >> 8));
    out.push_back(static_cast<uint8_t>(ffw));
  }
  out.insert(out.end(), controlWords.begin(), controlWords.end());
  out.push_back(attribute);
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
  return out;
}
// A whole record: the header with the operation code, then the data.
inline Bytes record(uint8_t opcode, const Bytes& data, uint8_t flags = 0) {
  Bytes out = *BuildTn5250Header(flags, opcode, data.size());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
inline std::string hex(const Bytes& b) {
  std::string out;
  char piece[4];
  for (size_t i = 0; i < b.size(); ++i) {
    snprintf(piece, sizeof piece, i ? " %02X" : "%02X", b[i]);
    out += piece;
  }
  return out;
}

class Te5250Host : public ::testing::Test {
 protected:
  void SetUp() override {
    g_retinaScale = 1.0;
    ctx_ = wininit(nullptr);
    winopen(ctx_, nullptr, 1400, 700);
    ctx_->frame = &frame_;
    c_ = CreateTe5250Ctrl(ctx_->window).release();
    ASSERT_NE(c_, nullptr);
    c_->setSendHook([this](const uint8_t* bytes, int length, bool eor) {
      sent_.emplace_back(bytes, bytes + length);
      if (!eor) unterminated_ = true;
    });
    c_->OnConnect();
  }
  void TearDown() override {
    if (c_) {
      c_->OnDestroy();
      delete c_;
    }
    winfree(ctx_);
  }

  CSesStruct* s() { return c_->state(); }
  CFormatTable& table() { return *s()->m_formatTable; }
  IbmScreen* screen() { return c_->screen(); }
  void feed(const Bytes& whole) { c_->GotData(whole.data(), static_cast<int>(whole.size()), 1); }
  void put(const Bytes& data) { feed(record(kOpPutGet, data)); }
  // The records sent since the last call, each as hex without its header.
  std::vector<std::string> replies() {
    std::vector<std::string> out;
    for (const Bytes& r : sent_) out.push_back(hex(r));
    sent_.clear();
    return out;
  }
  // A row (0 the top) as the screen shows it, trailing blanks removed.
  std::string row(int index) {
    IbmScreen* r = screen();
    std::string out;
    for (int col = 0; col < r->columns; ++col) {
      uint16_t u = fws_shown(r, r->rows - 1 - index, col);
      out += u >= 0x20 && u < 0x7F ? static_cast<char>(u) : (u == 0 ? ' ' : '?');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  uint8_t cellAttr(int rowIndex, int col) {
    IbmScreen* r = screen();
    return r->attrs[static_cast<size_t>(r->rows - 1 - rowIndex) * kFwsStride + col] & 0x0F;
  }
  // The caret as (row from the top, column), both from 0.
  std::pair<int, int> caret() { return {screen()->rows - 1 - screen()->caretRow, screen()->caretCol}; }
  void press(int key) {
    s()->m_pendingKey = key;
    c_->dataStream()->DoRead();
  }

  QuietFrame frame_;
  pgl_s* ctx_ = nullptr;
  CTe5250Ctrl* c_ = nullptr;
  std::vector<Bytes> sent_;
  bool unterminated_ = false;
};

// The reply record of the data: header then data.
inline std::string reply(uint8_t opcode, const Bytes& data, uint8_t flags = 0) { return hex(record(opcode, data, flags)); }
inline std::string negative(uint8_t cls, uint8_t code) { return reply(0, {0x10, cls, 0x01, code}, 0x80); }

}  // namespace bv::test
