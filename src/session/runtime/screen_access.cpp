#include "session/runtime/screen_access.h"

#include "session/runtime/app.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "lib/te/te/cell_text.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/te/te.h"

namespace bv {

namespace {
// The character engine's record, in character mode only.
te* characterEngine(app_s* app) { return app && app->mode == kModeCharacter ? app->te : nullptr; }
}  // namespace

double ScreenAccess::pixelScale() { return g_retinaScale > 0 ? g_retinaScale : 1.0; }
void ScreenAccess::setPixelScale(double scale) { g_retinaScale = scale; }

pgl_s* ScreenAccess::context() const { return app_ ? app_->pgl : nullptr; }

bool ScreenAccess::drawable() const { return context() != nullptr; }

void ScreenAccess::attach(PglFrame* view) {
  pgl_s* c = context();
  if (!c) return;
  winsetframe(c, view, c->window != nullptr);
  if (c->screen) {
    view->allocateBackingWithMemory(c->screen->addr, c->screen->xres, c->screen->yres);
    fb_update(c->screen, 0, 0, 0, 0);
  }
}

void ScreenAccess::detach(PglFrame* view) {
  if (pgl_s* c = context(); c && c->frame == view) c->frame = nullptr;
}

ScreenPixels ScreenAccess::pixels() const {
  pgl_s* c = context();
  if (!c || !c->screen) return {};
  return {c->screen->addr, c->screen->xres, c->screen->yres};
}

void ScreenAccess::paint(int x, int y, int width, int height) {
  pgl_s* c = context();
  if (!c || !c->screen) return;
  // What the window system asks for joins the dirty region before it is drawn.
  fb_update(c->screen, x, y, width, height);
  winpaint(c, 0);
}

void ScreenAccess::blink() {
  if (!app_) return;
  if (app_->mode == kModeCharacter) {
    handle_blink(context());
  } else if (app_->ibm) {
    app_->ibm->caretBlink();
  }
}

ScreenCaret ScreenAccess::caret() const {
  pgl_s* c = context();
  if (!c) return {};
  ScreenCaret caret{c->caretx, c->carety, c->caretwidth, c->caretheight, c->caretcolor};
  const te* t = characterEngine(app_);
  caret.shown = c->caretvisible && t && t->sbview == 0;
  if (t && t->cellh > 0) {
    caret.rowTop = t->row * t->cellh;
    caret.rowHeight = t->cellh;
  }
  return caret;
}

int ScreenAccess::columns() const {
  if (!app_) return 0;
  if (app_->mode == kModeCharacter) return app_->te ? app_->te->cols : 0;
  return app_->ibm ? app_->ibm->screenCols() : 0;
}

int ScreenAccess::rows() const {
  if (!app_) return 0;
  if (app_->mode == kModeCharacter) return app_->te ? app_->te->rows : 0;
  return app_->ibm ? app_->ibm->screenRows() : 0;
}

uint32_t ScreenAccess::charAt(int row, int column) const {
  if (row < 0 || column < 0 || row >= rows() || column >= columns()) return ' ';
  if (te* t = characterEngine(app_)) {
    // All of the cell's code, not just its low bits.
    const tecell* cells = t->rowptr[row];
    return cells ? cellUnicode(t, t->tcsuni, cells[column]) : ' ';
  }
  return static_cast<uint32_t>(app_->ibm->cellAt(row, column) & 0xFF);
}

bool ScreenAccess::secondHalf(int row, int column) const {
  const te* t = characterEngine(app_);
  if (!t || row < 0 || column < 0 || row >= t->rows || column >= t->cols) return false;
  const tecell* cells = t->rowptr[row];
  return cells && (cells[column] & kCellWideRight);
}

bool ScreenAccess::rowContinues(int row) const {
  const te* t = characterEngine(app_);
  return t && row >= 0 && row < t->rows && (t->lineattr[row] & kLineContinued);
}

std::optional<ScreenCellBox> ScreenAccess::characterCells() const {
  if (!app_ || app_->mode != kModeCharacter) return std::nullopt;
  const te* t = app_->te;
  if (!t) return ScreenCellBox{};
  return ScreenCellBox{t->cols, t->rows, t->cellw, t->cellh, t->offleft, t->offtop};
}

bool ScreenAccess::columns132() const { return app_ && app_->te && app_->te->mode132; }

bool ScreenAccess::hasScrollback() const { return characterEngine(app_) != nullptr; }

int ScreenAccess::scrollbackShown() const {
  const te* t = characterEngine(app_);
  return t ? t->sbview : 0;
}

void ScreenAccess::showLiveScreen() {
  if (te* t = characterEngine(app_)) sbdisplay(t, 0);
}

void ScreenAccess::resetScrollback() {
  if (te* t = characterEngine(app_)) sbreset(t);
}

int ScreenAccess::livePosition() const {
  const te* t = characterEngine(app_);
  return t ? t->sbcount + 1 - t->rows : 0;
}

ShownDrawingPass::ShownDrawingPass(app_s* app) : context_(app ? app->pgl : nullptr) { winbeginpaint(context_); }

ShownDrawingPass::~ShownDrawingPass() { winendpaint(context_, true); }

}  // namespace bv
