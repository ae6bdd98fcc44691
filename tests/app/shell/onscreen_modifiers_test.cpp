// The on-screen Shift and Ctrl as a person taps them, on the real program under a real X
// server (Xvfb) driven by real X pointer events (xdotool), against a scripted host that
// records every byte it receives, on a light and a dark desktop: a double tap on Shift
// locks the shift and nothing else, also when the program reads both taps late; a Ctrl
// tapped after a Shift or before one applies to the next letter, with the shift; Ctrl
// tapped twice locks Control.
#include <signal.h>

#include "app/shell/scripted_session.h"
#include "support/telnet_record.h"

namespace bv::test {
namespace {

class OnScreenModifiers : public ScriptedSession {
 protected:
  std::string pictureFolder() const override { return "onscreen-modifiers"; }
  // The program under the desktop's environment, connected to a host that only records,
  // the on-screen keyboard shown.
  void connectWithKeyboard(const std::vector<std::string>& environment) {
    record = home + "/host.received";
    std::filesystem::remove(record);
    scriptedPeerOptions = {"--timeout", "900", "--record", record};
    connectTo("Keys", {"sendtext Keys READY>", "expecteof"}, environment);
    if (HasFatalFailure()) return;
    click("Terminal");
    holdDown("Keyboard", "On-screen_keyboard");
    ASSERT_TRUE(waitFor("j")) << "the on-screen keyboard did not come";
  }
  // The keys tapped one after the other, `apartMs` between them, in one run of the
  // pointer (where each is found before the first tap: Shift and Ctrl keep their places
  // on the shifted page).
  void tapQuickly(const std::vector<std::string>& names, int apartMs) {
    std::vector<std::string> args;
    for (const std::string& name : names) {
      Rect r;
      ASSERT_TRUE(waitFor(name, &r)) << name;
      if (!args.empty()) args.insert(args.end(), {"sleep", std::to_string(apartMs / 1000.0)});
      const std::vector<std::string> move = pointerTo(r);
      args.insert(args.end(), move.begin(), move.end());
      args.insert(args.end(), {"click", "1"});
    }
    xdotool(args);
    ASSERT_TRUE(mapRewritten());  // the program has read the taps
  }
  // The letters j k l tapped (on whichever page shows them: the pages keep the keys'
  // places), and the bytes the host received for them.
  std::string typeJkl() {
    const std::string before = recordedTelnetData(record);
    for (const std::string letter : {"j", "k", "l"}) {
      const std::string upper(1, static_cast<char>(toupper(letter[0])));
      std::string shown;
      EXPECT_TRUE(waitUntil([&] {
        const auto items = readMap();
        shown = items.count(letter) ? letter : items.count(upper) ? upper : "";
        return !shown.empty();
      })) << "no key " << letter;
      click(shown);
    }
    EXPECT_TRUE(waitUntil([&] { return recordedTelnetData(record).size() >= before.size() + 3; }))
        << "the host received " << recordedTelnetData(record).size() - before.size() << " of three bytes";
    EXPECT_TRUE(mapRewritten());  // and nothing more comes after them
    return recordedTelnetData(record).substr(before.size());
  }

  std::string record;
};

TEST_F(OnScreenModifiers, ShiftAndCtrlEachApplyAsTapped) {
  NEEDS_X();
  for (const char* scheme : {"light", "dark"}) {
    SCOPED_TRACE(scheme);
    connectWithKeyboard(std::string(scheme) == "dark" ? darkDesktopEnvironment() : std::vector<std::string>{});
    if (HasFatalFailure()) return;
    const std::string step = std::string("-") + scheme;

    // Shift tapped twice 120 ms apart: locked, the letters come shifted and Ctrl stays off
    // (they came as 0A 0B 0C).
    tapQuickly({"Shift", "Shift"}, 120);
    ASSERT_TRUE(waitFor("J")) << "the double tap did not shift";
    snapshot("01-shift-double-tapped" + step);
    EXPECT_EQ(typeJkl(), "JKL");
    click("Shift");  // once more: unlocked
    ASSERT_TRUE(waitFor("j"));

    // Shift, then Ctrl: the next letter comes with both (the Ctrl was taken as the shift's
    // second tap, and JKL came); the page returns after it.
    tapQuickly({"Shift", "Ctrl"}, 120);
    snapshot("02-shift-then-ctrl" + step);
    EXPECT_EQ(typeJkl(), "\x0a" "kl");

    // Ctrl, then Shift: the same (the Ctrl went with the page the Shift showed).
    tapQuickly({"Ctrl", "Shift"}, 120);
    EXPECT_EQ(typeJkl(), "\x0a" "kl");

    // Ctrl tapped twice: Control locked until Ctrl is tapped again.
    tapQuickly({"Ctrl", "Ctrl"}, 120);
    snapshot("03-ctrl-double-tapped" + step);
    EXPECT_EQ(typeJkl(), "\x0a\x0b\x0c");
    click("Ctrl");
    EXPECT_EQ(typeJkl(), "jkl");

    // Shift tapped twice while the program was held still: both taps read late are the
    // double tap they were, and lock the shift alone.
    Rect shift;
    ASSERT_TRUE(waitFor("Shift", &shift));
    if (const auto move = pointerTo(shift); !move.empty()) xdotool(move);
    kill(program->pid(), SIGSTOP);
    xdotool({"click", "--repeat", "2", "--delay", "120", "1"});
    kill(program->pid(), SIGCONT);
    ASSERT_TRUE(waitFor("J")) << "the double tap read late did not shift";
    EXPECT_EQ(typeJkl(), "JKL");
    click("Shift");
    ASSERT_TRUE(waitFor("j"));
    program.reset();
    host.wait(30000);
  }
}

}  // namespace
}  // namespace bv::test
