// A screen record bound to a real graphics context, set up as the IBM engines set up
// theirs: colours given by the engine, the size of the host screen, fonts autosized to
// the window, the caret on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/ite/fws/fws.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "platform/raster/png_writer.h"
#include "support/reference_picture.h"

namespace bv::test {

class QuietFrame : public PglFrame {
 public:
  bool zoomMode() const override { return false; }
  PglRectF viewBounds() const override { return {}; }
  void allocateBackingWithMemory(void*, int, int) override {}
  void setNeedsDisplayInRect(const PglRectF&) override {}
  void setNeedsDisplay() override {}
  void blit(int, int, const void*, int, int, int, int, int) override {}
};

// 3270 colours (0x00BBGGRR).
constexpr uint32_t kBlack = 0x000000, kBlue = 0xFF5050, kRed = 0x2020F0, kPink = 0xFF60FF, kGreen = 0x20E020,
                   kTurquoise = 0xF0E040, kYellow = 0x20F0F0, kWhite = 0xFFFFFF, kGrey = 0x808080;

class FwsFixture : public ::testing::Test {
 protected:
  // A screen of rows x cols in a window of width x height pixels.
  void make(int rows, int cols, int width, int height, int scrollback = 0) {
    release();
    g_retinaScale = 1.0;
    ctx_ = wininit(nullptr);
    winopen(ctx_, nullptr, width, height);
    ctx_->frame = &frame_;
    r_ = std::make_unique<IbmScreen>();
    StdInit(r(), ctx_->window);
    fws_setcolormode(r(), 1);
    r_->textColor = kGreen;
    r_->backColor = kBlack;
    r_->workspaceColor = kGrey;
    r_->workspacePatternColor = kWhite;
    r_->bgColors[0] = kBlack;
    r_->bgColors[4] = 0x302010;
    r_->fgColors[2] = kTurquoise;
    fws_newbgc(r(), kBlack);
    fws_set_scrollbacklines(r(), std::max(0, rows - r_->rows));
    int size[2] = {cols, rows};
    fws_scrsize(r(), size);
    if (scrollback) fws_set_scrollbacklines(r(), scrollback);
    fws_autosize(r(), 1, 1, nullptr, 0, cols, nullptr, nullptr);
    fws_showcaret(r(), 1);
    full();
  }
  void release() {
    r_.reset();
    if (ctx_) winfree(ctx_);
    ctx_ = nullptr;
  }
  void TearDown() override { release(); }

  IbmScreen* r() { return r_.get(); }
  // One full repaint of the window, as the view asks for it.
  void full() {
    pgltagRECT all;
    PGL_GetClientRect(ctx_->window, &all);
    stdiopaint(r(), &all);
  }
  // Writes text at (row from the top, column).
  int put(int top, int col, const std::string& text, int attr = 0) {
    fws_caretpos(r(), col, r_->maxRow - top, 0);
    fws_setattr(r(), attr);
    int n = fws_puts(r(), text.data(), static_cast<int>(text.size()), 0);
    fws_setattr(r(), 0);
    return n;
  }
  std::string rowText(int row) {
    std::string s;
    for (int c = 0; c <= r_->maxCol; ++c) s += static_cast<char>(r_->cells[static_cast<size_t>(row) * kFwsStride + c] & 0xFF);
    return s;
  }
  std::vector<uint32_t> pixels() const {
    const raster::Screen* s = ctx_->screen;
    std::vector<uint32_t> px;
    px.reserve(static_cast<size_t>(s->xres) * s->yres);
    for (int y = 0; y < s->yres; ++y)
      for (int x = 0; x < s->xres; ++x) px.push_back(s->pixel(x, y));
    return px;
  }
  // Pixels above the status strip.
  std::vector<uint32_t> cellAreaPixels() {
    std::vector<uint32_t> px = pixels();
    px.resize(static_cast<size_t>(fws_statusrect(r()).top) * ctx_->screen->xres);
    return px;
  }
  uint32_t pixel(int x, int y) const { return ctx_->screen->pixel(x, y); }
  // Pixels of a cell (row from the bottom).
  std::vector<uint32_t> cellPixels(int row, int col) {
    std::vector<uint32_t> px;
    int x0 = fws_cp_to_x_np(r(), col), y0 = fws_cp_to_y_np(r(), row);
    for (int y = y0; y < y0 + r_->cellHeight; ++y)
      for (int x = x0; x < x0 + r_->cellWidth; ++x) px.push_back(pixel(x, y));
    return px;
  }
  // Where two pictures differ, as cells: "row R col C" of the first difference.
  std::string firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) const {
    int w = ctx_->screen->xres;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) {
        int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
        return "x " + std::to_string(x) + " y " + std::to_string(y) + " (cell column " +
               std::to_string(x / std::max(r_->cellWidth, 1)) + ", pixel row " + std::to_string(y) + ")";
      }
    return "sizes differ";
  }

  // Pixels differing from the reference picture in data/ (any channel by more than 2).
  // BV_WRITE_REFERENCES=DIR writes the picture instead, for a person to look at.
  int differencesFrom(const std::string& name) {
    return referencePictureDifferences(*ctx_->screen, BV_TEST_DATA, name);
  }

  pgl_s* ctx_ = nullptr;
  QuietFrame frame_;
  std::unique_ptr<IbmScreen> r_;
};

}  // namespace bv::test
