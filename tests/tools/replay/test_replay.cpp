// brisvale-replay: recorded sessions (data/NAME.args, NAME.in, NAME.out) replayed and
// compared, and the option handling.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/raster/png_writer.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"
#include "support/test_paths.h"
#include "tools/replay/replay.h"
#include "tools/replay/reply_log.h"

namespace bv::test {
namespace {

std::vector<std::string> splitArgs(std::string line) {
  for (size_t p; (p = line.find("@BUNDLE@")) != std::string::npos;) line.replace(p, 8, BV_BUNDLE_DIR);
  std::istringstream in(line);
  std::vector<std::string> args;
  for (std::string a; in >> a;) args.push_back(a);
  return args;
}

TEST(Replay, RecordedSessions) {
  int sessions = 0;
  for (const auto& entry : std::filesystem::directory_iterator(BV_TEST_DATA)) {
    if (entry.path().extension() != ".args") continue;
    std::string base = entry.path().string();
    base.resize(base.size() - 5);
    std::string argsLine = readFile(entry.path().string());
    while (!argsLine.empty() && argsLine.back() == '\n') argsLine.pop_back();
    std::vector<std::string> args = splitArgs(argsLine);
    args.push_back(base + ".in");
    replay::Options options;
    std::string error;
    ASSERT_TRUE(replay::parseArgs(args, options, error)) << base << ": " << error;
    std::string out;
    ASSERT_EQ(replay::run(options, readFile(base + ".in"), out, error), 0) << base << ": " << error;
    EXPECT_EQ(out, readFile(base + ".out")) << base;
    ++sessions;
  }
  EXPECT_GE(sessions, 5);
}

// The receive loop's pieces and the byte-at-a-time road give the same screens, cell
// attributes and replies, over the recorded sessions here and the reference corpus of
// real programs and vttest (each recording replayed at its own size and terminal).
TEST(Replay, PiecesAndBytewiseGiveTheSameScreens) {
  struct Stream {
    std::string name;
    std::vector<std::string> args;
  };
  std::vector<Stream> streams;
  for (const auto& entry : std::filesystem::directory_iterator(BV_TEST_DATA)) {
    if (entry.path().extension() != ".args") continue;
    std::string base = entry.path().string();
    base.resize(base.size() - 5);
    std::string argsLine = readFile(entry.path().string());
    while (!argsLine.empty() && argsLine.back() == '\n') argsLine.pop_back();
    streams.push_back({base + ".in", splitArgs(argsLine)});
  }
  // The configuration's emulate index of each recorded terminal.
  const std::map<std::string, std::string> emulate = {
      {"vt100", "10"}, {"linux", "11"}, {"vt220", "12"}, {"vt320", "14"}, {"vt420", "16"}};
  // Under the sanitizers every fourth recording is played: the whole corpus runs in the
  // normal build, and the sanitizer run would otherwise take minutes on a small machine.
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kCorpusStride = 4;
#else
  constexpr size_t kCorpusStride = 1;
#endif
  size_t recordings = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(BV_REFERENCE_CORPUS)) {
    if (entry.path().extension() != ".json") continue;
    if (recordings++ % kCorpusStride) continue;
    std::string meta = readFile(entry.path().string());
    // The value of "key": a number or a word, from the recording's side file.
    auto field = [&](const std::string& key) {
      size_t at = meta.find("\"" + key + "\":");
      if (at == std::string::npos) return std::string();
      at = meta.find_first_not_of(" \"", at + key.size() + 3);
      size_t end = meta.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", at);
      return meta.substr(at, end - at);
    };
    std::string base = entry.path().string();
    base.resize(base.size() - 5);
    ASSERT_TRUE(emulate.count(field("emulation"))) << base;
    streams.push_back({base + ".bin",
                       {"--emulate", emulate.at(field("emulation")), "--rows", field("rows"), "--cols", field("cols")}});
  }
  ASSERT_GE(recordings, 100u);
  for (const Stream& stream : streams) {
    std::string outputs[2];
    for (int bytewise = 0; bytewise < 2; ++bytewise) {
      std::vector<std::string> args = stream.args;
      args.insert(args.end(), {"--cells", "--replies", stream.name});
      if (bytewise) args.push_back("--bytewise");
      replay::Options options;
      std::string error;
      ASSERT_TRUE(replay::parseArgs(args, options, error)) << stream.name << ": " << error;
      ASSERT_EQ(options.bytewise, bytewise == 1);
      ASSERT_EQ(replay::run(options, readFile(stream.name), outputs[bytewise], error), 0) << stream.name << ": " << error;
    }
    EXPECT_EQ(outputs[0], outputs[1]) << stream.name;
  }
}

TEST(Replay, OptionErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"f"}, "--emulate"},
      {{"--emulate", "30", "f"}, "--emulate"},
      {{"--emulate", "x", "f"}, "not a number"},
      {{"--emulate", "6"}, "no input file"},
      {{"--emulate", "6", "--rows", "251", "f"}, "--rows"},
      {{"--emulate", "6", "--cols", "133", "f"}, "--cols"},
      {{"--emulate", "6", "--bogus", "f"}, "unknown option"},
      {{"--emulate", "6", "a", "b"}, "more than one"},
      {{"--emulate"}, "needs a value"},
      {{"--emulate", "6", "--cell", "10", "f"}, "--cell"},
      {{"--emulate", "6", "--cell", "x20", "f"}, "--cell"},
      {{"--emulate", "6", "--cell", "10x20x", "f"}, "--cell"},
      {{"--emulate", "6", "--cell", "2x20", "f"}, "--cell"},
      {{"--emulate", "6", "--cell", "10x61", "f"}, "--cell"},
      {{"--emulate", "6", "--cell", "-10x20", "f"}, "--cell"},
      {{"--emulate", "6", "--cell"}, "needs a value"},
      {{"--mode", "5251", "--records", "f"}, "--mode"},
      {{"--mode", "3270"}, "--records"},
      {{"--mode", "3270", "--model", "6", "--records", "f"}, "--model"},
      {{"--mode", "3270", "--records", "f", "g"}, "more than one"},
  };
  for (const auto& c : cases) {
    replay::Options options;
    std::string error;
    EXPECT_FALSE(replay::parseArgs(c.args, options, error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Host records as hex lines, keys after them, the screen and the replies.
TEST(Replay, ThreeTwoSeventyRecordsKeysAndReplies) {
  replay::Options options;
  std::string error;
  ASSERT_TRUE(replay::parseArgs({"--mode", "3270", "--model", "5", "--records", "-", "--keys", "ab<tab>c<enter>", "--replies"},
                                options, error))
      << error;
  // A protected label and two unprotected fields on model 5 (132 columns); Enter sends
  // both fields. A line that is not hex is refused with its number.
  std::string records =
      "# login\n"
      "7E C3 1D 60 C8 C9 1D 40 13 11 40 4A 1D 40 11 40 50 1D 60\n"
      "\n";
  std::string out;
  ASSERT_EQ(replay::run(options, records, out, error), 0) << error;
  std::string firstRow = out.substr(0, out.find('\n'));
  EXPECT_EQ(firstRow, " HI ab     c");
  EXPECT_NE(out.find("cursor 0 12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("reply 7D404C1140C4818211404B83\n"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 27 + 1 + 1) << "27 rows of model 5";
  EXPECT_EQ(replay::run(options, "F5 C3 ZZ\n", out, error), 2);
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

// The 3270 keys by the names of the one key-name table: f3 is PF3 as on every IBM
// keyboard, the key map's names (pfk3, ferase) reach the same keys, Erase is the
// destructive backspace. A 5250 key is an error that names it.
TEST(Replay, ThreeTwoSeventyNamedKeys) {
  const std::string records = "7E C3 1D 60 C8 C9 1D 40 13 11 40 4A 1D 40 11 40 50 1D 60\n";
  struct Case {
    const char* keys;
    const char* firstRow;
    const char* reply;  // the one record sent, if any
  } cases[] = {
      {"ab<f3>", " HI ab", "F340C61140C48182"},    {"ab<PF3>", " HI ab", "F340C61140C48182"},
      {"ab<pfk3>", " HI ab", "F340C61140C48182"},  {"<pa2>", " HI", "6E"},
      {"<clear>", "", "6D"},                       {"ab<erase>c", " HI ac", nullptr},
      {"ab<ferase>", " HI a", nullptr},            {"abc<left><left><eraseeof>", " HI a", nullptr},
      {"ab<left><insert>X<reset>Y", " HI aXY", nullptr}, {"ab<left><ins>X<errorreset>Y", " HI aXY", nullptr},
  };
  for (const Case& c : cases) {
    replay::Options options;
    std::string error, out;
    ASSERT_TRUE(
        replay::parseArgs({"--mode", "3270", "--model", "5", "--records", "-", "--keys", c.keys, "--replies"}, options, error))
        << error;
    ASSERT_EQ(replay::run(options, records, out, error), 0) << c.keys << ": " << error;
    EXPECT_EQ(out.substr(0, out.find('\n')), c.firstRow) << c.keys;
    const size_t reply = out.find("reply ");
    EXPECT_EQ(reply == std::string::npos ? "" : out.substr(reply + 6, out.find('\n', reply) - reply - 6),
              c.reply ? c.reply : "")
        << c.keys;
  }
  for (const char* keys : {"<fieldexit>", "a<rollup>", "<f25>", "<bogus>"}) {
    replay::Options options;
    std::string error, out;
    ASSERT_TRUE(replay::parseArgs({"--mode", "3270", "--records", "-", "--keys", keys}, options, error)) << error;
    EXPECT_EQ(replay::run(options, records, out, error), 2) << keys;
    EXPECT_NE(error.find(std::string(keys).substr(std::string(keys).find('<'))), std::string::npos) << error;
  }
}

// A line holding only "-" is a host record end with no data: it can be written between
// records, and the records around it play as before.
TEST(Replay, ThreeTwoSeventyEmptyRecords) {
  replay::Options options;
  std::string error, plain, dashed;
  ASSERT_TRUE(replay::parseArgs({"--mode", "3270", "--records", "-", "--keys", "x<enter>", "--replies"}, options, error));
  const std::string write = "F5 C3 11 40 40 1D E8 C2 D9 C9 E2 1D 40 13\n";
  ASSERT_EQ(replay::run(options, write, plain, error), 0) << error;
  ASSERT_EQ(replay::run(options, "-\n" + write + "  -\t\n-\r\n", dashed, error), 0) << error;
  EXPECT_EQ(dashed, plain);
  EXPECT_NE(plain.find("reply 7D"), std::string::npos) << plain;
  EXPECT_EQ(replay::run(options, "- F5\n", dashed, error), 2);
}

// In a character session <NAME> takes the key-name table's names and f1 to f20; an
// unknown name is an error, while a "<" that starts no name is typed as itself.
TEST(Replay, CharacterSessionKeyNames) {
  struct Case {
    const char* keys;
    const char* replies;  // nullptr: an error naming the key
  } cases[] = {
      {"a<b c>", "a<b c>"}, {"1<2", "1<2"}, {"<>", "<>"}, {"<ENTER>", "\\x0d"}, {"\\x3cup>", "<up>"},
      {"<bogus>", nullptr}, {"<fieldexit>", nullptr}, {"<f21>", nullptr},
  };
  for (const Case& c : cases) {
    replay::Options options;
    options.emulate = 6;
    options.keys = c.keys;
    options.replies = true;
    std::string out, error;
    const int status = replay::run(options, "", out, error);
    if (!c.replies) {
      EXPECT_EQ(status, 2) << c.keys;
      EXPECT_NE(error.find(c.keys), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(status, 0) << c.keys << ": " << error;
    EXPECT_NE(out.find(std::string("replies ") + c.replies + "\n"), std::string::npos) << c.keys << "\n" << out;
  }
}

// The input is read in blocks up to a limit: an endless input (/dev/zero) or a longer
// file is refused with the limit named, never read until memory runs out.
TEST(Replay, InputIsReadUpToTheLimit) {
  TempDir dir;
  const std::string exact = dir.file("exact"), longer = dir.file("longer");
  std::ofstream(exact) << std::string(1000, 'x');
  std::ofstream(longer) << std::string(1001, 'x');
  std::string data, error;
  EXPECT_TRUE(replay::readInput(exact, data, error, 1000)) << error;
  EXPECT_EQ(data.size(), 1000u);
  data.clear();
  EXPECT_FALSE(replay::readInput(longer, data, error, 1000));
  EXPECT_NE(error.find("larger than the input limit of 1000 bytes"), std::string::npos) << error;
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(replay::readInput(dir.file("missing"), data, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  // An endless input (the program on /dev/zero: replay_program_refuses_an_endless_input).
  EXPECT_FALSE(replay::readInput("/dev/zero", data, error, size_t{1} << 20));
  EXPECT_NE(error.find("larger than the input limit of 1048576 bytes"), std::string::npos) << error;
  EXPECT_TRUE(data.empty());
  EXPECT_LT(data.capacity(), size_t{1} << 20) << "the memory is given back";
}

// A regular file longer than the limit is refused when it is opened, before a byte is
// fed; a pipe when the byte past the limit comes, and the replay then prints nothing.
TEST(Replay, AStreamOverTheLimitIsRefused) {
  TempDir dir;
  const std::string longer = dir.file("longer");
  std::ofstream(longer) << std::string(1001, 'x');
  replay::FileInput file;
  std::string error;
  EXPECT_FALSE(file.open(longer, error, 1000));
  EXPECT_NE(error.find("larger than the input limit of 1000 bytes"), std::string::npos) << error;

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    const std::string bytes(1001, 'x');
    (void)!write(fd, bytes.data(), bytes.size());
    close(fd);
  });
  const std::string path = "/dev/fd/" + std::to_string(fds[0]);
  replay::FileInput pipe;
  error.clear();
  ASSERT_TRUE(pipe.open(path, error, 1000)) << error;
  replay::Options options;
  options.emulate = 12;
  std::string out;
  EXPECT_EQ(replay::run(options, pipe, out, error), 2);
  EXPECT_NE(error.find(path + " is larger than the input limit of 1000 bytes"), std::string::npos) << error;
  EXPECT_TRUE(out.empty()) << out;
  writer.join();
  close(fds[0]);
}

// A stream read from a pipe in reads of every size (a block cut inside a piece, a
// rendition and a UTF-8 character) shows what the same bytes show from memory, fed in
// pieces or byte by byte.
TEST(Replay, AStreamReadInShortBlocksShowsTheSameScreen) {
  std::string data;
  for (int i = 0; data.size() < 3 * replay::kReplayBlock; ++i)
    data += "\x1b[" + std::to_string(31 + i % 7) + ";1m\xc3\xa9" + std::string(i % 5, 'a') + "\x1b[0m" +
            (i % 97 == 0 ? "\r\n" : "");
  for (bool bytewise : {false, true}) {
    SCOPED_TRACE(bytewise ? "bytewise" : "pieces");
    replay::Options options;
    options.emulate = 12;
    options.cells = true;
    options.bytewise = bytewise;
    std::string fromMemory, error;
    ASSERT_EQ(replay::run(options, data, fromMemory, error), 0) << error;

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&data, fd = fds[1]] {
      // Writes of 1, 2, ... 2000 bytes and then of more than a block, in turn.
      size_t at = 0;
      for (size_t k = 1; at < data.size(); ++k) {
        size_t n = std::min(data.size() - at, k % 7 == 0 ? replay::kReplayBlock + 3 : k * 37 % 2000 + 1);
        if (write(fd, data.data() + at, n) != static_cast<ssize_t>(n)) break;
        at += n;
      }
      close(fd);
    });
    replay::FileInput input;
    ASSERT_TRUE(input.open("/dev/fd/" + std::to_string(fds[0]), error)) << error;
    std::string streamed;
    EXPECT_EQ(replay::run(options, input, streamed, error), 0) << error;
    writer.join();
    close(fds[0]);
    EXPECT_EQ(streamed, fromMemory);
  }
}

TEST(Replay, EnginesNotBuiltYetAreReported) {
  for (int index : {22, 24}) {
    replay::Options options;
    options.emulate = index;
    options.file = "-";
    std::string out, error;
    EXPECT_EQ(replay::run(options, "x", out, error), 2) << index;
    EXPECT_NE(error.find("not available yet"), std::string::npos) << error;
  }
}

TEST(Replay, PngWritesTheFramebufferOfTheFinalScreen) {
  TempDir dir;
  replay::Options options;
  options.emulate = 6;
  options.rows = 4;
  options.cols = 10;
  options.png = dir.file("screen.png");
  std::string out, error;
  ASSERT_EQ(replay::run(options, "x", out, error), 0) << error;
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(raster::readPng(options.png, pixels, w, h, &error)) << error;
  EXPECT_EQ(w, 10 * replay::kReplayCellWidth);
  EXPECT_EQ(h, 4 * replay::kReplayCellHeight);
  options.png = dir.file("missing/screen.png");
  EXPECT_EQ(replay::run(options, "x", out, error), 2);
  EXPECT_NE(error.find("--png"), std::string::npos) << error;
}

// --cell sets the window's cell size; the glyph of the same text grows with it and stays
// inside its cell.
TEST(Replay, CellOptionSizesTheWindowAndItsFonts) {
  TempDir dir;
  struct Case {
    int w, h;
  };
  for (Case c : {Case{6, 12}, Case{10, 20}, Case{16, 40}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    replay::Options options;
    std::string error;
    // A VT220 (index 12), so that the caret can be hidden.
    ASSERT_TRUE(replay::parseArgs({"--emulate", "12", "--rows", "3", "--cols", "8", "--cell",
                                   std::to_string(c.w) + "x" + std::to_string(c.h), "--png", dir.file("cell.png"), "-"},
                                  options, error));
    std::string out;
    ASSERT_EQ(replay::run(options, "\x1b[?25l\x1b[HW", out, error), 0) << error;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(raster::readPng(options.png, pixels, w, h, &error)) << error;
    ASSERT_EQ(w, 8 * c.w);
    ASSERT_EQ(h, 3 * c.h);
    // The 'W' in cell (0, 0): its ink spans most of the cell and none of it is outside.
    uint32_t background = pixels[static_cast<size_t>(w) * h - 1];
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (pixels[static_cast<size_t>(y) * w + x] != background) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_GE(left, 0);
    EXPECT_LT(right, c.w);
    EXPECT_LT(bottom, c.h);
    EXPECT_GE(right - left + 1, c.w / 2);
    EXPECT_GE(bottom - top + 1, c.h / 3);
  }
}

// A screen that grows by a status line (or changes its columns) gets a window of the
// same cell size, repainted: the text keeps its rows and the status line is the last.
TEST(Replay, ScreenSizeChangesResizeTheWindow) {
  TempDir dir;
  struct Case {
    const char* what;
    const char* stream;
    int rows, cols;  // of the picture, in cells
  } cases[] = {
      {"status line", "\x1b[H\x1b[2J\x1b[?25lmain\x1b[2$~\x1b[1$}status\x1b[0$}", 5, 20},
      {"132 columns", "\x1b[?25l\x1b[?3hmain", 4, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    replay::Options options;
    options.emulate = 14;  // VT320
    options.rows = 4;
    options.cols = 20;
    options.png = dir.file("size.png");
    std::string out, error;
    ASSERT_EQ(replay::run(options, c.stream, out, error), 0) << error;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(raster::readPng(options.png, pixels, w, h, &error)) << error;
    EXPECT_EQ(w, c.cols * replay::kReplayCellWidth);
    ASSERT_EQ(h, c.rows * replay::kReplayCellHeight);
    // Rows with ink: the first ("main") and, with the status line, the last.
    uint32_t background = pixels[static_cast<size_t>(w) * (h - 1) - 1];
    std::string inked;
    for (int r = 0; r < c.rows; ++r) {
      bool ink = false;
      for (int y = r * replay::kReplayCellHeight; y < (r + 1) * replay::kReplayCellHeight; ++y)
        for (int x = 0; x < w; ++x) ink = ink || pixels[static_cast<size_t>(y) * w + x] != background;
      inked += ink ? '#' : '.';
    }
    EXPECT_EQ(inked, c.rows == 5 ? "#...#" : "#...");
  }
}

TEST(Replay, MissingCodePageFile) {
  replay::Options options;
  options.emulate = 6;
  options.codepage = "/nonexistent/codepage.dat";
  std::string out, error;
  EXPECT_EQ(replay::run(options, "x", out, error), 2);
  EXPECT_NE(error.find("not found"), std::string::npos);
}


// What an engine answers is never gathered in memory without a bound: past the log's
// memory share it goes on in a temporary file and reads back whole and in order; without
// --replies nothing is kept; past the log's limit it stops with the reason.
TEST(Replay, RepliesAreKeptInBoundedMemory) {
  std::string expected;
  replay::ReplyLog log(true);
  for (int i = 0; i < 1000; ++i) {
    const std::string piece(3200, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(log.append(piece)) << log.error();
    expected += piece;
    ASSERT_LE(log.heldInMemory(), replay::kReplyMemory);
  }
  std::ostringstream back;
  ASSERT_TRUE(log.writeTo(back));
  EXPECT_TRUE(back.str() == expected) << back.str().size() << " bytes read back of " << expected.size();

  replay::ReplyLog counted(false);
  counted.countBytes(5);
  EXPECT_TRUE(counted.append("hello"));
  EXPECT_EQ(counted.heldInMemory(), 0u);
  EXPECT_EQ(counted.bytes(), 5u);
  std::ostringstream none;
  EXPECT_TRUE(counted.writeTo(none));
  EXPECT_EQ(none.str(), "");

  replay::ReplyLog small(true, 10);
  EXPECT_TRUE(small.append("0123456789"));
  EXPECT_FALSE(small.append("x"));
  EXPECT_FALSE(small.append("y"));
  EXPECT_NE(small.error().find("leave out --replies"), std::string::npos) << small.error();
}

// A page of text: each row its number, then letters to the last column.
std::string fullPage() {
  std::string page;
  for (int row = 0; row < 24; ++row) page += std::to_string(10 + row) + std::string(78, static_cast<char>('a' + row));
  return page;
}

// A Wyse 50 "send page" (ESC 7) answers a whole page to two bytes. A storm of them with
// --replies is answered in full and in order, through the temporary file. Each round
// writes the same page from home first, so every answer is the first one again.
TEST(Replay, ASendPageStormKeepsEveryReply) {
  replay::Options options;
  std::string error;
  ASSERT_TRUE(replay::parseArgs({"--emulate", "17", "--replies", "-"}, options, error)) << error;
  const auto replies = [&](int pages, std::string& screen) {
    std::string stream;
    for (int i = 0; i < pages; ++i) stream += "\x1e" + fullPage() + "\x1b" "7";
    replay::MemoryInput input(stream);
    std::ostringstream out;
    EXPECT_EQ(replay::run(options, input, out, error), 0) << error;
    const std::string text = out.str();
    const size_t at = text.find("replies ");
    if (at == std::string::npos || text.back() != '\n') return std::string("no replies line");
    screen = text.substr(0, at);
    return text.substr(at + 8, text.size() - at - 9);
  };
  std::string screen, stormScreen;
  const std::string one = replies(1, screen);
  ASSERT_GT(one.size(), 1000u) << one;
  const int pages = 2000;
  const std::string all = replies(pages, stormScreen);
  std::string expected;
  for (int i = 0; i < pages; ++i) expected += one;
  ASSERT_GT(expected.size(), 2 * replay::kReplyMemory);
  EXPECT_EQ(stormScreen, screen);
  EXPECT_TRUE(all == expected) << all.size() << " bytes of " << expected.size();
}

// The program itself on 80,000 send pages of a full page without --replies keeps a few
// megabytes: the answers are counted, not kept.
TEST(Replay, TheProgramStaysSmallUnderASendPageStorm) {
  TempDir dir;
  const std::string path = dir.path() + "/storm.bin";
  {
    std::ofstream f(path, std::ios::binary);
    f << fullPage();
    for (int i = 0; i < 80000; ++i) f << "\x1b" "7";
  }
  // Under the address sanitizer freed memory waits in a quarantine of 256 MB before it is
  // used again: without it the program's peak is its own.
  const char* sanitizer = getenv("ASAN_OPTIONS");
  ScopedEnv noQuarantine("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") +
                                             "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
  // The peak is read by /usr/bin/time, whose own child it is: a child of this test process
  // would count the pages it shared with it before its exec.
  const std::string peakFile = dir.path() + "/peak";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const std::string replay = BV_REPLAY_BIN;
    execl("/usr/bin/time", "time", "-f", "%M", "-o", peakFile.c_str(), replay.c_str(), "--emulate", "17", path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  long peakKb = 0;
  ASSERT_TRUE(std::ifstream(peakFile) >> peakKb) << "no peak from /usr/bin/time";
  // Its start alone takes about 7 MB (about 22 MB under the sanitizers); before the
  // answers were counted it held every one, 250 MB.
  EXPECT_LT(peakKb, 96 * 1024) << peakKb << " kB";
}

}  // namespace
}  // namespace bv::test
