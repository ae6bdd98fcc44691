// Built-in translation tables, used when no code-page file provides a section.
#include <array>

#include "lib/tcs/tcs.h"

namespace bv {
namespace {

constexpr std::array<uint16_t, 256> makeHostToCode() {
  std::array<uint16_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint16_t>(kTcsFirst + b);
  t[21] = 757;  // the section sign of the base set's upper half
  return t;
}

constexpr std::array<uint8_t, kTcsCount> makeCodeToHost() {
  std::array<uint8_t, kTcsCount> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  t[533 - kTcsFirst] = 245;
  return t;
}

// Bytes 95-127 of the two special graphics sets. The diamond (96) and scan line 3 (112)
// of DEC special graphics are the same codes as in the VT100 set.
constexpr uint16_t kDsgUpper[33] = {544, 516, 810, 811, 812, 813, 814, 760, 753, 815, 816,
                                    729, 703, 730, 704, 709, 817, 818, 708, 820, 821, 707,
                                    692, 705, 706, 691, 755, 754, 739, 822, 668, 761, 544};
constexpr uint16_t kVt100Upper[33] = {544, 516, 689, 811, 812, 813, 814, 760, 753, 815, 816,
                                      729, 703, 730, 704, 709, 817, 818, 708, 820, 821, 707,
                                      692, 705, 706, 691, 755, 754, 739, 759, 668, 761, 544};
// Bytes 32-127 of DEC multinational (its upper half, 0xA0-0xFF).
constexpr uint16_t kDmn[96] = {
    544, 685, 667, 668, 544, 669, 544, 533, 804, 772, 678, 686, 544, 544, 544, 544,
    760, 753, 765, 774, 544, 742, 532, 761, 1098, 777, 679, 687, 684, 683, 544, 680,
    768, 769, 770, 779, 654, 655, 658, 640, 780, 656, 781, 782, 783, 784, 785, 786,
    544, 677, 788, 789, 790, 791, 665, 805, 792, 793, 803, 794, 666, 806, 544, 737,
    645, 672, 643, 797, 644, 646, 657, 647, 650, 642, 648, 649, 653, 673, 652, 651,
    544, 676, 661, 674, 659, 798, 660, 807, 834, 663, 675, 662, 641, 664, 544, 544};

constexpr std::array<uint16_t, 256> makeDsg() {
  std::array<uint16_t, 256> t{};
  for (int b = 32; b <= 94; ++b) t[b] = static_cast<uint16_t>(kTcsFirst + b);
  t[48] = 760;
  t[64] = 768;
  t[80] = 787;
  for (int b = 95; b <= 127; ++b) t[b] = kDsgUpper[b - 95];
  return t;
}

constexpr std::array<uint16_t, 256> makeVt100() {
  std::array<uint16_t, 256> t{};
  for (int b = 95; b <= 127; ++b) t[b] = kVt100Upper[b - 95];
  return t;
}

constexpr std::array<uint16_t, 256> makeDmn() {
  std::array<uint16_t, 256> t{};
  for (int b = 32; b <= 127; ++b) t[b] = kDmn[b - 32];
  return t;
}

}  // namespace

extern const std::array<uint16_t, 256> EMCPTOTCS = makeHostToCode();
extern const std::array<uint8_t, kTcsCount> EMTCSTOCP = makeCodeToHost();
extern const std::array<uint16_t, 256> VT200DSG = makeDsg();
extern const std::array<uint16_t, 256> VT200DMN = makeDmn();
extern const std::array<uint16_t, 256> VT100SG = makeVt100();

}  // namespace bv
