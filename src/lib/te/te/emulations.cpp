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

const char* const emulateTermNames[kEmulateCount] = {
    "ADM1",  "ANSI",  "AT386", "IBM3101", "PCTERM",  "ANSI",       "TTY",   "TV912",
    "TV925", "TV950", "VT100", "linux",   "VT220",   "VT220-7",    "VT320", "VT320-7",
    "VT420", "WY50",  "WY60",  "WY60-25", "IBM3151", "IBM3151-25", nullptr, nullptr,
    "xterm-color", nullptr, nullptr, nullptr, "viewpoint", "wycol"};

const TeEmulationId emulateEngineIds[kEmulateCount] = {
    kIdADM1,   kIdANSI,    kIdAT386,   kIdIBM3101, kIdPCTERM,  kIdSCOANSI,    kIdTTY,   kIdTVI912,
    kIdTVI925, kIdTVI950,  kIdVT100,   kIdLINUX,   kIdVT220,   kIdVT220_7,    kIdVT320, kIdVT320_7,
    kIdVT420,  kIdWYSE50,  kIdWYSE60,  kIdWYSE60_25, kIdIBM3151, kIdIBM3151_25, kIdNone, kIdNone,
    kIdNone,   kIdNone,    kIdNone,    kIdNone,    kIdADDSVP,  kIdWYCOL};

int emulateMode(int index) {
  if (index >= kEmulate5250First && index <= kEmulate5250Last) return 2;
  if (index >= kEmulate3270First && index <= kEmulate3270Last) return 1;
  return 0;
}

}  // namespace bv
