// What a quit of the real program (on a real X server, Xvfb, keys by xdotool) does with
// the host's print jobs, against the real telnetd: a question the host's print raised
// ("Save Brisvale Print as PDF?" without a printer, the print dialog with a private CUPS
// server's IPP printer) is never answered by the quit, a cancelled quit leaves it waiting,
// and a quit that goes through keeps its jobs as PDF in the print folder; e-mail jobs that
// wait for a mail program that stays open are kept alike, and so are jobs waiting for a
// busy printer's next try. The person is told where: in the quit's question, or else at
// the next start, which also tells the jobs a host's burst had dropped.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/shell/real_program.h"
#include "app/shell/window_close.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/settings/qsettings_defaults.h"
#include "session/config/secret_hash.h"
#include "support/printed_pages.h"
#include "support/signal_taken.h"

namespace bv::test {
namespace {

class QuitKeeps : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "quit-keeps"; }
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    programKeepsLibraryAllocations();
  }
  // The PDFs in the print folder, by name.
  std::vector<std::string> keptPdfs() { return pdfsIn(documents + "/prints"); }
  // The words of the first page of each PDF kept, in the order of their names.
  std::vector<std::string> keptTexts() {
    std::vector<std::string> texts;
    for (const std::string& pdf : keptPdfs()) {
      std::string text;
      for (const std::string& line : printedPageText(pdf, 1)) text += line + "\n";
      texts.push_back(text);
    }
    return texts;
  }
  // The name the ui map gives a text: its blanks and line ends as underscores.
  static std::string mapped(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }, '_');
    return text;
  }
  // What the quit's question says of that many jobs not gone out.
  std::string quitSays(int jobs) {
    return mapped((jobs == 1 ? std::string("1 print job has") : std::to_string(jobs) + " print jobs have") +
                  " not gone out yet. Quitting keeps what is still waiting as PDF in the folder\n" + documents + "/prints");
  }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The host prints as the shell's command line asks, and shows the mark after it.
  void hostPrints(const std::string& print, const std::string& mark) {
    type(print + "; echo " + mark + "-$((2+3))");
    key("Return");
    ASSERT_TRUE(waitText("\n" + mark + "-5\n")) << snapshotText();
  }
  // Alt+F4 while connected: the disconnect question comes, saying what the quit keeps, and
  // the host's question (by its map name) is not answered by it.
  void quitAsks(int jobs, const std::string& step) {
    key("alt+F4");
    ASSERT_TRUE(waitFor("Confirm_Disconnect")) << "Alt+F4 did not ask; " << program->errors();
    EXPECT_TRUE(waitFor(quitSays(jobs), nullptr, 10000)) << "the question does not say what the quit keeps";
    snapshot(step);
  }

  // A session whose host printing goes to the mail program (a stand-in xdg-email in bin
  // that writes its log as it starts): the host prints, its mail program starts, and the
  // person quits with that many jobs not gone out and confirms it.
  void quitWhileMailing(const std::string& title, const std::string& printer, const std::string& bin,
                        const std::string& log, const std::string& print, int jobs, const std::string& step,
                        const std::vector<std::string>& args = {}) {
    openLoggedInPrintingSession(telnetd, title, printer, {"PATH=" + bin + ":" + std::string(getenv("PATH"))}, "", args);
    if (HasFatalFailure()) return;
    hostPrints(print, "mailed");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return !readFile(log).empty(); })) << "no mail program started; " << program->errors();
    quitAsks(jobs, step);
    if (HasFatalFailure()) return;
    click("Confirm_Disconnect");
  }

  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
  PeerServer printer{"print_peer.sh", "printer"};
  PeerProcess host;  // a scripted host
  std::string documents;
};

// No printer: the host prints its screen and "Save Brisvale Print as PDF?" waits. Alt+F4
// asks to disconnect, saying where what has not gone out will be kept, and the question
// is out of sight but not answered: Cancel brings it back, its job still there. Alt+F4
// again and "Disconnect": the program ends with the job kept as a PDF of the screen,
// said on its standard error; the quit's question said it, so the next start need not.
// Before, the close answered the question with Cancel: the job was dropped, nothing was
// kept or said, and after a cancelled quit the question was gone.
TEST_F(QuitKeeps, AQuitNeverAnswersTheHostsQuestionAndKeepsItsJob) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  noPrintServer();
  openLoggedInPrintingSession(telnetd, "Asks");
  if (HasFatalFailure()) return;
  hostPrints("printf '\\033[i'", "quit-keeps");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Save_as_PDF")) << "no question; " << program->errors();

  quitAsks(1, "01-quit-over-the-hosts-question");
  if (HasFatalFailure()) return;
  EXPECT_FALSE(readMap().count("Save_as_PDF")) << "the question stays up under the quit's";
  click("Cancel");
  ASSERT_TRUE(waitFor("Save_as_PDF")) << "a cancelled quit did not leave the question waiting; " << program->errors();
  EXPECT_TRUE(alertPicture("Save as PDF", "02-the-question-after-a-cancelled-quit"));
  EXPECT_TRUE(keptPdfs().empty()) << "a cancelled quit kept the job";

  quitAsks(1, "03-quit-again");
  if (HasFatalFailure()) return;
  click("Confirm_Disconnect");
  ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  const std::vector<std::string> texts = keptTexts();
  ASSERT_EQ(texts.size(), 1u) << program->errors();
  EXPECT_NE(texts[0].find("echo quit-keeps-$((2+3))"), std::string::npos) << "not the screen printed: " << texts[0];
  EXPECT_NE(program->errors().find("waited for the person when the program ended; it was saved as " + keptPdfs()[0]),
            std::string::npos)
      << program->errors();
  EXPECT_FALSE(fs::exists(documents + "/last-end.txt")) << "the quit's question said it already";
}

// The host prints its screen and logs out, and the question waits: the program ends with
// no question of its own, by the window manager's close of its last window (no session to
// ask a disconnect for) or by the host's hang-up under "close on disconnect". Either way
// the job is kept as a PDF, and the next start tells what was kept and where ("When
// Brisvale Last Ended") until the person has read it. Before, the job was dropped and
// nothing was said anywhere.
TEST_F(QuitKeeps, EndsWithNoQuestionKeepTheJobAndTellItAtTheNextStart) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  noPrintServer();
  for (const bool closeOnDisconnect : {true, false}) {
    SCOPED_TRACE(closeOnDisconnect ? "the host's close on disconnect" : "the window manager's close");
    fs::remove_all(documents);
    openLoggedInPrintingSession(telnetd, "Leaves", kDirectPrinter, {}, closeOnDisconnect ? "closedisc=1\n" : "");
    if (HasFatalFailure()) return;
    type("printf '\\033[i'; sleep 1; exit");
    key("Return");
    ASSERT_TRUE(waitFor("Save_as_PDF")) << "no question; " << program->errors();
    if (!closeOnDisconnect) {
      ASSERT_TRUE(waitFor("Connect")) << "the host did not hang up; " << snapshotText();
      std::string id;
      ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Brisvale"}, id, 30000), 0);
      ASSERT_TRUE(askWindowToClose(std::stoul(id)));
    }
    ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
    const std::vector<std::string> kept = keptPdfs();
    EXPECT_EQ(kept.size(), 1u) << program->errors();
    if (closeOnDisconnect || kept.size() != 1) continue;

    startProgram(documents);
    if (HasFatalFailure()) return;
    const std::string told = mapped("The print job \"Brisvale Print\" waited for the person when the program ended; "
                                    "it was saved as " + kept[0] + ".");
    ASSERT_TRUE(waitFor(told)) << "the next start did not tell it; " << program->errors();
    EXPECT_TRUE(alertPicture("When Brisvale Last Ended", "04-told-at-the-next-start"));
    click("OK");
    ASSERT_TRUE(gone("When_Brisvale_Last_Ended"));
    EXPECT_FALSE(fs::exists(documents + "/last-end.txt")) << "read, it is not told again";
    key("alt+F4");
    ASSERT_EQ(program->wait(60000), 0) << program->errors();
  }
}

// A print file (the printer controller writing the host's print into a file of the
// print folder): the person quits while the host's job is still open, and the file holds
// every line the host printed. (A scripted host: what follows the job's start goes to the
// file, not the screen, so its lines come in the one write that shows "JOB-SENT".)
TEST_F(QuitKeeps, AQuitLeavesEveryLineTheHostPrintedInItsPrintFile) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  const int port = startScriptedPeer(host, {"send " + hex("JOB-SENT\r\n\x1b[5iFILE LINE 1\r\nFILE LINE 2\r\n"), "expecteof"});
  ASSERT_GT(port, 0) << host.errors();
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  fs::create_directories(documents + "/tpxfiles");
  std::ofstream(documents + "/tpxfiles/Files.tpx")
      << "ConfigTitle=Files\ncommtype=0\nnode=127.0.0.1\nport=" << port
      << "\nemulate=12\nlines=24\ncol=80\nprnopt=2\nprnfllst=capture.txt\nprnftype=0\n";
  startProgram(documents);
  if (HasFatalFailure()) return;
  click("row:Files");
  click("Connect_to_Configuration");
  ASSERT_TRUE(waitText("JOB-SENT")) << snapshotText();
  key("alt+F4");
  ASSERT_TRUE(waitFor("Confirm_Disconnect")) << "Alt+F4 did not ask; " << program->errors();
  click("Confirm_Disconnect");
  ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  EXPECT_EQ(readFile(documents + "/prints/capture.txt"), "FILE LINE 1\nFILE LINE 2\n");
  EXPECT_TRUE(keptPdfs().empty());
}

// With a printer (a private cupsd with an IPP printer), on a dark desktop: the host's
// print waits in the print dialog. Alt+F4 asks, saying where the job will be kept; Escape
// cancels the quit and the dialog is still there. Alt+F4, Tab, Return: the program ends,
// nothing printed, the job kept as a PDF and said. Before, the end answered the dialog
// with Cancel: nothing printed, nothing kept, nothing said.
TEST_F(QuitKeeps, AQuitNeverAnswersThePrintDialogAndKeepsItsJob) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd) || !startServer(printer)) GTEST_SKIP() << skipReason;
  setenv("CUPS_SERVER", printer.value("CUPS_SERVER").c_str(), 1);
  openLoggedInPrintingSession(telnetd, "Dialog", kDirectPrinter, darkDesktopEnvironment());
  if (HasFatalFailure()) return;
  hostPrints("printf '\\033[5iDIALOG JOB\\r\\n\\033[4i'", "dialog");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Print_Dialog")) << "no print dialog; " << program->errors();

  quitAsks(1, "05-quit-over-the-print-dialog-dark");
  if (HasFatalFailure()) return;
  key("Escape");
  ASSERT_TRUE(gone("Confirm_Disconnect")) << "Escape did not cancel the quit";
  ASSERT_TRUE(mapRewritten());
  EXPECT_TRUE(readMap().count("Print_Dialog")) << "a cancelled quit answered the print dialog";
  EXPECT_TRUE(windowPicture("Print", "06-the-print-dialog-after-a-cancelled-quit-dark")) << "the dialog is not shown";

  quitAsks(1, "07-quit-again-over-the-print-dialog-dark");
  if (HasFatalFailure()) return;
  key("Tab");
  key("Return");
  ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  const std::vector<std::string> texts = keptTexts();
  ASSERT_EQ(texts.size(), 1u) << program->errors();
  EXPECT_EQ(texts[0], "DIALOG JOB\n");
  EXPECT_NE(program->errors().find("waited for the print dialog when the program ended; it was saved as " +
                                   keptPdfs()[0]),
            std::string::npos)
      << program->errors();
  EXPECT_TRUE(printedJobs(printer.dir, 0, 0).empty()) << "a job nobody answered for was printed";
}

// E-mail, on the phone's screens: a mail program that stays open (a stand-in xdg-email
// that notes its start and sleeps), three jobs from the host, the person quits while the
// first is with it. The quit's question counts the three; the end gives the mail program
// its few seconds, stops it, and keeps all three as PDF, each said. Before, the two that
// waited were in no PDF and reached no mail program, said only on standard error.
TEST_F(QuitKeeps, EMailJobsWaitingAtAQuitAreKept) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  const std::string bin = home + "/bin", log = home + "/xdg-email.log";
  fs::create_directories(bin);
  std::ofstream(bin + "/xdg-email") << "#!/bin/sh\necho \"$$ $*\" >> '" << log << "'\nexec sleep 20\n";
  fs::permissions(bin + "/xdg-email", fs::perms::owner_all);
  const std::string mail = "ConfigTitle=Direct\ndestination=2\nprintScreenType=0\nrows=65\ncolumns=80\nspoolPrintJob=0\n"
                           "emailSubject=Host print\nemailText=1\nemailAttachment=1\n";
  quitWhileMailing("Mails", mail, bin, log, "printf '\\033[5iONE\\033[4i\\033[5iTWO\\033[4i\\033[5iTHREE\\033[4i'", 3,
                   "08-quit-with-mails-waiting-phone", {"--phone"});
  if (HasFatalFailure()) return;
  ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"ONE\n", "TWO\n", "THREE\n"})) << program->errors();
  const std::string errors = program->errors();
  EXPECT_EQ(count(errors, "the e-mail \"Host print\" was not sent: the mail program did not finish before the program "
                          "ended; it was saved as "),
            1u)
      << errors;
  EXPECT_EQ(count(errors, "the e-mail \"Host print\" was not handed to the mail program before the program ended; it "
                          "was saved as "),
            2u)
      << errors;
  const std::string runs = readFile(log);
  EXPECT_EQ(count(runs, "\n"), 1u) << "the mail program ran for a job the quit kept: " << runs;
  const pid_t stayed = std::stoi(runs);
  EXPECT_NE(kill(stayed, 0), 0) << "the mail program that stayed open is left running";
}

// The person quits while the mail program a host's job went to still runs, and that
// program reads the job's attachment only once the window has gone (a mail program taking
// its time): the attachment is there for it until it is done, the job counts as handed
// over, nothing is kept as PDF in its place. (The desktop program's end waits for its mail
// program before its session goes; brisvale-session's did not, PrintRoad's
// AMailProgramKeepsItsAttachmentUntilItIsDone. The message now keeps the attachment on
// both.)
TEST_F(QuitKeeps, AMailProgramKeepsItsAttachmentThroughTheQuit) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  const std::string bin = home + "/bin", log = home + "/xdg-email.log", go = home + "/read-now",
                    record = home + "/attachment.txt";
  fs::create_directories(bin);
  // A stand-in xdg-email: it notes its start, waits for the word to read (at most 20 s),
  // reads its attachment and says it took the message either way.
  std::ofstream(bin + "/xdg-email") << "#!/bin/sh\nfor a; do [ \"$prev\" = --attach ] && file=$a; prev=$a; done\n"
                                    << "echo started >> '" << log << "'\n"
                                    << "i=0; until [ -e '" << go << "' ] || [ $i -ge 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                                    << "if cat \"$file\" > '" << record << "'; then echo read >> '" << log
                                    << "'; else echo \"cannot read $file\" >> '" << log << "'; fi\nexit 0\n";
  fs::permissions(bin + "/xdg-email", fs::perms::owner_all);
  const std::string mail = "ConfigTitle=Direct\ndestination=2\nprintScreenType=0\nrows=65\ncolumns=80\nspoolPrintJob=0\n"
                           "emailSubject=Read late\nemailText=0\nemailAttachment=1\n";
  quitWhileMailing("Late", mail, bin, log, "printf '\\033[5iREAD AFTER THE QUIT\\033[4i'", 1,
                   "15-quit-while-the-mail-program-runs");
  if (HasFatalFailure()) return;
  // The window has gone: the program's end is under way.
  ASSERT_TRUE(waitUntil([&] {
    std::string out;
    return runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Brisvale"}, out, 30000) != 0;
  })) << program->errors();
  std::ofstream(go) << "";
  ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
  EXPECT_EQ(readFile(log), "started\nread\n") << program->errors();
  EXPECT_NE(readFile(record).find("READ AFTER THE QUIT"), std::string::npos) << readFile(record);
  EXPECT_TRUE(keptPdfs().empty()) << "the mail program had the job; " << program->errors();
  EXPECT_EQ(program->errors().find("was not sent"), std::string::npos) << program->errors();
}

// What the last end told waits until the person presses OK on "When Brisvale Last
// Ended": the program ending over the notice by SIGTERM, by SIGHUP, by a logout (SIGTERM
// then SIGHUP) or a closed terminal (SIGHUP twice), or by the window manager's close,
// leaves it unread, and the next start tells it again. A job that waits for the person
// meanwhile ("Save as PDF?": the session connects by itself at the start, its host prints
// with no printer there) is kept as a PDF by the logout and by the closed terminal alike,
// the process ending by the end's first signal, and the next start tells it after the
// earlier lines. Before, a signal or a close ran the notice's OK: the note was removed
// and every unread line lost; and the second signal of one end ended the process at once,
// the job lost with nothing told.
TEST_F(QuitKeeps, OnlyThePersonsOKForgetsWhatTheLastEndTold) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  noPrintServer();
  fs::create_directories(documents + "/tpxfiles");
  fs::create_directories(documents + "/printers");
  std::ofstream(documents + "/printers/Direct.bvprinter") << kDirectPrinter;
  const std::string note = documents + "/last-end.txt";
  const std::string earlier = "the print job \"Earlier\" waited for the person when the program ended; it was saved as "
                              "/an/earlier/place.pdf";
  std::ofstream(note) << earlier << "\n";
  // The notice tells it, a sentence (a line of its message).
  auto tellsEarlier = [&] {
    return waitUntil([&] {
      for (const auto& [name, where] : readMap())
        if (name.find(mapped("The" + earlier.substr(3) + ".")) != std::string::npos) return true;
      return false;
    });
  };
  fs::permissions(note, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  enum class End { Signals, WindowClose };
  const struct {
    const char* what;
    End end;
    std::vector<int> sent;
    bool job;  // a host's job waits for the person
  } cases[] = {
      {"SIGTERM", End::Signals, {SIGTERM}, false},
      {"SIGHUP", End::Signals, {SIGHUP}, false},
      {"the window manager's close", End::WindowClose, {}, false},
      {"a logout, a job waiting for the person", End::Signals, {SIGTERM, SIGHUP}, true},
      {"a closed terminal, a job waiting for the person", End::Signals, {SIGHUP, SIGHUP}, true},
  };
  size_t keptJobs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeerProcess fresh;
    std::swap(host, fresh);
    {
      // The session connects by itself at the start, as the person set it up.
      QSettingsUserDefaults settings(documents + "/settings.ini");
      settings.setObject(UserDefaults::prefixed("copiedTpxDefaults"), true);
      settings.setObject(UserDefaults::prefixed("currentConfig"), std::string(c.job ? "Asks.tpx" : ""));
      settings.setObject(UserDefaults::prefixed("autoConnectFilename"), std::string(c.job ? "Asks.tpx" : ""));
      settings.synchronize();
    }
    if (c.job) {
      const int port = startScriptedPeer(host, {"send " + hex("READY\r\n\x1b[5iASKED\r\n\x1b[4i"), "sleep 60000"});
      ASSERT_GT(port, 0);
      std::ofstream(documents + "/tpxfiles/Asks.tpx")
          << "ConfigTitle=Asks\ncommtype=0\nnode=127.0.0.1\nport=" << port
          << "\nconfigType=0\nemulate=12\nlines=24\ncol=80\nprintTransHash=Direct.bvprinter\n";
    }
    startProgram(documents);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tellsEarlier()) << "the next start did not tell it; " << program->errors();
    if (c.job) {
      ASSERT_TRUE(waitFor("Save_as_PDF")) << "the host's job did not ask; " << program->errors();
    }
    if (c.end == End::WindowClose) {
      std::string id;
      ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Brisvale"}, id, 30000), 0);
      ASSERT_TRUE(askWindowToClose(std::stoul(id)));
      ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
    } else {
      // The next comes as soon as the one before is taken, as the end's own signals do.
      for (const int signal : c.sent) ASSERT_TRUE(sendTaken(program->pid(), signal));
      EXPECT_EQ(program->wait(60000), -1) << "the program did not end by a signal; " << program->errors();
      EXPECT_EQ(program->endedBySignal(), c.sent.front()) << program->errors();
    }
    const std::string left = readFile(note);
    EXPECT_EQ(left.rfind(earlier + "\n", 0), 0u) << "the unread note was not kept: " << left;
    if (c.job) {
      ++keptJobs;
      EXPECT_EQ(keptTexts(), std::vector<std::string>(keptJobs, "ASKED\n")) << program->errors();
      EXPECT_EQ(count(left, "waited for the person when the program ended; it was saved as " + documents), keptJobs)
          << left;
    }
  }

  // Read at last: the earlier lines and the jobs kept since, then OK, and nothing is told again.
  {
    QSettingsUserDefaults settings(documents + "/settings.ini");
    settings.setObject(UserDefaults::prefixed("autoConnectFilename"), std::string());
    settings.synchronize();
  }
  startProgram(documents);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(tellsEarlier()) << program->errors();
  EXPECT_TRUE(alertPicture("When Brisvale Last Ended", "14-told-until-read"));
  click("OK");
  ASSERT_TRUE(gone("When_Brisvale_Last_Ended"));
  EXPECT_FALSE(fs::exists(note)) << "read, it is not told again";
  ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
  program->wait(60000);
}

// With a printer whose queue is paused (its administrator's CUPS-Reject-Jobs), the host
// prints a burst of 120 jobs: the print dialog gathers the first 100 (the bound of jobs
// that wait; the other 20 are dropped) and Print sends them to the printer, which answers
// every try that it takes no jobs now: each waits for its next try. A cancelled quit
// leaves them waiting and tried again. The program then ends while they wait, by Alt+F4
// and Disconnect, by the window manager's close of its last window once the host has
// logged out, or by SIGTERM: each is kept as a PDF in the print folder and said (the
// quit's question counted them; after the other ends the next start tells them), and the
// 20 the burst dropped are told at the next start with their number. Before, the jobs
// waiting for a busy printer's next try were lost at every end, nothing said, and the
// dropped ones were never told.
TEST_F(QuitKeeps, JobsWaitingForABusyPrinterAreKeptAndTheDroppedOnesOfABurstTold) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd) || !startServer(printer)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(printQueueAccepting(printer, false)) << "the printer's queue was not paused";
  setenv("CUPS_SERVER", printer.value("CUPS_SERVER").c_str(), 1);
  auto refused = [&] { return createJobAnswerCount(printer, "server-error-not-accepting-jobs"); };
  // Whether a name of the program's map holds the text (a line of a longer message).
  auto shows = [&](const std::string& text) {
    return waitUntil([&] {
      for (const auto& [name, where] : readMap())
        if (name.find(mapped(text)) != std::string::npos) return true;
      return false;
    });
  };
  const std::string keptBusy = "waited for the busy printer's next try when the program ended; it was saved as ";
  std::vector<std::string> waited;
  for (int i = 1; i <= 100; ++i) waited.push_back("JOB " + std::to_string(i) + "\n");
  std::sort(waited.begin(), waited.end());
  enum class End { Quit, LastWindow, Signal };
  const struct {
    End end;
    const char* what;
    const char* picture;  // of what the next start tells
  } ends[] = {
      {End::Quit, "Alt+F4 and Disconnect", "11-told-after-a-quit-with-busy-jobs"},
      {End::LastWindow, "the last window's close", "12-told-after-the-last-window-with-busy-jobs"},
      {End::Signal, "SIGTERM", "13-told-after-a-signal-with-busy-jobs"},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.what);
    fs::remove_all(documents);
    openLoggedInPrintingSession(telnetd, "Busy");
    if (HasFatalFailure()) return;
    const size_t refusedBefore = refused();
    hostPrints("for i in $(seq 120); do printf '\\033[5iJOB %d\\r\\n\\033[4i' $i; done", "burst");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor("Print_Dialog")) << "no print dialog; " << program->errors();
    click("Print");
    ASSERT_TRUE(gone("Print_Dialog"));
    // No window manager gives the program's window the focus back once the dialog has
    // gone: the person does, as by a click on its title.
    std::string id, out;
    ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Brisvale"}, id, 30000), 0);
    id = id.substr(0, id.find('\n'));
    ASSERT_EQ(runCommand({"xdotool", "windowfocus", "--sync", id}, out, 30000), 0);
    ASSERT_TRUE(waitUntil([&] { return refused() >= refusedBefore + 100; }, 120000))
        << "the printer was not tried for every job; " << program->errors();
    if (e.end == End::Quit) {
      quitAsks(100, "09-quit-with-jobs-waiting-for-a-busy-printer");
      if (HasFatalFailure()) return;
      click("Cancel");
      ASSERT_TRUE(gone("Confirm_Disconnect"));
      const size_t tried = refused();
      EXPECT_TRUE(waitUntil([&] { return refused() > tried; })) << "a cancelled quit ended the next tries";
      EXPECT_TRUE(keptPdfs().empty()) << "a cancelled quit kept the jobs";
      quitAsks(100, "10-quit-again-with-jobs-waiting-for-a-busy-printer");
      if (HasFatalFailure()) return;
      click("Confirm_Disconnect");
      ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
    } else if (e.end == End::LastWindow) {
      type("exit");
      key("Return");
      ASSERT_TRUE(waitFor("Connect")) << "the host did not hang up; " << snapshotText();
      ASSERT_TRUE(askWindowToClose(std::stoul(id)));
      ASSERT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
    } else {
      ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
      EXPECT_EQ(program->wait(60000), -1) << "the program did not end by the signal; " << program->errors();
      EXPECT_EQ(program->endedBySignal(), SIGTERM) << program->errors();
    }
    std::vector<std::string> texts = keptTexts();
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, waited) << "every job that waited is kept, once; " << program->errors();
    EXPECT_NE(program->errors().find(keptBusy), std::string::npos) << program->errors();

    startProgram(documents);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(shows("While 100 print jobs waited to go out, the host sent 20 more. They were not kept."))
        << "the next start does not tell the dropped jobs; " << program->errors();
    // The quit's question said where the jobs would be kept; after the other ends the
    // next start says it.
    if (e.end != End::Quit) {
      EXPECT_TRUE(shows(keptBusy)) << "the next start does not tell the kept jobs";
    }
    EXPECT_TRUE(alertPicture("When Brisvale Last Ended", e.picture));
    click("OK");
    ASSERT_TRUE(gone("When_Brisvale_Last_Ended"));
    key("alt+F4");
    ASSERT_EQ(program->wait(60000), 0) << program->errors();
  }
}

// However the program ends, its end's work runs as the program's own close does: the
// passcode's grace ends with the program, so the next start asks for the passcode. The
// program went to the background a moment before its start (the grace clock running, ten
// minutes), so it opens on the list unasked; it then ends by the window's close (as the
// window manager closes it) or by SIGTERM. Before, only the program's own close ended the grace: after either of
// these the next start opened unasked.
TEST_F(QuitKeeps, EveryEndAsksThePasscodeAtTheNextStart) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  fs::create_directories(documents + "/tpxfiles");
  std::ofstream(documents + "/tpxfiles/Mine.tpx") << "ConfigTitle=Mine\ncommtype=0\nnode=127.0.0.1\n";
  {
    ScopedSecretStore file{std::make_unique<FileSecretStore>(documents + "/secrets")};
    ASSERT_TRUE(GuardedSecret(kSecretAccountPasscode).set("2345"));  // the faces 1 2 3 4
  }
  for (const std::string end : {"the window's close", "SIGTERM"}) {
    SCOPED_TRACE(end);
    {
      QSettingsUserDefaults settings(documents + "/settings.ini");
      settings.setObject(UserDefaults::prefixed("copiedTpxDefaults"), true);  // a later start: the passcode stays
      settings.setObject(UserDefaults::prefixed("passcodeTimeoutIndex"), int64_t{4});
      settings.setObject(UserDefaults::prefixed("passcodeTimeout"), int64_t{time(nullptr)});
      settings.synchronize();
    }
    startProgram(documents);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor("row:Mine")) << "within the grace the list shows; " << program->errors();
    EXPECT_EQ(readMap().count("Passcode"), 0u);
    if (end == "the window's close") {
      std::string id;
      ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Brisvale"}, id, 30000), 0);
      ASSERT_TRUE(askWindowToClose(std::stoul(id)));
    } else {
      ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
    }
    ASSERT_NE(program->wait(60000) == -1 && program->endedBySignal() == 0, true)
        << "the program did not end; " << program->errors();

    startProgram(documents);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor("Passcode")) << "the next start opened unasked; " << program->errors();
    for (const char* face : {"1", "2", "3", "4"}) click(face);
    ASSERT_TRUE(gone("Passcode")) << "the kept code did not open the program";
    ASSERT_EQ(kill(program->pid(), SIGKILL), 0);
    program->wait(60000);
  }
}

}  // namespace
}  // namespace bv::test
