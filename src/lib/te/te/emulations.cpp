#include "lib/te/te/emulations.h"

namespace bv {

const char* const tl_emulate[kTlEmulateCount] = {
    "",        "VT320",     "VT320-7", "VT220",  "VT220-7", "VT100",  "VT52",   "ANSI",
    "AT386",   "SCOANSI",   "WYSE60",  "WYSE60-25", "PCTERM", "TVI950", "WYSE50", "TVI925",
    "TVI912",  "ADM1",      "IBM3101", "IBM3151", "IBM3151-25", "TTY", "VT102", "IB3101",
    "",        "",          "",        "",       "",        "",       "",       "VT420",
    "LINUX",   "WYCOL",     "ADDSVP"};

const telist_s telist[] = {
    {kIdADM1, &wy50proc},    {kIdANSI, &ansiproc},     {kIdAT386, &ansiproc},      {kIdIBM3101, &ib31proc},
    {kIdIBM3151, &ib31proc}, {kIdIBM3151_25, &ib31proc}, {kIdPCTERM, &pcproc},     {kIdSCOANSI, &ansiproc},
    {kIdTTY, &ttyproc},      {kIdTVI912, &wy50proc},   {kIdTVI925, &wy50proc},     {kIdTVI950, &wy50proc},
    {kIdWYSE50, &wy50proc},  {kIdWYCOL, &wy50proc},    {kIdADDSVP, &wy50proc},     {kIdWYSE60, &wy60proc},
    {kIdWYSE60_25, &wy60proc}, {kIdVT100, &ansiproc},  {kIdVT220, &ansiproc},      {kIdVT220_7, &ansiproc},
    {kIdVT320, &ansiproc},   {kIdVT320_7, &ansiproc},  {kIdVT420, &ansiproc},      {kIdLINUX, &ansiproc},
    {kIdVT52, &ansiproc},    {kIdNone, nullptr}};

const emproc_s* te_proc_for_id(int id) {
  if (id == 0) return nullptr;
  for (const telist_s* e = telist; e->id; ++e)
    if (e->id == id) return e->proc && e->proc->emout ? e->proc : nullptr;
  return nullptr;
}

}  // namespace bv
