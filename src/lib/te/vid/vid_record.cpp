#include "lib/te/vid/vid_record.h"

namespace bv {

void VidInitRecord(te* t, void* hwnd) {
  t->hwnd = hwnd;
  t->rows = t->bufrows = 25;
  t->cols = t->bufcols = 80;
  t->statline = 0;
  t->brcell = 1;
  t->edgecursor = 1;
  t->wrappending = 0;
  t->kbdmode = 0;
  t->vidon = 0;
  t->hidrows = t->hidcols = 1;
  t->runp = t->run;
  t->runlf = 0;
  t->runctl = 0;
  t->runctls = 0;
  t->vwrap = 0;
  t->vrow = t->vcol = 0;
  t->vposdirty = 1;
  t->curtype = 3;
  t->caretvis = 1;
  t->caretshown = 0;
  t->lastvattr = 0xFFFFFFFFu;
  t->lastvcolor = 0xFFFFFFFFu;  // no colour byte applied yet
  t->physattr = 0;
  t->curslot = -1;
  t->curlattr = -1;
  t->curfont = nullptr;
  t->basecellw = t->cellw = 8;
  t->cellh = 13;
  for (auto& w : t->colw) w = t->cellw;
  t->maxlf = 10;
  t->fgrgb = t->rgbmap[0];
  t->bgrgb = t->rgbmap[7];
  t->vecgraph = 0;
}

}  // namespace bv
