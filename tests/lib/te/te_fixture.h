// A character-engine record bound to the TTY emulation, with helpers to feed host
// bytes and read the screen back.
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

class TeFixture : public ::testing::Test {
 protected:
  // A record of rows x cols running the TTY emulation.
  void make(int rows = 25, int cols = 80) {
    t_ = std::make_unique<te>();
    vidstub_use(t_.get());
    TEInit(t_.get(), nullptr);
    VidInit(t_.get(), nullptr);
    t_->emulation_id = kIdTTY;
    ASSERT_EQ(TeNew(t_.get()), 1);
    if (rows != t_->rows || cols != t_->cols) vsetsize(t_.get(), rows, cols, 1);
    vidstub_clear();
  }
  void SetUp() override {
    vidstub_clear();
    vidstub_record(true);
    make();
  }
  void TearDown() override {
    vidstub_record(false);
    vidstub_clear();
  }

  te* t() { return t_.get(); }
  void feed(const std::string& bytes) {
    for (unsigned char c : bytes) ttyout(t(), c);
  }
  // Characters of a row (or of a history line, row < 0) with trailing blanks removed.
  std::string row(int r) {
    const tecell* cells = _resizeGetVScreenLine(t(), r);
    if (r >= 0 && r < t()->bufrows) cells = t()->rowptr[r];
    return text(cells, r < 0 ? t()->sbwidth : t()->cols);
  }
  static std::string text(const tecell* cells, int n) {
    std::string s;
    for (int c = 0; cells && c < n; ++c) s += static_cast<char>(cells[c] & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Writes text into a row's cells directly (plain attribute).
  void put(int r, const std::string& s, int col = 0) {
    for (size_t i = 0; i < s.size(); ++i)
      t()->rowptr[r][col + i] = 0xFF000000u | static_cast<unsigned char>(s[i]);
  }

  std::unique_ptr<te> t_;
};

}  // namespace bv::test
