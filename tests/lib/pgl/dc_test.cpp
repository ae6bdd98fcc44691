#include <cstring>

#include "pgl_fixture.h"

namespace bv::testing {
namespace {

using raster::pixelOf;
constexpr uint32_t kWhite = 0x00FFFFFF;  // COLORREF values, as the engines give them
constexpr uint32_t kNavy = 0x00800000;
constexpr uint32_t kYellow = 0x0000FFFF;

class PglDc : public PglTest {
 protected:
  void SetUp() override {
    PglTest::SetUp();
    font = makeFont("Term", 16, 8);
    PGL_SelectObject(dc, font);
    PGL_SetTextColor(dc, kWhite);
    PGL_SetBkColor(dc, kNavy);
  }
  void TearDown() override {
    PGL_DeleteObject(font);  // selected: keeps the record; the dc still points to it
    PGL_DeleteObject(font);
    PglTest::TearDown();
  }
  // A second dc on the same context with nothing selected.
  HDC bareDc() {
    bare_ = pgltagHWND{};
    bare_.dc = bare_.wnd = ctx;
    return &bare_;
  }
  // Drops a pen selected in the dc: another pen replaces it, then both go.
  void dropPen() {
    HGDIOBJ other = PGL_CreatePen(0, 1, 0);
    HGDIOBJ old = PGL_SelectObject(dc, other);
    if (old) PGL_DeleteObject(old);
    PGL_DeleteObject(other);
    PGL_DeleteObject(other);
  }
  HGDIOBJ font = nullptr;
  pgltagHWND bare_;
};

TEST_F(PglDc, FastFillFillsExactlyAndKeepsTheBackgroundColour) {
  PGL_FastFill(dc, 10, 20, 30, 40, kYellow);
  EXPECT_EQ(count(10, 20, 40, 60, pixelOf(kYellow)), 30 * 40);
  EXPECT_EQ(countAll(pixelOf(kYellow)), 30 * 40);
  EXPECT_EQ(dc->bkcolor, kNavy | 0xFF000000u);
  EXPECT_EQ(ctx->fgcolor, dc->textcolor);  // the foreground goes back to the text colour
}

TEST_F(PglDc, FastFillNeedsASelectedFont) {
  PGL_FastFill(bareDc(), 0, 0, 10, 10, kYellow);
  EXPECT_EQ(countAll(pixelOf(kYellow)), 0);
}

TEST_F(PglDc, WideTextFillsItsColumns) {
  const uint16_t text[] = {0x4E2D, 0x0041};  // a double-width character and A
  EXPECT_EQ(PGL_ExtTextOutW(dc, 0, 0, PGL_ETO_OPAQUE, nullptr, text, 2), 1);
  // Columns 2 + 1 of 8 pixels on each of the 16 rows, and nothing beyond.
  EXPECT_EQ(count(0, 0, 24, 16, 0), 0);
  EXPECT_EQ(count(24, 0, kWidth, kHeight, 0), (kWidth - 24) * kHeight);
  EXPECT_EQ(count(0, 16, 24, kHeight, 0), 24 * (kHeight - 16));
}

TEST_F(PglDc, TextColoursAreStoredOpaque) {
  EXPECT_EQ(PGL_SetTextColor(dc, 0x0000FF), kWhite | 0xFF000000u);
  EXPECT_EQ(PGL_GetTextColor(dc), 0xFF0000FFu);
  EXPECT_EQ(PGL_SetBkColor(dc, 0x123456), kNavy | 0xFF000000u);
  EXPECT_EQ(PGL_SetBkColor(nullptr, 1), 0u);
  EXPECT_EQ(PGL_SetTextColor(nullptr, 1), 0u);
  EXPECT_EQ(PGL_GetTextColor(nullptr), 0u);
}

TEST_F(PglDc, SelectingCountsReferences) {
  HDC d = bareDc();
  HGDIOBJ f = makeFont("Term", 16, 8);
  EXPECT_EQ(PGL_SelectObject(d, f), nullptr);  // no font before
  EXPECT_EQ(PGL_SelectObject(d, f), f);
  EXPECT_EQ(f->references, 2);
  EXPECT_EQ(ctx->font, f->kitfont());
  EXPECT_EQ(PGL_SelectObject(nullptr, f), nullptr);
  EXPECT_EQ(PGL_SelectObject(d, nullptr), nullptr);
  EXPECT_EQ(PGL_SelectObject(d, font), f);
  EXPECT_EQ(f->references, 1);
  EXPECT_EQ(font->references, 3);
  HGDIOBJ brush = PGL_CreateSolidBrush(kYellow);
  EXPECT_EQ(PGL_SelectObject(d, brush), nullptr);
  EXPECT_EQ(brush->references, 2);
  EXPECT_EQ(brush->brushcolor, 0xFF00FFFFu);
  HGDIOBJ pen = PGL_CreatePen(5, 3, kYellow);
  EXPECT_EQ(pen->pen()->halfwidth, 1);
  EXPECT_EQ(pen->pen()->style, 5);
  EXPECT_EQ(pen->pen()->colour, 0xFF00FFFFu);
  EXPECT_EQ(PGL_SelectObject(d, pen), nullptr);
  pglobj_s odd;
  odd.kind = 9;
  EXPECT_EQ(PGL_SelectObject(d, &odd), nullptr);
  EXPECT_EQ(odd.references, 0);
  EXPECT_EQ(PGL_DeleteObject(&odd), 0);
  EXPECT_EQ(PGL_DeleteObject(nullptr), 0);
  --font->references;  // the bare dc goes away without releasing
  for (HGDIOBJ o : {f, brush, brush, pen, pen}) PGL_DeleteObject(o);
}

TEST_F(PglDc, DeletingTheSelectedFontKeepsItsRecordButNotItsGlyphs) {
  HGDIOBJ f = makeFont("Term", 16, 8);
  PGL_SelectObject(dc, f);
  EXPECT_EQ(PGL_DeleteObject(f), 0);
  EXPECT_EQ(dc->font, f);
  EXPECT_EQ(f->references, 1);
  EXPECT_EQ(f->payload, nullptr);
  EXPECT_EQ(ctx->font, nullptr);
  EXPECT_EQ(PGL_ExtTextOutA(dc, 0, 0, 0, nullptr, "MM", 2), 1);
  EXPECT_EQ(count(0, 0, 16, 16, pixelOf(kNavy)), 16 * 16);  // background only
  EXPECT_EQ(countAll(pixelOf(kWhite)), 0);
  int w = 1, h = 1, b = 1;
  wingettextsize(ctx, "MM", 2, 0, &w, &h, &b);
  EXPECT_EQ(w + h, 0);
  PGL_SelectObject(dc, font);
  EXPECT_EQ(PGL_DeleteObject(f), 0);  // the last reference: the record goes
}

TEST_F(PglDc, AbcWidthsFillOneEntryPerCode) {
  pgltagABC abc[4];
  abc[1].abcB = 777;
  EXPECT_EQ(PGL_GetCharABCWidths(dc, 97, 97, abc), 1);
  EXPECT_EQ(abc[0].abcA, 0);
  EXPECT_EQ(abc[0].abcB, 8u);
  EXPECT_EQ(abc[0].abcC, 0);
  EXPECT_EQ(abc[1].abcB, 777u);
  EXPECT_EQ(PGL_GetCharABCWidths(dc, 0x141, 0x143, abc), 1);  // low bytes A, B, C
  EXPECT_EQ(abc[2].abcB, 8u);
  EXPECT_EQ(PGL_GetCharABCWidths(dc, 97, 97, nullptr), 0);
}

TEST_F(PglDc, TextMetricsAndExtent) {
  pgltagTEXTMETRIC tm;
  memset(&tm, 0x5A, sizeof tm);
  EXPECT_EQ(PGL_GetTextMetrics(dc, &tm), 1);
  EXPECT_EQ(tm.tmPitchAndFamily, PGL_TMPF_TRUETYPE);
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmMaxCharWidth, 5 * 8);
  EXPECT_EQ(tm.tmInternalLeading, 0);
  EXPECT_EQ(tm.tmExternalLeading, 0);
  EXPECT_EQ(tm.tmAscent, 0x5A5A5A5A);  // left as it was
  EXPECT_EQ(PGL_GetTextMetrics(dc, nullptr), 0);
  pgltagSIZE size;
  EXPECT_EQ(PGL_GetTextExtentPoint32(dc, "hello", 5, &size), 1);
  EXPECT_EQ(size.cx, 40);
  EXPECT_EQ(size.cy, 16);
}

TEST_F(PglDc, FontDescriptionsBecomeKitAttributes) {
  struct Case {
    int charset, weight, attrs, italic = 0;
  };
  for (Case c : {Case{0, 400, 0x02}, Case{2, 400, 0xC2}, Case{1, 400, 0x22}, Case{0, 700, 0x0A},
                 Case{2, 800, 0xCA}, Case{2, 400, 0xD2, 1}, Case{0, 700, 0x1A, 1}}) {
    HGDIOBJ f = makeFont("Term", 14, 7, c.weight, c.charset, c.italic);
    ASSERT_NE(f->kitfont(), nullptr);
    EXPECT_EQ(f->kitfont()->attributes(), c.attrs) << c.charset << " " << c.weight;
    EXPECT_EQ(f->cellheight, 14);
    EXPECT_EQ(f->cellwidth, 7);
    EXPECT_EQ(f->weight, c.weight);
    EXPECT_EQ(f->ascent, f->kitfont()->ascent());
    EXPECT_EQ(f->references, 1);
    PGL_DeleteObject(f);
  }
  HGDIOBJ missing = makeFont("no such face", 14, 7);
  EXPECT_EQ(missing->payload, nullptr);
  EXPECT_EQ(missing->ascent, 0);
  PGL_SelectObject(dc, missing);
  EXPECT_EQ(PGL_ExtTextOutA(dc, 0, 0, 0, nullptr, "W", 1), 1);
  EXPECT_EQ(count(0, 0, 7, 14, pixelOf(kNavy)), 7 * 14);
  EXPECT_EQ(countAll(pixelOf(kNavy)), 7 * 14);
  PGL_SelectObject(dc, font);
  PGL_DeleteObject(missing);
}

TEST_F(PglDc, TextWithoutDcOrFontDrawsNothing) {
  EXPECT_EQ(PGL_ExtTextOutA(nullptr, 0, 0, 0, nullptr, "A", 1), 0);
  EXPECT_EQ(PGL_TextOut(nullptr, 0, 0, "A", 1), 0);
  HDC d = bareDc();
  EXPECT_EQ(PGL_ExtTextOutA(d, 0, 0, 0, nullptr, "A", 1), 0);
  EXPECT_EQ(PGL_TextOut(d, 0, 0, "A", 1), 0);
  EXPECT_EQ(PGL_GetTextExtentPoint32(d, "A", 1, nullptr), 0);
  EXPECT_EQ(countAll(0), kWidth * kHeight);
}

// The engines draw each character in a clip rectangle of one cell: a full block fills
// the cell exactly, though its glyph overshoots the cell in the face.
TEST_F(PglDc, ClippedTextStaysInItsCell) {
  const uint16_t block = 0x2588;
  pgltagRECT cell{8, 16, 24, 24};  // top, left, bottom, right
  EXPECT_EQ(PGL_ExtTextOutW(dc, 16, 8, PGL_ETO_OPAQUE | PGL_ETO_CLIPPED, &cell, &block, 1), 1);
  EXPECT_EQ(count(16, 8, 24, 24, pixelOf(kWhite)), 8 * 16);
  EXPECT_EQ(countAll(0), kWidth * kHeight - 8 * 16);
  EXPECT_EQ(ctx->screen->state.clip, (raster::Rect{0, 0, kWidth, kHeight}));  // popped
}

TEST_F(PglDc, TextOutFillsTheRunAndDrawsUnclipped) {
  EXPECT_EQ(PGL_TextOut(dc, 8, 16, "ab", 2), 1);
  EXPECT_EQ(count(8, 16, 24, 32, 0), 0);  // the run is painted
  EXPECT_GT(16 * 16 - count(8, 16, 24, 32, pixelOf(kNavy)), 20);  // and the glyphs on it
  EXPECT_EQ(count(0, 0, kWidth, 16, 0), kWidth * 16);  // nothing above it
}

TEST_F(PglDc, FillRectRestoresTheForeground) {
  HGDIOBJ brush = PGL_CreateSolidBrush(kYellow);
  winsetfgcolor(ctx, 0xFF112233);
  pgltagRECT r{2, 3, 5, 9};  // top, left, bottom, right
  EXPECT_EQ(PGL_FillRect(dc, &r, brush), 1);
  EXPECT_EQ(count(3, 2, 9, 5, pixelOf(kYellow)), 18);
  EXPECT_EQ(countAll(pixelOf(kYellow)), 18);
  EXPECT_EQ(ctx->fgcolor, 0xFF112233u);
  EXPECT_EQ(PGL_FillRect(dc, &r, nullptr), 0);
  EXPECT_EQ(PGL_FillRect(nullptr, &r, brush), 0);
  PGL_DeleteObject(brush);
}

TEST_F(PglDc, LinesFollowThePen) {
  HGDIOBJ pen = PGL_CreatePen(0, 1, kYellow);
  PGL_SelectObject(dc, pen);
  pgltagPOINT old{9, 9};
  EXPECT_EQ(PGL_MoveToEx(dc, 4, 5, &old), 1);
  EXPECT_EQ(old.x, 0);
  EXPECT_EQ(old.y, 0);
  EXPECT_EQ(PGL_LineTo(dc, 10, 5), 1);
  EXPECT_EQ(PGL_LineTo(dc, 10, 8), 1);
  EXPECT_EQ(countAll(pixelOf(kYellow)), 7 + 3);
  EXPECT_EQ(pixel(10, 8), pixelOf(kYellow));
  EXPECT_EQ(dc->penx, 10);
  EXPECT_EQ(dc->peny, 8);
  EXPECT_EQ(PGL_MoveToEx(nullptr, 1, 1, nullptr), 0);
  PGL_DeleteObject(pen);  // still selected: the pen record goes, the object stays
  EXPECT_EQ(pen->payload, nullptr);
  EXPECT_EQ(PGL_LineTo(dc, 0, 0), 1);  // no pen record: moves only
  EXPECT_EQ(countAll(pixelOf(kYellow)), 10);
  dropPen();
}

TEST_F(PglDc, PatBltAndScrollDc) {
  PGL_FastFill(dc, 0, 0, kWidth, 16, kYellow);
  EXPECT_EQ(PGL_PatBlt(dc, 0, 0, 4, 4, 0x550009), 1);
  EXPECT_EQ(countAll(pixelOf(0x00FF0000)), 16);  // yellow inverted is blue
  pgltagRECT all{0, 0, kHeight, kWidth};
  EXPECT_EQ(PGL_ScrollDC(dc, 0, 16, &all, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(count(0, 16, kWidth, 32, pixelOf(kYellow)), kWidth * 16 - 16);
  EXPECT_EQ(count(0, 16, 4, 20, pixelOf(0x00FF0000)), 16);
}

TEST_F(PglDc, LocalAndGlobalBlocks) {
  auto* p = static_cast<uint8_t*>(PGL_LocalAlloc(0, 16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(PGL_LocalLock(p), p);
  EXPECT_EQ(PGL_LocalUnlock(p), 1);
  EXPECT_EQ(PGL_LocalFree(p), nullptr);
  void* g = PGL_GlobalAlloc(0, 8);
  EXPECT_EQ(PGL_GlobalLock(g), g);
  EXPECT_EQ(PGL_GlobalUnlock(g), 1);
  EXPECT_EQ(PGL_GlobalFree(g), nullptr);
  EXPECT_EQ(PGL_DeleteDC(dc), 1);
  EXPECT_EQ(PGL_DeleteDC(nullptr), 0);
}

// A small picture of terminal text as the engines draw it: cell by cell, clipped, in
// colours, with an underline.
TEST_F(PglDc, ReferencePictureOfCells) {
  winsetsize(ctx, 80, 32);
  auto cells = [&](const char* text, int row, uint32_t fg, uint32_t bg) {
    PGL_SetTextColor(dc, fg);
    PGL_SetBkColor(dc, bg);
    for (int i = 0; text[i]; ++i) {
      pgltagRECT r{row * 16, i * 8, row * 16 + 16, i * 8 + 8};
      PGL_ExtTextOutA(dc, r.left, r.top, PGL_ETO_OPAQUE | PGL_ETO_CLIPPED, &r, &text[i], 1);
    }
  };
  cells("Hello, $", 0, kWhite, kNavy);
  cells("[ok] gj|", 1, 0x0000FF00, 0x00000000);
  HGDIOBJ pen = PGL_CreatePen(0, 1, 0x0000FF00);
  PGL_SelectObject(dc, pen);
  PGL_MoveToEx(dc, 0, 31, nullptr);
  PGL_LineTo(dc, 31, 31);
  EXPECT_EQ(differencesFrom("cells"), 0);

  // One character different is far beyond the tolerance.
  pgltagRECT r{0, 8, 16, 16};
  PGL_SetTextColor(dc, kWhite);
  PGL_SetBkColor(dc, kNavy);
  PGL_ExtTextOutA(dc, 8, 0, 6, &r, "c", 1);  // "Hcllo"
  if (!getenv("BV_WRITE_REFERENCES")) {
    EXPECT_GT(differencesFrom("cells"), 8);
  }
  PGL_DeleteObject(pen);
  dropPen();
}

}  // namespace
}  // namespace bv::testing
