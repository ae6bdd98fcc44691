// brisvale-session prints as the program does, with no window: a scripted host's print
// data and screen prints reach a real IPP Everywhere printer on loopback (ippeveprinter,
// each job kept as a PDF file) through the CUPS default destination of a private CUPS
// server (CUPS_SERVER), and are read back page by page with pdfinfo and pdftotext. The
// e-mail destination goes through xdg-email to a recording mailto: handler in a private
// home.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/qt/end_signals.h"
#include "session/connections/peer.h"
#include "support/lock_holder.h"
#include "support/printed_pages.h"
#include "support/signal_taken.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

// Words of a page with their left and right edges (points), as pdftotext -bbox gives them.
struct Word {
  std::string text;
  double left, right;
};
std::vector<Word> pageWords(const std::string& pdf, int page) {
  std::string out;
  runCommand({"pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"}, out);
  std::vector<Word> words;
  std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
  return words;
}

std::string hexOf(const std::string& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += {d[b >> 4], d[b & 15]};
  return out;
}

// A host step that sends the bytes as they stand (control characters included).
std::string send(const std::string& bytes) { return "send " + hexOf(bytes); }

// Whether the lines hold these, in this order (other lines between them allowed).
bool holdsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  size_t at = 0;
  for (const auto& l : lines)
    if (at < want.size() && l == want[at]) ++at;
  return at == want.size();
}

// Looks every few milliseconds until holds() is true; false once ms have passed without.
// The bound only ends a failing test: it returns as soon as the event has come.
bool waitUntil(const std::function<bool()>& holds, int ms = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class PrintRoad : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    docs = home + "/docs";
    fs::create_directories(docs + "/printers");
  }
  // The printer and its server, with print_peer.sh's options ("duplex", "nojobfiles").
  bool startPrinter(const std::vector<std::string>& options = {}) {
    if (!startServer(printer, options)) return false;
    spool = printer.value("SPOOL");
    return true;
  }
  // A printer configuration file of the session (defaults of the built-in one, then these).
  std::string printerConfig(const std::string& name, const std::map<std::string, std::string>& entries) {
    std::map<std::string, std::string> d = {{"ConfigTitle", name}, {"destination", "1"}, {"printScreenType", "0"},
                                            {"rows", "65"}, {"columns", "80"}, {"spoolPrintJob", "1"},
                                            {"spoolPrintKeypress", "1"}, {"spoolPrintTimeout", "1"},
                                            {"spoolPrintTimeoutValue", "5"}, {"emailText", "1"}, {"emailAttachment", "1"}};
    for (const auto& [k, v] : entries) d[k] = v;
    std::string file = name + ".bvprinter";
    std::ofstream out(docs + "/printers/" + file);
    for (const auto& [k, v] : d) out << k << "=" << v << "\n";
    return file;
  }
  // The host plays its steps (telnet_peer.py); the session runs the configuration and the
  // script. The session's exit status; what it wrote in out.
  int run(const std::vector<std::string>& hostSteps, const std::string& configLines, const std::string& script,
          std::string& out) {
    const std::vector<std::string> argv = sessionCommand(hostSteps, configLines, script);
    if (argv.empty()) return -1;
    return runCommand(argv, out, std::max(120000, 2 * waitMs));
  }
  // The same session started, what it writes (its errors with it) read line by line.
  bool start(PeerProcess& session, const std::vector<std::string>& hostSteps, const std::string& configLines,
             const std::string& script) {
    const std::vector<std::string> argv = sessionCommand(hostSteps, configLines, script);
    return !argv.empty() && session.start(argv);
  }
  // The command that runs the session at the host, which starts playing its steps; empty
  // when the host did not start.
  std::vector<std::string> sessionCommand(const std::vector<std::string>& hostSteps, const std::string& configLines,
                                          const std::string& script) {
    return sessionCommandOf("session", host, hostSteps, configLines, script);
  }
  // The same for one of several sessions at once: its configuration and script are named
  // by name (its configuration's file name, the maker the print record notes, is the
  // name's last part), and it has a host of its own.
  std::vector<std::string> sessionCommandOf(const std::string& name, PeerProcess& itsHost,
                                            const std::vector<std::string>& hostSteps, const std::string& configLines,
                                            const std::string& script) {
    int port = startScriptedPeer(itsHost, hostSteps);
    if (port <= 0) return {};
    std::string config = home + "/" + name + ".tpx";
    fs::create_directories(fs::path(config).parent_path());
    std::ofstream(config) << "ConfigTitle=Print road\ncommtype=0\nnode=127.0.0.1\nport=" << port
                          << "\nlines=24\ncol=80\ncolorfg0=15\ncolorbg0=2\n" << configLines;
    std::string path = home + "/" + (name == "session" ? std::string("script") : name + "-script") + ".txt";
    std::ofstream(path) << script;
    const std::string server = cupsServer.empty() ? printer.value("CUPS_SERVER") : cupsServer;
    std::vector<std::string> argv = {"env", "CUPS_SERVER=" + server, "HOME=" + home + "/mailhome",
                                     "XDG_CONFIG_HOME=" + home + "/mailhome/config",
                                     "XDG_DATA_HOME=" + home + "/mailhome/data",
                                     "XDG_DATA_DIRS=" + home + "/mailhome/data",
                                     "XDG_CONFIG_DIRS=" + home + "/mailhome/config", "XDG_CURRENT_DESKTOP=",
                                     // xdg-email asks the scheme handler only with a display named;
                                     // nothing is drawn.
                                     "DISPLAY=:97"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN,
                             "--config", config, "--documents", docs, "--script", path, "--timeout",
                             std::to_string(waitMs)});
    return argv;
  }
  // The jobs the printer kept, in the order they came, once there are `count` of them.
  std::vector<std::string> jobs(size_t count) { return printedJobs(printer.dir, count); }
  // A recording mailto: handler as the desktop's default mail program.
  void installMailRecorder() {
    std::string mh = home + "/mailhome";
    fs::create_directories(mh + "/data/applications");
    fs::create_directories(mh + "/config");
    fs::create_directories(home + "/mails");
    std::ofstream(mh + "/record.py") << R"(import json, os, shutil, sys, urllib.parse
url = sys.argv[1]
query = urllib.parse.urlsplit(url)
fields = urllib.parse.parse_qs(query.query)
out = sys.argv[2]
n = len([f for f in os.listdir(out) if f.endswith(".json")])
# BV_MAIL_READ_WHEN: a file the handler waits for (at most 20 s) before it reads the
# attachments, as a mail program that takes its time does. One it cannot read is noted as
# missing, and it ends as such programs do: saying it took the message.
if os.environ.get("BV_MAIL_READ_WHEN"):
    import time
    end = time.monotonic() + 20
    while not os.path.exists(os.environ["BV_MAIL_READ_WHEN"]) and time.monotonic() < end:
        time.sleep(0.05)
copies = []
missing = []
for i, a in enumerate(fields.get("attach", [])):
    dest = os.path.join(out, "%d-%d-%s" % (n, i, os.path.basename(a)))
    try:
        shutil.copyfile(a, dest)
        copies.append(dest)
    except OSError as e:
        missing.append("%s: %s" % (a, e.strerror))
# BV_MAIL_WAIT_FOR: a file the handler waits for (at most 5 s) before it returns;
# BV_MAIL_FOLDERS: a folder whose private print folders are listed as it runs.
waited = None
if os.environ.get("BV_MAIL_WAIT_FOR"):
    import time
    end = time.monotonic() + 5
    while not os.path.exists(os.environ["BV_MAIL_WAIT_FOR"]) and time.monotonic() < end:
        time.sleep(0.05)
    waited = os.path.exists(os.environ["BV_MAIL_WAIT_FOR"])
folders = None
if os.environ.get("BV_MAIL_FOLDERS"):
    folders = sorted(d for d in os.listdir(os.environ["BV_MAIL_FOLDERS"]) if d.startswith("brisvale-"))
with open(os.path.join(out, "%d.json" % n), "w") as f:
    json.dump({"to": query.path, "subject": fields.get("subject", [""])[0], "body": fields.get("body", [""])[0],
               "attach": copies, "missing": missing, "waited": waited, "folders": folders,
               "from": sorted(set(os.path.basename(os.path.dirname(a)) for a in fields.get("attach", [])))}, f)
)";
    std::ofstream(mh + "/data/applications/bvmail.desktop")
        << "[Desktop Entry]\nType=Application\nName=Mail recorder\nExec=/usr/bin/python3 " << mh << "/record.py %u "
        << home << "/mails\nMimeType=x-scheme-handler/mailto;\n";
    std::string out;
    runCommand({"env", "HOME=" + mh, "XDG_CONFIG_HOME=" + mh + "/config", "XDG_DATA_HOME=" + mh + "/data",
                "XDG_DATA_DIRS=" + mh + "/data", "xdg-mime", "default", "bvmail.desktop", "x-scheme-handler/mailto"},
               out);
  }
  std::string mailJson(int n) { return readFile(home + "/mails/" + std::to_string(n) + ".json"); }
  size_t mailCount() {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home + "/mails", ec)) n += e.path().extension() == ".json";
    return n;
  }
  // Pauses (false) or resumes (true) the print server's queue, as its administrator does.
  bool queueAccepting(bool accepting) { return printQueueAccepting(printer, accepting); }
  // How many of the print server's answers to a job's creation were this status.
  size_t createJobAnswers(const std::string& status) { return createJobAnswerCount(printer, status); }

  // The PDFs the print service kept in the print folder.
  size_t keptPdfs() { return keptPdfPaths().size(); }
  std::vector<std::string> keptPdfPaths() { return pdfsIn(docs + "/prints"); }
  // A relay between the session and the print server (tests/peers/ipp_relay.py) that
  // breaks the connection as its arguments say; from now on the session's print server.
  bool startRelay(PeerProcess& relay, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(BV_PEERS_DIR) + "/ipp_relay.py", "--to",
                                     printer.value("CUPS_SERVER"), "--log", home + "/relay.log"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string line;
    if (!relay.start(argv) || !relay.readLine(line, 30000) || line.rfind("PORT ", 0) != 0) return false;
    cupsServer = "127.0.0.1:" + line.substr(5);
    return true;
  }
  // The print server's jobs of a kind (its which-jobs: "not-completed", "completed"), a
  // line of the attributes' values each ("STATE,REASONS", ...).
  std::vector<std::string> serverJobs(const std::string& which, const std::vector<std::string>& attributes) {
    const std::string test = home + "/jobs.test";
    std::ofstream out(test);
    out << "{\n  OPERATION Get-Jobs\n  GROUP operation-attributes-tag\n"
           "  ATTR charset attributes-charset utf-8\n"
           "  ATTR naturalLanguage attributes-natural-language en\n  ATTR uri printer-uri $uri\n"
           "  ATTR keyword which-jobs " << which << "\n  ATTR keyword requested-attributes job-id";
    for (const std::string& a : attributes) out << "," << a;
    out << "\n  STATUS successful-ok\n";
    for (const std::string& a : attributes) out << "  DISPLAY " << a << "\n";
    out << "}\n";
    out.close();
    std::string said;
    EXPECT_EQ(runCommand({"ipptool", "-c", "ipp://127.0.0.1:" + printer.value("PORT") + "/printers/bvtest", test}, said,
                         30000),
              0)
        << said;
    std::vector<std::string> jobs;
    std::istringstream in(said);
    std::string l;
    std::getline(in, l);  // the heading
    while (std::getline(in, l))
      if (!l.empty()) jobs.push_back(l);
    return jobs;
  }
  // The jobs the print server has not completed, a line "STATE,REASONS" each.
  std::vector<std::string> unfinishedJobs() { return serverJobs("not-completed", {"job-state", "job-state-reasons"}); }
  // How many documents the print server keeps for each job it has completed, in order.
  std::vector<int> completedJobsDocuments() {
    std::vector<int> documents;
    for (const std::string& job : serverJobs("completed", {"job-state", "number-of-documents"}))
      if (job.rfind("completed,", 0) == 0) documents.push_back(std::atoi(job.c_str() + 10));
    return documents;
  }
  // The jobs the print server holds still waiting for their document.
  size_t jobsWaitingForADocument() {
    size_t n = 0;
    for (const std::string& job : unfinishedJobs()) n += job.find("job-incoming") != std::string::npos;
    return n;
  }
  // Waits until the print server has sent on every job that has its document.
  bool serverSentAll() {
    for (int waited = 0; waited < 60000; waited += 100) {
      bool busy = false;
      for (const std::string& job : unfinishedJobs())
        busy = busy || job.rfind("pending,", 0) == 0 || job.rfind("processing,", 0) == 0;
      if (!busy) return true;
      usleep(100000);
    }
    return false;
  }

  // Runs brisvale-session n times at once on the one documents folder, run i with the
  // configuration lines configLines(i) in a file named configName(i) (a folder of its own
  // for each run: "run<i>/NAME.tpx"), the script, and a host of its own that plays
  // hostSteps(i) once every run is connected (each host says "READY", waits for its run's
  // "GO", then for the test's word, so their prints come at the same moment). What each
  // run wrote, once it has ended.
  std::vector<std::string> runAtOnce(int n, const std::function<std::vector<std::string>(int)>& hostSteps,
                                     const std::function<std::string(int)>& configLines, const std::string& script,
                                     const std::function<std::string(int)>& configName = nullptr) {
    static int rounds = 0;
    const std::string round = std::to_string(++rounds);
    const std::string gate = home + "/gate-" + round;
    std::vector<std::unique_ptr<PeerProcess>> hosts, runs;
    std::vector<std::string> records, outs(n);
    for (int i = 0; i < n; ++i) {
      const std::string name = "run" + std::to_string(i) + "/" + (configName ? configName(i) : "session");
      records.push_back(home + "/run" + std::to_string(i) + "-" + round + ".received");
      scriptedPeerOptions = {"--record", records.back()};
      std::vector<std::string> steps{send("READY\r\n"), "expecttext GO", "waitfile " + gate};
      for (const std::string& step : hostSteps(i)) steps.push_back(step);
      steps.push_back("sleep 3000");
      hosts.push_back(std::make_unique<PeerProcess>());
      const std::vector<std::string> argv =
          sessionCommandOf(name, *hosts.back(), steps, configLines(i), "wait READY\ntype GO\n" + script);
      runs.push_back(std::make_unique<PeerProcess>());
      EXPECT_TRUE(!argv.empty() && runs.back()->start(argv)) << name;
    }
    scriptedPeerOptions.clear();
    EXPECT_TRUE(waitUntil([&] {
      return std::all_of(records.begin(), records.end(),
                         [](const std::string& r) { return readFile(r).find("GO") != std::string::npos; });
    })) << "not every run connected";
    std::ofstream(gate) << "";
    for (int i = 0; i < n; ++i) {
      std::string line;
      while (runs[i]->readLine(line, std::max(120000, 2 * waitMs))) outs[i] += line + "\n";
      EXPECT_EQ(runs[i]->wait(30000), 0) << outs[i];
    }
    return outs;
  }

  PeerServer printer{"print_peer.sh", "printer"};
  PeerProcess host;
  std::string docs, spool;
  std::string cupsServer;  // the print server the session is given (empty: the printer's)
  std::vector<std::string> env;  // more of the session's environment (NAME=VALUE)
  int waitMs = 20000;      // how long each wait of the script may take
};

// A process that has ended and waits for its parent to read its status.
bool isZombie(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

std::string repeatLine(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

// ---------------------------------------------------------------------------

TEST_F(PrintRoad, VtMediaCopyAutoPrintAndPrintScreenArriveAsTheirPages) {
  START_PEER_OR_SKIP(startPrinter());
  // Every job goes out when the host ends it (no combining), so each is a file.
  std::string config = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  std::string out;
  int status = run(
      {
          send("READY\r\n"),
          // 1: 150 lines of 10 characters: three pages of 65, 65 and 20 lines.
          "send 1b5b3569", send(repeatLine("0123456789\r\n", 150)), "send 1b5b3469", send("J1\r\n"),
          "expecttext 1",
          // 2: a 100-character line on 80 columns, a tab, characters beyond Latin-1; the
          // sequence that ends printing arrives split.
          "send 1b5b3569",
          send(std::string(80, 'A') + std::string(20, 'B') + "\r\na\tb\r\nПривет ┌─┐│└┘ ●\r\n"),
          "split 1b5b3469", send("J2\r\n"), "expecttext 2",
          // 3: auto print of a line of DEC line drawing.
          "send 1b5b3f3569", "send 1b28306c71716b1b2842", send(" auto\r\n"), "send 1b5b3f3469", send("J3\r\n"),
          "expecttext 3",
          // 4: the host's print screen.
          "send 1b5b69", send("J4\r\n"), "expecttext 4", "sleep 300",
      },
      "emulate=12\nMBMode=1\nprintTransHash=" + config + "\nprintScreenHash=" + config + "\n",
      "wait J1\nprinted\ntype 1\nwait J2\nprinted\ntype 2\nwait J3\nprinted\ntype 3\nwait J4\nprinted\n"
      "print-screen\nprinted\ntype 4\n",
      out);
  ASSERT_EQ(status, 0) << out << host.errors();
  std::vector<std::string> files = jobs(5);
  if (files.size() != 5u)
    for (const auto& f : files) ADD_FAILURE() << f << "\n" << ::testing::PrintToString(printedPageText(f, 1));
  ASSERT_EQ(files.size(), 5u) << out << readFile(printer.dir + "/cups/log/error_log")
                              << readFile(printer.dir + "/cups/log/access_log") << readFile(docs + "/debug/debug.log");

  ASSERT_EQ(printedPageCount(files[0]), 3);
  EXPECT_EQ(printedPageText(files[0], 1), std::vector<std::string>(65, "0123456789"));
  EXPECT_EQ(printedPageText(files[0], 2), std::vector<std::string>(65, "0123456789"));
  EXPECT_EQ(printedPageText(files[0], 3), std::vector<std::string>(20, "0123456789"));

  ASSERT_EQ(printedPageCount(files[1]), 1);
  EXPECT_EQ(printedPageText(files[1], 1),
            (std::vector<std::string>{std::string(80, 'A'), std::string(20, 'B'), "a b", "Привет ┌─┐│└┘ ●"}));
  // pdftotext closes up blanks: the columns are measured. The tab made two spaces, so
  // "b" stands in the fourth column; the 100-character line ends in the 80th.
  std::vector<Word> words = pageWords(files[1], 1);
  ASSERT_GE(words.size(), 4u);
  ASSERT_EQ(words[0].text, std::string(80, 'A'));
  double cell = (words[0].right - words[0].left) / 80;
  ASSERT_EQ(words[2].text, "a");
  ASSERT_EQ(words[3].text, "b");
  EXPECT_EQ(std::lround((words[3].left - words[0].left) / cell), 3);

  ASSERT_EQ(printedPageCount(files[2]), 1);
  EXPECT_EQ(printedPageText(files[2], 1), (std::vector<std::string>{"┌──┐ auto"}));

  // The host's print screen and the person's: every row of the screen on one page.
  for (int i : {3, 4}) {
    ASSERT_EQ(printedPageCount(files[static_cast<size_t>(i)]), 1) << i;
    std::vector<std::string> screen = printedPageText(files[static_cast<size_t>(i)], 1);
    EXPECT_TRUE(holdsInOrder(screen, {"READY", "J1", "J2", "J3"})) << i << ": " << ::testing::PrintToString(screen);
  }
  // Nothing the host printed was shown.
  EXPECT_EQ(out.find("0123456789"), std::string::npos) << out;
}

// A paused queue answers that it is not accepting jobs for now: the job is kept and tried
// again, and goes out once the queue is resumed; nothing is lost and nothing is reported
// as failed.
TEST_F(PrintRoad, APausedQueueIsTriedAgainUntilItTakesTheJob) {
  START_PEER_OR_SKIP(startPrinter());
  ASSERT_TRUE(queueAccepting(false)) << readFile(printer.dir + "/cups/log/error_log");
  std::string config = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  std::string out;
  int status = -1;
  std::thread session([&] {
    status = run({send("READY\r\n"), "send 1b5b3569", send("kept until the queue takes it\r\n"), "send 1b5b3469",
                  send("J1\r\n"), "expecttext 1"},
                 "emulate=12\nprintTransHash=" + config + "\n", "wait J1\nprinted\ntype 1\n", out);
  });
  // The session's first try is refused; then the queue is resumed.
  bool refused = false;
  for (int waited = 0; waited < 60000 && !refused; waited += 50) {
    refused = createJobAnswers("server-error-not-accepting-jobs") > 0;
    if (!refused) usleep(50000);
  }
  EXPECT_TRUE(refused) << readFile(printer.dir + "/cups/log/access_log");
  EXPECT_TRUE(queueAccepting(true));
  session.join();
  ASSERT_EQ(status, 0) << out << host.errors();
  EXPECT_EQ(out.find("not printed"), std::string::npos) << out;
  EXPECT_EQ(createJobAnswers("successful-ok"), 1u) << readFile(printer.dir + "/cups/log/access_log");
  std::vector<std::string> files = jobs(1);
  ASSERT_EQ(files.size(), 1u) << out;
  EXPECT_EQ(printedPageText(files[0], 1), (std::vector<std::string>{"kept until the queue takes it"}));
}

TEST_F(PrintRoad, CombinedHostPrintingWaitsForAKeyPressAndAnEndedSessionPrintsWhatIsOpen) {
  START_PEER_OR_SKIP(startPrinter());
  std::string out;
  // The built-in configuration combines jobs: two pieces of host printing are one job,
  // released by the key press; a third piece still open when the session ends goes out.
  int status = run({send("READY\r\n"), "send 1b5b3569", send("first piece\r\n"), "send 1b5b3469",
                    "send 1b5b3569", send("second piece\r\n"), "send 1b5b3469", send("HELD\r\n"),
                    "expecttext k", send("OPEN\r\n"), "send 1b5b3569", send("left open\r\n"), "sleep 500", "close"},
                   "emulate=12\n", "wait HELD\ntype k\nwait OPEN\nclosed\nprinted\n", out);
  ASSERT_EQ(status, 0) << out << host.errors();
  std::vector<std::string> files = jobs(2);
  ASSERT_EQ(files.size(), 2u) << out;
  EXPECT_EQ(printedPageText(files[0], 1), (std::vector<std::string>{"first piece", "second piece"}));
  EXPECT_EQ(printedPageText(files[1], 1), (std::vector<std::string>{"left open"}));
}

TEST_F(PrintRoad, WyseAndIbm3151PrintCommands) {
  START_PEER_OR_SKIP(startPrinter());
  std::string config = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  struct Case {
    const char* name;
    std::string emulate;
    std::vector<std::string> steps;  // after READY
    std::vector<std::vector<std::string>> pages;  // the first lines of each job's page
  };
  const Case cases[] = {
      // Wyse 60: CAN starts printing (print only), DC4 ends it; ESC P prints the screen.
      {"wyse60", "18", {"send 18", send("wyse printed\r\n"), "send 14", send("W1\r\n"), "expecttext 1",
                        "send 1b50", send("W2\r\n"), "expecttext 2"},
       {{"wyse printed"}, {"READY", "W1"}}},
      // IBM 3151: DLE DC2 starts printing, DLE DC4 ends it; ESC SP W prints the screen.
      {"ibm3151", "20", {"send 1012", send("ibm printed\r\n"), "send 1014", send("W1\r\n"), "expecttext 1",
                         "send 1b2057", send("W2\r\n"), "expecttext 2"},
       {{"ibm printed"}, {"READY", "W1"}}},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    std::vector<std::string> steps = {send("READY\r\n")};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.push_back("sleep 300");
    std::string out;
    PeerProcess fresh;
    std::swap(host, fresh);
    int status = run(steps, "emulate=" + c.emulate + "\nprintTransHash=" + config + "\nprintScreenHash=" + config + "\n",
                     "wait W1\nprinted\ntype 1\nwait W2\nprinted\ntype 2\n", out);
    ASSERT_EQ(status, 0) << c.name << "\n" << out << host.errors();
    seen += c.pages.size();
    std::vector<std::string> files = jobs(seen);
    ASSERT_EQ(files.size(), seen) << c.name << "\n" << out;
    for (size_t j = 0; j < c.pages.size(); ++j) {
      std::vector<std::string> lines = printedPageText(files[seen - c.pages.size() + j], 1);
      EXPECT_TRUE(holdsInOrder(lines, c.pages[j])) << c.name << " job " << j << ": " << ::testing::PrintToString(lines);
    }
  }
}

TEST_F(PrintRoad, Ibm3270And5250PrintScreenKeys) {
  START_PEER_OR_SKIP(startPrinter());
  // 3270: HELLO and the host's byte 255, shown as a black circle.
  PeerProcess h3270;
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(BV_PEERS_DIR) + "/tn3270_host.py", "--script",
                                   home + "/h3270.script", "--log", home + "/in3270.log", "--timeout", "30"};
  std::ofstream(home + "/h3270.script") << "send F5 C3 11 40 40 1D 60 C8 C5 D3 D3 D6 40 FF\nsleep 3000\n";
  ASSERT_TRUE(h3270.start(argv));
  std::string line;
  ASSERT_TRUE(h3270.readLine(line, 30000));
  int port3270 = std::stoi(line.substr(5));
  // 5250: Main Menu.
  PeerProcess h5250;
  std::ofstream(home + "/h5250.script")
      << "record 04 40 04 11 00 08 11 01 01 d4 81 89 95 40 d4 85 95 a4\nsleep 3000\nclose\n";
  ASSERT_TRUE(h5250.start({"/usr/bin/python3", std::string(BV_PEERS_DIR) + "/tn5250_host.py", "--port", "0",
                           "--script", home + "/h5250.script", "--timeout", "30"}));
  ASSERT_TRUE(h5250.readLine(line, 30000));
  int port5250 = std::stoi(line.substr(5));

  struct Case {
    std::string config;
    std::string wait;
    std::string want;
  };
  const Case cases[] = {
      {"node=127.0.0.1\ncommtype=0\nport=" + std::to_string(port3270) + "\nemulate=24\nem3270idx=0\n", "HELLO",
       "HELLO ●"},
      {"node=127.0.0.1\ncommtype=0\nport=" + std::to_string(port5250) + "\nemulate=22\nem5250idx=2\n", "Main Menu",
       "Main Menu"},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    std::string config = home + "/ibm" + std::to_string(n) + ".tpx";
    std::ofstream(config) << c.config;
    std::string script = home + "/ibm-script.txt";
    std::ofstream(script) << "wait " << c.wait << "\nprint-screen\nprinted\n";
    std::string out;
    int status = runCommand({"env", "CUPS_SERVER=" + printer.value("CUPS_SERVER"), "bash", "-c",
                             "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", config, "--documents", docs,
                             "--script", script, "--timeout", "20000"},
                            out, 90000);
    ASSERT_EQ(status, 0) << out;
    ++n;
    std::vector<std::string> files = jobs(n);
    ASSERT_EQ(files.size(), n) << out;
    std::vector<std::string> lines = printedPageText(files.back(), 1);
    ASSERT_FALSE(lines.empty()) << c.wait;
    EXPECT_EQ(lines[0], c.want);
  }
}

// What a process holds now: its threads, descriptors and resident memory.
struct ProcessUse {
  long threads = 0, descriptors = 0, rssKb = 0;
};
ProcessUse processUse(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  ProcessUse u;
  std::istringstream status(readFile(proc + "/status"));
  for (std::string l; std::getline(status, l);) {
    if (l.rfind("Threads:", 0) == 0) u.threads = std::stol(l.substr(8));
    if (l.rfind("VmRSS:", 0) == 0) u.rssKb = std::stol(l.substr(6));
  }
  std::error_code ec;
  for (auto it = fs::directory_iterator(proc + "/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++u.descriptors;
  return u;
}

// What the end says of a job that waited for a busy printer's next try when the run
// ended: kept as such, or, when its next try was on its way as the run ended, as not
// printed with the printer's answer.
const char* const kBusyJobKept =
    "the print job \"Brisvale Print\" (waited for the busy printer's next try when the program ended|was not printed "
    "\\(.*\\)); it was saved as ";

// However the run ends, a print job on its way when it ends (to the printer or to a mail
// program, or waiting for a busy printer's next try) is sent or kept as a PDF, and the run
// ends with its own status. Before, the program returned while the job's thread was still
// in the print server's library: the job was lost and the ending crashed (exit 134) in
// about half the runs; a job whose mail program had not ended was only said on standard
// error, kept nowhere; and a job waiting for a busy printer (a paused queue) was lost at
// every end, with only "print jobs still unanswered at the end" said.
TEST_F(PrintRoad, EveryEndOfARunLetsTheJobOnItsWayGoOutOrKeepsIt) {
  LoopbackListener nobody;  // a print server that takes the connection and never answers
  {
    LoopbackListener gone;
    cupsServer = "127.0.0.1:" + std::to_string(gone.port());  // one that is not there
  }
  const std::string silent = "127.0.0.1:" + std::to_string(nobody.port());
  // A printer whose queue is paused: it answers every try that it takes no jobs for now.
  const bool paused = startPrinter() && queueAccepting(false);
  const std::string direct = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  // A mail program that stays open: a stand-in xdg-email first on the PATH.
  fs::create_directories(home + "/bin");
  std::ofstream(home + "/bin/xdg-email") << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(home + "/bin/xdg-email", fs::perms::owner_all);
  const std::string mail = printerConfig("Mail", {{"destination", "2"}, {"spoolPrintJob", "0"}});
  // The print server: not there, silent, or the printer with its queue paused.
  enum class Server { Gone, Silent, Paused };
  struct Case {
    const char* what;
    std::vector<std::string> host;
    std::string config, script;
    int waitMs;
    Server server;
    int status;
    std::string told;  // a pattern of what the end says
    bool mailStaysOpen = false;
  };
  const Case cases[] = {
      // VT220 printer controller on, one byte, and the host hangs up.
      {"host hangs up", {send("\x1b[5iP"), "sleep 50", "close"}, "emulate=12\n", "wait MARK12\n", 20000, Server::Gone,
       5, "saved as "},
      {"close on disconnect", {send("\x1b[5iP"), "sleep 3000"}, "emulate=12\nclosedisc=1\n",
       "sleep 200\ndisconnect\nwait MARK12\n", 20000, Server::Gone, 0, "saved as "},
      // Wyse 60 transparent print on, and the script's wait times out.
      {"script times out", {send("\x18P"), "sleep 3000"}, "emulate=18\n", "wait MARK12\n", 1000, Server::Gone, 4,
       "saved as "},
      // The print server never answers: the job is kept once the end has waited for it.
      {"print server silent", {send("\x1b[5iP"), "sleep 50", "close"}, "emulate=12\n", "wait MARK12\n", 1000,
       Server::Silent, 5, "did not go out before the program ended; it was saved as "},
      // A job by e-mail whose mail program stays open, and the script times out.
      {"mail program stays open", {send("\x1b[5iP\x1b[4i"), "sleep 3000"}, "emulate=12\nprintTransHash=" + mail + "\n",
       "wait MARK12\n", 1000, Server::Gone, 4,
       "was not sent: the mail program did not finish before the program ended; it was saved as ", true},
      // The printer answers busy: the job waits for its next try when the run ends, every
      // way it ends (the end waits for it as long as the script's waits, 2.5 s).
      {"host hangs up, the printer busy", {send("\x1b[5iP"), "sleep 50", "close"}, "emulate=12\n", "wait MARK12\n",
       2500, Server::Paused, 5, kBusyJobKept},
      {"close on disconnect, the printer busy", {send("\x1b[5iP"), "sleep 10000"}, "emulate=12\nclosedisc=1\n",
       "sleep 200\ndisconnect\nwait MARK12\n", 2500, Server::Paused, 0, kBusyJobKept},
      {"script times out, the printer busy", {send("\x1b[5iP\x1b[4i"), "sleep 10000"},
       "emulate=12\nprintTransHash=" + direct + "\n", "wait MARK12\n", 2500, Server::Paused, 4, kBusyJobKept},
      {"script ends, the printer busy", {send("\x1b[5iP\x1b[4iREADY\r\n"), "sleep 10000"},
       "emulate=12\nprintTransHash=" + direct + "\n", "wait READY\n", 2500, Server::Paused, 0, kBusyJobKept},
  };
  const std::string gone = cupsServer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.server == Server::Paused && !paused) {
      if (skipReason.empty()) ADD_FAILURE() << "the printer did not start or its queue was not paused";
      continue;
    }
    fs::remove_all(docs + "/prints");
    PeerProcess fresh;
    std::swap(host, fresh);
    cupsServer = c.server == Server::Silent ? silent : c.server == Server::Paused ? printer.value("CUPS_SERVER") : gone;
    waitMs = c.waitMs;
    env.clear();
    if (c.mailStaysOpen) env = {"PATH=" + home + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
    const size_t refusedBefore = paused ? createJobAnswers("server-error-not-accepting-jobs") : 0;
    std::string out;
    EXPECT_EQ(run(c.host, c.config, c.script, out), c.status) << out;
    EXPECT_EQ(keptPdfs(), 1u) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(c.told))) << c.told << "\n" << out;
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    if (c.server == Server::Paused) {
      EXPECT_GT(createJobAnswers("server-error-not-accepting-jobs"), refusedBefore) << "the printer was never tried";
    }
  }
  if (paused) {
    EXPECT_EQ(createJobAnswers("successful-ok"), 0u) << "a paused queue took a job";
  }
}

// A job that cannot be printed is said "saved as" once its PDF is written, never before;
// one whose PDF the disk does not take (a print folder of 4 kB, a private mount) is
// dropped and the reason told, once. Before, "saved as" came first, and the failed save
// asked again for the same file, over and over, until the stack overflowed.
TEST_F(PrintRoad, AJobIsSaidSavedOnlyOnceItsPdfIsWritten) {
  {
    LoopbackListener once;
    cupsServer = "127.0.0.1:" + std::to_string(once.port());  // no print server
  }
  std::string out;
  const std::string prints = docs + "/prints";
  fs::create_directories(prints);
  if (runCommand({"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=4k tmpfs \"$0\"", prints}, out) != 0)
    GTEST_SKIP() << "no private mount on this machine: " << out;
  const std::string direct = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  const std::vector<std::string> argv = sessionCommand({send("\x1b[5iNOT SAVED\x1b[4iMARK\r\n"), "sleep 3000"},
                                                       "emulate=12\nprintTransHash=" + direct + "\n",
                                                       "wait MARK\nprinted\n");
  ASSERT_FALSE(argv.empty());
  std::vector<std::string> onSmallDisk{"unshare", "-rm", "sh", "-c",
                                       "mount -t tmpfs -o size=4k,mode=0700 tmpfs \"$0\" && exec \"$@\"", prints};
  onSmallDisk.insert(onSmallDisk.end(), argv.begin(), argv.end());
  ASSERT_EQ(runCommand(onSmallDisk, out, 120000), 0) << out;
  EXPECT_EQ(out.find("saved as"), std::string::npos) << out;
  const std::string dropped = "brisvale-session: the job is dropped: cannot write " + prints +
                              "/Brisvale Print 1.pdf: " + strerror(ENOSPC) + "\n";
  size_t told = 0;
  for (size_t at = out.find(dropped); at != std::string::npos; at = out.find(dropped, at + 1)) ++told;
  EXPECT_EQ(told, 1u) << "told once" << out;
}

// Four runs on one documents folder with no print server, each host printing a large job
// at the same moment: each run keeps its job as a PDF of its own and names it, and each
// PDF holds its own run's pages. A name is taken by making its file before the pages are
// made, and a name another run made first is stepped over. (Before, the name was chosen,
// the pages made, and only then the file made: the runs chose one name, one PDF was kept,
// and the others said "the job is dropped: cannot create .../Brisvale Print 1.pdf: File
// exists".)
TEST_F(PrintRoad, RunsOnOneDocumentsFolderEachKeepTheirJobsAsPdfsOfTheirOwn) {
  {
    LoopbackListener once;
    cupsServer = "127.0.0.1:" + std::to_string(once.port());  // no print server
  }
  constexpr int kRuns = 4, kRounds = 3;
  const std::string config = "emulate=12\nprintTransHash=" + printerConfig("Direct", {{"spoolPrintJob", "0"}}) + "\n";
  std::set<std::string> kept;
  for (int round = 0; round < kRounds; ++round) {
    const auto job = [&](int run) { return "RUN " + std::to_string(run) + " ROUND " + std::to_string(round); };
    const std::vector<std::string> outs = runAtOnce(
        kRuns,
        [&](int run) {
          std::string lines;
          for (int i = 0; i < 400; ++i) lines += job(run) + " LINE " + std::to_string(i) + "\r\n";
          return std::vector<std::string>{send("\x1b[5i" + lines + "\x1b[4iMARK\r\n")};
        },
        [&](int) { return config; }, "wait MARK\nprinted\n");
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE(job(run));
      const std::string& out = outs[run];
      EXPECT_EQ(out.find("dropped"), std::string::npos) << out;
      const size_t at = out.find("brisvale-session: saved as ");
      ASSERT_NE(at, std::string::npos) << out;
      const std::string path = out.substr(at + 27, out.find('\n', at) - at - 27);
      EXPECT_TRUE(kept.insert(path).second) << path << " is named by two runs";
      const std::vector<std::string> first = printedPageText(path, 1);
      ASSERT_FALSE(first.empty()) << path;
      EXPECT_EQ(first[0], job(run) + " LINE 0") << path;
    }
  }
  EXPECT_EQ(keptPdfs(), kept.size());
}

// Three runs on one documents folder print at the same moment into one numbered series of
// print files, a new file for each job (overwrite: each job opens a file; append: each job
// opens one, and a reset after it closes it), with one configuration for the three (one
// name in the print record) and with a configuration each: every job of every run is in a
// file of its own, whole, and nothing is told. Each name is taken by making its file; a
// name another run made first is stepped over, and a file that appeared after a run looked
// is never its own. (Before, in rounds of 600 to 900 jobs 1 to 31 were in no file: two
// runs took one free name and the later was told "Printing Stopped ... not saved"; with
// configurations of their own a run's new file was refused by the other as another
// configuration's; with one configuration a run took the other's new file for its own
// and emptied it or added its job to it.)
TEST_F(PrintRoad, RunsPrintingIntoOneNumberedSeriesPutEveryJobInAFileOfItsOwn) {
  constexpr int kRuns = 3, kJobs = 250;
  const struct {
    const char* what;
    int type;  // prnftype: 1 overwrite, 0 append
    bool oneConfiguration;
  } cases[] = {
      {"overwrite, one configuration", 1, true},
      {"overwrite, a configuration each", 1, false},
      {"append, one configuration", 0, true},
      {"append, a configuration each", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(docs + "/prints");
    fs::remove(docs + "/prints.owners");
    const auto jobText = [](int run, int job) { return "R" + std::to_string(run) + "-J" + std::to_string(job); };
    const std::vector<std::string> outs = runAtOnce(
        kRuns,
        [&](int run) {
          std::string burst;
          for (int job = 0; job < kJobs; ++job)
            burst += "\x1b[5i" + jobText(run, job) + "\r\n\x1b[4i" + (c.type == 0 ? "\x1b" "c" : "");
          return std::vector<std::string>{send(burst + "DONE\r\n")};
        },
        [&](int) { return "emulate=12\nprnopt=2\nprnfllst=cap###.txt\nprnftype=" + std::to_string(c.type) + "\n"; },
        "wait DONE\n",
        [&](int run) { return c.oneConfiguration ? std::string("series") : "series" + std::to_string(run); });
    for (const std::string& out : outs) EXPECT_EQ(out.find("Printing Stopped"), std::string::npos) << out;
    // The print record's last word on each file: the configuration of the run that made it.
    std::map<std::string, std::string> makers;
    std::istringstream record(readFile(docs + "/prints.owners"));
    for (std::string line; std::getline(record, line);)
      if (const size_t tab = line.find('\t'); tab != std::string::npos) makers[line.substr(0, tab)] = line.substr(tab + 1);
    std::map<std::string, int> inFiles;  // each job's text, and how many files hold it
    size_t files = 0, notOneJob = 0, wrongMaker = 0;
    std::error_code ec;
    for (fs::directory_iterator it(docs + "/prints", ec), end; !ec && it != end; it.increment(ec)) {
      ++files;
      const std::string name = it->path().filename().string();
      const std::string text = readFile(it->path().string());
      if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) {
        ++notOneJob;
        ADD_FAILURE() << name << " holds \"" << text << "\"";
        continue;
      }
      ++inFiles[text.substr(0, text.size() - 1)];
      const std::string maker = "series" + (c.oneConfiguration ? std::string() : text.substr(1, text.find('-') - 1)) + ".tpx";
      if (makers[name] != maker && wrongMaker++ < 3) ADD_FAILURE() << name << " is noted as " << makers[name] << "'s";
    }
    EXPECT_EQ(wrongMaker, 0u);
    int lost = 0;
    for (int run = 0; run < kRuns; ++run)
      for (int job = 0; job < kJobs; ++job) lost += inFiles[jobText(run, job)] != 1;
    EXPECT_EQ(lost, 0) << "of " << kRuns * kJobs << " jobs in no file of their own";
    EXPECT_EQ(files, size_t{kRuns * kJobs});
    EXPECT_EQ(notOneJob, 0u);
  }
}

// Four runs, each with a configuration of its own, print one job at the same moment into
// one fixed print-file name (no series: there is no next name to take). One run makes the
// file and holds its job whole in it, noted as its configuration's; every other run's job
// is told as not saved ("another program made a file of that name at the same moment", or
// the file another configuration made), and none is written into the file, cut or mixed
// with another's. Overwrite and append alike.
TEST_F(PrintRoad, RunsPrintingIntoOneFixedPrintFileNameAtOnceKeepOneJobWholeAndTellTheOthers) {
  constexpr int kRuns = 4, kRounds = 3, kLines = 200;
  const auto jobText = [](int run) {
    std::string text;
    for (int line = 0; line < kLines; ++line) text += "RUN" + std::to_string(run) + " LINE " + std::to_string(line) + "\n";
    return text;
  };
  for (int type : {1, 0}) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("prnftype=" + std::to_string(type) + ", round " + std::to_string(round));
      fs::remove_all(docs + "/prints");
      fs::remove(docs + "/prints.owners");
      const std::vector<std::string> outs = runAtOnce(
          kRuns,
          [&](int run) {
            std::string job = jobText(run);
            for (size_t at = 0; (at = job.find('\n', at)) != std::string::npos; at += 2) job.replace(at, 1, "\r\n");
            return std::vector<std::string>{send("\x1b[5i" + job + "\x1b[4iDONE\r\n")};
          },
          [&](int) { return "emulate=12\nprnopt=2\nprnfllst=cap.txt\nprnftype=" + std::to_string(type) + "\n"; },
          "wait DONE\n", [](int run) { return "fixed" + std::to_string(run); });
      const std::string held = readFile(docs + "/prints/cap.txt");
      int holder = -1;
      for (int run = 0; run < kRuns; ++run)
        if (held == jobText(run)) holder = run;
      ASSERT_GE(holder, 0) << "cap.txt holds no one job whole:\n" << held.substr(0, 400);
      EXPECT_NE(readFile(docs + "/prints.owners").find("cap.txt\tfixed" + std::to_string(holder) + ".tpx"),
                std::string::npos)
          << readFile(docs + "/prints.owners");
      for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const bool told = outs[run].find("Printing Stopped") != std::string::npos;
        EXPECT_EQ(told, run != holder) << outs[run];
        if (run == holder) continue;
        const bool why = outs[run].find("another program made a file of that name at the same moment") != std::string::npos ||
                         outs[run].find("which this configuration did not make") != std::string::npos;
        EXPECT_TRUE(why) << outs[run];
      }
    }
  }
}

// A print-file template that can make no file: one that ends in "/", one whose name is
// cut off whole ("(##)"), one longer than a setting of the configuration holds (which the
// session reads as none): the host's prints are told once, as any print file that cannot
// be made is. (Before, nothing was told: only the debug log had an error number.)
TEST_F(PrintRoad, APrintFileTemplateThatCanMakeNoFileIsTold) {
  const std::string lost = ". What the host printed was not saved.";
  const struct {
    std::string tmpl, told;
  } cases[] = {
      {"dir/", "The print file \"dir/\" could not be opened (the name gives no file name in the print folder)" + lost},
      {"(##)", "The print file \"(##)\" could not be opened (the name gives no file name in the print folder)" + lost},
      {std::string(1020, 'x') + "#.txt",
       "The print file could not be opened (the configuration gives no print-file name, or one longer than a setting "
       "holds)" + lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl.substr(0, 12));
    PeerProcess fresh;
    std::swap(host, fresh);
    std::string out;
    ASSERT_EQ(run({send("\x1b[5iLOST\r\n\x1b[4i\x1b[5iLOST AGAIN\r\n\x1b[4iMARK\r\n"), "sleep 3000"},
                  "emulate=12\nprnopt=2\nprnfllst=" + c.tmpl + "\nprnftype=1\n", "wait MARK\n", out),
              0)
        << out;
    const std::string told = "brisvale-session: Printing Stopped: " + c.told + "\n";
    const size_t at = out.find(told);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("Printing Stopped", at + told.size()), std::string::npos) << "told more than once\n" << out;
  }
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(docs + "/prints", ec) || !fs::exists(docs + "/prints", ec));
}

// Another program keeps the print record's lock as the run ends with a job on its way to a
// print server that never answers: the end's own work keeps the job as a PDF after the
// end has written what waited, and the PDF's note, which the record cannot take, is
// counted and told in the same words. (Before, that note was left to a writer started
// after the end's write: never written, and not counted in "could not be written".)
TEST_F(PrintRoad, APdfKeptAtTheEndWhileAnotherProgramKeepsTheRecordsLockIsCountedAndTold) {
  LoopbackListener nobody;  // a print server that takes the connection and never answers
  cupsServer = "127.0.0.1:" + std::to_string(nobody.port());
  const LockHolder holder(docs + "/prints.owners.lock");
  ASSERT_TRUE(holder.held());
  waitMs = 1000;
  std::string out;
  EXPECT_EQ(run({send("\x1b[5iP"), "sleep 50", "close"}, "emulate=12\n", "wait MARK12\n", out), 5) << out;
  ASSERT_EQ(keptPdfs(), 1u) << out;
  const size_t saved = out.find("did not go out before the program ended; it was saved as ");
  ASSERT_NE(saved, std::string::npos) << out;
  EXPECT_NE(out.find("brisvale-session: the record of who made 1 print file could not be written (" + docs +
                         "/prints.owners.lock is held by another program",
                     saved),
            std::string::npos)
      << out;
}

// SIGTERM, SIGINT and SIGHUP end the run as its own end does, on every road, and then
// the process by that signal: a job still open goes where its printer configuration says
// (kept as a PDF where there is no printer), a print file holds every byte the host sent
// (it was buffered), a note the print record did not take is told, a job on its way to a
// print server that never answers is kept as a PDF (its note, made by the end's own work
// after the end wrote what waited, told too), a mail program that stays open is
// stopped and its mail told; a job waiting for a busy printer's next try is kept as a PDF,
// and so is every job of a burst that waited for it, the ones the burst's bound dropped
// told with their number. The signals one end sends together (a closed terminal's two
// SIGHUPs, a logout's SIGTERM then SIGHUP) are that one end, on every road; a person's
// second signal, later, ends the process at once during that work.
// Before, each signal ended the process where it stood: no PDF, 0 of the print file's
// bytes, nothing told, the mail program left running; and once the signal ended the run
// as its own end does, a job waiting for a busy printer's next try was still lost, and
// the jobs a burst dropped while others waited were never told; and then any second
// signal, the same end's too, ended the process at once: the job lost, nothing told.
TEST_F(PrintRoad, ASignalEndsTheRunAsItsOwnEndDoes) {
  LoopbackListener silent;  // a print server that takes the connection and never answers
  std::string gone;
  {
    LoopbackListener once;
    gone = "127.0.0.1:" + std::to_string(once.port());  // one that is not there
  }
  const std::string direct = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  const std::string mail = printerConfig("Mail", {{"destination", "2"}, {"spoolPrintJob", "0"},
                                                  {"emailSubject", "Stays open"}});
  // A mail program that stays open, its process noted (its output not the session's).
  fs::create_directories(home + "/bin");
  const std::string mailPid = home + "/mail.pid";
  std::ofstream(home + "/bin/xdg-email") << "#!/bin/sh\necho $$ > '" << mailPid << ".new'\nmv '" << mailPid
                                         << ".new' '" << mailPid << "'\nexec sleep 300 >/dev/null 2>&1\n";
  fs::permissions(home + "/bin/xdg-email", fs::perms::owner_all);
  env = {"PATH=" + home + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  std::string printed;  // 744 bytes for the print file, no CR (the file drops CRs)
  for (int i = 0; i < 24; ++i) printed += std::string(30, static_cast<char>('a' + i)) + "\n";
  const std::string printFile = "emulate=12\nprnopt=2\nprnfllst=capture.txt\nprnftype=0\n";
  // A printer whose queue is paused: it answers every try that it takes no jobs for now.
  const bool paused = startPrinter() && queueAccepting(false);
  const std::string busy = paused ? printer.value("CUPS_SERVER") : "";
  auto refusals = [&] { return paused ? createJobAnswers("server-error-not-accepting-jobs") : 0; };
  std::string burst;  // 120 jobs, of which the first 100 wait and 20 are dropped
  std::set<std::string> burstWaiting;
  for (int i = 1; i <= 120; ++i) {
    burst += "\x1b[5iJOB " + std::to_string(i) + "\x1b[4i";
    if (i <= 100) burstWaiting.insert("JOB " + std::to_string(i));
  }

  enum class Until { Shown, PrintServerCalled, MailProgramRuns, PrinterRefused };
  struct Case {
    const char* what;
    std::vector<int> signals;  // sent one after the other, the next once the one before is taken
    std::vector<std::string> host;
    std::string config;
    std::string server;  // the print server the session is given
    int waitMs;          // the session's waits: how long its end waits for the jobs
    Until until;         // when the first signal is sent
    size_t keptPdfs;
    std::vector<std::string> told;  // patterns of what the end says
    bool recordKept = false;  // another program keeps the print record's lock all along
    std::set<std::string> keptJobs = {};  // the kept PDFs' pages (none: not read)
    bool secondLater = false;  // the second signal is a person's, later than the end's own
  };
  const std::string silentServer = "127.0.0.1:" + std::to_string(silent.port());
  const Case cases[] = {
      {"a job open, no printer", {SIGTERM}, {send("READY\r\n\x1b[5iOPEN AT THE SIGNAL\r\n"), "sleep 60000"},
       "emulate=12\n", gone, 60000, Until::Shown, 1, {"SIGTERM: the run ends", "saved as "}},
      {"a print file, its note not taken", {SIGHUP}, {send("READY\r\n\x1b[5i" + printed), "sleep 60000"}, printFile,
       gone, 60000, Until::Shown, 0,
       {"SIGHUP: the run ends", "the record of who made 1 print file could not be written"}},
      {"a job on its way, the print server silent", {SIGTERM},
       {send("\x1b[5iON ITS WAY\x1b[4iREADY\r\n"), "sleep 60000"}, "emulate=12\nprintTransHash=" + direct + "\n",
       silentServer, 1000, Until::PrintServerCalled, 1,
       {"SIGTERM: the run ends", "did not go out before the program ended; it was saved as ",
        "the record of who made 1 print file could not be written"},
       true},
      {"a mail on its way, the mail program open", {SIGINT}, {send("\x1b[5iMAILED\x1b[4iREADY\r\n"), "sleep 60000"},
       "emulate=12\nprintTransHash=" + mail + "\n", gone, 1000, Until::MailProgramRuns, 1,
       {"SIGINT: the run ends", "the e-mail \"Stays open\" was not sent: the mail program did not finish",
        "it was saved as "}},
      // The end waits for the job on its way as long as the session's waits (two
      // minutes); a person's second signal, later than the end's own, does not wait.
      {"a person's second signal", {SIGTERM, SIGINT}, {send("\x1b[5iON ITS WAY\x1b[4iREADY\r\n"), "sleep 60000"},
       "emulate=12\nprintTransHash=" + direct + "\n", silentServer, 120000, Until::PrintServerCalled, 0,
       {"SIGTERM: the run ends"}, false, {}, true},
      // The signals one end sends together are that one end, on every road: a closed
      // terminal's two SIGHUPs, a logout's SIGTERM then SIGHUP.
      {"a closed terminal, a job open, no printer", {SIGHUP, SIGHUP},
       {send("READY\r\n\x1b[5iOPEN AT THE SIGNAL\r\n"), "sleep 60000"}, "emulate=12\n", gone, 60000, Until::Shown, 1,
       {"SIGHUP: the run ends", "saved as "}},
      {"a logout, a print file", {SIGTERM, SIGHUP}, {send("READY\r\n\x1b[5i" + printed), "sleep 60000"}, printFile,
       gone, 60000, Until::Shown, 0,
       {"SIGTERM: the run ends", "the record of who made 1 print file could not be written"}},
      {"a logout, a job on its way, the print server silent", {SIGTERM, SIGHUP},
       {send("\x1b[5iON ITS WAY\x1b[4iREADY\r\n"), "sleep 60000"}, "emulate=12\nprintTransHash=" + direct + "\n",
       silentServer, 1000, Until::PrintServerCalled, 1,
       {"SIGTERM: the run ends", "did not go out before the program ended; it was saved as "}},
      {"a closed terminal, a mail on its way", {SIGHUP, SIGHUP}, {send("\x1b[5iMAILED\x1b[4iREADY\r\n"), "sleep 60000"},
       "emulate=12\nprintTransHash=" + mail + "\n", gone, 1000, Until::MailProgramRuns, 1,
       {"SIGHUP: the run ends", "the e-mail \"Stays open\" was not sent: the mail program did not finish",
        "it was saved as "}},
      {"a closed terminal, a job waiting for a busy printer's next try", {SIGHUP, SIGHUP},
       {send("\x1b[5iBUSY\x1b[4iREADY\r\n"), "sleep 60000"}, "emulate=12\nprintTransHash=" + direct + "\n", busy, 2500,
       Until::PrinterRefused, 1, {"SIGHUP: the run ends", kBusyJobKept}, false, {"BUSY"}},
      {"a job waiting for a busy printer's next try", {SIGHUP}, {send("\x1b[5iBUSY\x1b[4iREADY\r\n"), "sleep 60000"},
       "emulate=12\nprintTransHash=" + direct + "\n", busy, 2500, Until::PrinterRefused, 1,
       {"SIGHUP: the run ends", kBusyJobKept}, false, {"BUSY"}},
      // (The session's waits outlast the printer's tries of every job.)
      {"a burst waiting for a busy printer", {SIGINT}, {send(burst + "READY\r\n"), "sleep 60000"},
       "emulate=12\nprintTransHash=" + direct + "\n", busy, 60000, Until::PrinterRefused, 100,
       {"SIGINT: the run ends", "While 100 print jobs waited to go out, the host sent 20 more\\. They were not kept\\.",
        kBusyJobKept},
       false, burstWaiting},
  };
  // Whether a connection waits at the silent print server: the job is on its way.
  auto printServerCalled = [&] {
    pollfd p{silent.fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.until == Until::PrinterRefused && !paused) {
      if (skipReason.empty()) ADD_FAILURE() << "the printer did not start or its queue was not paused";
      continue;
    }
    fs::remove_all(docs + "/prints");
    fs::remove(mailPid);
    const size_t refusedBefore = refusals();
    PeerProcess fresh;
    std::swap(host, fresh);
    cupsServer = c.server;
    waitMs = c.waitMs;
    // Another program keeps the print record's lock all along: the print file's note waits.
    std::optional<LockHolder> holder;
    if (c.config == printFile || c.recordKept) {
      holder.emplace(docs + "/prints.owners.lock");
      ASSERT_TRUE(holder->held());
    }
    PeerProcess session;
    ASSERT_TRUE(start(session, c.host, c.config, "wait READY\ndump\nwait NEVER SHOWN\n"));
    std::string out, line;
    auto readUntil = [&](const std::string& text) {
      while (out.find(text) == std::string::npos && session.readLine(line, 60000)) out += line + "\n";
      return out.find(text) != std::string::npos;
    };
    ASSERT_TRUE(readUntil("READY")) << out;
    if (c.until == Until::PrintServerCalled) {
      ASSERT_TRUE(waitUntil(printServerCalled)) << out;
    } else if (c.until == Until::MailProgramRuns) {
      ASSERT_TRUE(waitUntil([&] { return fs::exists(mailPid); })) << out;
    } else if (c.until == Until::PrinterRefused) {
      ASSERT_TRUE(waitUntil([&] { return refusals() > refusedBefore; })) << out;
      if (c.keptPdfs > 1) {
        // Twenty more jobs waiting for their next tries hold no thread or descriptor more
        // than the first one did. Each look is a moment: the try on its way may have its
        // connection to the print server open in one look and not in the other, so one
        // try's worth is allowed; a descriptor or thread per waiting job would be twenty.
        constexpr long kOneTryOnItsWay = 2;
        const ProcessUse first = processUse(session.pid());
        ASSERT_TRUE(waitUntil([&] { return refusals() > refusedBefore + 20; }, 120000)) << out;
        const ProcessUse many = processUse(session.pid());
        EXPECT_LE(many.threads, first.threads + kOneTryOnItsWay) << "a thread for each next try";
        EXPECT_LE(many.descriptors, first.descriptors + kOneTryOnItsWay) << "a descriptor for each next try";
      }
    }
    for (size_t i = 0; i < c.signals.size(); ++i) {
      // The signals of one end come together: the next as soon as the one before is taken.
      // A person's comes once the end is under way, later than those (time itself is tried).
      if (i > 0 && c.secondLater) {
        ASSERT_TRUE(readUntil(": the run ends")) << out;
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(kSameEndMs + 200));
      }
      ASSERT_TRUE(sendTaken(session.pid(), c.signals[i]));
    }
    while (session.readLine(line, 120000)) out += line + "\n";
    EXPECT_EQ(session.wait(60000), -1) << out;
    // One end ends by its first signal; a person's later one at once, by itself.
    EXPECT_EQ(session.endedBySignal(), c.secondLater ? c.signals.back() : c.signals.front()) << out;
    EXPECT_EQ(keptPdfs(), c.keptPdfs) << out;
    if (!c.keptJobs.empty()) {
      std::set<std::string> kept;
      for (const std::string& pdf : keptPdfPaths())
        for (const std::string& line : printedPageText(pdf, 1)) kept.insert(line);
      EXPECT_EQ(kept, c.keptJobs) << "every job that waited is kept, once";
    }
    for (const std::string& told : c.told) EXPECT_TRUE(std::regex_search(out, std::regex(told))) << told << "\n" << out;
    if (c.config == printFile) {
      EXPECT_EQ(readFile(docs + "/prints/capture.txt"), printed) << out;
    }
    if (fs::exists(mailPid)) {
      const pid_t pid = std::stoi(readFile(mailPid));
      EXPECT_TRUE(waitUntil([&] { return kill(pid, 0) != 0 || isZombie(pid); })) << "the mail program was left running";
      kill(pid, SIGKILL);
    }
  }
}

// A word for bash: the text as one argument, whatever it holds.
std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The session runs in a terminal: the foreground job of an interactive shell (bash -i)
// on a real pseudo-terminal, its output going to a file; the host has opened a print job
// (no printer: it is to be kept as a PDF), or a print file is being written. Then the
// terminal window closes (the test closes the terminal's side of the pseudo-terminal):
// the shell passes its SIGHUP on to its job and the hang-up sends another, a moment
// apart. That is one end: the run ends as its own end does, the job kept and told, the
// print file whole, and the process ends by SIGHUP. The two SIGHUPs sometimes come as
// one (the second comes before the first is taken), so each road is tried a few times.
// Before, the second SIGHUP was taken for a person insisting and ended the process at
// once: no PDF, nothing told, the print file empty, in about half the tries.
TEST_F(PrintRoad, ClosingTheTerminalIsOneEndOfTheRun) {
  std::string bash;
  if (runCommand({"sh", "-c", "command -v bash"}, bash) != 0) GTEST_SKIP() << "no bash here";
  std::string printed;  // 744 bytes for the print file, no CR (the file drops CRs)
  for (int i = 0; i < 24; ++i) printed += std::string(30, static_cast<char>('a' + i)) + "\n";
  std::string gone;
  {
    LoopbackListener once;
    gone = "127.0.0.1:" + std::to_string(once.port());  // no print server
  }
  cupsServer = gone;
  waitMs = 60000;
  const struct {
    const char* what;
    std::string hostSends, config;
  } roads[] = {
      {"a job open, no printer", "READY\r\n\x1b[5iOPEN AS THE TERMINAL CLOSES\r\n", "emulate=12\n"},
      {"a print file being written", "READY\r\n\x1b[5i" + printed, "emulate=12\nprnopt=2\nprnfllst=capture.txt\nprnftype=0\n"},
  };
  // The orphaned session becomes this process's child once its shell has gone: its end is
  // seen here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct NoLongerReaper {
    ~NoLongerReaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } noLongerReaper;
  constexpr int kTries = 4;
  for (const auto& road : roads) {
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      SCOPED_TRACE(std::string(road.what) + ", try " + std::to_string(attempt));
      fs::remove_all(docs + "/prints");
      PeerProcess fresh;
      std::swap(host, fresh);
      const std::vector<std::string> argv =
          sessionCommand({send(road.hostSends), "sleep 60000"}, road.config, "wait READY\ndump\nwait NEVER SHOWN\n");
      ASSERT_FALSE(argv.empty());
      const std::string pidFile = home + "/session.pid", output = home + "/session.out";
      fs::remove(pidFile);
      fs::remove(output);
      // sh notes its process, which then becomes the session (env and bash exec too).
      std::string line = "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " + shellWord(pidFile);
      for (const std::string& arg : argv) line += " " + shellWord(arg);
      line += " > " + shellWord(output) + " 2>&1\n";

      int terminal = -1;
      const pid_t shell = forkpty(&terminal, nullptr, nullptr, nullptr);
      ASSERT_GE(shell, 0) << strerror(errno);
      if (shell == 0) {
        execlp("env", "env", ("HOME=" + home).c_str(), "HISTFILE=/dev/null", "PS1=$ ", "bash", "--norc",
               "--noprofile", "-i", nullptr);
        _exit(127);
      }
      std::string screen;  // what the terminal showed, read so that the shell never waits on it
      auto readTerminal = [&] {
        pollfd p{terminal, POLLIN, 0};
        char buffer[4096];
        while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
          const ssize_t n = read(terminal, buffer, sizeof buffer);
          if (n <= 0) break;
          screen.append(buffer, static_cast<size_t>(n));
        }
      };
      ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      pid_t session = 0;
      ASSERT_TRUE(waitUntil([&] {
        readTerminal();
        const std::string pid = readFile(pidFile);
        if (!pid.empty() && pid.back() == '\n') session = std::stoi(pid);
        return session > 0 && readFile(output).find("READY") != std::string::npos;
      })) << readFile(output) << screen;
      // The session is the terminal's foreground job.
      EXPECT_EQ(tcgetpgrp(terminal), session) << screen;
      close(terminal);  // the terminal window closes

      int status = 0;
      ASSERT_TRUE(waitUntil([&] { return waitpid(shell, &status, WNOHANG) == shell; })) << "the shell stayed";
      ASSERT_TRUE(waitUntil([&] { return waitpid(session, &status, WNOHANG) == session; }, 120000))
          << "the session did not end; " << readFile(output);
      const std::string out = readFile(output);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status << "\n" << out;
      EXPECT_NE(out.find("brisvale-session: SIGHUP: the run ends"), std::string::npos) << out;
      if (road.config.find("prnopt=2") != std::string::npos) {
        EXPECT_EQ(readFile(docs + "/prints/capture.txt"), printed) << out;
        continue;
      }
      const std::vector<std::string> kept = keptPdfPaths();
      ASSERT_EQ(kept.size(), 1u) << out;
      EXPECT_EQ(printedPageText(kept[0], 1), (std::vector<std::string>{"OPEN AS THE TERMINAL CLOSES"}));
      EXPECT_NE(out.find("saved as " + kept[0]), std::string::npos) << out;
    }
  }
}

// A job the printer controller holds for the person's key press (combined printing) when
// a signal ends the run goes out to the real printer as at every end of the run: by
// SIGINT, and by a closed terminal's two SIGHUPs (one end). Before, SIGINT ended the
// process with the job in it: nothing printed, nothing said; and then the closed
// terminal's second SIGHUP did.
TEST_F(PrintRoad, ASignalSendsAHeldJobToThePrinter) {
  START_PEER_OR_SKIP(startPrinter());
  const std::string held = printerConfig("Held", {{"spoolPrintTimeout", "0"}});  // held until a key
  const struct {
    const char* what;
    std::vector<int> sent;
  } ends[] = {{"SIGINT", {SIGINT}}, {"a closed terminal", {SIGHUP, SIGHUP}}};
  size_t printed = 0;
  for (const auto& e : ends) {
    SCOPED_TRACE(e.what);
    PeerProcess fresh, session;
    std::swap(host, fresh);
    ASSERT_TRUE(start(session, {send("\x1b[5iHELD FOR A KEY\r\n\x1b[4iREADY\r\n"), "sleep 60000"},
                      "emulate=12\nprintTransHash=" + held + "\n", "wait READY\ndump\nwait NEVER SHOWN\n"));
    std::string out, line;
    auto readUntil = [&](const std::string& text) {
      while (out.find(text) == std::string::npos && session.readLine(line, 60000)) out += line + "\n";
      return out.find(text) != std::string::npos;
    };
    ASSERT_TRUE(readUntil("READY")) << out;
    EXPECT_EQ(printedJobs(printer.dir, printed, 0).size(), printed) << "the held job went out before the signal";
    // The next as soon as the one before is taken, as a closed terminal's come.
    for (const int signal : e.sent) ASSERT_TRUE(sendTaken(session.pid(), signal));
    while (session.readLine(line, 120000)) out += line + "\n";
    EXPECT_EQ(session.wait(60000), -1) << out;
    EXPECT_EQ(session.endedBySignal(), e.sent.front()) << out;
    std::vector<std::string> files = jobs(++printed);
    ASSERT_EQ(files.size(), printed) << out;
    EXPECT_EQ(printedPageText(files.back(), 1), (std::vector<std::string>{"HELD FOR A KEY"}));
  }
}

// A job counts as printed only once the print server has its document: by the server's
// own answer to the document, or by the job's state read back over a connection of its
// own. A relay between the session and a real CUPS server breaks the connection where a
// failing network or server does; a job the server does not have is kept as a PDF and
// told with the true reason, and no job is left on the server waiting for its document.
// Before, a connection closed while the document's end was on its way was taken as
// printed (the library still reported the job's creation), a reset was told as
// "Success", and a server that dropped the first request as "No printer is set up on
// this computer".
TEST_F(PrintRoad, AJobCountsAsPrintedOnlyOnceThePrintServerHasItsDocument) {
  START_PEER_OR_SKIP(startPrinter());
  std::string config = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  const std::string notWhole = "The print server did not get the whole document: ";
  const std::string closedOrReset = "(it closed the connection|the connection was reset)\\.";
  const std::string noAnswer = "The print server did not answer: ";
  struct Case {
    const char* what;
    std::vector<std::string> relay;  // where and how the relay breaks the connection
    bool printed;                    // the session says printed
    bool serverPrints;               // the printer gets the document
    std::string told;                // the reason told (a regular expression)
  };
  const Case cases[] = {
      {"closed after the job was made", {"--op", "Send-Document", "--at", "start", "--how", "fin"}, false, false,
       notWhole + "it closed the connection\\."},
      {"reset after the job was made", {"--op", "Send-Document", "--at", "start", "--how", "reset"}, false, false,
       notWhole + closedOrReset},
      {"closed in the middle of the document", {"--op", "Send-Document", "--at", "middle", "--how", "fin"}, false, false,
       notWhole + "it closed the connection\\."},
      {"reset in the middle of the document", {"--op", "Send-Document", "--at", "middle", "--how", "reset"}, false,
       false, notWhole + closedOrReset},
      {"closed as the document's end was on its way", {"--op", "Send-Document", "--at", "end", "--how", "fin"}, false,
       false, notWhole + "it closed the connection\\."},
      {"reset as the document's end was on its way", {"--op", "Send-Document", "--at", "end", "--how", "reset"}, false,
       false, notWhole + closedOrReset},
      // The server has the document; only its answer was lost: the job's state says so.
      {"the answer to the document lost", {"--op", "Send-Document", "--at", "answer", "--how", "fin"}, true, true, ""},
      // ... and with the server gone after that, nothing can say so: kept, though printed.
      {"the answer lost and the server gone",
       {"--op", "Send-Document", "--at", "answer", "--how", "fin", "--then-gone"}, false, true,
       "The print server did not confirm that it has the document: it closed the connection\\."},
      // The server answered the document: its word holds when its state cannot be read.
      {"the job's state not given", {"--op", "Get-Job-Attributes", "--at", "start", "--how", "fin"}, true, true, ""},
      {"the first request dropped", {"--op", "any", "--at", "start", "--how", "fin"}, false, false,
       noAnswer + "it closed the connection\\."},
      {"the first request reset", {"--op", "any", "--at", "start", "--how", "reset"}, false, false,
       noAnswer + closedOrReset},
      {"the printer's attributes reset", {"--op", "Get-Printer-Attributes", "--at", "start", "--how", "reset"}, false,
       false, noAnswer + closedOrReset},
      {"the job's making dropped", {"--op", "Create-Job", "--at", "start", "--how", "fin"}, false, false,
       noAnswer + "it closed the connection\\."},
  };
  size_t serverPrinted = 0;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = "CASE " + std::to_string(++n);
    fs::remove_all(docs + "/prints");
    fs::remove(home + "/relay.log");
    PeerProcess fresh, relay;
    std::swap(host, fresh);
    ASSERT_TRUE(startRelay(relay, c.relay));
    std::string out;
    ASSERT_EQ(run({send("READY\r\n\x1b[5i" + text + "\r\n\x1b[4iMARK\r\n"), "sleep 3000"},
                  "emulate=12\nprintTransHash=" + config + "\n", "wait MARK\nprinted\n", out),
              0)
        << out;
    const std::string relayLog = readFile(home + "/relay.log");
    EXPECT_NE(relayLog.find("CUT "), std::string::npos) << "the relay broke nothing\n" << relayLog;
    for (const char* never : {"Success", "successful-ok", "No printer is set up"})
      EXPECT_EQ(out.find(never), std::string::npos) << never << "\n" << out;
    const std::vector<std::string> kept = keptPdfPaths();
    if (c.printed) {
      EXPECT_EQ(out.find("not printed"), std::string::npos) << out << relayLog;
      EXPECT_TRUE(kept.empty()) << out;
    } else {
      EXPECT_TRUE(std::regex_search(out, std::regex("print job not printed: " + c.told + "\n"))) << out << relayLog;
      ASSERT_EQ(kept.size(), 1u) << out << relayLog;
      EXPECT_EQ(printedPageText(kept[0], 1), std::vector<std::string>{text});
    }
    EXPECT_EQ(jobsWaitingForADocument(), 0u) << "a job was left on the server without its document";
    if (c.serverPrints) {
      std::vector<std::string> files = jobs(++serverPrinted);
      ASSERT_EQ(files.size(), serverPrinted) << out;
      EXPECT_EQ(printedPageText(files.back(), 1), std::vector<std::string>{text});
    }
  }
  // Only the documents the server had were printed.
  EXPECT_EQ(printedJobs(printer.dir, serverPrinted, 0).size(), serverPrinted);
}

// The print server's own account of the job decides whether it was printed, in each of its
// states with no document and with the whole one (the relay answers the question for the
// job's state as a server might; the real server behind it has the job): a completed job
// is printed whatever number of documents the server keeps for it; a cancelled or aborted
// one is kept as a PDF and told as stopped; a job not yet done is printed once the server
// has its document, and without it is kept, told, and cancelled on the server. (Before, a
// completed job the server counted no document for was told "not printed", kept as a PDF,
// and a Cancel-Job sent for it.)
TEST_F(PrintRoad, TheJobsStateOnThePrintServerDecidesWhetherItWasPrinted) {
  START_PEER_OR_SKIP(startPrinter());
  const std::string config = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  enum Outcome { Printed, NotWhole, StoppedThere };
  const struct {
    const char* state;
    int documents;
    Outcome outcome;
  } cases[] = {
      {"pending", 0, NotWhole},        {"pending", 1, Printed},       {"held", 0, NotWhole},
      {"held", 1, Printed},            {"processing", 0, NotWhole},   {"processing", 1, Printed},
      {"stopped", 0, NotWhole},        {"stopped", 1, Printed},       {"canceled", 0, StoppedThere},
      {"canceled", 1, StoppedThere},   {"aborted", 0, StoppedThere},  {"aborted", 1, StoppedThere},
      {"completed", 0, Printed},       {"completed", 1, Printed},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " with " + std::to_string(c.documents) + " documents");
    const std::string text = "STATE " + std::to_string(++n);
    fs::remove_all(docs + "/prints");
    fs::remove(home + "/relay.log");
    PeerProcess fresh, relay;
    std::swap(host, fresh);
    ASSERT_TRUE(startRelay(relay, {"--op", "none", "--job-state", c.state, "--documents", std::to_string(c.documents)}));
    std::string out;
    ASSERT_EQ(run({send("READY\r\n\x1b[5i" + text + "\r\n\x1b[4iMARK\r\n"), "sleep 3000"},
                  "emulate=12\nprintTransHash=" + config + "\n", "wait MARK\nprinted\n", out),
              0)
        << out;
    const std::string relayLog = readFile(home + "/relay.log");
    ASSERT_NE(relayLog.find("ANSWERED "), std::string::npos) << relayLog;
    const bool cancelled = relayLog.find(" Cancel-Job\n") != std::string::npos;
    const std::vector<std::string> kept = keptPdfPaths();
    if (c.outcome == Printed) {
      EXPECT_EQ(out.find("not printed"), std::string::npos) << out;
      EXPECT_TRUE(kept.empty()) << out;
      EXPECT_FALSE(cancelled) << relayLog;
      continue;
    }
    const std::string why = c.outcome == NotWhole ? "The print server did not get the whole document."
                                                  : "The print server stopped the job.";
    EXPECT_NE(out.find("brisvale-session: print job not printed: " + why + "\n"), std::string::npos) << out;
    ASSERT_EQ(kept.size(), 1u) << out;
    EXPECT_EQ(printedPageText(kept[0], 1), std::vector<std::string>{text});
    EXPECT_EQ(cancelled, c.outcome == NotWhole) << relayLog;
  }
}

// A print server that keeps no document once it has printed a job (CUPS with
// PreserveJobFiles No, a common setting) counts none for each job it has completed: the
// jobs are printed, nothing is told or kept, and none is cancelled. The relay holds each
// question for a job's state until the server has completed that job. (Before, every such
// job was told "print job not printed: The print server did not get the whole
// document.", kept as a PDF, and a Cancel-Job sent for it.)
TEST_F(PrintRoad, AJobTheServerCompletedIsPrintedThoughTheServerKeepsNoDocument) {
  START_PEER_OR_SKIP(startPrinter({"nojobfiles"}));
  PeerProcess relay;
  ASSERT_TRUE(startRelay(relay, {"--op", "none", "--hold", "Get-Job-Attributes", "--until", home + "/gate-%d"}));
  const std::string config = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  constexpr int kJobs = 3;
  std::string prints;
  for (int i = 1; i <= kJobs; ++i) prints += "\x1b[5iJOB " + std::to_string(i) + "\r\n\x1b[4i";
  PeerProcess session;
  ASSERT_TRUE(start(session, {send("READY\r\n" + prints + "MARK\r\n"), "sleep 3000"},
                    "emulate=12\nprintTransHash=" + config + "\n", "wait MARK\nprinted\n"));
  const auto held = [&] {
    const std::string log = readFile(home + "/relay.log");
    int count = 0;
    for (size_t at = log.find("HOLD "); at != std::string::npos; at = log.find("HOLD ", at + 1)) ++count;
    return count;
  };
  for (int job = 1; job <= kJobs; ++job) {
    ASSERT_TRUE(waitUntil([&] { return held() >= job; })) << readFile(home + "/relay.log");
    ASSERT_TRUE(waitUntil([&] { return completedJobsDocuments().size() >= size_t(job); }));
    std::ofstream(home + "/gate-" + std::to_string(job)) << "";
  }
  std::string out, line;
  while (session.readLine(line, 120000)) out += line + "\n";
  ASSERT_EQ(session.wait(30000), 0) << out;
  // The server's own word: completed, no document kept.
  EXPECT_EQ(completedJobsDocuments(), std::vector<int>(kJobs, 0));
  EXPECT_EQ(out.find("not printed"), std::string::npos) << out;
  EXPECT_EQ(keptPdfs(), 0u) << out;
  EXPECT_EQ(readFile(home + "/relay.log").find("Cancel-Job"), std::string::npos) << readFile(home + "/relay.log");
  const std::vector<std::string> files = jobs(kJobs);
  ASSERT_EQ(files.size(), size_t{kJobs});
  for (int i = 0; i < kJobs; ++i)
    EXPECT_EQ(printedPageText(files[i], 1), std::vector<std::string>{"JOB " + std::to_string(i + 1)});
}

// Breaks at random, as a failing network makes them: the relay breaks a tenth of all
// requests (any of them, at any place, by a close or a reset) while the host prints 30
// jobs. Every job is either on paper or kept as a PDF and told; none is taken as printed
// while the server does not have it.
TEST_F(PrintRoad, UnderBreaksAtRandomEveryJobIsPrintedOrKept) {
  START_PEER_OR_SKIP(startPrinter());
  PeerProcess relay;
  ASSERT_TRUE(startRelay(relay, {"--random", "93", "--chance", "0.1"}));
  waitMs = 120000;
  std::string config = printerConfig("Direct", {{"spoolPrintJob", "0"}});
  constexpr int kJobs = 30;
  std::string prints;
  for (int i = 1; i <= kJobs; ++i) prints += "\x1b[5iJOB " + std::to_string(i) + "\r\n\x1b[4i";
  std::string out;
  ASSERT_EQ(run({send("READY\r\n" + prints + "MARK\r\n"), "sleep 3000"}, "emulate=12\nprintTransHash=" + config + "\n",
                "wait MARK\nprinted\n", out),
            0)
      << out;
  ASSERT_TRUE(serverSentAll());
  std::map<std::string, int> onPaper;
  for (const std::string& file : printedJobs(printer.dir, 0, 0))
    for (const std::string& line : printedPageText(file, 1)) ++onPaper[line];
  // Each job told as not printed, with why, and the PDF it was kept as.
  std::map<std::string, std::string> kept;  // job -> why
  std::istringstream lines(out);
  std::string why;
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("brisvale-session: print job not printed: ", 0) == 0) why = l.substr(41);
    if (l.rfind("brisvale-session: saved as ", 0) == 0)
      for (const std::string& line : printedPageText(l.substr(27), 1)) kept[line] = why;
  }
  const std::string relayLog = readFile(home + "/relay.log");
  size_t both = 0;
  for (int i = 1; i <= kJobs; ++i) {
    const std::string job = "JOB " + std::to_string(i);
    const auto paper = onPaper.find(job);
    const auto told = kept.find(job);
    EXPECT_TRUE(paper != onPaper.end() || told != kept.end()) << job << " was lost\n" << out << relayLog;
    if (paper != onPaper.end()) {
      EXPECT_EQ(paper->second, 1) << job;
    }
    // On paper though told as not printed: only where the server could not be asked.
    if (paper != onPaper.end() && told != kept.end()) {
      ++both;
      EXPECT_EQ(told->second.rfind("The print server did not confirm that it has the document", 0), 0u)
          << job << ": " << told->second << "\n" << relayLog;
    }
  }
  EXPECT_EQ(kept.size(), keptPdfs()) << out;
  EXPECT_GT(kept.size(), 0u) << "no break reached a job\n" << relayLog;
  for (const char* never : {"Success", "successful-ok", "No printer is set up"})
    EXPECT_EQ(out.find(never), std::string::npos) << never << "\n" << out;
  printf("%zu of %d jobs on paper, %zu kept and told, %zu of them on paper as well\n", onPaper.size(), kJobs,
         kept.size(), both);
}

// A print server stuck for good while the host prints a burst, in two places: it takes
// every first request and never answers, or it takes the job and its document but never
// answers what it says of the job afterwards. One job is sent at a time, on one thread
// with one connection, each given up after its minute of silence (told as such: before,
// the first place was told as "No printer is set up on this computer"; at the second the
// document's own answer stands, and the job is printed); the threads, descriptors and
// memory of the run stay where they were as the next job begins; and when the run ends,
// the job on its way and every one waiting are kept as PDFs after the end's bounded wait,
// and the jobs the burst's bound dropped are told (before, never: they were told only
// once nothing waited).
TEST_F(PrintRoad, AStuckPrintServerHoldsOneJobAtATimeAndTheEndKeepsEveryJob) {
  START_PEER_OR_SKIP(startPrinter());
  using Use = ProcessUse;
  // What a run did: the most it held while the first job waited and while the next did,
  // how it ended and what it said.
  struct Run {
    Use first, next;
    int status = -1;
    long endedMs = 0;
    std::string out;
  };
  struct Row {
    const char* what;
    std::vector<std::string> relay;
    std::string firstJob;  // what the session says of the first job ("": nothing, it was printed)
    Run run;
  };
  Row rows[] = {
      {"silent at the first request", {"--op", "any", "--at", "start", "--how", "silent", "--cuts", "0"},
       "print job not printed: The print server did not answer: it was silent for a minute.\n", Run()},
      {"silent when asked of the job", {"--op", "Get-Job-Attributes", "--at", "start", "--how", "silent", "--cuts", "0"},
       "", Run()},
  };
  constexpr int kBurst = 150;
  std::string burst;
  for (int i = 0; i < kBurst; ++i) burst += "\x1b[5iJOB " + std::to_string(i + 1) + "\r\n\x1b[4i";
  // The rows run side by side, each with its relay, host, documents and session.
  auto play = [&](Row& row, const std::string& dir) {
    const std::string rowDocs = dir + "/docs";
    fs::create_directories(rowDocs + "/printers");
    std::ofstream(rowDocs + "/printers/Direct.bvprinter")
        << "ConfigTitle=Direct\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\nspoolPrintJob=0\n";
    PeerProcess relay, rowHost, session;
    std::string line;
    ASSERT_TRUE(relay.start([&] {
      std::vector<std::string> argv = {"/usr/bin/python3", std::string(BV_PEERS_DIR) + "/ipp_relay.py", "--to",
                                       printer.value("CUPS_SERVER"), "--log", dir + "/relay.log"};
      argv.insert(argv.end(), row.relay.begin(), row.relay.end());
      return argv;
    }()));
    ASSERT_TRUE(relay.readLine(line, 30000) && line.rfind("PORT ", 0) == 0) << line;
    const std::string server = "127.0.0.1:" + line.substr(5);
    std::ofstream(dir + "/host.script") << "send " << hexOf("READY\r\n" + burst + "MARK\r\n") << "\nsleep 600000\n";
    ASSERT_TRUE(rowHost.start({"/usr/bin/python3", std::string(BV_PEERS_DIR) + "/telnet_peer.py", "--script",
                               dir + "/host.script", "--timeout", "900"}));
    ASSERT_TRUE(rowHost.readLine(line, 30000) && line.rfind("PORT ", 0) == 0) << line;
    std::ofstream(dir + "/session.tpx") << "ConfigTitle=Print road\ncommtype=0\nnode=127.0.0.1\nport=" << line.substr(5)
                                        << "\nlines=24\ncol=80\nemulate=12\nprintTransHash=Direct.bvprinter\n";
    std::ofstream(dir + "/script.txt") << "sleep 600000\n";
    ASSERT_TRUE(session.start({"env", "CUPS_SERVER=" + server, "bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN,
                               "--config", dir + "/session.tpx", "--documents", rowDocs, "--script",
                               dir + "/script.txt", "--timeout", "2000"}));
    auto grow = [&](Use& most) {
      const Use u = processUse(session.pid());
      most = {std::max(most.threads, u.threads), std::max(most.descriptors, u.descriptors),
              std::max(most.rssKb, u.rssKb)};
    };
    auto cuts = [&] {
      const std::string log = readFile(dir + "/relay.log");
      size_t n = 0;
      for (size_t at = log.find("CUT "); at != std::string::npos; at = log.find("CUT ", at + 1)) ++n;
      return n;
    };
    // While the first job waits for the server until it is given up, then as the next
    // begins (its request unanswered as well).
    const auto start = std::chrono::steady_clock::now();
    for (size_t seen = 0; seen < 2;) {
      ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5)) << row.run.out.substr(0, 4000);
      if (session.readLine(line, 200)) {
        row.run.out += line + "\n";
        ASSERT_EQ(line.find("print job not printed") != std::string::npos && row.firstJob.empty(), false) << line;
      }
      seen = cuts();
      if (seen >= 1) grow(seen == 1 ? row.run.first : row.run.next);
    }
    for (int i = 0; i < 10; ++i) {
      grow(row.run.next);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The run ends (the host hangs up).
    const auto ending = std::chrono::steady_clock::now();
    rowHost.wait(0);
    row.run.status = session.wait(120000);
    row.run.endedMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ending).count());
    while (session.readLine(line, 1000)) row.run.out += line + "\n";
  };
  std::vector<std::thread> players;
  for (Row& row : rows) {
    const std::string dir = home + "/stuck" + std::to_string(&row - rows);
    fs::create_directories(dir);
    players.emplace_back([&, dir] { play(row, dir); });
  }
  for (std::thread& t : players) t.join();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string rowDocs = home + "/stuck" + std::to_string(&row - rows) + "/docs";
    ASSERT_GT(row.run.first.threads, 0) << row.run.out.substr(0, 4000);
    // The first job's end, told first of all (or nothing told of it: it was printed).
    EXPECT_EQ(row.run.out.find("print job not printed"),
              row.firstJob.empty() ? std::string::npos : row.run.out.find(row.firstJob))
        << row.run.out.substr(0, 4000);
    EXPECT_LE(row.run.next.threads, row.run.first.threads) << "a thread more for the next job";
    EXPECT_LE(row.run.next.descriptors, row.run.first.descriptors) << "a descriptor more for the next job";
    EXPECT_LT(std::max(row.run.first.rssKb, row.run.next.rssKb), 400 * 1024);
    EXPECT_EQ(row.run.status, 5) << row.run.out.substr(0, 4000);
    size_t keptAtEnd = 0;
    const std::string keptText = "did not go out before the program ended; it was saved as ";
    for (size_t at = row.run.out.find(keptText); at != std::string::npos; at = row.run.out.find(keptText, at + 1)) ++keptAtEnd;
    EXPECT_GE(keptAtEnd, 1u);
    size_t kept = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(rowDocs + "/prints", ec)) kept += e.path().extension() == ".pdf";
    EXPECT_EQ(kept, keptAtEnd + (row.firstJob.empty() ? 0 : 1)) << "every waiting job kept, and one given up";
    // A hundred waited (the one on its way among them); the burst's other 50 were dropped,
    // and are told though jobs still waited when the run ended. Every print of the burst
    // is on paper, kept or told.
    EXPECT_NE(row.run.out.find("While 100 print jobs waited to go out, the host sent 50 more. They were not kept."),
              std::string::npos)
        << row.run.out.substr(0, 4000);
    EXPECT_EQ(kept + (row.firstJob.empty() ? 1 : 0) + 50, static_cast<size_t>(kBurst));
    EXPECT_EQ(row.run.out.find("could not be saved"), std::string::npos);
    printf("%s: threads at most %ld then %ld, descriptors at most %ld then %ld, resident at most %ld kB then %ld kB; "
           "%zu jobs kept as the run ended, in %ld ms\n",
           row.what, row.run.first.threads, row.run.next.threads, row.run.first.descriptors, row.run.next.descriptors, row.run.first.rssKb,
           row.run.next.rssKb, keptAtEnd, row.run.endedMs);
  }
  // Where the server took the documents, the first job is on paper, and the one on its
  // way at the end as well (kept all the same: the server could not be asked before the
  // end).
  std::vector<std::string> files = jobs(2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(printedPageText(files[0], 1), std::vector<std::string>{"JOB 1"});
}

// The e-mail road hands each job to the mail program and goes on: the session takes the
// host's bytes and runs its script while the program runs (here the program waits for a
// picture the script takes after it), and each job's private folder goes once its mail
// program has ended. Before, the session waited for the program (the picture never came)
// and kept every job's folder until it ended.
TEST_F(PrintRoad, TheMailProgramRunsWithoutHoldingTheSessionAndEachJobLetsGoOfItsFolder) {
  installMailRecorder();
  const std::string runtime = home + "/run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const std::string picture = home + "/taken.png";
  env = {"XDG_RUNTIME_DIR=" + runtime, "BV_MAIL_WAIT_FOR=" + picture, "BV_MAIL_FOLDERS=" + runtime};
  std::string mail = printerConfig("Mail", {{"destination", "2"}, {"emailSubject", "Host print"}, {"spoolPrintJob", "0"}});
  std::string out;
  int status = run({send("\x1b[5iONE\x1b[4iMARK1\r\n"), "sleep 1500", send("\x1b[5iTWO\x1b[4iMARK2\r\n"), "sleep 3000"},
                   "emulate=12\nprintTransHash=" + mail + "\n",
                   "wait MARK1\npng " + picture + "\nwait MARK2\nprinted\n", out);
  ASSERT_EQ(status, 0) << out << host.errors();
  ASSERT_EQ(mailCount(), 2u) << out;
  for (int n : {0, 1}) EXPECT_NE(mailJson(n).find("\"waited\": true"), std::string::npos) << mailJson(n);
  // The first job's folder went with its mail program, before the second was mailed.
  std::smatch first;
  const std::string one = mailJson(0), two = mailJson(1);
  ASSERT_TRUE(std::regex_search(one, first, std::regex("\"from\": \\[\"(brisvale-[^\"]+)\"\\]"))) << one;
  EXPECT_NE(two.find("\"folders\": ["), std::string::npos) << two;
  EXPECT_EQ(two.find(first[1].str()), std::string::npos) << one << "\n" << two;
  EXPECT_NE(readFile(home + "/mails/1-0-PrintJob.txt").find("TWO"), std::string::npos);
}

// The run ends while the mail program it started for a job still runs, and that program
// reads the job's attachment only after the end has begun (a mail program taking its
// time; the run's own end: the script's time-out, as with its end or the host's hang-up).
// The attachment is there for it until it is done: the mail has the text the host
// printed, and the job counts as handed over. Before, the end removed the job's folder
// with the attachment while the program still ran; the program found it gone, said it
// took the message all the same, and the job counted as handed over: no PDF, nothing told.
TEST_F(PrintRoad, AMailProgramKeepsItsAttachmentUntilItIsDone) {
  installMailRecorder();
  const std::string go = home + "/read-now";
  env = {"BV_MAIL_READ_WHEN=" + go};
  waitMs = 1000;  // the script's wait times out, and the end waits for the mail this long
  const std::string mail = printerConfig("Mail", {{"destination", "2"}, {"emailSubject", "Read late"},
                                                  {"spoolPrintJob", "0"}});
  PeerProcess session;
  ASSERT_TRUE(start(session, {send("\x1b[5iMAILED AS THE RUN ENDS\r\n\x1b[4iREADY\r\n"), "sleep 60000"},
                    "emulate=12\nprintTransHash=" + mail + "\n", "wait READY\nwait NEVER SHOWN\n"));
  std::string out, line;
  // The run gives up waiting for the mail program: its end goes on from here.
  while (out.find("print jobs still unanswered at the end") == std::string::npos && session.readLine(line, 60000))
    out += line + "\n";
  ASSERT_NE(out.find("print jobs still unanswered at the end"), std::string::npos) << out;
  std::ofstream(go) << "";
  while (session.readLine(line, 60000)) out += line + "\n";
  EXPECT_EQ(session.wait(60000), 4) << out;
  ASSERT_EQ(mailCount(), 1u) << out;
  const std::string json = mailJson(0);
  EXPECT_NE(json.find("\"missing\": []"), std::string::npos) << json;
  EXPECT_NE(readFile(home + "/mails/0-0-PrintJob.txt").find("MAILED AS THE RUN ENDS"), std::string::npos) << json;
  EXPECT_EQ(keptPdfs(), 0u) << "the mail program had the job; " << out;
  EXPECT_EQ(out.find("was not sent"), std::string::npos) << out;
}

// A host's burst of prints on the e-mail road keeps what the other roads keep: at most a
// hundred jobs wait for the mail program, and the rest are told once. Before, every
// print ran a mail program of its own. (A hundred runs of the desktop's xdg-email take
// minutes on a busy machine: a stand-in of it on the PATH records each run.)
TEST_F(PrintRoad, ABurstOfPrintsByMailIsBoundedAndTheRestIsToldOnce) {
  fs::create_directories(home + "/bin");
  const std::string log = home + "/xdg-email.log";
  std::ofstream(home + "/bin/xdg-email") << "#!/bin/sh\necho \"$*\" >> '" << log << "'\n";
  fs::permissions(home + "/bin/xdg-email", fs::perms::owner_all);
  env = {"PATH=" + home + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  std::string mail = printerConfig("Mail", {{"destination", "2"}, {"spoolPrintJob", "0"}});
  constexpr int kBurst = 150;
  std::string burst;
  for (int i = 0; i < kBurst; ++i) burst += "\x1b[5iP\x1b[4i";
  std::string out;
  int status = run({send(burst + "MARK\r\n"), "sleep 3000"}, "emulate=12\nprintTransHash=" + mail + "\n",
                   "wait MARK\nprinted\n", out);
  ASSERT_EQ(status, 0) << out.substr(0, 4000) << host.errors();
  const std::string runs = readFile(log);
  const size_t mailed = static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n'));
  const std::regex toldRe("While ([0-9]+) print jobs waited to go out, the host sent ([0-9]+) more\\.");
  std::smatch told;
  ASSERT_TRUE(std::regex_search(out, told, toldRe)) << "mailed " << mailed << "\n" << out.substr(0, 4000);
  EXPECT_LE(std::stoul(told[1]), 100u);
  EXPECT_LE(mailed, 100u);
  EXPECT_EQ(mailed + std::stoul(told[2]), static_cast<size_t>(kBurst)) << "every print mailed or told";
  size_t tellings = 0;
  for (size_t at = out.find("the host sent"); at != std::string::npos; at = out.find("the host sent", at + 1)) ++tellings;
  EXPECT_EQ(tellings, 1u) << out.substr(0, 4000);
}

TEST_F(PrintRoad, ScreenPicturesToThePrinterAndByMail) {
  START_PEER_OR_SKIP(startPrinter());
  installMailRecorder();
  std::map<std::string, std::string> byType;
  for (const char* type : {"0", "1", "2", "3"})
    byType[type] = printerConfig(std::string("Mail") + type, {{"destination", "2"}, {"printScreenType", type},
                                                               {"emailSubject", "Screen"}, {"emailAddress", "ops@example.org"}});
  std::string toPrinter = printerConfig("Picture", {{"printScreenType", "2"}});
  std::string out;
  // One session, five screen prints: four mailed (text, PNG, JPEG, PDF), one to the
  // printer as a picture. The configuration for screen prints is switched between them
  // by the sessions' own file (each run reads it at the print).
  int status = run({"send 1b5b324a1b5b313b3148", send("Picture \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xd0\x96\r\n"),
                    "sleep 4000"},
                   "emulate=12\nMBMode=1\nprintScreenHash=" + toPrinter + "\n",
                   "wait Picture\nprint-screen\nprinted\npng " + home + "/screen.png\n", out);
  ASSERT_EQ(status, 0) << out << host.errors();
  std::vector<std::string> files = jobs(1);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(printedPageCount(files[0]), 1);
  std::string images;
  runCommand({"pdfimages", "-list", files[0]}, images);
  EXPECT_NE(images.find("image"), std::string::npos) << images;
  runCommand({"pdftoppm", "-png", "-r", "50", "-singlefile", files[0], home + "/printed-picture"}, images);
  fs::copy_file(home + "/printed-picture.png", "/tmp/bv-print-road-picture.png", fs::copy_options::overwrite_existing);

  for (const char* type : {"0", "1", "2", "3"}) {
    PeerProcess fresh;
    std::swap(host, fresh);
    status = run({"send 1b5b324a1b5b313b3148", send("Picture \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xd0\x96\r\n"),
                  "sleep 4000"},
                 "emulate=12\nMBMode=1\nprintScreenHash=" + byType[type] + "\n", "wait Picture\nprint-screen\nprinted\n",
                 out);
    ASSERT_EQ(status, 0) << out << host.errors();
  }
  // Text: in the body and as a plain-text attachment, UTF-8.
  std::string mail = mailJson(0);
  EXPECT_NE(mail.find("\"subject\": \"Screen\""), std::string::npos) << mail;
  EXPECT_NE(mail.find("ops@example.org"), std::string::npos) << mail;
  std::string text = readFile(home + "/mails/0-0-PrintJob.txt");
  EXPECT_EQ(trimRight(text.substr(0, text.find_first_of("\r\n"))), "Picture ┌─┐ Ж") << text;
  struct Picture {
    int n;
    const char* file;
    std::string magic;
  };
  for (const Picture& p : {Picture{1, "1-0-PrintJob.png", "\x89PNG"}, Picture{2, "2-0-PrintJob.jpg", "\xff\xd8\xff"},
                           Picture{3, "3-0-PrintJob.pdf", "%PDF"}}) {
    std::string bytes = readFile(home + "/mails/" + p.file);
    ASSERT_GE(bytes.size(), p.magic.size()) << p.file << "\n" << mailJson(p.n);
    EXPECT_EQ(hexOf(bytes.substr(0, p.magic.size())), hexOf(p.magic)) << p.file;
    fs::copy_file(home + "/mails/" + p.file, std::string("/tmp/bv-print-road-") + p.file,
                  fs::copy_options::overwrite_existing);
  }
  // The PNG is the session's screen itself.
  EXPECT_EQ(readFile(home + "/mails/1-0-PrintJob.png").size() > 1000, true);
  EXPECT_EQ(printedPageCount(home + "/mails/3-0-PrintJob.pdf"), 1);
}

}  // namespace
}  // namespace bv::test
