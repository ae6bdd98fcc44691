// Two sessions side by side in one process: each engine record paints into its own
// graphics context and calls its own hooks; its screen, replies, print job, caret, timer
// and error reports never reach the other.
#include "lib/pgl/dialogs.h"
#include "lib/te/te/printer.h"
#include "vid_fixture.h"

namespace bv::test {
namespace {

// What one session's hooks saw.
struct Log {
  std::string replies;
  std::string printed;
  int jobsOpened = 0;
  int jobsClosed = 0;
  int timers = 0;
  std::vector<std::string> errors;
};

// Hooks of session N: plain functions, so each session's table is its own.
template <int N>
Log& logOf() {
  static Log log;
  return log;
}
template <int N>
TeAppHooks hooksOf() {
  TeAppHooks h;
  h.comout = [](te*, int byte) {
    logOf<N>().replies += static_cast<char>(byte);
    return 1;
  };
  h.bcomout = [](te*, const char* bytes, int length) {
    logOf<N>().replies.append(bytes, static_cast<size_t>(length));
    return length;
  };
  h.pmopen = [](te*) -> void* {
    ++logOf<N>().jobsOpened;
    return &logOf<N>();
  };
  h.WritePrintJob = [](void* job, int byte) {
    static_cast<Log*>(job)->printed += static_cast<char>(byte);
    return 1;
  };
  h.ClosePrintJob = [](void* job) { ++static_cast<Log*>(job)->jobsClosed; };
  return h;
}

// One session: a VT100 engine record of 6 x 20 in a graphics context of its own, with
// a print-job printer on its first slot.
class Session : public VidFixture {
 public:
  template <int N>
  void open() {
    logOf<N>() = Log{};
    log_ = &logOf<N>();
    hooks_ = hooksOf<N>();
    make(5, 6, 20);
    t()->prn[0].type = kPrnTypeJob;
    Log* log = log_;
    pgl_sethooks(ctx_, {{}, [log](app_s*) { return ++log->timers; }, {}, {}});
    setShowErrorHandler(ctx_, [log](const std::string& message, bool) { log->errors.push_back(message); });
  }
  ~Session() override { release(); }
  void TestBody() override {}

  using VidFixture::differing;
  using VidFixture::feed;
  using VidFixture::pixels;
  using VidFixture::t;
  pgl_s* context() { return ctx_; }
  const Log& log() const { return *log_; }

 private:
  Log* log_ = nullptr;
};

// The print sections overlap when the bytes are interleaved: both jobs are open at once.
const std::string kBytesA = "\x1b[5iPRINT-A\x1b[4i\x1b[2J\x1b[HAlpha \x1b[31mred\x1b[0m\r\nsecond\x1b[6n\x1b[3;5H";
const std::string kBytesB = "\x1b[5iPRINT-B, longer\x1b[4i\x1b[2J\x1b[HBravo\x1b[7mreverse\x1b[0m\x1b[c\x1b[5;2H";

struct Outcome {
  std::vector<uint32_t> pixelsA, pixelsB;
  int caretA[2], caretB[2];
};

Outcome outcomeOf(Session& a, Session& b) {
  return {a.pixels(), b.pixels(), {a.context()->caretx, a.context()->carety},
          {b.context()->caretx, b.context()->carety}};
}

TEST(TwoSessions, InterleavedHostBytesGiveEachWhatItGetsAlone) {
  // Alone: A's bytes, then B's.
  Session a0, b0;
  a0.open<0>();
  b0.open<1>();
  a0.feed(kBytesA);
  b0.feed(kBytesB);
  Outcome alone = outcomeOf(a0, b0);

  // Side by side: one byte to each in turn.
  Session a, b;
  a.open<2>();
  b.open<3>();
  bool bothPrinting = false;
  for (size_t i = 0; i < std::max(kBytesA.size(), kBytesB.size()); ++i) {
    if (i < kBytesA.size()) a.feed(kBytesA.substr(i, 1));
    if (i < kBytesB.size()) b.feed(kBytesB.substr(i, 1));
    bothPrinting = bothPrinting || (te_print_job_open(a.t()) && te_print_job_open(b.t()));
  }
  Outcome together = outcomeOf(a, b);

  EXPECT_EQ(Session::differing(alone.pixelsA, together.pixelsA), 0);
  EXPECT_EQ(Session::differing(alone.pixelsB, together.pixelsB), 0);
  EXPECT_NE(Session::differing(together.pixelsA, together.pixelsB), 0);
  EXPECT_EQ(together.caretA[0], alone.caretA[0]);
  EXPECT_EQ(together.caretA[1], alone.caretA[1]);
  EXPECT_EQ(together.caretB[0], alone.caretB[0]);
  EXPECT_EQ(together.caretB[1], alone.caretB[1]);
  EXPECT_EQ(a.t()->row, 2);
  EXPECT_EQ(a.t()->col, 4);
  EXPECT_EQ(b.t()->row, 4);
  EXPECT_EQ(b.t()->col, 1);

  // Each session's replies and print job went to its own hooks only.
  EXPECT_TRUE(bothPrinting);
  EXPECT_EQ(a.log().replies, "\x1b[2;7R");
  EXPECT_EQ(b.log().replies, b0.log().replies);
  EXPECT_EQ(b.log().replies.substr(0, 3), "\x1b[?");
  EXPECT_EQ(a.log().printed, "PRINT-A");
  EXPECT_EQ(b.log().printed, "PRINT-B, longer");
  EXPECT_EQ(a.log().jobsOpened, 1);
  EXPECT_EQ(a.log().jobsClosed, 1);
  EXPECT_EQ(b.log().jobsOpened, 1);
  EXPECT_EQ(b.log().jobsClosed, 1);
  EXPECT_EQ(a.log().replies, a0.log().replies);
  EXPECT_EQ(a.log().printed, a0.log().printed);
}

TEST(TwoSessions, CaretTimerAndErrorsStayWithTheirSession) {
  Session a, b;
  a.open<4>();
  b.open<5>();  // made last: it has the focus
  pgl_s* ca = a.context();
  pgl_s* cb = b.context();
  EXPECT_EQ(ca->caretwindow, wingethwnd(ca));
  EXPECT_EQ(cb->caretwindow, wingethwnd(cb));
  EXPECT_EQ(PGL_GetFocus(), wingethwnd(cb));

  // A's blink tick toggles A's caret and runs A's timer work; B's stays as it was.
  winshowcaret(ca);
  winshowcaret(cb);
  handle_blink(ca);
  handle_blink(ca);
  handle_blink(ca);
  EXPECT_EQ(ca->caretvisible, 0);
  EXPECT_EQ(cb->caretvisible, 1);
  EXPECT_EQ(a.log().timers, 3);
  EXPECT_EQ(b.log().timers, 0);
  handle_blink(cb);
  EXPECT_EQ(b.log().timers, 1);
  EXPECT_EQ(a.log().timers, 3);

  // The caret follows each engine's own cursor.
  a.feed("\x1b[4;7H");
  b.feed("\x1b[2;3H");
  EXPECT_EQ(ca->caretx, 6 * a.t()->cellw);
  EXPECT_EQ(ca->carety / a.t()->cellh, 3);
  EXPECT_EQ(cb->caretx, 2 * b.t()->cellw);
  EXPECT_EQ(cb->carety / b.t()->cellh, 1);

  winshowfatalerror(ca, 1, "A lost its host");
  EXPECT_EQ(a.log().errors, std::vector<std::string>{"A lost its host"});
  EXPECT_TRUE(b.log().errors.empty());
}

}  // namespace
}  // namespace bv::test
