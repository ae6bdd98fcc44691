// Every button shows its whole text, on the real program under a real X server (Xvfb)
// against the real telnetd: the list bar (Connect, then Disconnect once connected), the
// session bar and its disconnect question, at 1024 x 768, 800 x 600 and 320 x 300 and on
// the phone, in the light desktop scheme, the dark one a KDE desktop keeps (kdeglobals)
// and that dark one with the desktop's own font, larger than Qt's default. For each
// screen the program's map gives every button's place, the width of its text and the
// width its style gives the label: the text fits the label, the button lies inside the
// window and over no other. The screenshots are kept for a person to look at.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/real_program.h"

namespace bv::test {
namespace {

struct Scheme {
  const char* name;
  const char* font;  // kdeglobals' font; nullptr: the light scheme (no KDE desktop)
};
const Scheme kSchemes[] = {{"light", nullptr}, {"dark", ""}, {"dark-font", "DejaVu Sans,12,-1,5,50,0,0,0,0,0"}};

struct Size {
  int width, height;
};
const Size kSizes[] = {{1024, 768}, {800, 600}, {320, 300}};

class ButtonWords : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "button-words"; }
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
  }
  void start(const Scheme& scheme, bool phone) {
    std::vector<std::string> argv{"/usr/bin/env", "HOME=" + home, "BRISVALE_HOME=" + documents};
    if (scheme.font) {
      const std::vector<std::string> dark = darkDesktopEnvironment(scheme.font);
      argv.insert(argv.end(), dark.begin(), dark.end());
    }
    argv.push_back(BV_BRISVALE_PROGRAM);
    if (phone) argv.push_back("--phone");
    program = std::make_unique<PeerProcess>();
    ASSERT_TRUE(startMapped(*program, argv));
    // The list shows, or the session screen with its way to the list.
    waitUntil([&] {
      const auto shown = readMap();
      return shown.count("row:Echo") || shown.count("Configure");
    });
    if (!readMap().count("row:Echo")) click("Configure");
    ASSERT_TRUE(waitFor("row:Echo")) << program->errors();
  }
  // The program's main window made width x height, as the map shows it, and laid out.
  void windowSize(const Size& size) {
    std::string id;
    ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Brisvale"}, id, 30000), 0);
    id = id.substr(0, id.find('\n'));
    std::string out;
    ASSERT_EQ(runCommand({"xdotool", "windowsize", "--sync", id, std::to_string(size.width), std::to_string(size.height)},
                         out, 30000),
              0);
    EXPECT_TRUE(waitUntil([&] {
      const Rect w = readMap()["Brisvale"];
      return w.w == size.width && w.h == size.height;
    })) << "the window did not take " << size.width << "x" << size.height;
    mapRewritten();
  }
  // The list, where a narrow window shows the editor over it.
  void showList() {
    waitUntil([&] {
      const auto shown = readMap();
      return shown.count("Done") || shown.count("Back_to_Configurations");
    });
    if (!readMap().count("Done")) click("Back_to_Configurations");
    ASSERT_TRUE(waitFor("Done")) << "the list does not show";
  }
  // The buttons of one screen (those of `names` the map shows; each of `needed` must be
  // among them): each one's text inside the label its style gives it, the button inside
  // the window, no two laid over each other. The screenshot is kept as STEP.png.
  void wholeAndApart(const std::string& step, const std::vector<std::string>& names,
                     const std::vector<std::string>& needed) {
    SCOPED_TRACE(step);
    for (const std::string& name : needed) EXPECT_TRUE(waitFor(name, nullptr, 30000)) << name << " does not show";
    mapRewritten();
    snapshot(step);
    const auto map = readMap();
    const Rect window = map.at("Brisvale");
    std::vector<std::pair<std::string, Rect>> shown;
    for (const std::string& name : names) {
      const auto at = map.find(name);
      if (at == map.end()) continue;
      const Rect r = at->second;
      shown.emplace_back(name, r);
      const auto words = map.find("words:" + name);
      ASSERT_NE(words, map.end()) << name << " has no words in the map";
      // x: the text's width, y: the label's.
      EXPECT_LE(words->second.x, words->second.y)
          << name << ": its text takes " << words->second.x << " pixels, its label has " << words->second.y;
      EXPECT_TRUE(r.x >= window.x && r.x + r.w <= window.x + window.w && r.y >= window.y && r.y + r.h <= window.y + window.h)
          << name << " (" << r.x << "," << r.y << " " << r.w << "x" << r.h << ") is cut by the window's edge";
    }
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t k = i + 1; k < shown.size(); ++k) {
        const Rect& a = shown[i].second;
        const Rect& b = shown[k].second;
        const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << shown[i].first << " (" << a.x << "," << a.y << " " << a.w << "x" << a.h << ") lies over "
                           << shown[k].first << " (" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
      }
  }
  void listBar(const std::string& step, const char* connect) {
    showList();
    if (HasFatalFailure()) return;
    const std::vector<std::string> bar{"Done", "Add", "Duplicate", "Delete", connect};
    wholeAndApart(step, bar, bar);
  }
  void sessionBar(const std::string& step, bool phone) {
    std::vector<std::string> needed{"Configure", "Keyboard", "Scroll"};
    if (!phone) needed.push_back("Disconnect");
    wholeAndApart(step, {"Configure", "Keyboard", "Macro", "Scroll", "Disconnect"}, needed);
  }

  std::string documents;
};

TEST_F(ButtonWords, EveryButtonShowsItsWholeTextInEverySchemeAtEverySize) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  std::ofstream(documents + "/tpxfiles/Echo.tpx") << "ConfigTitle=Echo\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport="
                                                  << telnetd.port << "\nemulate=12\n";
  for (const Scheme& scheme : kSchemes) {
    SCOPED_TRACE(scheme.name);
    const std::string tail = std::string("-") + scheme.name;
    // The tablet's window at each size: the list bar, then connected, the session bar and
    // its question, then the list bar again with Disconnect.
    start(scheme, false);
    if (HasFatalFailure()) return;
    click("row:Echo");
    for (const Size& size : kSizes) {
      const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
      windowSize(size);
      if (HasFatalFailure()) return;
      listBar("list-" + at + tail, "Connect");
    }
    windowSize(kSizes[0]);
    if (HasFatalFailure()) return;
    connectAtLogin("Echo");
    if (HasFatalFailure()) return;
    for (const Size& size : kSizes) {
      const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
      windowSize(size);
      if (HasFatalFailure()) return;
      sessionBar("session-" + at + tail, false);
      click("Disconnect");
      wholeAndApart("question-" + at + tail, {"Confirm_Disconnect", "Cancel"}, {"Confirm_Disconnect", "Cancel"});
      key("Escape");
      ASSERT_TRUE(gone("Confirm_Disconnect")) << "Escape did not close the question";
    }
    windowSize(kSizes[0]);
    click("Configure");
    for (const Size& size : kSizes) {
      const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
      windowSize(size);
      if (HasFatalFailure()) return;
      listBar("list-connected-" + at + tail, "Disconnect");
    }
    program.reset();

    // The phone: its list bar, then its session bar.
    start(scheme, true);
    if (HasFatalFailure()) return;
    listBar("list-phone" + tail, "Connect");
    click("row:Echo");
    click("Connect_to_Configuration");
    ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
    sessionBar("session-phone" + tail, true);
    program.reset();
  }
}

}  // namespace
}  // namespace bv::test
