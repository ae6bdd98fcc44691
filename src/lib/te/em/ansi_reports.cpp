// ANSI/VT family: the reports the emulator sends to the host (device attributes, status
// and mode reports, cursor, tab-stop and terminal-state reports) and their 7- or 8-bit
// framing.
//
// Every reply is built from the engine's own state; nothing the host sent is echoed.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/te/em/ansi.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"

namespace bv {
namespace {

constexpr int kReplyMax = 127;

void sendBytes(te* t, const char* s, int n) {
  for (int i = 0; i < n && i < kReplyMax; ++i) dcomout(t, static_cast<unsigned char>(s[i]));
}

void sendText(te* t, const char* s) { sendBytes(t, s, static_cast<int>(strlen(s))); }

}  // namespace

// ---------------------------------------------------------------------------
// Control functions this file owns (the dispatch table in ansi_dispatch.cpp names them)

void vt_decdsr(te* t) {
  vtskipprivate(t);
  switch (vtparam(t, 1)) {
    case 15: sndcsi(t, "?10n"); break;
    case 25: sndcsi(t, t->udklock ? "?21n" : "?20n"); break;
    case 26: sndcsi(t, "?27;1n"); break;
    default: break;
  }
}

void vt_decrqm(te* t) {
  vtskipprivate(t);
  vtrequestmode(t, 1);
}

void vt_da(te* t) {
  if (vtIn(t, kVtGroupSCO)) return;
  // Secondary when ">" stands right before the final (CSI > c); CSI > 0 c is primary.
  vt_ident(t, vtintermediate(t) == '>');
}

void vt_dsr(te* t) {
  switch (vtparam(t, 1)) {
    case 5:
      sndcsi(t, "0n");
      return;
    case 6: {
      char text[32];
      snprintf(text, sizeof text, "%d;%dR", t->row + 1, t->col + 1);
      sndcsi(t, text);
      return;
    }
    default:
      return;
  }
}

void vtrequestmode(te* t, int dec) {
  int mode = vtparam(t, 1);
  auto report = [t, mode, dec](int on) { sndrep(t, mode, on ? 1 : 2, dec); };
  if (!dec) {
    switch (mode) {
      case 2: report(t->kam); return;
      case 4: report(t->insert); return;
      case 12: report(!t->halfdup); return;
      case 20: report(t->lnm); return;
      case 3:
      case 10: sndrep(t, mode, 0, 0); return;
      default: return;
    }
  }
  // Every answer is the state in force: ?2 (DECANM) is set in ANSI mode, the only mode
  // in which a request can arrive; ?5 is reverse video and ?6 origin mode as they stand.
  switch (mode) {
    case 1: report(t->cursorapp); return;
    case 2: report(!vtIsVT52(t)); return;
    case 3: report(t->mode132req); return;
    case 5: report(t->swapfgbg); return;
    case 6: report(t->originmode); return;
    case 7: report(t->autowrap); return;
    case 18: report(t->prff); return;
    case 19: report(t->prfull); return;
    case 25: report(t->cursorvis); return;
    case 42: report(t->nrcmode); return;
    case 66: report(t->keypadapp); return;
    case 4:
    case 8:
    case 67:
    case 68: sndrep(t, mode, 0, 1); return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Reports

void vt_ident(te* t, int secondary) {
  if (vtIsVT52(t)) {
    sendText(t, "\x1b/Z");
    return;
  }
  if (secondary) {
    if (vtIn(t, kVtGroupVT300)) {
      sndcsi(t, ">24;14;0c");
      return;
    }
    if (vtIn(t, kVtGroupVT220Pair)) {
      sndcsi(t, ">1;10;0c");
      return;
    }
  }
  if (vtIn(t, kVtGroupVT300)) {
    sndcsi(t, "?63;1;2;6;8;9;11;14;17c");
  } else if (vtIn(t, kVtGroupVT220Pair)) {
    sndcsi(t, "?62;1;2;6;8;9c");
  } else if (!vtIn(t, kVtGroupSCO)) {
    sendText(t, "\x1b[?1;2c");
  }
}

void sndcsi(te* t, const char* text) {
  char buf[kReplyMax + 1];
  int n = snprintf(buf, sizeof buf, "%s%s", t->send8bit ? "\x9b" : "\x1b[", text);
  sendBytes(t, buf, std::min(n, kReplyMax));
}

void snddcs(te* t, const char* text) {
  char buf[kReplyMax + 1];
  int n = snprintf(buf, sizeof buf, "%s%s%s", t->send8bit ? "\x90" : "\x1bP", text, t->send8bit ? "\x9c" : "\x1b\\");
  sendBytes(t, buf, std::min(n, kReplyMax));
}

void sndrep(te* t, int mode, int value, int dec) {
  char text[32];
  snprintf(text, sizeof text, "%s%d;%d$y", dec ? "?" : "", mode, value);
  sndcsi(t, text);
}

namespace {

const char* designation(int set) {
  static const char* const kFinals[16] = {"B", "A", "4", "C", "R", "9", "K", "Y", "E", "%6", "Z", "7", "=", "B", "%5", "0"};
  return set >= 0 && set < 16 ? kFinals[set] : "B";
}

}  // namespace

void vt3curinforep(te* t) {
  char text[kReplyMax + 1];
  int n = snprintf(text, sizeof text, "1$u%d;%d;1;", t->row + 1, t->col + 1);
  int rendition = 0x40 | ((t->attr & kCellBold) ? 1 : 0) | ((t->attr & kCellUnderline) ? 2 : 0) |
                  ((t->attr & kCellBlink) ? 4 : 0) | ((t->attr & kCellReverse) ? 8 : 0);
  int protection = 0x40 | ((t->attr & kCellEraseProtect) ? 1 : 0);
  int flags = 0x40 | (t->orgrow ? 1 : 0) | (t->ss == 3 ? 2 : 0) | (t->ss == 4 ? 4 : 0) | (t->autowrap ? 8 : 0);
  char gl = t->gl >= 1 && t->gl <= 3 ? static_cast<char>('0' + t->gl) : '0';
  char gr = t->gr == 0 ? '0' : (t->gr == 2 || t->gr == 3 ? static_cast<char>('0' + t->gr) : '1');
  n += snprintf(text + n, sizeof text - n, "%c;%c;", rendition, protection);
  n += snprintf(text + n, sizeof text - n, "%c;", flags);
  n += snprintf(text + n, sizeof text - n, "%c;%c;", gl, gr);
  n += snprintf(text + n, sizeof text - n, "%c;", 0x40);
  for (int g = 0; g < 4; ++g) n += snprintf(text + n, sizeof text - n, "%s", designation(t->gsets[g]));
  snddcs(t, text);
}

void vt3tabinforep(te* t) {
  char text[kReplyMax * 4] = "2$u";
  int n = 3;
  for (int c = 0; c < t->bufcols && c < kTeMaxCols; ++c)
    if (t->tabs[c] && n < static_cast<int>(sizeof text) - 8) n += snprintf(text + n, sizeof text - n, "%d;", c + 1);
  text[--n] = 0;  // the last ";" (or the "u" when there is no stop)
  snddcs(t, text);
}

void vt3termstaterep(te* t) {
  int r = 0x20 | ((t->attr & kCellBold) ? 1 : 0) | ((t->attr & kCellUnderline) ? 2 : 0) | ((t->attr & kCellBlink) ? 4 : 0);
  int s = 0x20 + (t->ss == 3 ? 1 : (t->ss == 4 ? 2 : 0)) + (t->autowrap ? 4 : 0);
  int m = 0x20 + (t->orgrow ? 1 : 0) + (t->insert ? 2 : 0);
  int a = 0x20 + ((t->attr & kCellEraseProtect) ? 2 : 0) + ((t->attr & kCellReverse) ? 4 : 0);
  uint16_t check = static_cast<uint16_t>(-(r + s + m + a));
  char text[32];
  snprintf(text, sizeof text, "1$s%c;%c;%c;%c%c%c", r, s, m, a, (check >> 8) & 0xFF, check & 0xFF);
  snddcs(t, text);
}

}  // namespace bv
