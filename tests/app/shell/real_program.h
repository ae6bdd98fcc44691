// The real program on a real X server (Xvfb), driven as a person drives it: X key and
// button events (xdotool) on the controls the program's map names (--ui-map), the
// program's own pictures and screen text on request, and screenshots of the X display
// kept under the build tree (test-pictures/<folder>).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session/connections/peer.h"

namespace bv::test {

namespace fs = std::filesystem;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

inline bool onPath(const std::string& program) {
  std::string out;
  return runCommand({"sh", "-c", "command -v " + program}, out, 5000) == 0;
}

// The share of pixels that differ by more than a small step in any channel.
inline double differingShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 1.0;
  QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  long differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      if (std::abs(qRed(p[col]) - qRed(q[col])) > 8 || std::abs(qGreen(p[col]) - qGreen(q[col])) > 8 ||
          std::abs(qBlue(p[col]) - qBlue(q[col])) > 8)
        ++differing;
  }
  return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

class RealProgram : public ConnectionTest {
 protected:
  // The folder of test-pictures the screenshots go to.
  virtual std::string pictureFolder() const { return "main-road"; }
  void SetUp() override {
    ConnectionTest::SetUp();
    for (const char* p : {"Xvfb", "xdotool", "xwd", "convert"})
      if (!onPath(p)) missing += std::string(missing.empty() ? "" : ", ") + p;
    shots = std::string(BV_PICTURES_DIR) + "/" + pictureFolder();
    fs::create_directories(shots);
    map = home + "/ui.map";
  }
  void TearDown() override {
    program.reset();
    xvfb.reset();
    if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
    unsetenv("CUPS_SERVER");
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
    ConnectionTest::TearDown();
  }
  bool startDisplay() {
    xvfb = std::make_unique<PeerProcess>();
    if (!xvfb->start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"})) return false;
    std::string number;
    if (!xvfb->readLine(number, 20000) || number.empty()) return false;
    if (const char* d = getenv("DISPLAY")) savedDisplay = d;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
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
  bool waitFor(const std::string& name, Rect* where = nullptr, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 50) {
      auto items = readMap();
      if (auto it = items.find(name); it != items.end()) {
        if (where) *where = it->second;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool gone(const std::string& name, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (!readMap().count(name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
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
  // The program's own pictures and the screen's text, then the X display's screenshot.
  std::string snapshot(const std::string& step) {
    EXPECT_TRUE(requestSnapshot()) << "the program did not answer the snapshot request";
    std::string out;
    std::string file = shots + "/" + step + ".png";
    EXPECT_EQ(runCommand({"sh", "-c", "xwd -root -silent | convert xwd:- png:'" + file + "'"}, out, 30000), 0);
    std::ifstream in(map + ".text");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The window's part of the screenshot is what the program drew.
  void screenshotShowsTheWindow(const std::string& step) {
    QImage shot(QString::fromStdString(shots + "/" + step + ".png"));
    QImage window(QString::fromStdString(map + ".window.png"));
    Rect w = readMap()["Brisvale"];
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(window.width(), w.w);
    // The caret blinks between the two pictures: a cell's worth may differ.
    EXPECT_LT(differingShare(shot.copy(w.x, w.y, w.w, w.h), window), 0.002) << step;
  }
  bool waitText(const std::string& want, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 200) {
      if (snapshotText().find(want) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  // Asks the program for its pictures and text; true once it has answered.
  bool requestSnapshot() {
    std::ofstream(map + ".request") << "\n";
    for (int waited = 0; waited < 60000 && fs::exists(map + ".request"); waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !fs::exists(map + ".request");
  }
  // The picture of the window of that title as the X server shows it, once painted (a new
  // window starts black), kept as STEP.png; false when it never showed painted.
  bool windowPicture(const std::string& title, const std::string& step) {
    std::string id;
    if (runCommand({"xdotool", "search", "--sync", "--name", "^" + title + "$"}, id, 30000) != 0) return false;
    id = id.substr(0, id.find('\n'));
    const std::string picture = shots + "/" + step + ".png";
    for (int tries = 0; tries < 100; ++tries) {
      std::string out;
      if (runCommand({"sh", "-c", "xwd -id " + id + " -silent | convert xwd:- png:'" + picture + "'"}, out, 30000) != 0)
        return false;
      const QImage shot(QString::fromStdString(picture));
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
          if (qGray(shot.pixel(x, y)) > 128) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string snapshotText() {
    requestSnapshot();
    std::ifstream in(map + ".text");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Starts the real program on the display with its map, on this documents folder.
  void startProgram(const std::string& documents, std::vector<std::string> extra = {}) {
    setenv("BRISVALE_HOME", documents.c_str(), 1);
    program = std::make_unique<PeerProcess>();
    std::vector<std::string> argv{BV_BRISVALE_PROGRAM, "--ui-map", map};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_TRUE(program->start(argv));
  }

  std::string missing;
  std::string shots, map, savedDisplay, savedHome;
  int pointerX = -1, pointerY = -1;  // where the last move put the pointer
  std::unique_ptr<PeerProcess> xvfb, program;
};

}  // namespace bv::test
