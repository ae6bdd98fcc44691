// brisvale-replay: feeds a byte stream to one engine and prints its screen.
//
//   brisvale-replay --emulate N [--rows R] [--cols C] [--codepage FILE] [--keys TEXT]
//                   [--png FILE [--blinks N] [--cell WxH]] [--cells] [--replies] [--bytewise]
//                   FILE
//   brisvale-replay --mode 5250 [--model M] --records FILE [--keys TEXT] [--replies] [--png FILE]
//
// N is the configuration's "emulate" index (0-29). Output: one line per screen row in
// UTF-8 with trailing blanks removed, then "cursor ROW COL" (0-based). --cells adds each
// row's attributes, --replies the bytes the engine sent back to the host. --png writes
// the window's framebuffer (cells of 10 x 20 pixels unless --cell gives another size,
// caret drawn as the terminal view draws it) after N blink ticks. The stream reaches the
// engine as the session's receive loop hands it over (pieces of kReplayPiece bytes through
// ttyoutbuf, drawing off after a full piece, one repaint at the end); --bytewise feeds it
// one byte at a time through ttyout with drawing on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bv::replay {

// Cell size of the window of a --png replay, in pixels: the default, and the bounds of
// --cell (the fonts fit cells from 6 to 60 pixels high).
constexpr int kReplayCellWidth = 10;
constexpr int kReplayCellHeight = 20;
constexpr int kReplayCellMin = 3;
constexpr int kReplayCellMaxWidth = 40;
constexpr int kReplayCellMaxHeight = 60;

// The receive loop's read size: the pieces the stream is fed in.
constexpr size_t kReplayPiece = 1024;

struct Options {
  int emulate = -1;
  int rows = 0;       // 0: the emulation's own
  int cols = 0;
  std::string codepage;  // code-page file; empty: the bundle's codepage.dat
  std::string keys;      // typed after the stream (escapes as in macro strings, <KEY> names)
  std::string png;       // the framebuffer of the final screen as a PNG picture
  int blinks = 0;        // blink ticks after the stream (--png only)
  int cellWidth = kReplayCellWidth;  // pixels of a cell of the --png window
  int cellHeight = kReplayCellHeight;
  bool cells = false;
  bool replies = false;
  bool bytewise = false;  // one byte at a time, drawing on, instead of the receive loop's pieces
  std::string file;      // "-" for standard input
  // IBM modes: 5250 takes host records, one a line in hex (the whole record with its
  // header), from the --records file; --model is the terminal index.
  int mode = 0;
  int model = -1;
};

// Parses the command line; false with a message in error.
bool parseArgs(const std::vector<std::string>& args, Options& options, std::string& error);

// Runs one replay of data; the text output in out. 0 on success, else a message in error
// and the exit status.
int run(const Options& options, const std::string& data, std::string& out, std::string& error);

std::string usage();

// Key codes of a --keys text: escape units, and <NAME> for named keys.
std::vector<int> parseKeys(const std::string& text, std::string& error);

// The 5250 replay (replay_5250.cpp).
int run5250(const Options& options, const std::string& data, std::string& out, std::string& error);

}  // namespace bv::replay
