// A character-engine record bound to one emulation of the Wyse family by its
// configuration "emulate" index, with helpers to feed host bytes, press keys, read
// the screen and collect the bytes sent to the host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/te/te/apphooks.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"
#include "lib/te/vid/vid_stub.h"

namespace bv::test {

class WyseFixture : public ::testing::Test {
 protected:
  static std::string& sent() {
    static std::string bytes;
    return bytes;
  }
  static int sendByte(te*, int byte) {
    sent() += static_cast<char>(byte);
    return 1;
  }
  static int sendBytes(te*, const char* bytes, int length) {
    sent().append(bytes, static_cast<size_t>(length));
    return length;
  }

  // Binds the emulation of a configuration "emulate" index.
  void make(int emulate) {
    t_ = std::make_unique<te>();
    if (recordVideo_) vidstub_use(t_.get());
    te_set_app_hooks(t_.get(), &hooks_);
    TEInit(t_.get(), nullptr);
    VidInit(t_.get(), nullptr);
    t_->emulation_id = emulateEngineIds[emulate];
    ASSERT_EQ(TeNew(t_.get()), 1) << "emulate " << emulate;
    vidstub_clear();
    sent().clear();
  }
  // Off: the record paints through the real video pipeline (no window) instead of the
  // recording stand-in, for tests of what the pipeline itself keeps (the status line).
  bool recordVideo_ = true;

  void SetUp() override {
    vidstub_clear();
    vidstub_record(true);
    TeAppHooks hooks;
    hooks.comout = sendByte;
    hooks.bcomout = sendBytes;
    hooks_ = hooks;
    sent().clear();
  }
  void TearDown() override {
    vidstub_record(false);
    vidstub_clear();
  }

  te* t() { return t_.get(); }
  TeAppHooks hooks_;  // what each record made here calls
  void feed(const std::string& bytes) {
    for (unsigned char c : bytes) ttyout(t(), c);
  }
  const char* key(int code) { return TEemkey(t(), code); }
  // Characters of a row (low byte of each cell) with trailing blanks removed.
  std::string row(int r) {
    std::string s;
    const tecell* cells = t()->rowptr[r];
    for (int c = 0; cells && c < t()->cols; ++c) s += static_cast<char>(cells[c] & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  tecell cell(int r, int c) { return t()->rowptr[r][c]; }
  // Writes text into a row's cells directly (plain attribute).
  void put(int r, const std::string& s, int col = 0) {
    for (size_t i = 0; i < s.size(); ++i)
      t()->rowptr[r][col + i] = 0xFF000000u | static_cast<unsigned char>(s[i]);
  }
  void cursorAt(int r, int c) {
    t()->row = r;
    t()->col = c;
  }

  std::unique_ptr<te> t_;
};

}  // namespace bv::test
