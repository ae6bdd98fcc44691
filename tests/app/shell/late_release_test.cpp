// A tap the program reads late is a tap. On a busy machine the program may read a
// release after a key's repeat delay or a long press's time has passed, although the
// person let go at once. On the real program under a real X server (Xvfb), driven by real
// X pointer events, the program held still (SIGSTOP) from just after the press until the
// release has been sent and every hold's time has passed, against a scripted host that
// records every byte it receives: the tapped on-screen key reaches the host once, a tap
// on the session bar's Keyboard opens the Keyboards screen, a click on the terminal
// selects nothing, and two taps on Shift the program reads together are a double tap only
// when the person made them one. A press really held still repeats, or is a long press.
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "app/shell/pointer_state.h"
#include "app/shell/scripted_session.h"

namespace bv::test {
namespace {

class LateRelease : public ScriptedSession {
 protected:
  std::string pictureFolder() const override { return "late-release"; }
  // A host that greets and then only records what it receives; the program connected to
  // it with the session screen showing.
  void connect() {
    scriptedPeerOptions = {"--timeout", "900", "--record", home + "/host.received"};
    connectTo("Late", {"sendtext Late READY>", "expecteof"});
  }
  // How many of that character the host has received.
  size_t received(char c) {
    std::ifstream in(home + "/host.received", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), c));
  }
  // A tap on the control whose release the program reads late: the press made, the
  // program stopped a moment later (it has read the press, on any but a very busy
  // machine), the release made, and the program let go on once more than every hold's
  // time (half a second) has passed. A try counts only when the server's hold lasted less
  // than a hold: with more, the program may rightly take it as held. False when no try
  // counted.
  bool tapReadLate(const std::string& name) {
    Rect r;
    if (!waitFor(name, &r)) return false;
    if (const auto move = pointerTo(r); !move.empty()) xdotool(move);
    for (int tries = 0; tries < 10; ++tries) {
      // The hold is the server's: from before the press until it has made the release.
      const long held = pressAndRelease(60, [this] { kill(program->pid(), SIGSTOP); });
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      kill(program->pid(), SIGCONT);
      EXPECT_GE(held, 0) << "the X display is not there";
      // Read and done: the program has drawn its map twice since.
      EXPECT_TRUE(mapRewritten()) << "the program did not go on after it was let go";
      if (held >= 0 && held < 400) return true;
      undoHeld();
    }
    return false;
  }
  // What a try that lasted too long may have done, undone before the next.
  std::function<void()> undoHeld = [] {};
};

// The on-screen key tapped while the program was held still reaches the host once (it
// repeated every 50 ms from the moment the program looked again: "jjjjj..."), and the
// bytes that follow are the person's; a key really held still repeats.
TEST_F(LateRelease, AnOnScreenKeyTappedIsTypedOnceHoweverLateItsReleaseIsRead) {
  NEEDS_X();
  connect();
  if (HasFatalFailure()) return;
  click("Terminal");
  holdDown("Keyboard", "On-screen_keyboard");
  ASSERT_TRUE(waitFor("j")) << "the on-screen keyboard did not come";
  size_t at = 0;
  // A try the X server saw held may rightly have typed and repeated: once what it sent
  // has arrived, the count starts afresh for the next.
  undoHeld = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    at = received('j');
  };
  for (int taps = 0; taps < 3; ++taps) {
    at = received('j');
    if (!tapReadLate("j")) GTEST_SKIP() << "this machine was too busy to stop the program within a tap";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what is on its way to the host
    EXPECT_EQ(received('j'), at + 1) << "one tap read late reached the host as " << received('j') - at << " j";
  }
  snapshot("01-three-taps-read-late");
  // Held for a second and a half: the key repeats (after half a second, every 50 ms).
  Rect k;
  ASSERT_TRUE(waitFor("k", &k));
  if (const auto move = pointerTo(k); !move.empty()) xdotool(move);
  xdotool({"mousedown", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(waitUntil([&] { return received('k') >= 3; })) << "a key held did not repeat: " << received('k');
}

// A tap on the session bar's Keyboard read late opens the Keyboards screen (it was taken
// for a long press, which only turns the on-screen keyboard on or off); a click on the
// terminal read late selects nothing (it was a long press that selected the word under
// it). Held, each is a long press still.
TEST_F(LateRelease, ATapReadLateIsNoLongPress) {
  NEEDS_X();
  connect();
  if (HasFatalFailure()) return;
  click("Terminal");
  undoHeld = [this] {
    // A try held too long may have selected a word: a tap (once no double tap can be
    // made of it) ends the selection.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    click("Terminal");
    gone("Selection_Start");
  };
  if (!tapReadLate("Terminal")) GTEST_SKIP() << "this machine was too busy to stop the program within a tap";
  EXPECT_FALSE(readMap().count("Selection_Start")) << "a click read late selected the word under it";
  snapshot("02-terminal-click-read-late");
  holdDown("Terminal", "Selection_Start");
  snapshot("03-terminal-held");

  undoHeld = [this] {
    if (readMap().count("Keyboards_Popover")) key("Escape");
    gone("Keyboards_Popover");
  };
  if (!tapReadLate("Keyboard")) GTEST_SKIP() << "this machine was too busy to stop the program within a tap";
  EXPECT_TRUE(waitFor("Keyboards_Popover", nullptr, 20000)) << "a tap on Keyboard read late was taken for a long press";
  snapshot("04-keyboard-tap-read-late");
}

// Shift tapped twice, 0.9 s apart, while the program was held still: it reads both taps
// together, and they are two single taps (shift, then back), not the double tap that
// locks the shift ("J" typed where "j" was meant). Tapped twice quickly, they lock it:
// the keys stay shifted after a letter.
TEST_F(LateRelease, TwoTapsOnShiftAreADoubleTapOnlyWhenMadeQuickly) {
  NEEDS_X();
  connect();
  if (HasFatalFailure()) return;
  click("Terminal");
  holdDown("Keyboard", "On-screen_keyboard");
  Rect shift;
  ASSERT_TRUE(waitFor("Shift", &shift)) << "the on-screen keyboard did not come";
  if (const auto move = pointerTo(shift); !move.empty()) xdotool(move);
  kill(program->pid(), SIGSTOP);
  xdotool({"click", "--repeat", "2", "--delay", "900", "1"});
  kill(program->pid(), SIGCONT);
  ASSERT_TRUE(mapRewritten()) << "the program did not go on after it was let go";
  click("j");
  ASSERT_TRUE(waitUntil([&] { return received('j') + received('J') > 0; })) << "the tap on j reached no host";
  EXPECT_EQ(received('J'), 0u) << "two taps on Shift 0.9 s apart, read late, locked the shift";
  snapshot("05-shift-tapped-twice-slowly-read-late");

  if (const auto move = pointerTo(shift); !move.empty()) xdotool(move);
  xdotool({"click", "--repeat", "2", "--delay", "120", "1"});
  ASSERT_TRUE(waitFor("J")) << "a quick double tap on Shift did not shift";
  click("J");
  ASSERT_TRUE(mapRewritten());
  EXPECT_TRUE(readMap().count("K")) << "a quick double tap on Shift did not lock it: one letter undid it";
  snapshot("06-shift-locked-by-a-double-tap");
}

}  // namespace
}  // namespace bv::test
