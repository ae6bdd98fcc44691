// A character-engine record bound to one variant of the ANSI/VT family, with helpers to
// feed host bytes, read the screen back and catch the replies sent to the host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/te/em/ansi.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"
#include "lib/te/vid/vid_stub.h"

namespace bv::test {

class AnsiFixture : public ::testing::Test {
 protected:
  void make(int id, bool utf8 = false) {
    t_ = std::make_unique<te>();
    te_set_app_hooks(t_.get(), &hooks_);
    TEInit(t_.get(), nullptr);
    VidInit(t_.get(), nullptr);
    if (utf8) {
      std::string file = std::string(BV_BUNDLE_DIR) + "/codepage.dat";
      SetEmOutCP(t_.get(), file.c_str(), "");
      t_->mbmode = 1;
    }
    t_->emulation_id = id;
    ASSERT_EQ(TeNew(t_.get()), 1);
    replies().clear();
  }
  void SetUp() override {
    vidstub_record(false);
    TeAppHooks hooks;
    hooks.comout = [](te*, int byte) {
      replies() += static_cast<char>(byte);
      return 1;
    };
    hooks.bcomout = [](te*, const char* bytes, int length) {
      replies().append(bytes, static_cast<size_t>(length));
      return length;
    };
    hooks_ = hooks;
    make(kIdVT100);
  }
  TeAppHooks hooks_;  // what each record made here calls

  static std::string& replies() {
    static std::string r;
    return r;
  }
  std::string takeReplies() {
    std::string r = replies();
    replies().clear();
    return r;
  }

  te* t() { return t_.get(); }
  void feed(const std::string& bytes) {
    for (unsigned char c : bytes) ttyout(t(), c);
  }
  // The whole read at once, the way the receive loop hands it over.
  void feedRead(const std::string& bytes) {
    ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  // The glyph code a cell shows (through the emulation's glyph hook).
  int glyph(int r, int c) {
    tecell cell = t()->rowptr[r][c];
    if (cell & kCellTranslated) return static_cast<int>(cell & 0xFFF & ~kCellTranslated);
    return t()->outhook ? t()->outhook(t(), static_cast<uint16_t>(cell)) : static_cast<int>(cell & 0xFF);
  }
  // Characters of a row (low byte of each cell) with trailing blanks removed.
  std::string row(int r) {
    std::string s;
    for (int c = 0; c < t()->cols; ++c) s += static_cast<char>(t()->rowptr[r][c] & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  tecell cell(int r, int c) { return t()->rowptr[r][c]; }
  void at(int r, int c) {
    EXPECT_EQ(t()->row, r);
    EXPECT_EQ(t()->col, c);
  }

  std::unique_ptr<te> t_;
};

}  // namespace bv::test
