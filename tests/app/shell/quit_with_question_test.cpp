// Quitting the real program (on a real X server, Xvfb) while a question is up: files
// handed in by real second launches wait at the question, and when the program ends (the
// window closed as a window manager closes it, a host's disconnect that closes the
// program) they are dropped, never begun: the program ends with 0, the documents stay as
// they were, the handed-in files stay on disk, and the debug log says what was dropped.
// A close the person cancels drops nothing: the question comes back and the files that
// waited are imported after it, in order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/shell/real_program.h"
#include "app/shell/window_close.h"
#include "platform/settings/qsettings_defaults.h"
#include "platform/settings/user_defaults.h"

namespace bv::test {
namespace {

class QuitWithQuestion : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "quit-with-question"; }
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    programKeepsLibraryAllocations();
    internalTrace();
  }
  // The trace of the gate's decisions goes to the debug log of the documents folder.
  void internalTrace() {
    QSettingsUserDefaults settings(documents + "/settings.ini");
    settings.setObject(UserDefaults::prefixed("internalDebug"), true);
    settings.synchronize();
  }
  // A line of the log names the file as not imported.
  static bool namedNotImported(const std::string& trace, const std::string& file) {
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
      if (line.find(file) != std::string::npos && line.find("not imported") != std::string::npos) return true;
    return false;
  }
  void TearDown() override {
    RealProgram::TearDown();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Every file under the folder by its path inside it, with its bytes.
  static std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = read(e.path().string());
    return files;
  }
  std::string log() { return read(documents + "/debug/debug.log"); }
  static size_t count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
  // Waits until the debug log holds the line that many times.
  bool waitLog(const std::string& line, size_t times) {
    for (int waited = 0; waited < 60000; waited += 50) {
      if (count(log(), line) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Alpha, a configuration of the telnetd on loopback (extra: more of its lines), chosen
  // in the list, connected and logged in.
  void connectedToAlpha(const std::string& extra = "") {
    std::ofstream(documents + "/tpxfiles/Alpha.tpx") << "ConfigTitle=Alpha\ncommtype=0\nnode=127.0.0.1\nport="
                                                     << telnetd.port << "\nemulate=12\nlines=24\ncol=80\n" << extra;
    startProgram(documents);
    connectAtLogin("Alpha");
    if (HasFatalFailure()) return;
    logInAt(telnetd);
  }
  // A second start of the program with the file: it hands the file to the running one
  // and ends.
  void handIn(const std::string& file) {
    std::string out;
    ASSERT_EQ(runCommand({BV_BRISVALE_PROGRAM, file}, out, 60000), 0) << out;
  }
  // Hands in a file that asks "Replace it?" of Alpha, and while the question is up two
  // files of new configurations, which wait for it (the debug log says so); its picture
  // is kept as STEP.png.
  void handInWhileAsking(const std::string& step) {
    handed = home + "/handed";
    fs::create_directories(handed);
    std::ofstream(handed + "/Alpha.tpx") << "ConfigTitle=Alpha\nnode=replaced.example\n";
    std::ofstream(handed + "/Delta.tpx") << "ConfigTitle=Delta\nnode=delta.example\n";
    std::ofstream(handed + "/Echo.tpx") << "ConfigTitle=Echo\nnode=echo.example\n";
    handedBefore = contents(handed);
    documentsBefore = contents(documents + "/tpxfiles");
    handIn(handed + "/Alpha.tpx");
    ASSERT_TRUE(waitFor("The_imported_file_replaces_the_configuration_Alpha._Replace_it?")) << program->errors();
    EXPECT_TRUE(alertPicture("Configuration Import", step));
    handIn(handed + "/Delta.tpx");
    handIn(handed + "/Echo.tpx");
    for (const char* file : {"Delta.tpx", "Echo.tpx"})
      ASSERT_TRUE(waitLog(std::string("the import of ") + file + " waits for the question open now", 1)) << log();
    ASSERT_TRUE(readMap().count("Configuration_Import")) << "the question is still up";
  }
  // After the program ended: the documents as they were (Alpha not replaced, nothing
  // added, nothing half written), the handed-in files kept, the two drops traced.
  void expectNothingBegun() {
    const std::map<std::string, std::string> after = contents(documents + "/tpxfiles");
    for (const auto& [name, bytes] : after) {
      const auto before = documentsBefore.find(name);
      EXPECT_TRUE(before != documentsBefore.end() && before->second == bytes) << name << " came or changed:\n" << bytes;
    }
    EXPECT_EQ(after.size(), documentsBefore.size()) << "a configuration file went";
    EXPECT_EQ(contents(handed), handedBefore) << "the handed-in files are kept as they were";
    const std::string trace = log();
    EXPECT_EQ(count(trace, "the import of Delta.tpx dropped") + count(trace, "the import of Echo.tpx dropped"), 2u)
        << trace;
  }
  // The configuration files whose text holds the line.
  size_t storedWith(const std::string& line) {
    size_t n = 0;
    for (const auto& [name, bytes] : contents(documents + "/tpxfiles"))
      if (bytes.find(line + "\n") != std::string::npos) ++n;
    return n;
  }
  bool waitStored(const std::string& line) {
    for (int waited = 0; waited < 60000; waited += 50) {
      if (storedWith(line) == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // "Import Finished" for the configuration of that title answered by its OK, and gone. (Its
  // message names it alone: the note of a question before it names the same file waiting.)
  void importFinished(const std::string& title) {
    const std::string message = "Configurations:_" + title;
    ASSERT_TRUE(waitUntil([&] {
      const auto items = readMap();
      return items.count("Import_Finished") && items.count(message);
    })) << title << " was not told imported; " << log();
    click("OK");
    ASSERT_TRUE(gone(message)) << "the click did not answer " << title << "'s Import Finished";
  }
  std::string windowId(const std::string& title) {
    std::string id;
    EXPECT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}, id, 30000), 0) << title;
    return id.substr(0, id.find('\n'));
  }

  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
  std::string documents, handed;
  std::map<std::string, std::string> documentsBefore, handedBefore;
};

// A handed-in file asks "Replace it?"; two more are handed in meanwhile and wait; the
// window manager closes the window. The answer the end forces on the question keeps the
// configuration, and the two waiting files are never imported.
TEST_F(QuitWithQuestion, ClosingTheWindowDropsTheFilesHandedInMeanwhile) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  std::ofstream(documents + "/tpxfiles/Alpha.tpx") << "ConfigTitle=Alpha\ncommtype=0\nnode=alpha.example\n";
  startProgram(documents);
  ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
  handInWhileAsking("01-replace-it");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(askWindowToClose(std::stoul(windowId("Brisvale"))));
  EXPECT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  expectNothingBegun();
}

// The window manager's close over "Replace it?" while connected: the close answers the
// question and asks to disconnect; the person cancels. Nothing is dropped: "Replace it?"
// is asked again, and the files that waited (two handed in before the close, one while
// the close asked) are imported after it, in order. A close then confirmed ends the
// program and drops what waits at a question by then.
TEST_F(QuitWithQuestion, ACancelledCloseDropsNothing) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  connectedToAlpha();
  if (HasFatalFailure()) return;
  handInWhileAsking("03-replace-it-before-the-close");
  if (HasFatalFailure()) return;

  const unsigned long window = std::stoul(windowId("Brisvale"));
  ASSERT_TRUE(askWindowToClose(window));
  ASSERT_TRUE(waitFor("Confirm_Disconnect")) << "the close did not ask to disconnect; " << program->errors();
  EXPECT_FALSE(readMap().count("Configuration_Import")) << "the close answered the question before asking";
  std::ofstream(handed + "/Foxtrot.tpx") << "ConfigTitle=Foxtrot\nnode=foxtrot.example\n";
  handIn(handed + "/Foxtrot.tpx");
  ASSERT_TRUE(waitLog("the import of Foxtrot.tpx waits, the person asked to quit", 1)) << log();
  snapshot("04-disconnect-asked");
  click("Cancel");
  ASSERT_TRUE(waitFor("The_imported_file_replaces_the_configuration_Alpha._Replace_it?"))
      << "the question the close answered did not come back; " << log();
  EXPECT_TRUE(alertPicture("Configuration Import", "05-replace-it-again"));
  EXPECT_EQ(storedWith("node=delta.example") + storedWith("node=echo.example") + storedWith("node=foxtrot.example"), 0u)
      << "nothing that waited begins before the question is answered";
  click("Yes");
  ASSERT_TRUE(waitStored("node=replaced.example")) << log();
  importFinished("Alpha");
  if (HasFatalFailure()) return;
  for (const std::string next : {"Delta", "Echo", "Foxtrot"}) {
    std::string node = next;
    std::transform(node.begin(), node.end(), node.begin(), ::tolower);
    ASSERT_TRUE(waitStored("node=" + node + ".example")) << next << " was not imported; " << log();
    importFinished(next);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(gone("Import_Finished"));
  EXPECT_TRUE(readMap().count("Terminal")) << "the session stays";
  std::string trace = log();
  EXPECT_EQ(count(trace, ".tpx dropped"), 0u) << trace;
  EXPECT_EQ(count(trace, "the person stays"), 1u) << trace;

  // A close confirmed: the program ends, what waits at the question then is dropped.
  handIn(handed + "/Alpha.tpx");
  ASSERT_TRUE(waitFor("The_imported_file_replaces_the_configuration_Alpha._Replace_it?")) << log();
  std::ofstream(handed + "/Golf.tpx") << "ConfigTitle=Golf\nnode=golf.example\n";
  handIn(handed + "/Golf.tpx");
  ASSERT_TRUE(waitLog("the import of Golf.tpx waits for the question open now", 1)) << log();
  ASSERT_TRUE(askWindowToClose(window));
  click("Confirm_Disconnect");
  EXPECT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  trace = log();
  EXPECT_EQ(count(trace, "the import of Golf.tpx dropped, the person asked to quit"), 1u) << trace;
  EXPECT_EQ(storedWith("node=golf.example"), 0u) << "a file that waited was imported as the program ended";
  EXPECT_TRUE(fs::exists(handed + "/Golf.tpx")) << "the handed-in file stays on disk";
}

// The window manager closes the window over an archive's own question, with no session
// and with a session whose Disconnect the person confirms; a third file was handed in
// at the question. The close ends the program: nothing more of the archive is written
// (its new configuration Charlie included), nothing more is asked, and the archive and
// the third file stay on disk, each named in the debug log as not imported.
TEST_F(QuitWithQuestion, ClosingTheWindowOverAnArchivesQuestionEndsTheProgram) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "a session connected" : "no session");
    const std::string name = connected ? "connected" : "alone";
    documents = home + "/documents-" + name;
    fs::create_directories(documents + "/tpxfiles");
    internalTrace();
    std::ofstream(documents + "/tpxfiles/Bravo.tpx") << "ConfigTitle=Bravo\nnode=bravo.example\n";
    if (connected) {
      connectedToAlpha();
    } else {
      std::ofstream(documents + "/tpxfiles/Alpha.tpx") << "ConfigTitle=Alpha\nnode=alpha.example\n";
      startProgram(documents);
      ASSERT_TRUE(waitFor("row:Bravo")) << program->errors();
    }
    if (HasFatalFailure()) return;
    // The archive replaces Alpha and Bravo (one question) and brings Charlie.
    handed = home + "/handed-" + name;
    fs::create_directories(handed + "/entries");
    std::ofstream(handed + "/entries/Alpha.tpx") << "ConfigTitle=Alpha\nnode=replaced.example\n";
    std::ofstream(handed + "/entries/Bravo.tpx") << "ConfigTitle=Bravo\nnode=replaced.example\n";
    std::ofstream(handed + "/entries/Charlie.tpx") << "ConfigTitle=Charlie\nnode=charlie.example\n";
    std::string out;
    ASSERT_EQ(runCommand({"zip", "-jq", handed + "/sites.bvconfig", handed + "/entries/Alpha.tpx",
                          handed + "/entries/Bravo.tpx", handed + "/entries/Charlie.tpx"}, out, 30000), 0) << out;
    std::ofstream(handed + "/Delta.tpx") << "ConfigTitle=Delta\nnode=delta.example\n";
    handedBefore = contents(handed);
    documentsBefore = contents(documents + "/tpxfiles");
    handIn(handed + "/sites.bvconfig");
    ASSERT_TRUE(waitFor("The_imported_file_replaces_the_configurations_Alpha,_Bravo._Replace_them?")) << log();
    EXPECT_TRUE(alertPicture("Configuration Import", "06-archive-asks-" + name));
    handIn(handed + "/Delta.tpx");
    ASSERT_TRUE(waitLog("the import of Delta.tpx waits for the question open now", 1)) << log();

    ASSERT_TRUE(askWindowToClose(std::stoul(windowId("Brisvale"))));
    if (connected) click("Confirm_Disconnect");
    EXPECT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
    EXPECT_EQ(contents(documents + "/tpxfiles"), documentsBefore) << "the archive wrote after the close";
    EXPECT_EQ(contents(handed), handedBefore) << "the handed-in files are kept as they were";
    const std::string trace = log();
    for (const std::string file : {"/sites.bvconfig", "/Delta.tpx"})
      EXPECT_TRUE(namedNotImported(trace, handed + file)) << file << " is not named in the log:\n" << trace;
    program.reset();
  }
}

// The same, ended by the host: the session's configuration closes the program when the
// host disconnects, and the host does while the question is up.
TEST_F(QuitWithQuestion, AHostThatEndsTheProgramDropsTheFilesHandedInMeanwhile) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  connectedToAlpha("closedisc=1\n");
  if (HasFatalFailure()) return;
  // The host logs out once the test says so.
  const std::string go = home + "/go";
  type("while [ ! -e " + go + " ]; do sleep 0.1; done; exit");
  key("Return");
  handInWhileAsking("02-replace-it-over-the-session");
  if (HasFatalFailure()) return;

  std::ofstream(go) << "\n";
  EXPECT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  expectNothingBegun();
}

}  // namespace
}  // namespace bv::test
