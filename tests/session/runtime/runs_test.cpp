// The receive loop hands the engine whole runs of host bytes. Whatever the reads look
// like, the session must end the same as one that takes every byte on its own road
// (as it does while a macro records) from reads of one byte each: the same cells and
// cursor on the screen, and the same bytes sent back.
#include <string>
#include <vector>

#include "session/dialog/dialog.h"
#include "lib/te/te/te.h"
#include "runtime_fixture.h"

namespace bv::test {
namespace {

struct Outcome {
  std::vector<tecell> cells;
  int row = 0, col = 0;
  std::string sent;
  std::string text;
  bool playing = false;
};

struct RunCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> entries;  // configuration (VT320 by default)
  std::vector<std::string> reads;                            // the host's stream, as it is read
  const char* script;                                        // a macro's dialog script playing, or none
  const char* sent;                                          // what the session must answer
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunsAndBytes : public RuntimeTest, public ::testing::WithParamInterface<RunCase> {
 protected:
  // A session of its own reads the stream in the pieces given, pass after pass and tick
  // after tick, until the host has nothing more. With byteRoad it records a macro (no
  // recorder is installed, so nothing is kept), which keeps every byte on its own road.
  Outcome feed(const std::vector<std::string>& reads, bool byteRoad) {
    const RunCase& c = GetParam();
    app_s* a = app_create();
    a->delegate = &delegate;
    a->clock = &clock;
    MorDict* d = dictWith({{"emulate", "14"}});  // VT320, unless the case names another
    for (const auto& [key, value] : c.entries) d->setStringForKey(key, value);
    app_connect_using_dictionary(a, d);
    FakeConnection* host = FakeConnection::last;
    a->macroRecording = byteRoad;
    if (c.script) {
      AppMacroHooks hooks;  // the dialog-script interpreter watches the host bytes
      app_dialog_fill_hooks(hooks);
      app_set_macro_hooks(a, hooks);
      a->macroPlaying = true;
      app_dialog_start(a, c.script);
    }
    host->chunks.assign(reads.begin(), reads.end());
    for (int guard = 0; !host->chunks.empty() && guard < 100000; ++guard) {
      app_oncom(a);
      app_update_timer(a);
    }
    EXPECT_TRUE(host->chunks.empty());
    Outcome out;
    te* t = a->te;
    for (int r = 0; r < t->rows; ++r) out.cells.insert(out.cells.end(), t->rowptr[r], t->rowptr[r] + t->cols);
    out.row = t->row;
    out.col = t->col;
    out.sent = host->sent;
    out.text = app_screen_text(a);
    out.playing = a->macroPlaying;
    app_destroy(a);
    return out;
  }
};

std::vector<std::string> oneBytePerRead(const std::vector<std::string>& reads) {
  std::vector<std::string> bytes;
  for (const auto& r : reads)
    for (char ch : r) bytes.emplace_back(1, ch);
  return bytes;
}

TEST_P(RunsAndBytes, TheSessionEndsTheSame) {
  const RunCase& c = GetParam();
  Outcome runs = feed(c.reads, false);
  Outcome bytes = feed(oneBytePerRead(c.reads), true);
  EXPECT_EQ(runs.text, bytes.text);
  EXPECT_TRUE(runs.cells == bytes.cells) << "same text, but colours, attributes or line marks differ";
  EXPECT_EQ(runs.row, bytes.row);
  EXPECT_EQ(runs.col, bytes.col);
  EXPECT_EQ(runs.playing, bytes.playing);
  EXPECT_EQ(runs.sent, c.sent);
  EXPECT_EQ(bytes.sent, c.sent);
}

std::string manyLines() {
  std::string s;
  for (int i = 0; i < 120; ++i) s += "line " + std::to_string(i) + " \x1b[1;3" + std::to_string(i % 8) + "mcolour\x1b[m\r\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RunsAndBytes,
    ::testing::Values(
        RunCase{"PlainText", {}, {"hello world\r\nsecond line", " goes on\r\n\tand a tab"}, nullptr, ""},
        // An emulation without a whole-read entry of its own takes a run byte by byte.
        RunCase{"PlainTextOnATeletype", {{"emulate", "6"}}, {"hello\r\nworld", "\x05\b!"}, nullptr, ""},
        // Escape sequences cut at every kind of place: after ESC, inside the numbers,
        // before the final byte; a cursor report answered from the engine's state.
        RunCase{"SequencesSplitAcrossReads",
                {{"emulate", "10"}},  // VT100: 7-bit replies
                {"\x1b[2J\x1b", "[5;1", "0Hmid\x1b[1", ";31mred\x1b", "[0m plain\x1b[6", "n\x1b[", "?7l",
                 std::string(100, 'w') + "\x1b[10;7", "5r\x1b[H\x1b#6wide"},
                nullptr,
                "\x1b[5;22R"},
        RunCase{"AnswerbackInsideARun",
                {{"wruchar", "5"}, {"wru", "HERE"}},
                {"one\x05two\x05\x05" "three\r\n", "\x05" "four\x05"},
                nullptr,
                "HEREHEREHEREHEREHERE"},
        RunCase{"AnswerbackTriggerThatIsAStar",
                {{"wruchar", "42"}, {"wru", "ID"}, {"borderDetect", "1"}},
                {"xx**\r\n  *"},
                nullptr,
                "IDIDID"},
        RunCase{"BordersOfStars",
                {{"borderDetect", "1"}},
                {"ab****\r\n  *  *\r\n  ****", "\r\n"},
                nullptr,
                ""},
        // Longer than a piece: drawing goes off after a full read and the ticks repaint.
        RunCase{"MoreThanOnePiece", {}, {manyLines()}, nullptr, ""},
        // The macro's script waits for the prompt and answers; what follows its end is
        // shown in runs again.
        RunCase{"MacroPlaying",
                {{"wruchar", "5"}, {"wru", "AB"}},
                {"welcome\r\nlog", "in: ", "\x05", "rest of \x1b[7mthe\x1b[m screen\r\n$ "},
                "\x13login:\x13user^M",
                "user\rAB"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cases above compare two roads; these make sure the features they compare are in
// play at all.
TEST_F(RuntimeTest, StarsBecomeBordersWhenAPieceHasThem) {
  FakeConnection* c = connectFake({{"borderDetect", "1"}});
  c->chunks = {"ab***\r\n  *"};
  app_oncom(app);
  EXPECT_EQ(row(0).find('*'), std::string::npos) << row(0);
}

}  // namespace
}  // namespace bv::test
