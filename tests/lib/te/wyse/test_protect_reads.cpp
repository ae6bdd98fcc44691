// Protect mode over whole reads: the Wyse family remembers, within one read, that a
// search found no unprotected position while the following bytes change no cell. Every
// read must leave exactly the screen, cursor and replies that the same bytes leave one
// by one.
#include <random>
#include <string>
#include <vector>

#include "lib/te/wyse/wyse_fixture.h"

namespace bv::test {
namespace {

class ProtectReads : public WyseFixture {
 protected:
  struct Snapshot {
    std::vector<tecell> cells;
    int rows = 0, cols = 0, statline = 0, row = 0, col = 0;
    std::string sent;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() {
    Snapshot s;
    for (int r = 0; r < t()->bufrows; ++r)
      for (int c = 0; c < t()->bufcols; ++c) s.cells.push_back(t()->rowptr[r][c]);
    s.rows = t()->rows, s.cols = t()->cols, s.statline = t()->statline;
    s.row = t()->row, s.col = t()->col;
    s.sent = sent();
    return s;
  }
  // The stream byte by byte, then again in reads of the given sizes.
  void expectSameScreens(int emulate, const std::string& stream, std::mt19937& rng) {
    make(emulate);
    feed(stream);
    Snapshot bytewise = snapshot();
    make(emulate);
    for (size_t at = 0; at < stream.size();) {
      size_t n = std::min<size_t>(1 + rng() % 1024, stream.size() - at);
      ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(stream.data() + at), static_cast<int>(n));
      at += n;
    }
    EXPECT_TRUE(snapshot() == bytewise) << "emulate " << emulate;
  }
};

// A fully protected (or fully unprotected) screen, then motions mixed with everything that
// can change the protection of cells or move the screen: protect mode off and on, clears,
// line edits, protected and unprotected writes, columns, the status line.
TEST_F(ProtectReads, EqualByteByByteIntake) {
  const std::vector<std::string> pieces = {
      "\b",        "\n",          "\x0b",       "\x0c",         "\r",        "\x16",    "\x1e",   "\x1f", "\t",
      "x",         "Q",           "\x1b&",      "\x1b'",        "\x1b)",     "\x1b(",   "\x1b*",  "\x1b+", "\x1b;",
      "\x1b:",     "\x1b" "E",    "\x1bR",      "\x1bQ",        "\x1bW",     "\x1bT",   "\x1bt",  "\x1bY", "\x1by",
      "\x1b=!!",   "\x1b=7o",     "\x1b`;",     "\x1b`:",       "\x1bG4",    "\x1bG0",  "\x1bi",  "\x1bI", "\x1bj",
      "\x1b" "fS\r", "\x1bz(L\r", "\x1bq",      "\x1br",        "\x1b" "e+", "\x1bV",   "\x1b.",  "\x1b,", "\x1b-!!!"};
  const int emulations[] = {17, 18, 0, 9, 29, 28, 7, 8, 4};
  // Found nothing, then a character changes that: a protected write after a tab on a
  // screen without protected positions, an unprotected one after protect mode went off.
  const std::string fixed[] = {"\x1b&\x1b)\t\x0c\x0c\x0c\x0c\x0cX\x08\x08\t", "\x1b&\x1b)PPPPP\x1b(\x1b'\x0cQ\x1b&\x0c\x0c"};
  std::mt19937 rng(20261212);
  for (int emulate : emulations)
    for (const std::string& stream : fixed) expectSameScreens(emulate, stream, rng);
  for (int emulate : emulations) {
    for (int round = 0; round < 12; ++round) {
      // Every other round starts from a screen with no protected position, which a tab
      // in protect mode searches for.
      std::string stream = round % 2 ? "\x1b&" : "\x1b&\x1b)" + std::string(3500, 'P') + "\x1b(";
      int count = 200 + static_cast<int>(rng() % 3000);
      for (int i = 0; i < count; ++i) {
        // Mostly motions, which a protected screen answers without a change.
        stream += rng() % 4 ? pieces[rng() % 10] : pieces[rng() % pieces.size()];
      }
      expectSameScreens(emulate, stream, rng);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace bv::test
