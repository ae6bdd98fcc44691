// A character engine painting into a real graphics context, set up as the runtime sets
// up its session: the window record handed to the engine, the code-page file's tables,
// the three terminal fonts, and a resize that fits the fonts to the window.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"
#include "lib/te/vid/vid_internal.h"
#include "platform/raster/png_writer.h"
#include "support/reference_picture.h"

namespace bv::test {

// Counts what the layer asks of the terminal view.
class CountingFrame : public PglFrame {
 public:
  int rects = 0;
  int all = 0;
  bool zoomMode() const override { return false; }
  PglRectF viewBounds() const override { return {}; }
  void allocateBackingWithMemory(void*, int, int) override {}
  void setNeedsDisplayInRect(const PglRectF&) override { ++rects; }
  void setNeedsDisplay() override { ++all; }
  void blit(int, int, const void*, int, int, int, int, int) override {}
};

class VidFixture : public ::testing::Test {
 protected:
  static std::string codepage() { return std::string(BV_BUNDLE_DIR) + "/codepage.dat"; }

  // A record running engine emulation id, rows x cols, in a window of cells cw x ch.
  void make(int id = kIdTTY, int rows = 6, int cols = 20, int cw = 10, int ch = 20) {
    release();
    g_retinaScale = 1.0;
    ctx_ = wininit(nullptr);
    winopen(ctx_, nullptr, 768, 600);
    ctx_->frame = &frame_;
    t_ = std::make_unique<te>();
    te_set_app_hooks(t_.get(), &hooks_);
    HWND hwnd = wingethwnd(ctx_);
    TEInit(t_.get(), hwnd);
    VidInit(t_.get(), hwnd);
    std::string f = codepage();
    SetEmOutCP(t_.get(), f.c_str(), "");
    SetEmInCP(t_.get(), f.c_str(), "");
    SetKbdCP(t_.get(), f.c_str(), "");
    SetVidCP(t_.get(), f.c_str(), "");
    t_->tcsuni = TCSBuildReverse(t_->unitcs);
    t_->emulation_id = id;
    ASSERT_EQ(TeNew(t_.get()), 1) << "emulation " << id;
    static const char* const kFaces[3] = {"termcs1", "termcs2", "termcs3"};
    static const char* const kTables[3] = {"STD TERM TCS1.cpo", "STD TERM TCS2.cpo", "STD TERM TCS3.cpo"};
    for (int i = 0; i < 3; ++i) VidLoadFont(t(), kFaces[i], f.c_str(), kTables[i], -1, 0, 0);
    vidcurtype(t(), 1);
    vblink(t(), 1);
    t_->vecgraph = 1;
    cw_ = cw;
    ch_ = ch;
    setSize(rows, cols);
  }

  // The runtime's screen-size change followed by its window resize.
  void setSize(int rows, int cols) {
    t_->attr = EmGetDefaultAttr(t());
    vsetsize(t(), rows, cols, 1);
    t_->runlf = 0;
    t_->maxlf = t_->rows - 1;
    resize();
  }
  void resize() {
    int width = t_->cols * cw_, height = (t_->rows + t_->statline) * ch_;
    winsetsize(ctx_, width, height);
    t_->winsize = static_cast<uint32_t>(height) << 16 | static_cast<uint32_t>(width);
    vidResizeFonts(t(), t_->cellw, t_->cellh);
    t_->fontfollows = 1;
    vidcalc(t(), t_->winsize);
    vidcurtype(t(), t_->curtype);
    vidsync(t());
    sbreset(t());
    vredraw(t());
    vidsync(t());
  }

  void release() {
    if (t_) vidRelease(t_.get());
    t_.reset();
    if (ctx_) winfree(ctx_);
    ctx_ = nullptr;
  }
  void TearDown() override {
    release();
    hooks_ = {};
  }

  te* t() { return t_.get(); }
  TeAppHooks hooks_;  // what each record made here calls
  void feed(const std::string& bytes) {
    for (unsigned char c : bytes) ttyout(t(), c);
    vidsync(t());
  }
  std::vector<uint32_t> pixels() const {
    const raster::Screen* s = ctx_->screen;
    std::vector<uint32_t> px;
    px.reserve(static_cast<size_t>(s->xres) * s->yres);
    for (int y = 0; y < s->yres; ++y)
      for (int x = 0; x < s->xres; ++x) px.push_back(s->pixel(x, y));
    return px;
  }
  // Pixels of the text area: the cells of every row and the status line. The strips of
  // the window beyond them belong to no cell: clears paint them in the attribute of the
  // moment, a full repaint in the background of the last cell.
  std::vector<uint32_t> textPixels() const {
    const raster::Screen* s = ctx_->screen;
    int w = std::min(s->xres, t_->cols * t_->basecellw), h = std::min(s->yres, (t_->rows + t_->statline) * t_->cellh);
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(s->pixel(x, y));
    return px;
  }
  // Pixels of one cell (row, col) of the base cell size.
  std::vector<uint32_t> cellPixels(int row, int col, int wide = 1) const {
    std::vector<uint32_t> px;
    for (int y = row * t_->cellh; y < (row + 1) * t_->cellh; ++y)
      for (int x = col * t_->basecellw; x < (col + wide) * t_->basecellw; ++x) px.push_back(ctx_->screen->pixel(x, y));
    return px;
  }
  static int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  }
  // The first differing pixel, for messages.
  std::string firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool text = false) const {
    int w = text ? std::min(ctx_->screen->xres, t_->cols * t_->basecellw) : ctx_->screen->xres;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) {
        int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
        char buf[96];
        snprintf(buf, sizeof buf, "x %d y %d (cell row %d col %d): %08x vs %08x", x, y, y / t_->cellh,
                 x / std::max(t_->basecellw, 1), a[i], b[i]);
        return buf;
      }
    return "sizes differ";
  }

  // A map of the text area, one character per cell: '#' where the two text-area
  // pictures differ, '.' where they agree.
  std::string differingCells(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) const {
    int cw = std::max(t_->basecellw, 1), ch = std::max(t_->cellh, 1);
    int w = std::min(ctx_->screen->xres, t_->cols * t_->basecellw);
    int rows = t_->rows + t_->statline;
    std::vector<std::string> map(static_cast<size_t>(rows), std::string(static_cast<size_t>(t_->cols), '.'));
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      int r = static_cast<int>(i) / w / ch, c = static_cast<int>(i) % w / cw;
      if (a[i] != b[i] && r < rows && c < t_->cols) map[static_cast<size_t>(r)][static_cast<size_t>(c)] = '#';
    }
    std::string out;
    for (const std::string& line : map) out += line + "\n";
    return out;
  }

  // Pixels differing from the reference picture in data/ (any channel by more than 2).
  // BV_WRITE_REFERENCES=DIR writes the picture instead, for a person to look at.
  int differencesFrom(const std::string& name) {
    return referencePictureDifferences(*ctx_->screen, BV_TEST_DATA, name);
  }

  pgl_s* ctx_ = nullptr;
  CountingFrame frame_;
  std::unique_ptr<te> t_;
  int cw_ = 10, ch_ = 20;
};

}  // namespace bv::test
