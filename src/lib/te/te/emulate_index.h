// The two number spaces that name the emulations: the character engine's emulation ids
// (1-34, the index of `tl_emulate`) and the configuration's "emulate" index (0-29) that
// the runtime, the connections, the screens and the tools map onto them, with the
// session's emulation mode. Constant data only, so users of the index need neither the
// engine's record nor its library.
#pragma once

#include <cstdint>

namespace bv {

// Engine emulation ids: the index of `tl_emulate` and the value of `te.emulation_id`.
// 22 and 23 are named but have no emulation; 24-30 are unused.
enum TeEmulationId : int32_t {
  kIdNone = 0,
  kIdVT320 = 1,
  kIdVT320_7 = 2,
  kIdVT220 = 3,
  kIdVT220_7 = 4,
  kIdVT100 = 5,
  kIdVT52 = 6,
  kIdANSI = 7,
  kIdAT386 = 8,
  kIdSCOANSI = 9,
  kIdWYSE60 = 10,
  kIdWYSE60_25 = 11,
  kIdPCTERM = 12,
  kIdTVI950 = 13,
  kIdWYSE50 = 14,
  kIdTVI925 = 15,
  kIdTVI912 = 16,
  kIdADM1 = 17,
  kIdIBM3101 = 18,
  kIdIBM3151 = 19,
  kIdIBM3151_25 = 20,
  kIdTTY = 21,
  kIdVT102 = 22,
  kIdIB3101 = 23,
  kIdVT420 = 31,
  kIdLINUX = 32,
  kIdWYCOL = 33,
  kIdADDSVP = 34,
};

// Configuration "emulate" index: 0-29 (stored as a number in session configurations).
// 22-27 select the IBM engines and have no character-engine id.
enum EmulateIndex : int {
  kEmulateADM1 = 0,
  kEmulateANSI = 1,
  kEmulateAT386 = 2,
  kEmulateIBM3101 = 3,
  kEmulatePCTERM = 4,
  kEmulateSCOANSI = 5,
  kEmulateTTY = 6,
  kEmulateTVI912 = 7,
  kEmulateTVI925 = 8,
  kEmulateTVI950 = 9,
  kEmulateVT100 = 10,
  kEmulateLINUX = 11,
  kEmulateVT220 = 12,
  kEmulateVT220_7 = 13,
  kEmulateVT320 = 14,
  kEmulateVT320_7 = 15,
  kEmulateVT420 = 16,
  kEmulateWYSE50 = 17,
  kEmulateWYSE60 = 18,
  kEmulateWYSE60_25 = 19,
  kEmulateIBM3151 = 20,
  kEmulateIBM3151_25 = 21,
  kEmulate5250First = 22,  // 22, 23: IBM 5250
  kEmulate5250Last = 23,
  kEmulate3270First = 24,  // 24-27: IBM 3270 (24 announces "xterm-color")
  kEmulate3270Last = 27,
  kEmulateADDSVP = 28,
  kEmulateWYCOL = 29,
};
constexpr int kEmulateCount = 30;

// The terminal name the connections announce for an index (null: none).
inline constexpr const char* emulateTermNames[kEmulateCount] = {
    "ADM1",  "ANSI",  "AT386", "IBM3101", "PCTERM",  "ANSI",       "TTY",   "TV912",
    "TV925", "TV950", "VT100", "linux",   "VT220",   "VT220-7",    "VT320", "VT320-7",
    "VT420", "WY50",  "WY60",  "WY60-25", "IBM3151", "IBM3151-25", nullptr, nullptr,
    "xterm-color", nullptr, nullptr, nullptr, "viewpoint", "wycol"};

// The character-engine emulation of an index (kIdNone: an IBM index).
inline constexpr TeEmulationId emulateEngineIds[kEmulateCount] = {
    kIdADM1,   kIdANSI,    kIdAT386,   kIdIBM3101, kIdPCTERM,  kIdSCOANSI,    kIdTTY,   kIdTVI912,
    kIdTVI925, kIdTVI950,  kIdVT100,   kIdLINUX,   kIdVT220,   kIdVT220_7,    kIdVT320, kIdVT320_7,
    kIdVT420,  kIdWYSE50,  kIdWYSE60,  kIdWYSE60_25, kIdIBM3151, kIdIBM3151_25, kIdNone, kIdNone,
    kIdNone,   kIdNone,    kIdNone,    kIdNone,    kIdADDSVP,  kIdWYCOL};

// The session's emulation mode (`app_s.mode`): which engine runs the session.
enum SessionMode : int32_t {
  kModeCharacter = 0,
  kMode3270 = 1,
  kMode5250 = 2,
};

// The emulation mode of an index.
constexpr SessionMode emulateMode(int index) {
  if (index >= kEmulate5250First && index <= kEmulate5250Last) return kMode5250;
  if (index >= kEmulate3270First && index <= kEmulate3270Last) return kMode3270;
  return kModeCharacter;
}

}  // namespace bv
