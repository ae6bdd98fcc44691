// The real program on a real X server (Xvfb) as a test fixture: the driver of
// support/x_program.h on a documents folder of the test's own, the program's own pictures
// beside screenshots of the X display kept under the build tree (test-pictures/<folder>).
#pragma once

#include <signal.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session/connections/peer.h"
#include "support/x_program.h"

namespace bv::test {

namespace fs = std::filesystem;

// A private session bus for the program's accessibility tree, with Qt's accessibility
// switched on for programs started after it; false when dbus-daemon gives no address.
inline bool startAccessibilityBus(std::unique_ptr<PeerProcess>& bus) {
  bus = std::make_unique<PeerProcess>();
  if (!bus->start({"dbus-daemon", "--session", "--nofork", "--print-address=1"})) return false;
  std::string address;
  if (!bus->readLine(address, 30000) || address.empty()) return false;
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  return true;
}

// The share of pixels that differ by more than a small step in any channel.
// The bytes in hex, as the scripted host's "send" step takes them.
inline std::string hex(const std::string& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += {d[b >> 4], d[b & 15]};
  return out;
}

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

class RealProgram : public ConnectionTest, public XProgramDriver {
 protected:
  // The folder of test-pictures the screenshots go to.
  virtual std::string pictureFolder() const { return "main-road"; }
  void SetUp() override {
    ConnectionTest::SetUp();
    missing = missingXTools();
    shots = std::string(BV_PICTURES_DIR) + "/" + pictureFolder();
    fs::create_directories(shots);
    map = home + "/ui.map";
    // Cases run one after the other in one process: the documents folder a case names
    // goes with the case.
    if (const char* documents = getenv("BRISVALE_HOME")) savedDocuments = documents;
  }
  // Tests that let the program end: on a real X server libdbus and fontconfig (and the
  // libraries named in more) keep an allocation for the life of the process, which the
  // sanitizer build's leak check of the program is told. Undone at TearDown.
  void programKeepsLibraryAllocations(const std::string& more = "") {
    const std::string suppressions = home + "/lsan-program.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\nleak:libfontconfig.so\n" << more;
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LSAN_OPTIONS");
    // A failed step may have left the program stopped: it must end as it is told to.
    if (program && program->pid() > 0) kill(program->pid(), SIGCONT);
    program.reset();
    restoreDisplay();
    unsetenv("CUPS_SERVER");
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
    if (savedDocuments) {
      setenv("BRISVALE_HOME", savedDocuments->c_str(), 1);
    } else {
      unsetenv("BRISVALE_HOME");
    }
    ConnectionTest::TearDown();
  }
  // Typed on the hardware keyboard into the terminal that has the focus: the host's user
  // name and password at its prompts, until its shell's prompt shows.
  void logInAt(const PeerServer& host) {
    typeUserName(host);
    if (HasFatalFailure()) return;
    key("Return");
    ASSERT_TRUE(waitText("Password:")) << snapshotText();
    type(host.value("PASSWORD"));
    key("Return");
    // The password is not echoed: the host's answer says whether it received the one typed.
    std::string text;
    auto answered = [&] {
      text = snapshotText();
      return text.find("bvpeer$") != text.npos || text.find("Login incorrect") != text.npos;
    };
    waitUntil(answered, 60000, 200);
    ASSERT_EQ(text.find("Login incorrect"), text.npos) << "the host did not take the password typed; " << text;
    ASSERT_NE(text.find("bvpeer$"), text.npos) << text;  // the shell's prompt: logged in
  }
  // The host's user name typed at its login prompt, which echoes it.
  void typeUserName(const PeerServer& host) {
    type(host.value("USER"));
    hostEchoedAtLogin(host.value("USER"));
  }
  // What the host echoed after its last login prompt is what was typed there: waited for
  // until it is all there or has gone other than the typing.
  void hostEchoedAtLogin(const std::string& typed) {
    std::string echoed;
    waitUntil(
        [&] {
          const std::string text = snapshotText();
          const size_t prompt = text.rfind("login: ");
          echoed = prompt == text.npos ? "" : text.substr(prompt + 7, text.find('\n', prompt) - prompt - 7);
          echoed.erase(echoed.find_last_not_of(' ') + 1);
          return echoed == typed || typed.rfind(echoed, 0) != 0;
        },
        60000, 200);
    ASSERT_EQ(echoed, typed) << "the host received other than was typed at its login prompt; " << snapshotText();
  }
  // A dark desktop scheme as a KDE desktop keeps it (qt6ct's "darker" colours), which Qt
  // programs read from its kdeglobals: the environment a program started under it gets.
  // With a font, the desktop's own font too (kdeglobals' "font", as "DejaVu Sans,12,...").
  std::vector<std::string> darkDesktopEnvironment(const std::string& font = "") {
    const std::string folder = home + (font.empty() ? "/dark-desktop" : "/dark-desktop-font");
    fs::create_directories(folder);
    std::ofstream(folder + "/kdeglobals") << (font.empty() ? "" : "[General]\nfont=" + font + "\n")
                                          << "[Colors:Window]\nBackgroundNormal=34,32,32\nForegroundNormal=255,255,255\n"
                                             "[Colors:View]\nBackgroundNormal=61,61,61\nForegroundNormal=255,255,255\n"
                                             "BackgroundAlternate=92,91,90\n"
                                             "[Colors:Button]\nBackgroundNormal=66,66,69\nForegroundNormal=255,255,255\n"
                                             "[Colors:Selection]\nBackgroundNormal=18,96,138\nForegroundNormal=249,249,249\n"
                                             "[Colors:Tooltip]\nBackgroundNormal=63,63,54\nForegroundNormal=255,255,255\n";
    return {"XDG_CURRENT_DESKTOP=KDE", "KDE_SESSION_VERSION=5", "XDG_CONFIG_HOME=" + folder};
  }
  // The configuration's row, then the editor's Connect: the session screen shows the
  // host's login prompt, and the terminal has the keys.
  void connectAtLogin(const std::string& title) {
    click("row:" + title);
    click("Connect_to_Configuration");
    ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
    ASSERT_TRUE(waitText("login:")) << snapshotText();
    click("Terminal");
  }
  // The device's own configuration (the row "Mine"), connected and logged in on the
  // hardware keyboard; a command line typed, then the on-screen Enter clicked as a person
  // taps it: Return alone ends the line, so the host prints mark-42.
  void tapOnScreenEnterInOwnSession(const PeerServer& host) {
    connectAtLogin("Mine");
    if (HasFatalFailure()) return;
    logInAt(host);
    if (HasFatalFailure()) return;
    type("echo mark-$((6*7))");
    holdDown("Keyboard", "On-screen_keyboard");
    ASSERT_TRUE(waitFor("On-screen_keyboard")) << "the on-screen keyboard did not come";
    click("Enter");
    ASSERT_TRUE(waitText("\nmark-42\n")) << "Return did not reach the host alone: " << snapshotText();
  }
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
  // The window's part of the screenshot (snapshot(step)) is what the program drew, once
  // the screen stands still: a change under way between the two pictures (the host's next
  // line, a key's light going out) has both taken again, a bounded number of times.
  void screenshotShowsTheWindow(const std::string& step) {
    double share = 1;
    for (int tries = 0; tries < 20; ++tries) {
      if (tries) snapshot(step);
      QImage shot(QString::fromStdString(shots + "/" + step + ".png"));
      QImage window(QString::fromStdString(map + ".window.png"));
      Rect w = readMap()["Brisvale"];
      ASSERT_FALSE(shot.isNull());
      ASSERT_EQ(window.width(), w.w);
      share = differingShare(shot.copy(w.x, w.y, w.w, w.h), window);
      // The caret blinks between the two pictures: a cell's worth may differ.
      if (share < 0.002) return;
    }
    ADD_FAILURE() << step << ": the screen shows other than the window drew (" << share << " of its pixels)";
  }
  // The picture of the window of that title as the X server shows it, once painted (a new
  // window starts black), kept as STEP.png; false when it never showed painted. Only a
  // shown window is taken: the program's unmapped leader window bears its name from the
  // start, before any window of its own shows.
  bool windowPicture(const std::string& title, const std::string& step) {
    std::string id;
    if (runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, id, 30000) != 0)
      return false;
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
  // The picture of the alert of that title as the X server shows it: the window it covers
  // (or its own), kept as STEP.png once the alert's light frame shows; false when it never
  // showed painted.
  bool alertPicture(const std::string& title, const std::string& step) {
    std::string name = title;
    std::replace(name.begin(), name.end(), ' ', '_');
    Rect r;
    if (!waitFor(name, &r)) return false;
    const std::string crop = std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
                             std::to_string(r.y);
    const std::string picture = shots + "/" + step + ".png";
    for (int tries = 0; tries < 100; ++tries) {
      std::string out;
      if (runCommand({"sh", "-c", "xwd -root -silent | convert xwd:- -crop " + crop + " +repage png:'" + picture + "'"},
                     out, 30000) != 0)
        return false;
      const QImage shot(QString::fromStdString(picture));
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
          const QRgb p = shot.pixel(x, y);
          if (std::abs(qRed(p) - 210) <= 8 && std::abs(qGreen(p) - 210) <= 8 && std::abs(qBlue(p) - 210) <= 8) return true;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Starts the real program on the display with its map, on this documents folder (env:
  // more of its environment, NAME=VALUE).
  void startProgram(const std::string& documents, std::vector<std::string> extra = {},
                    const std::vector<std::string>& env = {}) {
    setenv("BRISVALE_HOME", documents.c_str(), 1);
    program = std::make_unique<PeerProcess>();
    std::vector<std::string> argv;
    if (!env.empty()) {
      argv.push_back("/usr/bin/env");
      argv.insert(argv.end(), env.begin(), env.end());
    }
    argv.push_back(BV_BRISVALE_PROGRAM);
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_TRUE(startMapped(*program, argv));
  }
  // A print server that is not there: no printers at all.
  void noPrintServer() {
    int nobody = 0;
    {
      LoopbackListener once;
      nobody = once.port();
    }
    setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(nobody)).c_str(), 1);
  }
  // The printer configuration a host's jobs go straight out by: to the printer.
  static constexpr const char* kDirectPrinter =
      "ConfigTitle=Direct\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\nspoolPrintJob=0\n";
  // The real program on its X display (started once), a session of that title at the
  // telnetd whose host printing and screen prints go by the printer configuration (its
  // lines), connected and logged in on the hardware keyboard; more: more of the session's
  // lines; env: more of the program's environment; args: its arguments (--phone).
  void openLoggedInPrintingSession(const PeerServer& telnetd, const std::string& title,
                                   const std::string& printer = kDirectPrinter,
                                   const std::vector<std::string>& env = {}, const std::string& more = "",
                                   const std::vector<std::string>& args = {}) {
    if (!xvfb) {
      ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    }
    const std::string documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    fs::create_directories(documents + "/printers");
    std::ofstream(documents + "/printers/Direct.bvprinter") << printer;
    std::ofstream(documents + "/tpxfiles/" + title + ".tpx")
        << "ConfigTitle=" << title << "\ncommtype=0\nnode=127.0.0.1\nport=" << telnetd.port
        << "\nemulate=12\nlines=24\ncol=80\nprintTransHash=Direct.bvprinter\nprintScreenHash=Direct.bvprinter\n"
        << more;
    startProgram(documents, args, env);
    if (HasFatalFailure()) return;
    connectAtLogin(title);
    if (HasFatalFailure()) return;
    logInAt(telnetd);
  }

  std::string missing;
  std::string shots, savedHome;
  std::optional<std::string> savedDocuments;
  std::unique_ptr<PeerProcess> program;
};

}  // namespace bv::test
