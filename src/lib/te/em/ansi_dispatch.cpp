// ANSI/VT family: every ESC and CSI control function by its key (final byte,
// intermediate and private marker together), and the dispatch of a complete sequence.
//
// A key says what the handler is given:
//   ESC(f)               ESC f, whatever intermediates came before f
//   ESC(i, f)            ESC i f, for the intermediates SP and "#" that open states of
//                        their own in the parser (CSI ... SP f and CSI ... # f end there too)
//   CSI(f)               CSI ... f, whatever intermediates came before f
//   CSI_ONLY(f)          CSI ... f with no intermediate
//   CSI(i, f)            CSI ... i f
//   CSI_PRIVATE(m, f)    CSI m ... f, whatever intermediates came before f
//   CSI_PRIVATE(m, i, f) CSI m ... i f
//   CSI_SCO(f)           CSI = ... f in the SCO consoles, whose "=" sequences are their own
// The intermediate is the last byte collected before the final when it is one (0x20 to
// 0x2F). The private marker is the first byte of the text when it is "?", "=", ">" or
// "<"; it stays part of the text for the handler (SGR reads "<", "=" and ">" there, and
// CSI > c tells the secondary attributes from CSI > 0 c by it). A sequence with a marker
// reaches only a key that names that marker: CSI = c (tertiary attributes) is not CSI c.
// A key with its own intermediate wins over one without.
#include <array>
#include <cstdint>

#include "lib/te/em/ansi.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"

namespace bv {
namespace {

struct VtKey {
  uint8_t kind;    // 0 ESC, 1 CSI, 2 CSI = of the SCO consoles
  uint8_t marker;  // 0, '?', '=', '>' or '<'
  uint8_t inter;   // 0 or 0x20 to 0x2F
  uint8_t final;
  bool anyInter;   // also with any intermediate that has no key of its own
};

constexpr VtKey ESC(char f) { return {0, 0, 0, static_cast<uint8_t>(f), true}; }
constexpr VtKey ESC(char i, char f) { return {0, 0, static_cast<uint8_t>(i), static_cast<uint8_t>(f), false}; }
constexpr VtKey CSI(char f) { return {1, 0, 0, static_cast<uint8_t>(f), true}; }
constexpr VtKey CSI_ONLY(char f) { return {1, 0, 0, static_cast<uint8_t>(f), false}; }
constexpr VtKey CSI(char i, char f) { return {1, 0, static_cast<uint8_t>(i), static_cast<uint8_t>(f), false}; }
constexpr VtKey CSI_PRIVATE(char m, char f) { return {1, static_cast<uint8_t>(m), 0, static_cast<uint8_t>(f), true}; }
constexpr VtKey CSI_PRIVATE(char m, char i, char f) {
  return {1, static_cast<uint8_t>(m), static_cast<uint8_t>(i), static_cast<uint8_t>(f), false};
}
constexpr VtKey CSI_SCO(char f) { return {2, '=', 0, static_cast<uint8_t>(f), true}; }

using VtHandler = void (*)(te*);

struct VtControl {
  VtKey key;
  VtHandler handler;
};

constexpr bool eightBitSets(const te* t) { return (t->features & kFeatEightBitSets) != 0; }

// clang-format off
constexpr VtControl kControls[] = {
    // ESC finals
    {ESC('7'), savestat},                                              // DECSC
    {ESC('8'), restorestat},                                           // DECRC
    {ESC('='), [](te* t) { t->keypadapp = 1; }},                       // DECKPAM
    {ESC('>'), [](te* t) { t->keypadapp = 0; }},                       // DECKPNM
    {ESC('D'), newline},                                               // IND
    {ESC('E'), vt_nel},                                                // NEL
    {ESC('H'), vt_hts},                                                // HTS
    {ESC('M'), vt_ri},                                                 // RI
    {ESC('N'), [](te* t) { t->ss = 3; }},                              // SS2
    {ESC('O'), [](te* t) { t->ss = 4; }},                              // SS3
    {ESC('P'), vt_dcs},                                                // DCS
    {ESC('Q'), vt_scokeydef},                                          // SCO function-key definition
    {ESC('R'), [](te* t) { delline(t, 1); }},                          // delete one line
    {ESC('Z'), [](te* t) { vt_ident(t, 0); }},                         // DECID
    {ESC('c'), vt_reset},                                              // RIS
    {ESC('n'), [](te* t) { if (eightBitSets(t)) t->gl = 2; }},         // LS2
    {ESC('o'), [](te* t) { if (eightBitSets(t)) t->gl = 3; }},         // LS3
    {ESC('~'), [](te* t) { if (eightBitSets(t)) t->gr = 1; }},         // LS1R
    {ESC('}'), [](te* t) { if (eightBitSets(t)) t->gr = 2; }},         // LS2R
    {ESC('|'), [](te* t) { if (eightBitSets(t)) t->gr = 3; }},         // LS3R
    {ESC('#', '3'), vt_decdhltop},                                     // DECDHL, top half
    {ESC('#', '4'), vt_decdhlbottom},                                  // DECDHL, bottom half
    {ESC('#', '5'), vt_decswl},                                        // DECSWL
    {ESC('#', '6'), vt_decdwl},                                        // DECDWL
    {ESC('#', '8'), vt_decaln},                                        // DECALN
    {ESC(' ', 'F'), [](te* t) { t->send8bit = 0; }},                   // S7C1T
    {ESC(' ', 'G'), [](te* t) { t->send8bit = 1; }},                   // S8C1T

    // CSI finals
    {CSI('@'), vt_ich},                                                // ICH
    {CSI('A'), vt_cuu},                                                // CUU
    {CSI('B'), vt_cud},                                                // CUD
    {CSI('C'), vt_cuf},                                                // CUF
    {CSI('D'), vt_cub},                                                // CUB
    {CSI('E'), vt_cnl},                                                // CNL
    {CSI('F'), vt_cpl},                                                // CPL
    {CSI('G'), vt_cha},                                                // CHA
    {CSI('H'), vtcup},                                                 // CUP
    {CSI('f'), vtcup},                                                 // HVP
    {CSI('J'), vt_ed},                                                 // ED
    {CSI('K'), vt_el},                                                 // EL
    {CSI('L'), vt_il},                                                 // IL
    {CSI('M'), vt_dl},                                                 // DL
    {CSI('P'), vt_dch},                                                // DCH
    {CSI('S'), vt_su},                                                 // SU
    {CSI('T'), vt_sd},                                                 // SD
    {CSI('X'), vt_ech},                                                // ECH
    {CSI('Z'), vt_cbt},                                                // CBT
    {CSI('`'), vt_hpa},                                                // HPA
    {CSI('a'), vt_hpr},                                                // HPR
    {CSI('c'), vt_da},                                                 // DA
    {CSI_PRIVATE('>', 'c'), vt_da},                                    // DA2 (CSI > 0 c: DA)
    {CSI('d'), vt_vpa},                                                // VPA
    {CSI('e'), vt_vpr},                                                // VPR
    {CSI('g'), vt_tbc},                                                // TBC
    {CSI('h'), [](te* t) { vtmodes(t, 1); }},                          // SM
    {CSI('i'), vt_mc},                                                 // MC
    {CSI('l'), [](te* t) { vtmodes(t, 0); }},                          // RM
    {CSI('m'), vtsgr},                                                 // SGR
    {CSI_PRIVATE('<', 'm'), vtsgr},                                    // default foreground
    {CSI_PRIVATE('=', 'm'), vtsgr},                                    // default background
    {CSI_PRIVATE('>', 'm'), vtsgr},                                    // default background
    {CSI('n'), vt_dsr},                                                // DSR
    {CSI_ONLY('r'), vt_decstbm},                                       // DECSTBM
    {CSI('s'), vt_decslrm},                                            // DECSLRM, or SCOSC outside the VT420
    {CSI_ONLY('u'), vt_scorc},                                         // SCORC
    {CSI('$', 'u'), vt_decrqtsr},                                      // DECRQTSR
    {CSI('&', 'u'), vt_decrqupss},                                     // DECRQUPSS
    {CSI('v'), vt_deccra},                                             // DECCRA
    {CSI('w'), vt_decrqpsr},                                           // DECRQPSR
    {CSI('x'), vt_decfra},                                             // DECFRA
    {CSI('z'), vt_decera},                                             // DECERA
    {CSI('{'), [](te*) {}},                                            // DECSERA: accepted, nothing done
    {CSI('$', 'p'), [](te* t) { vtrequestmode(t, 0); }},               // DECRQM (ANSI modes)
    {CSI('"', 'p'), vtscl},                                            // DECSCL
    {CSI('!', 'p'), vt_reset},                                         // DECSTR
    {CSI('"', 'q'), vtsca},                                            // DECSCA
    {CSI('$', '}'), [](te* t) { vtstatusdisplay(t, vtparam(t, 1)); }}, // DECSASD
    {CSI('$', '~'), vt_decssdt},                                       // DECSSDT
    {CSI('&', '~'), vt_printcode},                                     // a character by its code

    // CSI ? finals
    {CSI_PRIVATE('?', 'h'), [](te* t) { vt_decmode(t, 1); }},          // DECSET
    {CSI_PRIVATE('?', 'l'), [](te* t) { vt_decmode(t, 0); }},          // DECRST
    {CSI_PRIVATE('?', 'J'), vt_decsed},                                // DECSED
    {CSI_PRIVATE('?', 'K'), vt_decsel},                                // DECSEL
    {CSI_PRIVATE('?', 'i'), vt_decmc},                                 // MC, DEC private
    {CSI_PRIVATE('?', 'n'), vt_decdsr},                                // DSR, DEC private
    {CSI_PRIVATE('?', '$', 'p'), vt_decrqm},                           // DECRQM (DEC private modes)

    // CSI = finals (SCO group)
    {CSI_SCO('C'), vt_scocursor},                                      // cursor shape
    {CSI_SCO('E'), vt_scoblink},                                       // blinking on or off
    {CSI_SCO('F'), vt_scofg},                                          // normal foreground
    {CSI_SCO('G'), vt_scobg},                                          // normal background
    {CSI_SCO('H'), vt_scorevfg},                                       // reverse foreground
    {CSI_SCO('I'), vt_scorevbg},                                       // reverse background
    {CSI_SCO('s'), vt_scoscan},                                        // keyboard scan mode
};
// clang-format on

// The table is read through a dense index over kind and marker (ESC, CSI, CSI ?, the SCO
// consoles' CSI =, CSI =, CSI >, CSI <), intermediate (none, 0x20 to 0x2F) and final (0x30
// to 0x7F): one byte per key, the entry's position + 1, 0 for none.
constexpr int kFinalFirst = 0x30, kFinals = 0x50, kInters = 17, kKinds = 7;

// The intermediates that open states of their own never end a sequence of this table
// as its last intermediate; their slots hold only the keys that name them.
constexpr bool opensState(int inter) {
  return inter == ' ' || inter == '#' || inter == '(' || inter == ')' || inter == '*' || inter == '+';
}

constexpr int kindOf(int kind, int marker) {
  if (kind != 1) return kind == 0 ? 0 : 3;
  switch (marker) {
    case '?': return 2;
    case '=': return 4;
    case '>': return 5;
    case '<': return 6;
    default: return 1;
  }
}

constexpr int slotOf(int kind, int inter, int final) {
  return (kind * kInters + (inter ? inter - 0x1F : 0)) * kFinals + (final - kFinalFirst);
}

constexpr auto kIndex = [] {
  static_assert(sizeof(kControls) / sizeof(kControls[0]) < 255);
  std::array<uint8_t, kKinds * kInters * kFinals> index{};
  constexpr int n = static_cast<int>(sizeof(kControls) / sizeof(kControls[0]));
  // Keys with their own intermediate (or none) first, then the ones that take any other.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < n; ++i) {
      const VtKey& k = kControls[i].key;
      int kind = kindOf(k.kind, k.marker);
      if (pass == 0) {
        uint8_t& slot = index[slotOf(kind, k.inter, k.final)];
        if (slot) throw "a key named twice";
        slot = static_cast<uint8_t>(i + 1);
      } else if (k.anyInter) {
        for (int inter = 0x20; inter <= 0x2F; ++inter) {
          if (opensState(inter)) continue;
          uint8_t& slot = index[slotOf(kind, inter, k.final)];
          if (!slot) slot = static_cast<uint8_t>(i + 1);
        }
      }
    }
  }
  return index;
}();

}  // namespace

namespace {

void run(int kind, int inter, int final, te* t) {
  if (final < kFinalFirst || final >= kFinalFirst + kFinals) return;
  int entry = kIndex[slotOf(kind, inter, final)];
  if (entry) kControls[entry - 1].handler(t);
}

}  // namespace

void vtescfinal(te* t, int inter, int ch) { run(0, inter, ch, t); }

void vtdispatch(te* t, bool escape) {
  int final = t->final;
  int kind = 0;
  if (!escape) kind = kindOf(t->params[0] == '=' && vtIn(t, kVtGroupSCO) ? 2 : 1, t->params[0]);
  int inter = vtintermediate(t);
  if (inter < 0x20 || inter > 0x2F) inter = 0;
  run(kind, inter, final, t);
}

}  // namespace bv
