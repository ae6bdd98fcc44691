// A person's main road through the real program on a real X server (Xvfb), against the
// real telnetd of tests/peers: the first start shows the configuration list with the
// bundled configurations; one of them, pointed at the telnetd, opens and connects; the
// session screen shows the host's prompt; a command typed on the hardware keyboard
// (xdotool) runs, and one typed on the on-screen keyboard's keys (clicked by their
// accessible names); disconnect; back to the list. And a second start with a wrong file
// name: the running program says "Import Failed".
//
// Each step's screenshot of the X display is kept under the build tree (test-pictures/
// main-road) and checked: the window's part of it equals the program's own picture of
// the window, the terminal's part equals the terminal's framebuffer, and the screen's
// text holds what the host sent.
#include <optional>

#include "app/shell/real_program.h"
#include "session/exchange/envelope.h"
#include "support/printed_pages.h"

namespace bv::test {
namespace {

// The bytes in hex, as the scripted host's "send" step takes them.
std::string hex(const std::string& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += {d[b >> 4], d[b & 15]};
  return out;
}

class MainRoad : public RealProgram {
 protected:
  // The real program on its X display, a session at the host on this port whose host
  // printing goes straight out (no combining), connected until the host's "JOB-SENT".
  void openPrintingSession(int port) {
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    std::string documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    fs::create_directories(documents + "/printers");
    std::ofstream(documents + "/printers/Direct.bvprinter")
        << "ConfigTitle=Direct\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\nspoolPrintJob=0\n";
    std::ofstream(documents + "/tpxfiles/PrintRoad.tpx")
        << "ConfigTitle=Print Road\ncommtype=0\nnode=127.0.0.1\nport=" << port
        << "\nemulate=12\nMBMode=1\nlines=24\ncol=80\nprintTransHash=Direct.bvprinter\n";
    setenv("BRISVALE_HOME", documents.c_str(), 1);
    program = std::make_unique<PeerProcess>();
    ASSERT_TRUE(program->start({BV_BRISVALE_PROGRAM, "--ui-map", map}));
    click("row:Print_Road");
    click("Connect_to_Configuration");
    ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
    ASSERT_TRUE(waitText("JOB-SENT")) << snapshotText();
  }
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
  PeerServer printer{"print_peer.sh", "printer"};
  PeerProcess host;
};

TEST_F(MainRoad, ListConnectTypeDisconnectAndBack) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  std::string documents = home + "/documents";
  fs::create_directories(documents);
  setenv("BRISVALE_HOME", documents.c_str(), 1);
  program = std::make_unique<PeerProcess>();
  ASSERT_TRUE(program->start({BV_BRISVALE_PROGRAM, "--ui-map", map}));

  // The first start: the list with the bundled configurations.
  ASSERT_TRUE(waitFor("row:Local_Telnet")) << program->errors();
  ASSERT_TRUE(waitFor("row:Local_SSH"));
  ASSERT_TRUE(waitFor("row:Default"));
  snapshot("01-list");
  screenshotShowsTheWindow("01-list");

  // Open the telnet configuration, point it at the peer, connect.
  click("row:Local_Telnet");
  Rect port;
  ASSERT_TRUE(waitFor("Port", &port));
  click("Port");
  key("ctrl+a");
  type(std::to_string(telnetd.port));
  snapshot("02-opened");
  screenshotShowsTheWindow("02-opened");
  click("Connect_to_Configuration");
  ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come";
  ASSERT_TRUE(waitText("login:")) << snapshotText();

  // Log in and run a command, all on the hardware keyboard.
  click("Terminal");
  type(telnetd.value("USER"));
  key("Return");
  ASSERT_TRUE(waitText("Password:")) << snapshotText();
  type(telnetd.value("PASSWORD"));
  key("Return");
  ASSERT_TRUE(waitText("bvpeer$")) << snapshotText();  // the shell's prompt: logged in
  type("echo brisvale-road-$((6*7))");
  key("Return");
  ASSERT_TRUE(waitText("brisvale-road-42")) << snapshotText();
  std::string text = snapshot("03-session");
  EXPECT_NE(text.find("brisvale-road-42"), std::string::npos);
  screenshotShowsTheWindow("03-session");
  {
    QImage shot(QString::fromStdString(shots + "/03-session.png"));
    QImage framebuffer(QString::fromStdString(map + ".fb.png"));
    Rect view = readMap()["Terminal"];
    int w = std::min(view.w, framebuffer.width()), h = std::min(view.h, framebuffer.height());
    EXPECT_LT(differingShare(shot.copy(view.x, view.y, w, h), framebuffer.copy(0, 0, w, h)), 0.002)
        << "the X display shows the terminal's framebuffer";
  }

  // Hold the keyboard button: the on-screen keyboard comes; a command typed on its keys
  // runs the same way (its answer is not in the command line).
  holdDown("Keyboard", "On-screen_keyboard");
  ASSERT_TRUE(waitFor("On-screen_keyboard")) << "the on-screen keyboard did not come";
  for (const char* name : {"e", "x", "p", "r", "Space", "9", "0", "0", "0", "0", "Space", "-", "Space", "7", "7",
                           "6", "6", "Enter"})
    click(name);
  ASSERT_TRUE(waitText("82234")) << snapshotText();
  snapshot("04-on-screen-keyboard");
  screenshotShowsTheWindow("04-on-screen-keyboard");

  // Disconnect (the tablet asks to confirm), then back to the list.
  click("Disconnect");
  click("Confirm_Disconnect");
  ASSERT_TRUE(waitFor("Connection_State")) << "the session screen does not show the disconnect";
  ASSERT_TRUE(waitFor("Connect"));
  snapshot("05-disconnected");
  screenshotShowsTheWindow("05-disconnected");
  click("Configure");
  ASSERT_TRUE(waitFor("Configuration_List"));
  ASSERT_TRUE(gone("Terminal"));
  snapshot("06-list-again");
  screenshotShowsTheWindow("06-list-again");
}

// A second start with a name that names no file: the running program says "Import
// Failed" in its window and the list stays as it was (before, an empty configuration
// named after the missing file joined it).
// A configuration archive handed to the real program asks its password in a dialog on
// the X display (again after a wrong one); the right one brings its configuration into
// the list.
TEST_F(MainRoad, AHandedInArchiveAsksItsPasswordAndJoinsTheList) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  std::string documents = home + "/documents";
  fs::create_directories(documents);
  setenv("BRISVALE_HOME", documents.c_str(), 1);
  // An archive as another program makes it, sealed with the password "open".
  const std::string plain = home + "/plain.zip", archive = home + "/road.bvconfig";
  std::string out;
  ASSERT_EQ(runCommand({"python3", "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    z.writestr('road.tpx', 'ConfigTitle=From The Road\\nnode=road.example\\n')\n",
                        plain},
                       out, 30000),
            0)
      << out;
  std::ifstream in(plain, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::optional<std::string> sealed = sealEnvelope(bytes.str(), "open");
  ASSERT_TRUE(sealed);
  std::ofstream(archive, std::ios::binary) << *sealed;

  program = std::make_unique<PeerProcess>();
  ASSERT_TRUE(program->start({BV_BRISVALE_PROGRAM, "--ui-map", map, archive}));
  ASSERT_TRUE(waitFor("Configuration_Password")) << program->errors();
  EXPECT_TRUE(windowPicture("Configuration Password", "11-archive-password"));
  click("Password");
  type("wrong");
  key("Return");
  ASSERT_TRUE(waitFor("Configuration_Password")) << "asked again";
  click("Password");
  type("open");
  key("Return");
  ASSERT_TRUE(waitFor("row:From_The_Road")) << program->errors();
  EXPECT_TRUE(gone("Configuration_Password"));
  snapshot("12-archive-imported");
  screenshotShowsTheWindow("12-archive-imported");
  EXPECT_TRUE(fs::exists(archive)) << "the person's file is kept";
}

TEST_F(MainRoad, ASecondStartWithAWrongNameSaysImportFailed) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  std::string documents = home + "/documents";
  fs::create_directories(documents);
  setenv("BRISVALE_HOME", documents.c_str(), 1);
  program = std::make_unique<PeerProcess>();
  ASSERT_TRUE(program->start({BV_BRISVALE_PROGRAM, "--ui-map", map}));
  ASSERT_TRUE(waitFor("row:Local_Telnet")) << program->errors();
  const size_t rows = [&] {
    size_t n = 0;
    for (const auto& [name, r] : readMap()) n += name.rfind("row:", 0) == 0;
    return n;
  }();

  std::string out;
  EXPECT_EQ(runCommand({BV_BRISVALE_PROGRAM, home + "/no-such-session.tpx"}, out, 60000), 0) << out;
  ASSERT_TRUE(waitFor("Import_Failed")) << "no alert; " << program->errors();
  // The alert's own window as the X server shows it; its text is the program's own.
  EXPECT_TRUE(windowPicture("Import Failed", "07-import-failed")) << "the alert never showed on the X display";
  click("OK");
  ASSERT_TRUE(gone("Import_Failed"));
  size_t after = 0;
  for (const auto& [name, r] : readMap()) {
    after += name.rfind("row:", 0) == 0;
    EXPECT_EQ(name.find("no-such-session"), std::string::npos) << name;
  }
  EXPECT_EQ(after, rows) << "nothing joined the list";
}

// A host's print job through the real program: the job ends, the print dialog comes over
// the session with the system's default printer (a real IPP Everywhere printer behind a
// private CUPS server), Print sends it, and the printer's pages read back hold what the
// host printed: a line longer than the page is wide wrapped at the column count, a tab as
// two spaces, a form feed between pages, characters beyond Latin-1 as themselves.
TEST_F(MainRoad, AHostsPrintJobGoesThroughThePrintDialogToThePrinter) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(printer)) GTEST_SKIP() << skipReason;
  const std::string job = std::string(80, 'A') + std::string(20, 'B') + "\r\na\tb\r\n\f\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2"
                          "\xd0\xb5\xd1\x82 \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xe2\x97\x8f\r\n";
  int port = startScriptedPeer(host, {"send " + hex("READY\r\n"), "send 1b5b3569", "send " + hex(job), "send 1b5b3469",
                                      "send " + hex("JOB-SENT\r\n"), "expecteof"});
  ASSERT_GT(port, 0);
  setenv("CUPS_SERVER", printer.value("CUPS_SERVER").c_str(), 1);
  openPrintingSession(port);
  if (HasFatalFailure()) return;
  // The dialog comes once the job has ended, with the default printer chosen.
  ASSERT_TRUE(waitFor("Print_Dialog")) << "no print dialog; " << program->errors();
  EXPECT_TRUE(windowPicture("Print", "08-print-dialog")) << "the print dialog never showed on the X display";
  EXPECT_TRUE(printedJobs(printer.dir, 0, 0).empty()) << "nothing goes out before Print is pressed";
  click("Print");
  ASSERT_TRUE(gone("Print_Dialog"));
  std::vector<std::string> files = printedJobs(printer.dir, 1);
  ASSERT_EQ(files.size(), 1u) << readFile(printer.dir + "/cups/log/error_log") << readFile(printer.dir + "/printer.log")
                              << program->errors();
  ASSERT_EQ(printedPageCount(files[0]), 2);
  EXPECT_EQ(printedPageText(files[0], 1), (std::vector<std::string>{std::string(80, 'A'), std::string(20, 'B'), "a b"}));
  EXPECT_EQ(printedPageText(files[0], 2), (std::vector<std::string>{"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 "
                                                                      "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xe2\x97\x8f"}));
  snapshot("09-printed");
  screenshotShowsTheWindow("09-printed");
}

// Where no printer exists, the job is not an error: saving it as PDF is offered, and the
// file the person saves holds the host's pages.
TEST_F(MainRoad, WithoutAPrinterAHostsPrintJobIsOfferedAsPdf) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  int port = startScriptedPeer(host, {"send " + hex("READY\r\n"), "send 1b5b3569", "send " + hex("saved as PDF\r\n"),
                                      "send 1b5b3469", "send " + hex("JOB-SENT\r\n"), "expecteof"});
  ASSERT_GT(port, 0);
  // A print server that is not there: no printers at all.
  int nobody = 0;
  {
    LoopbackListener once;
    nobody = once.port();
  }
  setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(nobody)).c_str(), 1);
  // The save dialog starts in the person's documents folder.
  if (const char* h = getenv("HOME")) savedHome = h;
  fs::create_directories(home + "/Documents");
  setenv("HOME", home.c_str(), 1);
  openPrintingSession(port);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Save_as_PDF")) << "no offer to save as PDF; " << program->errors();
  EXPECT_TRUE(windowPicture("Save as PDF", "10-no-printer")) << "the offer never showed on the X display";
  click("Save_as_PDF…");
  ASSERT_TRUE(gone("Save_as_PDF…"));
  // The file dialog comes with the job's name filled in: Return saves it there.
  std::string id;
  ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Save as PDF$"}, id, 30000), 0) << id;
  key("Return");
  std::string saved;
  for (int waited = 0; waited < 60000 && saved.empty(); waited += 100) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home + "/Documents", ec))
      if (e.path().extension() == ".pdf" && printedPageCount(e.path()) == 1) saved = e.path();
    if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(saved.empty()) << "nothing was saved; " << program->errors();
  EXPECT_EQ(printedPageText(saved, 1), (std::vector<std::string>{"saved as PDF"}));
}

}  // namespace
}  // namespace bv::test
