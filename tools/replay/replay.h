// brisvale-replay: feeds a byte stream to one engine and prints its screen.
//
//   brisvale-replay --emulate N [--rows R] [--cols C] [--codepage FILE] [--keys TEXT]
//                   [--png FILE [--blinks N] [--cell WxH]] [--cells] [--replies] [--bytewise]
//                   FILE
//   brisvale-replay --mode 5250 [--model M] --records FILE [--keys TEXT] [--replies] [--png FILE]
//   brisvale-replay --mode 3270 [--model M] [--extended] --records FILE [--keys TEXT]
//                   [--replies] [--png FILE]
//
// In the IBM modes FILE holds one host record per line in hex (3270: command byte first;
// 5250: the whole record with its header); lines beginning with "#" are comments, and a
// line holding only "-" is a record end with no data (hosts send those too). M is the
// 3278 model 2 to 5 in 3270 mode. The screen prints as for the other engines (attribute
// positions, nulls and hidden fields as blanks), then "cursor ROW COL"; --replies prints
// each record sent to the host as "reply HEX". Keys of --keys are named as everywhere
// else (lib/util/named_keys.h); an unknown name is an error.
//
// N is the configuration's "emulate" index (0-29). Output: one line per screen row in
// UTF-8 with trailing blanks removed, then "cursor ROW COL" (0-based). --cells adds each
// row's attributes, --replies the bytes the engine sent back to the host. --png writes
// the window's framebuffer (cells of 10 x 20 pixels unless --cell gives another size,
// caret drawn as the terminal view draws it) after N blink ticks. The stream reaches the
// engine as the session's receive loop hands it over (pieces of kReplayPiece bytes through
// ttyoutbuf, drawing off after a full piece, one repaint at the end), each block of the
// input as it is read; --bytewise feeds it one byte at a time through ttyout with drawing
// on.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "lib/util/named_keys.h"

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
  // IBM modes: 3270 or 5250. 3270 takes host records one a line in hex (command byte
  // first); 5250 the whole record with its header. --model is the 3278 model (2 to 5)
  // in 3270 mode and the terminal index in 5250 mode; -1 its default.
  int mode = 0;
  int model = -1;
  bool extended = false;
};

// The largest input a replay reads (16 times the benchmarks' 4 MiB workloads): a longer
// file, or an endless one such as /dev/zero, is refused with an error.
constexpr size_t kReplayInputMax = size_t{64} << 20;

// The blocks a replay reads its stream in: each is fed to the engine as it comes.
constexpr size_t kReplayBlock = size_t{1} << 16;

// The stream of a replay, read block by block.
class Input {
 public:
  virtual ~Input() = default;
  // Up to room bytes into buffer: their count, 0 at the end, -1 with a message in error.
  virtual long read(char* buffer, size_t room, std::string& error) = 0;
};

// Bytes already in memory.
class MemoryInput : public Input {
 public:
  explicit MemoryInput(const std::string& data) : data_(data) {}
  long read(char* buffer, size_t room, std::string& error) override;

 private:
  const std::string& data_;
  size_t at_ = 0;
};

// A file or standard input ("-") of at most limit bytes. A regular file longer than the
// limit is refused when it is opened, before a byte is fed; any other input (a pipe,
// /dev/zero) when the byte past the limit is read.
class FileInput : public Input {
 public:
  FileInput() = default;
  ~FileInput() override;
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;
  // False with a message in error when it cannot be opened or is a regular file longer
  // than the limit.
  bool open(const std::string& path, std::string& error, size_t limit = kReplayInputMax);
  long read(char* buffer, size_t room, std::string& error) override;

 private:
  std::string path_;
  int fd_ = -1;
  bool ownFd_ = false;
  size_t limit_ = kReplayInputMax;
  size_t taken_ = 0;
};

// Reads the whole input ("-": standard input) in blocks; false with a message in error
// when it cannot be read or holds more than limit bytes.
bool readInput(const std::string& path, std::string& data, std::string& error, size_t limit = kReplayInputMax);

// Key codes of a --keys text for a family's keyboard: escape units, and <NAME> for the
// named keys of the one key-name table (lib/util/named_keys.h). A <NAME> the keyboard has
// no key of is an error that names it; a "<" that starts no name (a blank or the end
// before ">") is typed as itself.
std::vector<int> parseKeys(const std::string& text, KeyFamily family, std::string& error);

// Whether a line of a records file is a record end with no data: "-" alone, blanks around
// it allowed.
bool isEmptyRecordLine(const std::string& line);

// The 3270 mode of run: host records in hex text, one per line.
int run3270(const Options& options, const std::string& data, std::ostream& out, std::string& error);

// Parses the command line; false with a message in error.
bool parseArgs(const std::vector<std::string>& args, Options& options, std::string& error);

// Runs one replay of data; the text output in out. 0 on success, else a message in error
// and the exit status.
int run(const Options& options, const std::string& data, std::string& out, std::string& error);
// The same over a stream: the character engines are fed each block as it is read (the
// IBM modes' record files are read whole first).
int run(const Options& options, Input& input, std::string& out, std::string& error);
// The same written to out as it is made: what the engine answered the host is never
// gathered in memory without a bound (see reply_log.h).
int run(const Options& options, Input& input, std::ostream& out, std::string& error);

std::string usage();

// The 5250 replay (replay_5250.cpp).
int run5250(const Options& options, const std::string& data, std::ostream& out, std::string& error);

}  // namespace bv::replay
