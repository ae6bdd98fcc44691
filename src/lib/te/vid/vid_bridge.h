// A video bridge chosen per record: the table of the functions of vid.h that a record
// paints through when it does not use the painting pipeline. A record's `vidbridge`
// is null for the painting pipeline (the application, the tools); tests that check
// which video calls the engine makes install the recording stand-in (vid_stub.h).
//
// Every function of vid.h that takes a record hands the call to the record's bridge
// when it has one, so callers keep calling vid.h as before.
#pragma once

#include <cstdint>

#include "lib/te/te/te.h"

namespace bv {

struct VidBridge {
  void (*EmOutChar)(te* t, uint32_t cell);
  void (*EmOutCells)(te* t, const uint32_t* cells, int count);
  void (*VidOutChar)(te* t, int code);
  void (*ttflush)(te* t);
  void (*VidBell)(te* t);
  void (*vidsync)(te* t);
  void (*vidcurtype)(te* t, int type);
  void (*cursoroff)(te* t);
  void (*VidSetAttr)(te* t, uint32_t physical);
  void (*PhysSetColor)(te* t, uint32_t colour);
  void (*VidLineAttr)(te* t, int lineattr);
  void (*VidLoadFont)(te* t, const char* face, const char* file, const char* table, int slot, int style,
                      int keepwidth);
  void (*vidResizeFonts)(te* t, int width, int height);
  void (*vidSetClassBrush)(te* t, uint32_t rgb);
  void (*VidPos)(te* t, int row, int col);
  void (*VidClear)(te* t);
  void (*VidClearEx)(te* t);
  void (*VidClearEol)(te* t, int row, int col);
  void (*VidClearEos)(te* t, int row, int col);
  void (*VidInsLine)(te* t, int row);
  void (*VidDelLine)(te* t, int row);
  void (*VidScrollRegion)(te* t, int first, int last);
  void (*VidScrollComplexRegion)(te* t, int first, int last, int left, int right);
  void (*VidInit)(te* t, void* hwnd);
  void (*vidsetlog)(te* t, int rows, int cols, int statline);
  int (*WMSize)(te* t, int height, int width);
  int (*vidcalc)(te* t, uint32_t winsize);
  int (*vidget_cols)(te* t, int* out);
  int (*vidstatline)(te* t, int request, int col);
  void (*vblink)(te* t, int on);
  void (*EmStartBlink)(te* t);
  void (*EmStopBlink)(te* t);
  int (*TimerCB)(te* t);
  void (*EmBlink)(te* t);
  int (*ClearSelection)(te* t);
  int (*vidIsDBCS)(te* t, int byte, int use);
  void (*vidRelease)(te* t);
};

// First statement of each painting-pipeline function of vid.h: a record with a bridge
// of its own is served by that bridge.
#define VID_BRIDGE_CALL(t, fn, ...) \
  if (const VidBridge* bridge_ = (t)->vidbridge) [[unlikely]] return bridge_->fn(__VA_ARGS__)

}  // namespace bv
