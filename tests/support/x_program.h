// The real program driven on a real X server (Xvfb) as a person drives it: a private
// display, the pointer and the keyboard through xdotool, and the program's own map of its
// named controls and its screen's text (`brisvale --ui-map FILE` writes FILE, and
// FILE.text, FILE.window.png and FILE.fb.png when FILE.request appears).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session/connections/peer.h"
#include "support/xvfb.h"

namespace bv::test {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

inline bool onPath(const std::string& program) {
  std::string out;
  return runCommand({"sh", "-c", "command -v " + program}, out, 5000) == 0;
}

// What the X-driving tests need and a machine may lack ("" when it has them all).
inline std::string missingXTools() {
  std::string missing;
  for (const char* p : {"Xvfb", "xdotool", "xwd", "convert"})
    if (!onPath(p)) missing += std::string(missing.empty() ? "" : ", ") + p;
  return missing;
}

class XProgramDriver {
 public:
  ~XProgramDriver() { restoreDisplay(); }
  bool startDisplay() {
    xvfb = std::make_unique<PeerProcess>();
    // Kept as it is while no client is connected, as a desktop's display is: by default the
    // server resets when its last client goes (a program ended, before the next starts), and
    // the reset puts the pointer back in the middle of the screen, under the feet of the
    // next click that trusts where the last move left it.
    std::vector<std::string> command = xvfbCommand("1280x900x24");
    command.push_back("-noreset");
    if (!xvfb->start(command)) return false;
    std::string number;
    if (!xvfb->readLine(number, 20000) || number.empty()) return false;
    if (const char* d = getenv("DISPLAY")) savedDisplay = d;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
  }
  // Starts the program of argv writing this driver's map. What a program before left there
  // (one that ended, or was killed, after writing it) names windows that are gone: read
  // before the new program has written its own, it has the next click land on the bare
  // display, and it shows that program's state (a row still selected) as this one's. So
  // it goes first, and every name waited for is one the new program shows.
  bool startMapped(PeerProcess& program, std::vector<std::string> argv) {
    for (const char* written : {"", ".new", ".request", ".text", ".window.png", ".fb.png"})
      std::filesystem::remove(map + written);
    argv.insert(argv.end(), {"--ui-map", map});
    return program.start(argv);
  }
  std::map<std::string, Rect> readMap() {
    std::map<std::string, Rect> items;
    std::ifstream in(map);
    std::string name;
    Rect r;
    while (in >> name >> r.x >> r.y >> r.w >> r.h)
      if (!items.count(name)) items[name] = r;
    return items;
  }
  // The time limits of these waits only bound a failing test: each returns as soon as its
  // event has come, and the program under the sanitizers on a loaded machine is slow.
  // Looks every stepMs until holds() is true; false once ms have passed without.
  static bool waitUntil(const std::function<bool()>& holds, int ms = 60000, int stepMs = 50) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (holds()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
  }
  bool waitFor(const std::string& name, Rect* where = nullptr, int ms = 60000) {
    return waitUntil(
        [&] {
          const auto items = readMap();
          const auto it = items.find(name);
          if (it != items.end() && where) *where = it->second;
          return it != items.end();
        },
        ms);
  }
  // Waits until the program has written its map afresh twice after now (each writing is
  // a new file put in place): what the keys sent before did is in it, whether or not it
  // changed anything the map shows.
  bool mapRewritten(int ms = 60000) {
    auto identity = [this] {
      struct stat st {};
      return ::stat(map.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    ino_t seen = identity();
    int writings = 0;
    for (int waited = 0; waited < ms; waited += 10) {
      if (const ino_t now = identity(); now != 0 && now != seen) {
        seen = now;
        if (++writings == 2) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool gone(const std::string& name, int ms = 60000) {
    return waitUntil([&] { return !readMap().count(name); }, ms);
  }
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(runCommand(argv, out, 30000), 0) << args[0];
  }
  // Moves the pointer (waiting until it has moved), unless it is there already: xdotool's
  // --sync then waits for a motion that never comes, for many seconds.
  std::vector<std::string> pointerTo(const Rect& r) {
    int x = r.x + r.w / 2, y = r.y + r.h / 2;
    if (x == pointerX && y == pointerY) return {};
    pointerX = x;
    pointerY = y;
    return {"mousemove", "--sync", std::to_string(x), std::to_string(y)};
  }
  void click(const std::string& name) {
    Rect r;
    ASSERT_TRUE(waitFor(name, &r)) << name << " never showed";
    std::vector<std::string> args = pointerTo(r);
    args.insert(args.end(), {"click", "1"});
    xdotool(args);
  }
  // A press held until the program has recognised it as a long press (what it shows then
  // has come), then let go.
  void holdDown(const std::string& name, const std::string& shows) {
    Rect r;
    ASSERT_TRUE(waitFor(name, &r)) << name << " never showed";
    std::vector<std::string> args = pointerTo(r);
    args.insert(args.end(), {"mousedown", "1"});
    xdotool(args);
    EXPECT_TRUE(waitFor(shows)) << "the long press on " << name << " did not show " << shows;
    xdotool({"mouseup", "1"});
  }
  void type(const std::string& text) { xdotool({"type", "--delay", "40", text}); }
  void key(const std::string& name) { xdotool({"key", name}); }
  // The key pressed, held for ms, then let go: as a busy machine may deliver a key's release.
  void holdKey(const std::string& name, int ms) {
    xdotool({"keydown", name});
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    xdotool({"keyup", name});
  }
  // Puts the text on the X selection (clipboard or primary) as another program does (xclip),
  // and waits until the selection gives it back: xclip takes the selection in a copy of
  // itself left in the background, which a busy machine may run after the test's next key.
  void offer(const std::string& selection, const std::string& text) {
    std::string out;
    // The background copy must not hold our pipe, else the command's output ends only
    // with the next owner of the selection.
    ASSERT_EQ(runCommand({"sh", "-c", "printf '%s' \"$0\" | xclip -selection " + selection + " >/dev/null 2>&1", text},
                         out, 30000),
              0)
        << out;
    ASSERT_TRUE(waitUntil([&] {
      // A last line without its line end is not read: the echo ends it.
      return runCommand({"sh", "-c", "xclip -o -selection " + selection + " && echo"}, out, 30000) == 0 &&
             out == text + "\n";
    })) << "the " << selection << " selection never held " << text;
  }
  // Asks the program for its pictures and text; true once it has answered.
  bool requestSnapshot() {
    std::ofstream(map + ".request") << "\n";
    return waitUntil([&] { return !std::filesystem::exists(map + ".request"); }, 60000, 20);
  }
  std::string snapshotText() {
    requestSnapshot();
    std::ifstream in(map + ".text");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool waitText(const std::string& want, int ms = 60000) {
    return waitUntil([&] { return snapshotText().find(want) != std::string::npos; }, ms, 200);
  }
  // The display the test started with again, and the private one ended.
  void restoreDisplay() {
    if (!xvfb) return;
    xvfb.reset();
    if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
    else unsetenv("DISPLAY");
  }

  std::string map;  // the program's --ui-map file
  std::string savedDisplay;
  int pointerX = -1, pointerY = -1;  // where the last move put the pointer
  std::unique_ptr<PeerProcess> xvfb;
};

}  // namespace bv::test
