// The benchmark workloads of the character engine: host output generated from fixed
// seeds, the same bytes on every run (see vt_throughput.cpp for what each one is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "lib/pgl/pgl.h"
#include "lib/te/em/ansi.h"
#include "lib/util/strings.h"

namespace bv {

constexpr int kRows = 24;
constexpr int kCols = 80;
constexpr size_t kTarget = 4u << 20;  // bytes per workload

inline unsigned draw(std::mt19937& rng, unsigned n) { return static_cast<unsigned>(rng() % n); }

inline std::string plainScroll() {
  std::mt19937 rng(1);
  std::string out;
  out.reserve(kTarget + 128);
  while (out.size() < kTarget) {
    int len = 40 + static_cast<int>(rng() % 40);  // lines of 40..79 characters
    for (int i = 0; i < len; ++i) out += static_cast<char>(' ' + rng() % 95);
    out += "\r\n";
  }
  return out;
}

inline std::string denseSgr() {
  std::mt19937 rng(2);
  std::string out;
  out.reserve(kTarget + 128);
  int col = 0;
  while (out.size() < kTarget) {
    unsigned pick = rng() % 4;
    char sgr[32];
    if (pick == 0)
      std::snprintf(sgr, sizeof sgr, "\x1b[%u;%um", 30 + draw(rng, 8), 40 + draw(rng, 8));
    else if (pick == 1)
      std::snprintf(sgr, sizeof sgr, "\x1b[38;5;%um", draw(rng, 256));
    else if (pick == 2)
      std::snprintf(sgr, sizeof sgr, "\x1b[%u;%u;%um", draw(rng, 2), 1 + draw(rng, 7), 90 + draw(rng, 8));
    else
      std::snprintf(sgr, sizeof sgr, "\x1b[0;7m");
    out += sgr;
    out += static_cast<char>('!' + rng() % 94);
    if (++col == kCols) {
      out += "\r\n";
      col = 0;
    }
  }
  return out;
}

inline std::string cursorMotion() {
  std::mt19937 rng(3);
  std::string out;
  out.reserve(kTarget + 128);
  while (out.size() < kTarget) {
    char cup[24];
    std::snprintf(cup, sizeof cup, "\x1b[%u;%uH", 1 + draw(rng, kRows), 1 + draw(rng, kCols));
    out += cup;
    out += static_cast<char>('!' + rng() % 94);
  }
  return out;
}

inline std::string unicodeText() {
  // Words of mixed widths; every code point here is one or two cells wide or combining.
  static const char* const kWords[] = {
      "stock", "Lagerbestand", "\xc3\xa9t\xc3\xa9",                        // été
      "\xc3\x85lesund", "\xce\xb1\xce\xb2\xce\xb3",                         // Ålesund, αβγ
      "\xd0\xa1\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4",                           // Склад
      "\xe5\x80\x89\xe5\xba\xab",                                           // 倉庫 (wide)
      "\xe5\x9c\xa8\xe5\xba\xab\xe6\x95\xb0",                               // 在庫数 (wide)
      "\xed\x95\x9c\xea\xb8\x80",                                           // 한글 (wide)
      "\xf0\x9f\x93\xa6",                                                   // 📦 (wide)
      "e\xcc\x81", "a\xcc\x8a\xcc\xa3",                                     // combining marks
      "\xe2\x94\x80\xe2\x94\x82\xe2\x94\x8c",                               // ─│┌
  };
  std::mt19937 rng(4);
  std::string out;
  out.reserve(kTarget + 128);
  int words = 0;
  while (out.size() < kTarget) {
    out += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    out += ' ';
    if (++words % 9 == 0) out += "\r\n";
  }
  return out;
}

inline std::string regionScroll() {
  std::mt19937 rng(5);
  std::string out;
  out.reserve(kTarget + 128);
  out += "\x1b[5;20r\x1b[20;1H";
  while (out.size() < kTarget) {
    int len = static_cast<int>(rng() % 60);
    for (int i = 0; i < len; ++i) out += static_cast<char>('a' + rng() % 26);
    out += "\r\n";
  }
  out += "\x1b[r";
  return out;
}

// Every cell of the screen written with colours of its own from the 256-colour palette,
// bold, italic and underlined, as programs that ignore terminfo (git, ls with a
// 256-colour LS_COLORS, most modern command-line tools) write them: a colour request for
// each half of the cell and three renditions, the screen written over from its top.
inline std::string dense256() {
  std::mt19937 rng(6);
  std::string out;
  out.reserve(kTarget + 64 * kCols);
  while (out.size() < kTarget) {
    out += "\x1b[H";
    for (int cell = 0; cell < kRows * kCols; ++cell) {
      char sgr[40];
      std::snprintf(sgr, sizeof sgr, "\x1b[38;5;%u;48;5;%u;1;3;4m", draw(rng, 256), draw(rng, 256));
      out += sgr;
      out += static_cast<char>('!' + rng() % 94);
    }
  }
  out += "\x1b[m";
  return out;
}

// The text as an engine whose character set is the code page's shows it, for a reference
// engine that is to show what ours shows: a character the Unicode table (65536 entries,
// 0 for none) gives no code becomes "?" in as many columns as the character takes ("？",
// U+FF1F, for a wide one: screens print it as "?", see asShown); a combining mark
// becomes the precomposed letter of the character before it where the code space has
// one, else it is dropped (CJK, Hangul and emoji have no place in the 608 codes of the
// character set; precomposed Latin letters have).
inline constexpr char kWideQuestionMark[] = "\xef\xbc\x9f";
inline std::string inCharacterSet(const std::string& utf8, const uint16_t* unitcs) {
  auto has = [unitcs](uint32_t c) { return c <= 0xFFFF && unitcs && unitcs[c] > 0; };
  std::string out;
  out.reserve(utf8.size());
  uint32_t last = 0;          // the character printed last, 0 after anything else
  size_t lastAt = 0;          // where it begins in out
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 1 || i + length > utf8.size()) {
      last = lead >= 0x20 && lead < 0x7F ? lead : 0;
      lastAt = out.size();
      out += utf8[i++];
      continue;
    }
    uint32_t value = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    const int width = mk_wcwidth(value);
    if (width == 0) {
      const uint32_t letter = last ? precomposedLetter(last, value) : 0;
      if (has(letter)) {
        out.resize(lastAt);
        appendUtf8(out, letter);
        last = letter;
      }
      continue;
    }
    lastAt = out.size();
    if (has(value)) {
      appendUtf8(out, value);
      last = width == 1 ? value : 0;
    } else {
      out += width == 2 ? kWideQuestionMark : "?";
      last = width == 2 ? 0 : '?';
    }
  }
  return out;
}

// A reference engine's printed screen as ours prints it: the wide question mark that
// inCharacterSet puts for a wide character without a code is the "?" ours prints.
inline std::string asShown(std::string text) {
  for (size_t at; (at = text.find(kWideQuestionMark)) != std::string::npos;) text.replace(at, 3, "?");
  return text;
}

struct Workload {
  const char* name;
  std::string (*make)();
};

inline const Workload kWorkloads[] = {
    {"PlainScroll", plainScroll}, {"DenseSgr", denseSgr}, {"CursorMotion", cursorMotion},
    {"Unicode", unicodeText},     {"RegionScroll", regionScroll}, {"Dense256", dense256},
};

}  // namespace bv
