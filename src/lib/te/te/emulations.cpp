#include "lib/te/te/emulations.h"

namespace bv {

const char* const tl_emulate[kTlEmulateCount] = {
    "",        "VT320",     "VT320-7", "VT220",  "VT220-7", "VT100",  "VT52",   "ANSI",
    "AT386",   "SCOANSI",   "WYSE60",  "WYSE60-25", "PCTERM", "TVI950", "WYSE50", "TVI925",
    "TVI912",  "ADM1",      "IBM3101", "IBM3151", "IBM3151-25", "TTY", "VT102", "IB3101",
    "",        "",          "",        "",       "",        "",       "",       "VT420",
    "LINUX",   "WYCOL",     "ADDSVP"};

const telist_s telist[] = {
    {17, &wy50proc}, {7, &ansiproc},  {8, &ansiproc},  {18, &ib31proc}, {19, &ib31proc},
    {20, &ib31proc}, {12, &pcproc},   {9, &ansiproc},  {21, &ttyproc},  {16, &wy50proc},
    {15, &wy50proc}, {13, &wy50proc}, {14, &wy50proc}, {33, &wy50proc}, {34, &wy50proc},
    {10, &wy60proc}, {11, &wy60proc}, {5, &ansiproc},  {3, &ansiproc},  {4, &ansiproc},
    {1, &ansiproc},  {2, &ansiproc},  {31, &ansiproc}, {32, &ansiproc}, {6, &ansiproc},
    {0, nullptr}};

const emproc_s* te_proc_for_id(int id) {
  if (id == 0) return nullptr;
  for (const telist_s* e = telist; e->id; ++e)
    if (e->id == id) return e->proc && e->proc->emout ? e->proc : nullptr;
  return nullptr;
}

const char* const emulateTermNames[kEmulateCount] = {
    "ADM1",  "ANSI",  "AT386", "IBM3101", "PCTERM",  "ANSI",       "TTY",   "TV912",
    "TV925", "TV950", "VT100", "linux",   "VT220",   "VT220-7",    "VT320", "VT320-7",
    "VT420", "WY50",  "WY60",  "WY60-25", "IBM3151", "IBM3151-25", nullptr, nullptr,
    "xterm-color", nullptr, nullptr, nullptr, "viewpoint", "wycol"};

const int emulateEngineIds[kEmulateCount] = {17, 7,  8,  18, 12, 9,  21, 16, 15, 13,
                                             5,  32, 3,  4,  1,  2,  31, 14, 10, 11,
                                             19, 20, 0,  0,  0,  0,  0,  0,  34, 33};

int emulateMode(int index) {
  if (index == 22 || index == 23) return 2;
  if (index >= 24 && index <= 27) return 1;
  return 0;
}

}  // namespace bv
