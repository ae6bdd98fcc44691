// Text output into the screen record: storing characters at the caret, control
// characters, wrapping, line feeds that scroll the region, clearing the screen, the
// scroll region and the wrap switch.
#include <cstring>

#include "lib/ite/fws/fws_internal.h"

namespace bv {
namespace {

// Stores n codes at the caret with the current attribute and paints them (unless flags
// has kFwsStoreOnly). A run longer than the room left in the row is cut, and the row's
// last cell shows the run's last code. The caret moves right, at most to the last column.
void update_line(IbmScreen* r, const uint16_t* text, int n, int flags) {
  if (n < 1) return;
  int row = r->caretRow, col = std::clamp(r->caretCol, 0, r->maxCol);
  int room = r->maxCol - col + 1;
  uint16_t last = text[n - 1];
  if (n > room) n = room;
  for (int i = 0; i < n; ++i) {
    size_t at = cellIndex(row, col + i);
    r->cells[at] = i == n - 1 ? last : text[i];
    r->attrs[at] = static_cast<uint8_t>(r->attr | (r->attrs[at] & kFwsRunStart));
  }
  if (!(flags & kFwsStoreOnly)) lineout(r, row, col, n, 1);
  r->caretCol = std::min(col + n, r->maxCol);
}

// One output call: the run waiting to be stored and the scrolled lines not yet painted.
class Output {
 public:
  Output(IbmScreen* r, int flags) : r_(r), flags_(flags) {}

  void put(uint16_t u) {
    if (r_->controlsActive && isControl(u)) {
      control(u);
      return;
    }
    if (u == 0x0F) r_->controlsActive = 1;  // shift-in ends the uninterpreted stretch
    store(u);
  }

  int finish() {
    flush();
    if (lines_ > 0) scrollwindow(r_, lines_);
    lines_ = 0;
    return wraps_;
  }

 private:
  static bool isControl(uint16_t u) { return u == 7 || u == 8 || u == 9 || u == 10 || u == 13 || u == 14 || u == 15; }

  void flush() {
    if (n_ > 0) update_line(r_, pending_, n_, flags_ & kFwsStoreOnly);
    n_ = 0;
  }

  void store(uint16_t u) {
    if (r_->wrapPending && r_->wrap) {
      flush();
      r_->caretCol = 0;
      lineFeed();
      ++wraps_;
    }
    int start = r_->caretCol;
    if (n_ < static_cast<int>(std::size(pending_))) {
      pending_[n_++] = u;
    } else {
      pending_[n_ - 1] = u;  // past the row: the last cell shows the last code
    }
    if (start + n_ - 1 >= r_->maxCol) r_->wrapPending = 1;
  }

  void lineFeed() {
    r_->wrapPending = 0;
    if (r_->lfImpliesCr) r_->caretCol = 0;
    if (r_->caretRow == r_->scrollRegion[2]) {
      uint8_t suppressed = r_->redrawSuppressed;
      r_->redrawSuppressed = 1;
      scrollcheck(r_);
      r_->redrawSuppressed = suppressed;
      if (++lines_ >= std::max(r_->scrollBatch, 1)) {
        scrollwindow(r_, lines_);
        lines_ = 0;
      }
    } else if (r_->caretRow > 0) {
      --r_->caretRow;
    }
  }

  void control(uint16_t u) {
    flush();
    switch (u) {
      case 7: PGL_MessageBeepIn(r_->hwnd); break;
      case 8:
        r_->caretCol = std::max(0, r_->caretCol - 1);
        r_->wrapPending = 0;
        break;
      case 9: {
        int to = std::min((r_->caretCol / 8 + 1) * 8, r_->maxCol + 1);
        for (int c = r_->caretCol; c < to; ++c) store(' ');
        break;
      }
      case 10: lineFeed(); break;
      case 13:
        r_->caretCol = 0;
        r_->wrapPending = 0;
        if (r_->crImpliesLf) lineFeed();
        break;
      case 14:
        r_->controlsActive = 0;
        store(u);
        break;
      case 15: store(u); break;
    }
  }

  IbmScreen* r_;
  int flags_;
  uint16_t pending_[kFwsStride + 1] = {};
  int n_ = 0;
  int lines_ = 0;
  int wraps_ = 0;
};

template <typename Unit>
int putStdio(IbmScreen* r, const Unit* text, int count, int flags) {
  if (!r || r->cells.empty()) return 0;
  clear_tracking(r);
  clearHil(r);
  caret_hide(r);
  if (r->caretMoved) {
    r->caretMoved = 0;
    r->wrapPending = 0;
  }
  FwsContext hold(r);
  // A caret placed outside the region's rows or the screen comes back inside.
  r->caretRow = std::clamp(r->caretRow, 0, r->maxRow);
  r->caretCol = std::clamp(r->caretCol, 0, r->maxCol);
  Output out(r, flags);
  for (int i = 0; i < count; ++i) out.put(static_cast<uint16_t>(text[i]));
  int wraps = out.finish();
  caretset(r, r->caretCol, r->caretRow, flags & kFwsKeepVisible);
  updateStatus(r);
  return wraps;
}

}  // namespace

int fws_puts(IbmScreen* r, const char* text, int length, int flags) {
  if (!text || length <= 0) return 1;
  return putStdio(r, reinterpret_cast<const uint8_t*>(text), length, flags) + 1;
}

int fws_puts_uc16(IbmScreen* r, const uint16_t* text, int bytes, int flags) {
  if (!text || bytes <= 0) return 1;
  return putStdio(r, text, bytes / 2, flags) + 1;
}

void fws_clearscreen(IbmScreen* r) {
  if (!r || r->cells.empty()) return;
  clearHil(r);
  for (int row = 0; row <= r->maxRow; ++row) {
    r->runLines[static_cast<size_t>(row)].clear();
    std::fill_n(r->cells.begin() + static_cast<long>(cellIndex(row, 0)), kFwsStride, uint16_t{' '});
    std::fill_n(r->attrs.begin() + static_cast<long>(cellIndex(row, 0)), kFwsStride, r->clearAttr);
  }
  attachBaseRun(r, r->maxRow);
  if (!(r->attrs[cellIndex(r->topBufferRow, 0)] & kFwsRunStart)) attachBaseRun(r, r->topBufferRow);
  update_screen_now(r);
}

int fws_setscrl(IbmScreen* r, const int32_t* region) {
  if (!region) {
    memcpy(r->scrollRegion, r->defaultScrollRegion, sizeof r->scrollRegion);
    return 1;
  }
  int top = region[0], left = region[1], bottom = region[2], right = region[3];
  if (!(0 <= bottom && bottom < top && top <= r->maxRow && 0 <= left && left < right && right <= r->maxCol)) return 0;
  memcpy(r->scrollRegion, region, sizeof r->scrollRegion);
  return 1;
}

int fws_setwrapline(IbmScreen* r, int on) {
  int previous = r->wrap;
  r->wrap = static_cast<uint8_t>(on ? 1 : 0);
  return previous;
}

}  // namespace bv
