// The 5250 station the fuzz targets drive: one control on its own graphics context,
// made once for the whole run, its sent records handed to the given hook.
#pragma once

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"

namespace bv::fuzz {

inline CTe5250Ctrl* makeStation(Send5250Hook hook) {
  g_retinaScale = 1.0;
  pgl_s* context = wininit(nullptr);
  winopen(context, nullptr, 1000, 600);
  CTe5250Ctrl* station = CreateTe5250Ctrl(context->window).release();
  station->setSendHook(std::move(hook));
  return station;
}

}  // namespace bv::fuzz
