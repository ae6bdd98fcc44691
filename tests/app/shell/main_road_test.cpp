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
#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/shell/real_program.h"
#include "session/config/secret_hash.h"
#include "session/exchange/envelope.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/settings/qsettings_defaults.h"
#include "support/lock_holder.h"
#include "support/printed_pages.h"
#include "support/x_program.h"
#include "support/python.h"
#include "support/signal_taken.h"

namespace bv::test {
namespace {

class MainRoad : public RealProgram {
 protected:
  // A relay before the private print server (tests/peers/ipp_relay.py) that breaks or
  // silences the connection as its arguments say: its address, or "" when it did not start.
  std::string startRelay(PeerProcess& relay, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(BV_PEERS_DIR) + "/ipp_relay.py", "--to",
                                     printer.value("CUPS_SERVER"), "--log", home + "/relay.log"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string line;
    if (!relay.start(argv) || !relay.readLine(line, 30000) || line.rfind("PORT ", 0) != 0) return "";
    return "127.0.0.1:" + line.substr(5);
  }
  // The real program on its X display with one configuration (file, its list row and
  // its lines), opened from the list and connected.
  void openSession(const std::string& file, const std::string& row, const std::string& lines) {
    ASSERT_TRUE(xvfb || startDisplay()) << "Xvfb did not start";
    std::string documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    std::ofstream(documents + "/tpxfiles/" + file) << lines;
    setenv("BRISVALE_HOME", documents.c_str(), 1);
    program = std::make_unique<PeerProcess>();
    ASSERT_TRUE(startMapped(*program, {BV_BRISVALE_PROGRAM}));
    click("row:" + row);
    click("Connect_to_Configuration");
    ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
  }
  // The lines of the configuration "Print Road" at the host on this port, VT220, before
  // its print settings.
  static std::string printRoad(int port) {
    return "ConfigTitle=Print Road\ncommtype=0\nnode=127.0.0.1\nport=" + std::to_string(port) +
           "\nemulate=12\nlines=24\ncol=80\n";
  }
  // A session at the host on this port whose host printing goes straight out (no
  // combining), connected until the host's "JOB-SENT".
  void openPrintingSession(int port) {
    std::string documents = home + "/documents";
    fs::create_directories(documents + "/printers");
    std::ofstream(documents + "/printers/Direct.bvprinter") << kDirectPrinter;
    openSession("PrintRoad.tpx", "Print_Road", printRoad(port) + "MBMode=1\nprintTransHash=Direct.bvprinter\n");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitText("JOB-SENT")) << snapshotText();
  }
  // The program said it kept the host's job as a PDF, and the print folder holds that one
  // PDF, its page these lines.
  void keptOnePdf(const std::vector<std::string>& lines) {
    EXPECT_NE(program->errors().find("it was saved as"), std::string::npos) << program->errors();
    const std::vector<std::string> kept = pdfsIn(home + "/documents/prints");
    ASSERT_EQ(kept.size(), 1u) << program->errors();
    EXPECT_EQ(printedPageText(kept[0], 1), lines);
  }
  // The end wrote for the next start where it kept the job (the program was started from
  // the desktop: its standard error is seen by nobody); the note is taken away, as the
  // person's OK at the next start does, so the next case starts on the list.
  void keptToldAtTheNextStart() {
    const std::string note = home + "/documents/last-end.txt";
    EXPECT_NE(readFile(note).find("it was saved as"), std::string::npos) << readFile(note);
    fs::remove(note);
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
  // The real program on its X display, a session of that title at the telnetd whose host
  // printing goes straight out, connected and logged in on the hardware keyboard.
  void openLoggedInPrintingSession(const std::string& title) { RealProgram::openLoggedInPrintingSession(telnetd, title); }
  // The host prints (a command in the background) while the person types a command line:
  // the question the print raises comes in the middle of it, and the line, Space and
  // Return included, reaches the host while the question stays up.
  void typeAsTheHostAsks(const std::string& print, const std::string& question) {
    type("(sleep 1; " + print + ") &");
    key("Return");
    type("echo one");
    ASSERT_TRUE(waitFor(question)) << "no question; " << program->errors();
    type(" two-$((1+1))");
    key("Return");
    ASSERT_TRUE(waitText("\none two-2\n")) << "the typed line did not reach the host: " << snapshotText();
    ASSERT_TRUE(mapRewritten());
    EXPECT_EQ(readMap().count(question), 1u) << "the typed keys answered the question";
  }
  // The save dialog starts in the person's documents folder: in a home of the test's own.
  void personsDocumentsAtHome() {
    if (const char* h = getenv("HOME")) savedHome = h;
    fs::create_directories(home + "/Documents");
    setenv("HOME", home.c_str(), 1);
  }
  // "Save as PDF…" pressed on the question; the file dialog comes with the job's name
  // filled in, and Return saves it there. The PDF written ("" when none came).
  std::string saveAsPdfWithItsName() {
    click("Save_as_PDF…");
    if (!gone("Save_as_PDF…")) return "";
    std::string id;
    if (runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Save as PDF$"}, id, 30000) != 0)
      return "";
    key("Return");
    std::string saved;
    for (int waited = 0; waited < 60000 && saved.empty(); waited += 100) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(home + "/Documents", ec))
        if (e.path().extension() == ".pdf" && printedPageCount(e.path()) == 1) saved = e.path();
      if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return saved;
  }
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
  PeerServer printer{"print_peer.sh", "printer"};
  PeerProcess host;
};

TEST_F(MainRoad, ListConnectTypeDisconnectAndBack) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  // Started as a person's start does (scripts/run.sh on a display): none of the test
  // settings (the documents folder, the forced secret store) nor the XDG folders, a home
  // of its own, so the documents go where a person's go.
  program = std::make_unique<PeerProcess>();
  ASSERT_TRUE(startMapped(*program, {"/usr/bin/env", "-u", "BRISVALE_HOME", "-u", "BRISVALE_SECRETS", "-u",
                                     "XDG_DATA_HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_STATE_HOME", "-u",
                                     "XDG_CACHE_HOME", "HOME=" + home, BV_BRISVALE_PROGRAM}));
  const std::string documents = home + "/.local/share/brisvale";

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
  // The configuration connected is saved in the person's own documents folder.
  {
    const std::string wanted = "\nport=" + std::to_string(telnetd.port) + "\n";
    bool saved = false;
    for (int waited = 0; waited < 60000 && !saved; waited += 100) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(documents + "/tpxfiles", ec)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << "\n" << in.rdbuf();
        saved = saved || text.str().find(wanted) != std::string::npos;
      }
      if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(saved) << "no configuration in " << documents << "/tpxfiles holds the port";
  }

  // Log in and run a command, all on the hardware keyboard.
  click("Terminal");
  logInAt(telnetd);
  if (HasFatalFailure()) return;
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

// The program's first session after its start runs the emulation its configuration
// names, ADM-1 too: the host's cursor address puts "XY" at row 5, column 8. Before, the
// first session kept the engine's start emulation (ANSI) and showed "%(XY" at the bottom.
TEST_F(MainRoad, TheFirstSessionRunsAdm1AsConfigured) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  const int port = startScriptedPeer(host, {"send 1b 3d 25 28", "sendtext XY", "expecteof"});
  ASSERT_NE(port, 0) << host.errors();
  // It is the current configuration when the program starts, as after a person's earlier
  // session with it: the first configuration the program applies is ADM-1's.
  fs::create_directories(home + "/documents");
  std::ofstream(home + "/documents/settings.ini") << "[General]\norg.brisvale.currentConfig=s:Adm1.tpx\n";
  openSession("Adm1.tpx", "ADM_One",
              "ConfigTitle=ADM One\nFilename=Adm1.tpx\ncommtype=0\nnode=127.0.0.1\nport=" + std::to_string(port) +
                  "\nemulate=0\nlines=24\ncol=80\ncolorfg0=8\ncolorbg0=1\n");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitText("XY")) << snapshotText();
  std::string text = snapshot("13-adm1");
  std::istringstream rows(text);
  std::string row;
  for (int r = 0; r <= 5 && std::getline(rows, row); ++r) {
  }
  EXPECT_EQ(row.substr(0, 10), "        XY") << text;
  EXPECT_EQ(text.find("%("), std::string::npos) << text;
  screenshotShowsTheWindow("13-adm1");
}

// A configuration archive handed to the real program asks its password in a dialog on
// the X display that names the file; a wrong one is told as not correct before it is
// asked again; the right one brings its configurations into the list, its "Default"
// in the place of the device's own (asked first), and the program says what arrived.
TEST_F(MainRoad, AHandedInArchiveAsksItsPasswordAndJoinsTheList) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  std::string documents = home + "/documents";
  fs::create_directories(documents);
  setenv("BRISVALE_HOME", documents.c_str(), 1);
  // An archive as another program makes it, sealed with the password "open".
  const std::string plain = home + "/plain.zip", archive = home + "/road.bvconfig";
  std::string out;
  ASSERT_EQ(runCommand({python3(), "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    z.writestr('road.tpx', 'ConfigTitle=From The Road\\nnode=road.example\\n')\n"
                        "    z.writestr('ConfigTitle.tpx', 'ConfigTitle=Default\\nnode=road.example\\n')\n",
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
  ASSERT_TRUE(startMapped(*program, {BV_BRISVALE_PROGRAM, archive}));
  ASSERT_TRUE(waitFor("Configuration_Password")) << program->errors();
  EXPECT_TRUE(waitFor("Enter_the_password_of_\"road.bvconfig\".")) << "the question names the file";
  EXPECT_TRUE(alertPicture("Configuration Password", "11-archive-password"));
  click("Password");
  type("wrong");
  key("Return");
  ASSERT_TRUE(waitFor("Invalid_Password")) << "a wrong password is told";
  EXPECT_TRUE(waitFor("The_supplied_password_is_not_correct._Would_you_like_to_try_again?"));
  EXPECT_TRUE(alertPicture("Invalid Password", "11-wrong-password"));
  click("Try_Again");
  ASSERT_TRUE(waitFor("Configuration_Password")) << "asked again";
  click("Password");
  type("open");
  key("Return");
  // The archive's "Default" takes the place of the device's own when the person agrees.
  ASSERT_TRUE(waitFor("Configuration_Import")) << program->errors();
  EXPECT_TRUE(waitFor("The_imported_file_replaces_the_configurations_Default._Replace_them?"));
  click("Yes");
  ASSERT_TRUE(waitFor("Import_Finished")) << "the finished import is told; " << program->errors();
  EXPECT_TRUE(waitFor("Configurations:_From_The_Road,_Default"));
  EXPECT_TRUE(alertPicture("Import Finished", "12-import-finished"));
  click("OK");
  ASSERT_TRUE(gone("Import_Finished"));
  ASSERT_TRUE(waitFor("row:From_The_Road")) << program->errors();
  EXPECT_TRUE(gone("Configuration_Password"));
  snapshot("12-archive-imported");
  screenshotShowsTheWindow("12-archive-imported");
  int defaults = 0;
  std::ifstream listed(map);
  for (std::string line; std::getline(listed, line);) defaults += line.rfind("row:Default ", 0) == 0;
  EXPECT_EQ(defaults, 1) << "one row of that name";
  EXPECT_TRUE(fs::exists(archive)) << "the person's file is kept";
}

// A second start with a name that names no file: the running program says "Import
// Failed" in its window and the list stays as it was (before, an empty configuration
// named after the missing file joined it).
// The real program started while another program keeps its secret store: the passcode
// pad shows, a code tapped on it is refused with the store's answer and the pad stays;
// once the store answers, the kept code opens the program.
TEST_F(MainRoad, ThePasscodePadHoldsWhileTheSecretStoreCannotBeRead) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  const std::string documents = home + "/documents";
  fs::create_directories(documents + "/tpxfiles");
  std::ofstream(documents + "/tpxfiles/Mine.tpx") << "ConfigTitle=Mine\ncommtype=0\nnode=127.0.0.1\n";
  {
    ScopedSecretStore file{std::make_unique<FileSecretStore>(documents + "/secrets")};
    ASSERT_TRUE(GuardedSecret(kSecretAccountPasscode).set("2345"));  // the faces 1 2 3 4
    QSettingsUserDefaults settings(documents + "/settings.ini");
    settings.setObject(UserDefaults::prefixed("copiedTpxDefaults"), true);  // a later start: the passcode stays
    settings.synchronize();
  }
  auto holder = std::make_unique<LockHolder>(documents + "/secrets/secrets.lock");
  ASSERT_TRUE(holder->held());
  startProgram(documents);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Passcode")) << "the passcode was skipped; " << program->errors();
  auto tapCode = [&] {
    for (const char* face : {"1", "2", "3", "4"}) click(face);
  };
  tapCode();
  ASSERT_TRUE(alertPicture("Passcode Not Checked", "passcode-not-checked")) << "no refusal told; " << program->errors();
  click("OK");
  ASSERT_TRUE(gone("Passcode_Not_Checked"));
  ASSERT_TRUE(mapRewritten());
  EXPECT_EQ(readMap().count("Passcode"), 1u) << "the pad went";
  EXPECT_EQ(readMap().count("row:Mine"), 0u) << "the list shows under the pad";
  snapshot("passcode-not-checked-pad");  // the pad says "Not Checked" (for a person to look at)
  holder.reset();
  tapCode();
  ASSERT_TRUE(gone("Passcode")) << "the kept code did not open the program";
  EXPECT_TRUE(waitFor("row:Mine"));
}

TEST_F(MainRoad, ASecondStartWithAWrongNameSaysImportFailed) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  std::string documents = home + "/documents";
  fs::create_directories(documents);
  startProgram(documents);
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
  EXPECT_TRUE(alertPicture("Import Failed", "07-import-failed")) << "the alert never showed on the X display";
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

// The person quits while the host's print job is still open: the close ends the job, and
// as the program ends it is kept as a PDF in the print folder and said so, never lost
// without a word.
TEST_F(MainRoad, QuittingWithAHostsPrintJobOpenKeepsItAsPdf) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(printer)) GTEST_SKIP() << skipReason;
  programKeepsLibraryAllocations();  // it quits from inside the print dialog, Qt's D-Bus still connected
  // One write: the job's line comes in the read that shows "JOB-SENT".
  int port = startScriptedPeer(host, {"send " + hex("READY\r\nJOB-SENT\r\n\x1b[5iKEPT AT THE END\r\n"), "expecteof"});
  ASSERT_GT(port, 0);
  setenv("CUPS_SERVER", printer.value("CUPS_SERVER").c_str(), 1);
  openPrintingSession(port);
  if (HasFatalFailure()) return;
  key("alt+F4");
  ASSERT_TRUE(waitFor("Confirm_Disconnect")) << "Alt+F4 did not ask";
  click("Confirm_Disconnect");
  ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  keptOnePdf({"KEPT AT THE END"});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(printedJobs(printer.dir, 0, 0).empty()) << "nothing went to the printer unasked";
}

// SIGTERM, SIGINT and SIGHUP (a service manager, a shell's Ctrl+C, a closed terminal) end
// the program as the person's quit does, with no question asked, and then the process by
// that signal: a host's print job still open is kept as a PDF in the print folder and said
// so (a printer waiting, none, or one whose server is silent while the ended job waits for
// its printers), and a print file holds every byte the host sent; a logout's SIGTERM then
// SIGHUP, or a closed terminal's two SIGHUPs, end it alike, by the first. Before, the
// signal ended the process where it stood: nothing kept, nothing said, the print file
// empty (its bytes were still buffered); and then the same end's second signal did.
TEST_F(MainRoad, ASignalEndsTheProgramAsTheQuitDoes) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(printer)) GTEST_SKIP() << skipReason;
  programKeepsLibraryAllocations();
  std::string printed;  // 744 bytes for the print file, no CR (the file drops CRs)
  for (int i = 0; i < 24; ++i) printed += std::string(30, static_cast<char>('a' + i)) + "\n";
  const std::string documents = home + "/documents";
  fs::create_directories(documents + "/printers");
  std::ofstream(documents + "/printers/Direct.bvprinter") << kDirectPrinter;
  int nobody = 0;
  {
    LoopbackListener once;
    nobody = once.port();
  }
  // A print server that takes the connection and never answers: the job the host ended
  // waits for its printers when the signal comes.
  PeerProcess relay;
  const std::string silent = startRelay(relay, {"--op", "any", "--at", "start", "--how", "silent", "--cuts", "0"});
  ASSERT_FALSE(silent.empty()) << "the relay did not start";
  const struct {
    int signal;
    std::string printing;  // the configuration's print settings
    std::string server;    // the print server
    std::string job;       // what the host prints after JOB-SENT, left open unless ended
    int sameEnd = 0;       // a second signal of the same end, as soon as the first is taken
  } cases[] = {
      {SIGTERM, "printTransHash=Direct.bvprinter\n", printer.value("CUPS_SERVER"), "\x1b[5iKEPT AT THE SIGNAL\r\n"},
      {SIGINT, "prnopt=2\nprnfllst=capture.txt\nprnftype=0\n", printer.value("CUPS_SERVER"), "\x1b[5i" + printed},
      {SIGHUP, "printTransHash=Direct.bvprinter\n", "127.0.0.1:" + std::to_string(nobody),
       "\x1b[5iKEPT AT THE SIGNAL\r\n"},
      {SIGTERM, "printTransHash=Direct.bvprinter\n", silent, "\x1b[5iKEPT AT THE SIGNAL\r\n\x1b[4i"},
      // A logout (SIGTERM, then SIGHUP) and a closed terminal (SIGHUP twice) are one end each.
      {SIGTERM, "prnopt=2\nprnfllst=capture.txt\nprnftype=0\n", printer.value("CUPS_SERVER"), "\x1b[5i" + printed,
       SIGHUP},
      {SIGHUP, "printTransHash=Direct.bvprinter\n", silent, "\x1b[5iKEPT AT THE SIGNAL\r\n\x1b[4i", SIGHUP},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.signal == SIGTERM ? "SIGTERM" : c.signal == SIGINT ? "SIGINT" : "SIGHUP");
    SCOPED_TRACE(name + (c.sameEnd ? " and another of the same end" : ""));
    fs::remove_all(documents + "/prints");
    PeerProcess fresh;
    std::swap(host, fresh);
    // One write: the job's bytes come in the read that shows "JOB-SENT".
    int port = startScriptedPeer(host, {"send " + hex("READY\r\nJOB-SENT\r\n" + c.job), "expecteof"});
    ASSERT_GT(port, 0);
    setenv("CUPS_SERVER", c.server.c_str(), 1);
    openSession("PrintRoad.tpx", "Print_Road", printRoad(port) + c.printing);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitText("JOB-SENT")) << snapshotText();
    if (c.server == silent) {
      ASSERT_TRUE(waitUntil([&] { return readFile(home + "/relay.log").find("CUT ") != std::string::npos; }))
          << "the ended job never asked the print server; " << program->errors();
    }
    snapshot("24-before-" + name);
    // The same end's second signal comes as soon as the first is taken.
    ASSERT_TRUE(sendTaken(program->pid(), c.signal));
    if (c.sameEnd) ASSERT_EQ(kill(program->pid(), c.sameEnd), 0);
    EXPECT_EQ(program->wait(60000), -1) << "the program did not end by the signal; " << program->errors();
    EXPECT_EQ(program->endedBySignal(), c.signal) << program->errors();
    EXPECT_NE(program->errors().find(name + ": the program ends"), std::string::npos) << program->errors();
    if (c.printing.find("prnopt=2") != std::string::npos) {
      EXPECT_EQ(readFile(documents + "/prints/capture.txt"), printed) << program->errors();
      continue;
    }
    keptOnePdf({"KEPT AT THE SIGNAL"});
    if (HasFatalFailure()) return;
    keptToldAtTheNextStart();
  }
  EXPECT_TRUE(printedJobs(printer.dir, 0, 0).empty()) << "nothing went to the printer unasked";
}

// A signal that comes while a question or the print dialog the host's job raised waits
// for the person (their nested event loops running) ends the program all the same,
// asking nothing more (no "Disconnect Confirmation"): its close goes through as the
// person's quit does over them, and what becomes of the job waiting there is the quit's;
// a closed terminal's second SIGHUP is the same end.
TEST_F(MainRoad, ASignalOverAHostsQuestionOrPrintDialogEndsTheProgram) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(printer)) GTEST_SKIP() << skipReason;
  programKeepsLibraryAllocations();  // it ends from inside the print dialog, Qt's D-Bus still connected
  int nobody = 0;
  {
    LoopbackListener once;
    nobody = once.port();
  }
  const struct {
    int signal;
    std::string server;    // the print server
    std::string question;  // what waits for the person
    int sameEnd = 0;       // a second signal of the same end, as soon as the first is taken
  } cases[] = {
      {SIGTERM, "127.0.0.1:" + std::to_string(nobody), "Save_as_PDF"},
      {SIGHUP, printer.value("CUPS_SERVER"), "Print_Dialog"},
      // A closed terminal: two SIGHUPs, one end.
      {SIGHUP, printer.value("CUPS_SERVER"), "Print_Dialog", SIGHUP},
  };
  const std::string documents = home + "/documents";
  fs::create_directories(documents + "/printers");
  std::ofstream(documents + "/printers/Direct.bvprinter") << kDirectPrinter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    PeerProcess fresh;
    std::swap(host, fresh);
    int port = startScriptedPeer(host, {"send " + hex("READY\r\nJOB-SENT\r\n\x1b[5iASKED\r\n\x1b[4i"), "expecteof"});
    ASSERT_GT(port, 0);
    setenv("CUPS_SERVER", c.server.c_str(), 1);
    openSession("PrintRoad.tpx", "Print_Road", printRoad(port) + "printTransHash=Direct.bvprinter\n");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor(c.question)) << "nothing asked; " << program->errors();
    const std::string name = c.signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    ASSERT_TRUE(sendTaken(program->pid(), c.signal));
    if (c.sameEnd) ASSERT_EQ(kill(program->pid(), c.sameEnd), 0);
    EXPECT_EQ(program->wait(60000), -1) << "the program did not end by the signal; " << program->errors();
    EXPECT_EQ(program->endedBySignal(), c.signal) << program->errors();
    EXPECT_NE(program->errors().find("brisvale: " + name + ": the program ends"), std::string::npos)
        << program->errors();
    // The job that waited for the person is the quit's: kept, and told at the next start.
    keptOnePdf({"ASKED"});
    if (HasFatalFailure()) return;
    keptToldAtTheNextStart();
    fs::remove_all(documents + "/prints");
  }
}

// A print the server never had, through the real program: the connection to the print
// server (a real CUPS server behind a relay) is closed as the document's end is on its
// way. The job is not taken as printed: "Print Failed" says why, and Save as PDF keeps
// the host's pages. Before, the program took it as printed and said nothing; the server
// held the job without its document, never printed.
TEST_F(MainRoad, APrintTheServerNeverHadIsToldAndSavedAsPdf) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(printer)) GTEST_SKIP() << skipReason;
  PeerProcess relay;
  const std::string cutServer = startRelay(relay, {"--op", "Send-Document", "--at", "end", "--how", "fin"});
  ASSERT_FALSE(cutServer.empty()) << "the relay did not start";
  int port = startScriptedPeer(host, {"send " + hex("READY\r\n"), "send 1b5b3569", "send " + hex("NEVER ON PAPER\r\n"),
                                      "send 1b5b3469", "send " + hex("JOB-SENT\r\n"), "expecteof"});
  ASSERT_GT(port, 0);
  setenv("CUPS_SERVER", cutServer.c_str(), 1);
  personsDocumentsAtHome();
  openPrintingSession(port);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Print_Dialog")) << "no print dialog; " << program->errors();
  click("Print");
  ASSERT_TRUE(gone("Print_Dialog"));
  ASSERT_TRUE(waitFor("Print_Failed")) << "the job was taken as printed; " << readFile(home + "/relay.log")
                                       << program->errors();
  // With no window of the program active once the dialog has gone (no window manager
  // gives it back), the question is a window of its own.
  EXPECT_TRUE(windowPicture("Print Failed", "34-print-the-server-never-had"));
  bool reasonShown = false;
  for (const auto& [name, r] : readMap())
    reasonShown = reasonShown ||
                  name.find("was_not_printed._The_print_server_did_not_get_the_whole_document:_it_closed_the_connection.") !=
                      std::string::npos;
  EXPECT_TRUE(reasonShown) << "the alert does not say why";
  EXPECT_NE(readFile(home + "/relay.log").find("CUT "), std::string::npos);
  const std::string saved = saveAsPdfWithItsName();
  ASSERT_FALSE(saved.empty()) << "nothing was saved; " << program->errors();
  EXPECT_EQ(printedPageText(saved, 1), (std::vector<std::string>{"NEVER ON PAPER"}));
  EXPECT_TRUE(printedJobs(printer.dir, 0, 0).empty()) << "the printer had it after all";
}

// Where no printer exists, the job is not an error: saving it as PDF is offered, and the
// file the person saves holds the host's pages.
TEST_F(MainRoad, WithoutAPrinterAHostsPrintJobIsOfferedAsPdf) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  int port = startScriptedPeer(host, {"send " + hex("READY\r\n"), "send 1b5b3569", "send " + hex("saved as PDF\r\n"),
                                      "send 1b5b3469", "send " + hex("JOB-SENT\r\n"), "expecteof"});
  ASSERT_GT(port, 0);
  noPrintServer();
  personsDocumentsAtHome();
  openPrintingSession(port);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Save_as_PDF")) << "no offer to save as PDF; " << program->errors();
  EXPECT_TRUE(alertPicture("Save as PDF", "10-no-printer")) << "the offer never showed on the X display";
  const std::string saved = saveAsPdfWithItsName();
  ASSERT_FALSE(saved.empty()) << "nothing was saved; " << program->errors();
  EXPECT_EQ(printedPageText(saved, 1), (std::vector<std::string>{"saved as PDF"}));
}


// A host's burst of screen prints where there is no printer, through the real program on
// a real X server and the real telnetd: the jobs gather under one question that says how
// many wait while the host's output goes on behind it, one Escape (once the person has
// turned to it) settles them all, and the person types on to the host with no question
// coming back.
TEST_F(MainRoad, AHostsBurstOfPrintsWithNoPrinterLeavesOneQuestion) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  noPrintServer();
  openLoggedInPrintingSession("Burst");
  if (HasFatalFailure()) return;
  type("printf '\\033[i%.0s' $(seq 60); echo burst-$((4+4))");
  key("Return");
  ASSERT_TRUE(waitFor("Save_Brisvale_Print_as_PDF?_There_is_no_printer_on_this_computer._The_answer_is_for_all_60_print_"
                      "jobs_that_wait."))
      << "no question for the whole burst; " << program->errors();
  ASSERT_TRUE(waitText("\nburst-8\n")) << "the host's output stopped behind the question: " << snapshotText();
  size_t questions = 0;
  for (const auto& [name, r] : readMap()) questions += name == "Save_as_PDF";
  EXPECT_EQ(questions, 1u);
  EXPECT_TRUE(alertPicture("Save as PDF", "11-print-burst")) << "the question never showed on the X display";
  key("ctrl+Tab");  // the person turns to the question
  key("Escape");
  ASSERT_TRUE(gone("Save_as_PDF")) << "Escape left a question up";
  type("echo after-$((5+5))");
  key("Return");
  ASSERT_TRUE(waitText("\nafter-10\n")) << "the person's typing did not reach the host: " << snapshotText();
  ASSERT_TRUE(mapRewritten());
  EXPECT_EQ(readMap().count("Save_as_PDF"), 0u) << "a question came back";
  snapshot("12-after-the-burst");
  screenshotShowsTheWindow("12-after-the-burst");
}

// A question the host's print raises while the person types a command: what they type
// goes on to the host, Space and Return included, and answers nothing (before, the
// question took the keys: Space pressed "Save as PDF…", and the command line became the
// name of a PDF in the home folder). The person turns to the question with Ctrl+Tab, and
// then Escape is the question's.
TEST_F(MainRoad, KeysTypedForTheHostNeverAnswerAQuestionTheHostRaised) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  noPrintServer();
  if (const char* h = getenv("HOME")) savedHome = h;
  const std::string person = home + "/person";
  fs::create_directories(person);
  setenv("HOME", person.c_str(), 1);
  openLoggedInPrintingSession("Typing");
  if (HasFatalFailure()) return;
  const auto filesOfThePerson = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(person)) names.push_back(e.path().filename());
    return names;
  };
  const std::vector<std::string> before = filesOfThePerson();
  typeAsTheHostAsks("printf '\\033[i'", "Save_as_PDF");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(alertPicture("Save as PDF", "13-host-question-while-typing")) << "the question never showed";
  key("ctrl+Tab");
  key("Escape");
  ASSERT_TRUE(gone("Save_as_PDF")) << "Escape did not answer the question turned to";
  type("echo after-$((5+5))");
  key("Return");
  ASSERT_TRUE(waitText("\nafter-10\n")) << snapshotText();
  EXPECT_EQ(filesOfThePerson(), before) << "a file was saved in the home folder";
}

// The host resets the connection while the person types: its "Connection Error" waits for
// them to turn to it, and the keys typed meanwhile never answer it (before, the error took
// the keys and the next Space or Return pressed "Continue", the message gone unread).
// Ctrl+Tab turns to it and Return answers it.
TEST_F(MainRoad, KeysTypedAsTheHostResetsNeverAnswerItsConnectionError) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  const int port = startScriptedPeer(host, {"sendtext READY>", "expecttext x", "reset"});
  ASSERT_NE(port, 0) << host.errors();
  openSession("Reset.tpx", "Reset_Host",
              "ConfigTitle=Reset Host\nFilename=Reset.tpx\ncommtype=0\nnode=127.0.0.1\nport=" + std::to_string(port) +
                  "\nemulate=6\nlines=24\ncol=80\n");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitText("READY>")) << snapshotText();
  type("x");
  ASSERT_TRUE(waitFor("Connection_Error")) << "no error; " << program->errors();
  type(" y");
  key("Return");
  key("space");
  ASSERT_TRUE(mapRewritten());
  EXPECT_EQ(readMap().count("Connection_Error"), 1u) << "the typed keys answered the error";
  EXPECT_TRUE(alertPicture("Connection Error", "20-host-reset-while-typing")) << "the error never showed";
  key("ctrl+Tab");
  key("Return");
  ASSERT_TRUE(gone("Connection_Error")) << "Return did not answer the error turned to";
  EXPECT_EQ(host.wait(10000), 0) << host.errors();
}

// With a printer, the question the host's print raises is the print dialog: it too
// leaves what the person types to the terminal (before, the dialog took the keys and
// Return printed the job) until they turn to it with Ctrl+Tab; Escape then cancels it,
// nothing is printed, and the terminal has the keys again.
TEST_F(MainRoad, KeysTypedForTheHostNeverAnswerThePrintDialogTheHostRaised) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(printer)) GTEST_SKIP() << skipReason;
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  setenv("CUPS_SERVER", printer.value("CUPS_SERVER").c_str(), 1);
  openLoggedInPrintingSession("Typing");
  if (HasFatalFailure()) return;
  typeAsTheHostAsks("printf '\\033[5iPRINTED\\r\\n\\033[4i'", "Print_Dialog");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(windowPicture("Print", "14-print-dialog-while-typing")) << "the print dialog never showed";
  key("ctrl+Tab");
  key("Escape");
  ASSERT_TRUE(gone("Print_Dialog")) << "Escape did not answer the print dialog turned to";
  type("echo after-$((5+5))");
  key("Return");
  ASSERT_TRUE(waitText("\nafter-10\n")) << "the terminal did not have the keys again: " << snapshotText();
  EXPECT_TRUE(printedJobs(printer.dir, 0, 0).empty()) << "a job was printed";
  snapshot("15-after-the-print-dialog");
}

// The person's own Print Screen (the session's shortcut, through the terminal's key road)
// where there is no printer: the question it raises is theirs and takes the keys, so
// Escape answers it and Return presses "Save as PDF…" (a cancelled file dialog brings the
// question back, still with the keys). A question the host's print opened waits for the
// person, and their Print Screen joining it is their turn to it: Escape settles both jobs.
// Before, the person's own question waited for Ctrl+Tab as the host's do, and Escape
// went to the host.
TEST_F(MainRoad, ThePersonsOwnPrintScreenQuestionTakesTheKeys) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  noPrintServer();
  openLoggedInPrintingSession("Own");
  if (HasFatalFailure()) return;
  key("ctrl+shift+p");
  ASSERT_TRUE(waitFor("Save_as_PDF")) << "Print Screen asked nothing; " << program->errors();
  EXPECT_TRUE(alertPicture("Save as PDF", "18-own-print-screen")) << "the question never showed";
  key("Escape");
  ASSERT_TRUE(gone("Save_as_PDF")) << "Escape did not answer the person's own question";
  key("ctrl+shift+p");
  ASSERT_TRUE(waitFor("Save_as_PDF")) << program->errors();
  key("Return");
  std::string id;
  ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Save as PDF$"}, id, 30000), 0) << id;
  // The Escape is the file dialog's once it has the keys (a slow build maps it first).
  std::string out;
  runCommand({"xdotool", "windowfocus", "--sync", id.substr(0, id.find('\n'))}, out, 30000);
  key("Escape");
  ASSERT_TRUE(mapRewritten());
  ASSERT_TRUE(waitFor("Save_as_PDF")) << "the cancelled file dialog did not bring the question back";
  key("Escape");
  ASSERT_TRUE(gone("Save_as_PDF")) << "the question that came back did not have the keys";

  typeAsTheHostAsks("printf '\\033[i'", "Save_as_PDF");
  if (HasFatalFailure()) return;
  key("ctrl+shift+p");
  ASSERT_TRUE(waitFor("Save_Brisvale_Print_as_PDF?_There_is_no_printer_on_this_computer._The_answer_is_for_all_2_print_"
                      "jobs_that_wait."))
      << "the person's screen print did not join the host's question; " << program->errors();
  EXPECT_TRUE(alertPicture("Save as PDF", "19-own-print-screen-joins")) << "the question never showed";
  key("Escape");
  ASSERT_TRUE(gone("Save_as_PDF")) << "the person's press did not turn them to the question";
  type("echo after-$((5+5))");
  key("Return");
  ASSERT_TRUE(waitText("\nafter-10\n")) << "the terminal did not have the keys again: " << snapshotText();
}

// With a printer, the person's own Print Screen opens the print dialog with the keys in
// it: Escape cancels it and nothing is printed (before, it waited for Ctrl+Tab as the
// host's does, and Escape went to the host).
TEST_F(MainRoad, ThePersonsOwnPrintScreenDialogTakesTheKeys) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(printer)) GTEST_SKIP() << skipReason;
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  setenv("CUPS_SERVER", printer.value("CUPS_SERVER").c_str(), 1);
  openLoggedInPrintingSession("Own");
  if (HasFatalFailure()) return;
  key("ctrl+shift+p");
  ASSERT_TRUE(waitFor("Print_Dialog")) << "Print Screen opened no print dialog; " << program->errors();
  EXPECT_TRUE(windowPicture("Print", "20-own-print-dialog")) << "the print dialog never showed";
  key("Escape");
  ASSERT_TRUE(gone("Print_Dialog")) << "Escape did not answer the person's own print dialog";
  type("echo after-$((5+5))");
  key("Return");
  ASSERT_TRUE(waitText("\nafter-10\n")) << "the terminal did not have the keys again: " << snapshotText();
  EXPECT_TRUE(printedJobs(printer.dir, 0, 0).empty()) << "a cancelled job was printed";
}

// A host's burst of prints with a printer set up, through the real program against a
// real IPP Everywhere printer behind a private CUPS server: one print dialog answers all
// the jobs that wait (its title says how many) while the host's output goes on behind
// it, one Escape cancels them all, nothing reaches the printer, and the person types on
// to the host with no dialog coming back. Before, each job opened a dialog of its own
// once the one before was answered.
TEST_F(MainRoad, AHostsBurstOfPrintsWithAPrinterIsOnePrintDialog) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd) || !startServer(printer)) GTEST_SKIP() << skipReason;
  setenv("CUPS_SERVER", printer.value("CUPS_SERVER").c_str(), 1);
  openLoggedInPrintingSession("Burst");
  if (HasFatalFailure()) return;
  type("printf '\\033[i%.0s' $(seq 60); echo burst-$((4+4))");
  key("Return");
  ASSERT_TRUE(waitFor("Print_Dialog")) << "no print dialog; " << program->errors();
  ASSERT_TRUE(waitText("\nburst-8\n")) << "the host's output stopped behind the dialog: " << snapshotText();
  EXPECT_TRUE(windowPicture("Print: The answer is for all 60 print jobs that wait\\.", "16-print-dialog-burst"))
      << "no print dialog for the whole burst on the X display";
  size_t dialogs = 0;
  for (const auto& [name, r] : readMap()) dialogs += name == "Print_Dialog";
  EXPECT_EQ(dialogs, 1u);
  key("ctrl+Tab");  // the person turns to the dialog
  key("Escape");
  ASSERT_TRUE(gone("Print_Dialog")) << "Escape left a print dialog up";
  type("echo after-$((5+5))");
  key("Return");
  ASSERT_TRUE(waitText("\nafter-10\n")) << "the person's typing did not reach the host: " << snapshotText();
  ASSERT_TRUE(mapRewritten());
  EXPECT_EQ(readMap().count("Print_Dialog"), 0u) << "a print dialog came back";
  EXPECT_TRUE(printedJobs(printer.dir, 0, 0).empty()) << "a cancelled job reached the printer";
  snapshot("17-after-the-print-burst");
}

// A print server that takes the program's connection and never answers (a relay gone
// silent before the private CUPS server), through the real program against the real
// telnetd: the host prints a burst of jobs, and the window answers throughout: a command
// typed on the hardware keyboard and a line ended by a click on the on-screen Enter reach
// the host, with one thread more than before asking the server whatever the burst. Once
// the server has been silent for a minute the jobs are told as the print service tells
// it, under one question, and Save as PDF keeps every one. A job the host prints next
// waits for the server again; the person's quit keeps it as PDF and says so. Before, the
// printer list was asked on the window's thread, which the silent server held for good.
TEST_F(MainRoad, TheWindowAnswersWhileThePrintServerIsSilent) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd) || !startServer(printer)) GTEST_SKIP() << skipReason;
  programKeepsLibraryAllocations();  // it quits, Qt's D-Bus still connected
  PeerProcess relay;
  const std::string silentServer = startRelay(relay, {"--op", "any", "--at", "start", "--how", "silent", "--cuts", "0"});
  ASSERT_FALSE(silentServer.empty()) << "the relay did not start";
  setenv("CUPS_SERVER", silentServer.c_str(), 1);
  personsDocumentsAtHome();
  openLoggedInPrintingSession("Silent");
  if (HasFatalFailure()) return;
  struct Use {
    long threads = 0, descriptors = 0;
  };
  const std::string proc = "/proc/" + std::to_string(program->pid());
  auto use = [&] {
    Use u;
    std::istringstream status(readFile(proc + "/status"));
    for (std::string l; std::getline(status, l);)
      if (l.rfind("Threads:", 0) == 0) u.threads = std::stol(l.substr(8));
    std::error_code ec;
    for (auto it = fs::directory_iterator(proc + "/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      ++u.descriptors;
    return u;
  };
  const Use before = use();
  type("printf '\\033[5iSILENT %s\\r\\n\\033[4i' $(seq 20); echo burst-$((4+4))");
  key("Return");
  ASSERT_TRUE(waitText("\nburst-8\n")) << snapshotText();
  const auto serverHolds = [&] { return readFile(home + "/relay.log").find("CUT ") != std::string::npos; };
  ASSERT_TRUE(waitUntil(serverHolds)) << "the program never asked the print server; " << program->errors();
  type("echo typed-$((2+3))");
  key("Return");
  ASSERT_TRUE(waitText("\ntyped-5\n")) << "the window did not answer the keys while the server was silent";
  type("echo mark-$((6*7))");
  holdDown("Keyboard", "On-screen_keyboard");
  ASSERT_TRUE(waitFor("On-screen_keyboard")) << "the on-screen keyboard did not come";
  click("Enter");
  ASSERT_TRUE(waitText("\nmark-42\n")) << "the click did not reach the host while the server was silent";
  const Use during = use();
  EXPECT_LE(during.threads, before.threads + 1) << "more than one thread asks the server";
  EXPECT_LE(during.descriptors, before.descriptors + 2) << "more than one connection to the server";
  ASSERT_TRUE(mapRewritten());
  EXPECT_EQ(readMap().count("Print_Dialog"), 0u) << "the print dialog opened with no answer from the server";
  EXPECT_EQ(readMap().count("Print_Failed"), 0u) << "the server was given up before its minute";
  snapshot("35-window-answers-while-the-print-server-is-silent");
  screenshotShowsTheWindow("35-window-answers-while-the-print-server-is-silent");

  ASSERT_TRUE(waitFor("Print_Failed", nullptr, 240000)) << "the silent server was never given up; " << program->errors();
  EXPECT_TRUE(waitUntil([&] {
    for (const auto& [name, r] : readMap())
      if (name.find("Brisvale_Print_was_not_printed._The_print_server_did_not_answer:_it_was_silent_for_a_minute._The_"
                    "answer_is_for_all_20_print_jobs_that_wait.") != std::string::npos)
        return true;
    return false;
  })) << "the question does not say why, or not for every job";
  EXPECT_TRUE(alertPicture("Print Failed", "36-silent-print-server")) << "the question never showed";
  key("ctrl+Tab");  // the person turns to the question
  const std::string saved = saveAsPdfWithItsName();
  ASSERT_FALSE(saved.empty()) << "nothing was saved; " << program->errors();
  std::set<std::string> pages;
  EXPECT_TRUE(waitUntil([&] {
    pages.clear();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home + "/Documents", ec))
      if (e.path().extension() == ".pdf" && printedPageCount(e.path()) == 1) {
        const std::vector<std::string> text = printedPageText(e.path(), 1);
        pages.insert(text.empty() ? "" : text[0]);
      }
    return pages.size() == 20;
  })) << pages.size() << " of 20 jobs saved";
  EXPECT_EQ(pages.count("SILENT 1") + pages.count("SILENT 20"), 2u);

  type("printf '\\033[5iKEPT WHILE SILENT\\r\\n\\033[4i'; echo again-$((4+5))");
  key("Return");
  ASSERT_TRUE(waitText("\nagain-9\n")) << snapshotText();
  // The file dialog has gone and no window manager gives the window its focus back: it is
  // given as a window manager gives it on the person's click.
  std::string id, out;
  ASSERT_EQ(runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Brisvale"}, id, 30000), 0) << id;
  runCommand({"xdotool", "windowfocus", "--sync", id.substr(0, id.find('\n'))}, out, 30000);
  key("alt+F4");
  ASSERT_TRUE(waitFor("Confirm_Disconnect")) << "Alt+F4 did not ask; " << snapshotText();
  click("Confirm_Disconnect");
  ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  keptOnePdf({"KEPT WHILE SILENT"});
  EXPECT_TRUE(printedJobs(printer.dir, 0, 0).empty()) << "the printer had a job";
}

// The program as a screen reader sees it, through a private accessibility bus (a session
// D-Bus of its own, where the bus launcher and registry start on demand).
class DesktopAccess : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    for (const char* p : {"dbus-daemon", "/usr/bin/python3", "/usr/libexec/at-spi-bus-launcher"})
      if (!onPath(p)) missing += std::string(missing.empty() ? "" : ", ") + p;
    std::string out;
    if (missing.empty() && runCommand({"/usr/bin/python3", "-c", "import pyatspi"}, out, 30000) != 0)
      missing = "python3-pyatspi";
  }
  void TearDown() override {
    program.reset();
    bus.reset();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    MainRoad::TearDown();
  }
  bool startBus() { return startAccessibilityBus(bus); }
  // The program on its display and bus, its documents holding one configuration at the
  // telnetd whose keyboard layouts are stored as given.
  void startProgram(const std::string& layouts = "") {
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    ASSERT_TRUE(startBus()) << "no session bus";
    std::string documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    std::ofstream(documents + "/tpxfiles/Access.tpx") << "ConfigTitle=Access Road\ncommtype=0\nnode=127.0.0.1\nport="
                                                      << telnetd.port << "\nemulate=12\nlines=24\ncol=80\n" << layouts;
    setenv("BRISVALE_HOME", documents.c_str(), 1);
    program = std::make_unique<PeerProcess>();
    ASSERT_TRUE(startMapped(*program, {BV_BRISVALE_PROGRAM}));
    ASSERT_TRUE(waitFor("row:Access_Road")) << program->errors();
  }
  int atspi(const std::vector<std::string>& args, std::string& out) {
    std::vector<std::string> argv{"/usr/bin/python3", BV_ATSPI_CLIENT};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, out, 120000);
  }
  struct Node {
    int depth = 0;
    std::string role, name, actions;
  };
  std::vector<Node> tree() {
    std::string out;
    EXPECT_EQ(atspi({"dump"}, out), 0) << "the program is not on the accessibility bus";
    std::vector<Node> nodes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      f.resize(5);
      nodes.push_back({std::atoi(f[0].c_str()), f[1], f[2], f[3]});
    }
    return nodes;
  }
  // Every control a person can act on says what it is called.
  void everyControlIsNamed(const std::string& screen) {
    static const std::set<std::string> interactive = {
        "push button", "toggle button", "check box", "radio button", "list item", "table cell", "menu item",
        "text", "password text", "slider", "spin button", "combo box", "page tab", "tree item", "entry"};
    std::vector<Node> nodes = tree();
    EXPECT_GT(nodes.size(), 3u) << screen;
    for (const Node& n : nodes)
      EXPECT_FALSE(interactive.count(n.role) && n.name.empty()) << screen << ": an unnamed " << n.role;
  }
  const Node* find(const std::vector<Node>& nodes, const std::string& name, const std::string& role = "") {
    for (const Node& n : nodes)
      if (n.name == name && (role.empty() || n.role == role)) return &n;
    return nullptr;
  }
  void press(const std::string& name) {
    std::string out;
    EXPECT_EQ(atspi({"do", name, "push button", "Press"}, out), 0) << name;
  }

  std::unique_ptr<PeerProcess> bus;
};

// A screen reader finds every control named; the on-screen keys are buttons it presses,
// and what they type reaches the host; the Keyboards popover and the Disconnect
// confirmation are dialogs of the tree; the tablet's words are the desktop's.
TEST_F(DesktopAccess, AScreenReaderFindsNamesPressesKeysAndSeesTheDialogs) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  startProgram();
  if (HasFatalFailure()) return;
  everyControlIsNamed("the configuration list");
  {
    std::vector<Node> list = tree();
    bool swipe = false, press = false;
    for (const Node& n : list) {
      swipe = swipe || n.name.find("Swipe") != std::string::npos;
      press = press || n.name.find("press Delete") != std::string::npos;
    }
    EXPECT_FALSE(swipe) << "the desktop has no swipe";
    EXPECT_TRUE(press);
  }
  // A row's default action opens it, as a click does (it was "Toggle", which did nothing).
  {
    std::vector<Node> nodes = tree();
    const Node* row = find(nodes, "Access Road", "list item");
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(0u, row->actions.find("Press")) << "the first action: " << row->actions;
    std::string out;
    ASSERT_EQ(atspi({"do", "Access Road", "list item", "Press"}, out), 0);
  }
  ASSERT_TRUE(waitFor("Connect_to_Configuration")) << "the row did not open";
  everyControlIsNamed("the session editor");
  click("Connect_to_Configuration");
  ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come";
  ASSERT_TRUE(waitText("login:")) << snapshotText();
  EXPECT_NE(snapshotText().find(" for Linux v"), std::string::npos) << "the banner names the desktop";
  click("Terminal");
  logInAt(telnetd);
  if (HasFatalFailure()) return;

  // The prompt on the last row, then the on-screen keyboard: the window is wider than
  // tall, so the terminal is taller than the room the keyboard leaves, and the viewport
  // follows the cursor's row above the keyboard.
  type("seq 40");
  key("Return");
  ASSERT_TRUE(waitText("40\nbvpeer$")) << snapshotText();
  holdDown("Keyboard", "On-screen_keyboard");
  ASSERT_TRUE(waitFor("On-screen_keyboard"));
  {
    Rect keyboard, viewport, row;
    bool above = false;
    for (int waited = 0; waited < 60000 && !above; waited += 50) {
      auto items = readMap();
      keyboard = items["On-screen_keyboard"];
      viewport = items["Terminal_viewport"];
      row = items["cursor_row"];
      above = row.h > 0 && row.y >= viewport.y && row.y + row.h <= viewport.y + viewport.h &&
              row.y + row.h <= keyboard.y;
      if (!above) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(above) << "the cursor row at y " << row.y << " height " << row.h << ", the viewport " << viewport.y
                       << " to " << viewport.y + viewport.h << ", the keyboard's top " << keyboard.y;
    snapshot("20-keyboard-over-the-last-row");
  }
  everyControlIsNamed("the session screen with the on-screen keyboard");
  {
    std::vector<Node> nodes = tree();
    const Node* q = find(nodes, "q");
    ASSERT_NE(nullptr, q);
    EXPECT_EQ("push button", q->role);
    EXPECT_NE(q->actions.find("Press"), std::string::npos) << q->actions;
  }
  // Pressed through the accessibility bus, a command runs.
  for (const char* name : {"e", "x", "p", "r", "Space", "4", "0", "0", "Space", "-", "Space", "2", "1", "Enter"})
    press(name);
  ASSERT_TRUE(waitText("379")) << snapshotText();

  // Shift clicked on the keys by the pointer shifts one character: "echo Ab" prints "Ab"
  // (the shifted layout shows "A"; "b" is on the base layout only, so it is there again).
  for (const char* name : {"e", "c", "h", "o", "Space", "Shift", "A", "b", "Enter"}) click(name);
  ASSERT_TRUE(waitText("bvpeer$")) << snapshotText();
  {
    std::string text;
    for (int tries = 0; tries < 300; ++tries) {
      text = snapshotText();
      if (text.find("\nAb\n") != std::string::npos || text.find("\nAB\n") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_NE(text.find("\nAb\n"), std::string::npos) << "one shifted character: " << text;
  }
  snapshot("21-keys-by-screen-reader");

  // The Keyboards popover: a dialog whose cells are all named, the system keyboard
  // under the desktop's title.
  click("Keyboard");
  ASSERT_TRUE(waitFor("Keyboards_Popover"));
  {
    std::string out;
    ASSERT_EQ(atspi({"wait", "Keyboards Popover", "dialog"}, out), 0);
  }
  everyControlIsNamed("the Keyboards popover");
  {
    std::vector<Node> nodes = tree();
    EXPECT_NE(nullptr, find(nodes, "System Keyboard"));
    EXPECT_EQ(nullptr, find(nodes, "Standard iPhone"));
  }
  snapshot("22-keyboards-popover");
  click("Title");  // a press elsewhere in the window closes it
  ASSERT_TRUE(gone("Keyboards_Popover"));

  // The Disconnect confirmation is in the tree, and its button presses through it.
  click("Disconnect");
  {
    std::string out;
    ASSERT_EQ(atspi({"wait", "Disconnect Confirmation", "dialog"}, out), 0) << "the confirmation is not in the tree";
  }
  everyControlIsNamed("the Disconnect confirmation");
  snapshot("23-disconnect-confirmation");
  press("Confirm Disconnect");
  ASSERT_TRUE(waitFor("Connect")) << "not disconnected";
}

// The terminal's context menu is the desktop's: Shift+F10 opens it, a popup menu of the
// tree with named items; Paste chosen by the arrows and Return types the clipboard to the
// host and the terminal has the focus again; the Menu key opens it too, and Escape closes
// it without reaching the host.
TEST_F(DesktopAccess, TheTerminalsContextMenuIsInTheTreeAndAnswersTheKeys) {
  if (!onPath("xclip")) missing += std::string(missing.empty() ? "" : ", ") + "xclip";
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  startProgram();
  if (HasFatalFailure()) return;
  click("row:Access_Road");
  click("Connect_to_Configuration");
  ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come";
  ASSERT_TRUE(waitText("login:")) << snapshotText();
  click("Terminal");
  logInAt(telnetd);
  if (HasFatalFailure()) return;
  offer("clipboard", "echo menu-$((6*7))");
  if (HasFatalFailure()) return;
  std::string out;

  key("shift+F10");
  if (atspi({"wait", "Terminal Menu", "popup menu"}, out) != 0) {
    atspi({"dump"}, out);
    FAIL() << "the menu is not in the tree: " << out;
  }
  {
    std::vector<Node> nodes = tree();
    EXPECT_NE(find(nodes, "Copy", "menu item"), nullptr);
    EXPECT_NE(find(nodes, "Paste", "menu item"), nullptr);
  }
  everyControlIsNamed("the terminal's context menu");
  snapshot("40-terminal-context-menu");
  key("Down");
  key("Return");
  ASSERT_EQ(atspi({"gone", "Terminal Menu", "popup menu"}, out), 0) << "the menu stayed";
  EXPECT_TRUE(waitFor("focus:Terminal")) << "the focus did not come back to the terminal";
  key("Return");
  ASSERT_TRUE(waitText("menu-42")) << "Paste did not type the clipboard; " << snapshotText();

  key("Menu");
  ASSERT_EQ(atspi({"wait", "Terminal Menu", "popup menu"}, out), 0) << "the Menu key opened nothing";
  key("Escape");
  ASSERT_EQ(atspi({"gone", "Terminal Menu", "popup menu"}, out), 0) << "Escape did not close the menu";
  EXPECT_TRUE(waitFor("focus:Terminal")) << "the focus did not come back to the terminal";
  type("echo after-$((2+3))");
  key("Return");
  ASSERT_TRUE(waitText("after-5")) << "the escape reached the host; " << snapshotText();
  snapshot("41-after-the-context-menu");
}

// What a connection shows: a connection to another configuration starts on a clean
// screen (the new host's first line followed the last session's prompt), and while a
// connect is under way the state says "Connecting" and the old session is gone. Two real
// hosts and one that never answers (its listening socket's queue is full, so the connect
// waits for the kernel's retries).
TEST_F(DesktopAccess, ANewConnectionStartsCleanAndShowsThatItIsConnecting) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  PeerProcess first, second;
  int firstPort = startScriptedPeer(first, {"sendtext FIRST-HOST>", "expecteof"});
  int secondPort = startScriptedPeer(second, {"sendtext SECOND-HOST", "expecteof"});
  ASSERT_GT(firstPort, 0);
  ASSERT_GT(secondPort, 0);
  LoopbackListener dead;
  ASSERT_GT(dead.port(), 0);
  ASSERT_EQ(listen(dead.fd(), 0), 0);
  int filler = socket(AF_INET, SOCK_STREAM, 0);  // fills the queue: later connects wait
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(dead.port()));
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(startBus()) << "no session bus";
  std::string documents = home + "/documents";
  fs::create_directories(documents + "/tpxfiles");
  for (auto [file, title, port] : {std::tuple{"First", "First Host", firstPort}, {"Second", "Second Host", secondPort},
                                   {"Dead", "Dead Host", dead.port()}})
    std::ofstream(documents + "/tpxfiles/" + file + ".tpx")
        << "ConfigTitle=" << title << "\ncommtype=0\nnode=127.0.0.1\nport=" << port << "\nemulate=12\nlines=24\ncol=80\n";
  setenv("BRISVALE_HOME", documents.c_str(), 1);
  program = std::make_unique<PeerProcess>();
  ASSERT_TRUE(startMapped(*program, {BV_BRISVALE_PROGRAM}));
  ASSERT_TRUE(waitFor("row:First_Host")) << program->errors();
  auto connectTo = [&](const std::string& row) {
    if (!readMap().count(row)) click("Configure");
    click(row);
    click("Connect_to_Configuration");
    ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come";
  };
  std::string out;
  connectTo("row:First_Host");
  ASSERT_TRUE(waitText("FIRST-HOST>")) << snapshotText();
  EXPECT_NE(snapshotText().find(" for Linux v"), std::string::npos) << "the first session keeps the banner";

  connectTo("row:Second_Host");
  ASSERT_TRUE(waitText("SECOND-HOST")) << snapshotText();
  std::string text = snapshot("31-another-host");
  EXPECT_EQ(text.find("FIRST-HOST>"), std::string::npos) << "the last session's screen stays behind: " << text;
  EXPECT_EQ(text.rfind("SECOND-HOST", 0), 0u) << "the host's first line is the screen's first: " << text;

  connectTo("row:Dead_Host");
  EXPECT_EQ(atspi({"says", "Connection State", "label", "Connecting"}, out), 0) << "the connect is not shown";
  text = snapshot("32-connecting");
  EXPECT_EQ(text.find("SECOND-HOST"), std::string::npos) << "a connect looks like the live session before: " << text;
  // Disconnect gives the connect up.
  click("Disconnect");
  if (!readMap().count("Connect")) click("Confirm_Disconnect");
  EXPECT_EQ(atspi({"says", "Connection State", "label", "Disconnected"}, out), 0);
  snapshot("33-connect-given-up");
  close(filler);
}

}  // namespace
}  // namespace bv::test
