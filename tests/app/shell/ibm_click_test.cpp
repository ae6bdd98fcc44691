// The real program on a real X server (Xvfb) against the scripted TN3270 and TN5250 hosts
// of tests/peers: a person clicks into a field of the host's form and types a word and
// Enter at once, by real X button and key events (one xdotool run, the keys right behind
// the click). The host's Enter record holds the word whole at the clicked place: an SBA
// to the field, then the word in EBCDIC (the host checks it byte for byte).
#include "app/shell/ibm_program.h"
#include "support/ibm_form.h"

namespace bv::test {
namespace {

using namespace ibm_form;

// The cell clicked: the third of field B.
constexpr int kClicked = kFieldB + 2;

class IbmClick : public IbmProgram {
 protected:
  std::string pictureFolder() const override { return "ibm-click"; }
  // The middle of a cell of the terminal as the X display shows it.
  Rect cell(int column, int row) {
    Rect cells = readMap()["cells"];  // the top-left cell, and the size of every cell
    return {cells.x + column * cells.w, cells.y + row * cells.h, cells.w, cells.h};
  }
};

TEST_F(IbmClick, AWordTypedRightAfterAClickReachesTheHostWholeAtTheClickedPlace) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  struct Road {
    const char* title;
    int mode;
    std::vector<std::string> steps;
  } roads[] = {
      {"Form3270", 1,
       {"send " + hex(form3270("FIRST")), "expect " + hex(enter3270(kClicked + 5, kFieldB, "hello")),
        "send " + hex(form3270("TAKEN")), "sleep 2000", "close"}},
      {"Form5250", 2,
       {"record " + hex(form5250("FIRST")), "expect " + hex(enter5250(kClicked + 5, kFieldB, kClicked, "hello")),
        "record " + hex(form5250("TAKEN")), "sleep 2000", "close"}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.title);
    ScriptedHost host;
    const std::string folder = home + "/" + road.title;
    fs::create_directories(folder);
    ASSERT_TRUE(host.start(road.mode, folder, road.steps)) << host.process.errors();
    // Return is Enter, as in a new IBM configuration.
    configuration(road.title, host.port,
                  std::string("externalNLCR=1\n") + (road.mode == 1 ? "emulate=24\nem3270idx=0\n" : "emulate=22\nem5250idx=2\n"));
    openSession(road.title);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitText("FIRST")) << snapshotText();
    ASSERT_TRUE(waitFor("cells"));

    // One run of xdotool: the click, the word and Enter follow one another at once.
    Rect target = cell(kClicked, kRow);
    std::vector<std::string> args = pointerTo(target);
    args.insert(args.end(), {"click", "1", "key", "h", "e", "l", "l", "o", "Return"});
    xdotool(args);
    EXPECT_TRUE(waitText("TAKEN")) << "the host took another Enter record:\n"
                                   << host.records() << host.process.errors() << snapshotText();
    snapshot(std::string("01-") + road.title);
    EXPECT_EQ(host.process.wait(60000), 0) << "the host's records:\n" << host.records() << host.process.errors();
    // The next road on a program of its own.
    closeSession(road.title);
  }
}

}  // namespace
}  // namespace bv::test
