// The print service's parts without a printer: the job's options, the mail program's
// arguments, text pages and pictures as PDF and JPEG, read back with poppler's tools.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/print/cups_destination.h"
#include "platform/print/mail_handoff.h"
#include "platform/print/pdf_pages.h"
#include "platform/print/system_print_service.h"
#include "lib/os/paths.h"
#include "lib/os/print_folder.h"
#include "session/connections/peer.h"
#include <QBuffer>
#include <QImage>

#include "support/at_once.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

TEST(PrintService, TwoSidedIsAskedForOnlyWhereThePrinterHasIt) {
  using Options = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(printJobOptions(true, true), (Options{{"sides", "two-sided-long-edge"}}));
  EXPECT_EQ(printJobOptions(true, false), Options{});
  EXPECT_EQ(printJobOptions(false, true), Options{});
}

TEST(PrintService, BusyAnswersAreToldApartFromRefusals) {
  EXPECT_TRUE(printerAnsweredBusy(0x0507, 200));   // server-error-busy
  EXPECT_TRUE(printerAnsweredBusy(0x0502, 200));   // service unavailable
  EXPECT_TRUE(printerAnsweredBusy(0x0506, 200));   // not accepting jobs for now
  EXPECT_TRUE(printerAnsweredBusy(0, 503));
  EXPECT_FALSE(printerAnsweredBusy(0x040A, 200));  // document-format-not-supported
  EXPECT_FALSE(printerAnsweredBusy(0x0400, 400));
  // The retry delays grow and end.
  EXPECT_EQ(printBusyRetryDelay(1), 1000);
  EXPECT_EQ(printBusyRetryDelay(2), 2000);
  EXPECT_EQ(printBusyRetryDelay(9), 30000);
  EXPECT_EQ(printBusyRetryDelay(10), -1);
}

// A print server's own account of a job says whether it has the document. CUPS counts the
// documents; a server that does not is read by the job's state and its reasons, and a job
// held for another reason (a time of day, an operator) has its document.
TEST(PrintService, AJobsStateOnThePrintServerSaysWhetherItHasTheDocument) {
  using R = std::vector<std::string>;
  struct Case {
    int state;  // IPP job-state: 3 pending, 4 held, 5 processing, 7 canceled, 8 aborted, 9 completed
    R reasons;
    int documents;  // -1: not told
    JobOnServer want;
  };
  const Case cases[] = {
      {5, {"job-printing"}, 1, JobOnServer::HasDocument},
      {9, {"job-completed-successfully"}, 1, JobOnServer::HasDocument},
      {4, {"job-incoming"}, 0, JobOnServer::WaitsForDocument},
      {4, {"job-hold-until-specified"}, 1, JobOnServer::HasDocument},
      {7, {"job-canceled-by-user"}, 1, JobOnServer::Stopped},
      {8, {"aborted-by-system"}, 0, JobOnServer::Stopped},
      {4, {"job-incoming"}, -1, JobOnServer::WaitsForDocument},
      {4, {"job-data-insufficient"}, -1, JobOnServer::WaitsForDocument},
      {4, {"job-hold-until-specified"}, -1, JobOnServer::HasDocument},
      {3, {"none"}, -1, JobOnServer::HasDocument},
      // A server that keeps no document once a job is done (CUPS with PreserveJobFiles No)
      // counts none for a completed job: it printed it all the same.
      {9, {"job-completed-successfully"}, 0, JobOnServer::HasDocument},
      {9, {"processing-to-stop-point"}, 0, JobOnServer::HasDocument},
      {9, {"none"}, -1, JobOnServer::HasDocument},
      {7, {"job-canceled-by-user"}, 0, JobOnServer::Stopped},
      {3, {"none"}, 0, JobOnServer::WaitsForDocument},
      {5, {"job-printing"}, 0, JobOnServer::WaitsForDocument},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jobOnServer(c.state, c.reasons, c.documents), c.want)
        << c.state << " " << c.reasons[0] << " " << c.documents;
}

TEST(PrintService, MailArgumentsAreOneEachAndARecipientIsNeverAnOption) {
  MailMessage m;
  m.subject = "Job; rm -rf /";
  m.body = "line 1\nline 2";
  m.recipient = "--attach=/etc/shadow";
  m.attachments.push_back({"PrintJob.txt", "text/plain; charset=utf-8", "/tmp/x/PrintJob.txt"});
  EXPECT_EQ(xdgEmailArguments(m), (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "Job; rm -rf /", "--body",
                                                            "line 1\nline 2", "--attach", "/tmp/x/PrintJob.txt"}));
  m.recipient = "ops@example.org";
  EXPECT_EQ(xdgEmailArguments(m).back(), "ops@example.org");
}

// A job's PDF in the print folder is named by the job as a bare name: no separator, no
// control or format character, bounded, however the job's name came to be.
TEST(PrintService, AJobsPdfIsNamedBareInsideThePrintFolder) {
  TempDir docs;
  const ScopedEnv home("BRISVALE_HOME", docs.path());
  const struct {
    std::string job, file;
  } cases[] = {
      {"Brisvale Print", "Brisvale Print 1.pdf"},
      {"../../x\x1B[2J\xE2\x80\xAE" "fdp.exe Print", ".._.._x_[2J_fdp.exe Print 1.pdf"},
      {"..", "Print 1.pdf"},
      {std::string(300, 'p'), std::string(kBareNameLongest, 'p') + " 1.pdf"},
  };
  for (const auto& c : cases) {
    std::string reason;
    const HeldFileName file = newPrintFolderFile(c.job, &reason);
    EXPECT_EQ(file.path(), printFolderPath() + "/" + c.file) << c.job << ": " << reason;
  }
}

class PdfPages : public ::testing::Test {
 protected:
  void SetUp() override { ensureQtApplication(); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string text(const std::string& pdf, int page) {
    std::string out;
    runCommand({"pdftotext", "-layout", "-enc", "UTF-8", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"}, out);
    return out;
  }
  TempDir dir;
};

TEST_F(PdfPages, TextPagesKeepTheirColumnsAndCharacters) {
  PrintDocument d;
  d.name = "Test";
  d.lines = 65;
  d.columns = 132;  // the widest page: the font shrinks to fit
  PrintPage one;
  one.lines = {U"Привет ┌─┐ ●", U"", U"  indented", std::u32string(132, U'W')};
  PrintPage two;
  two.lines = {U"second page"};
  d.pages = {one, two};
  std::string pdf = write("text.pdf", renderPrintPdf(d));
  std::string info;
  runCommand({"pdfinfo", pdf}, info);
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  std::string first = text(pdf, 1);
  EXPECT_NE(first.find("Привет ┌─┐ ●"), std::string::npos) << first;
  EXPECT_NE(first.find(std::string(132, 'W')), std::string::npos) << "the widest line fits on the page";
  EXPECT_NE(text(pdf, 2).find("second page"), std::string::npos);
}

TEST_F(PdfPages, ScreenPicturesAsJpegAndPdf) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  std::string pngBytes(png.constData(), static_cast<size_t>(png.size()));
  std::string jpeg = encodeScreenImage(pngBytes, 2);
  ASSERT_GE(jpeg.size(), 3u);
  EXPECT_EQ(jpeg.substr(0, 3), "\xff\xd8\xff");
  std::string pdf = write("picture.pdf", encodeScreenImage(pngBytes, 3));
  std::string info;
  runCommand({"pdfinfo", pdf}, info);
  EXPECT_NE(info.find("200 x 100 pts"), std::string::npos) << info;
  EXPECT_TRUE(encodeScreenImage("not a picture", 2).empty());
  // A picture printed on a page.
  PrintDocument d;
  d.image = true;
  d.imageBytes = pngBytes;
  std::string page = write("page.pdf", renderPrintPdf(d));
  runCommand({"pdfimages", "-list", page}, info);
  EXPECT_NE(info.find(" 200   100"), std::string::npos) << info;
}

// Programs saving their print as PDF at one path the person chose, at the same moment: one
// file is made there, whole, holding one program's pages; every other save says it could
// not create the file ("File exists": its question comes again) and changes nothing of it.
TEST_F(PdfPages, SavesOfSeveralProgramsAtTheOnePathChosenKeepOneWholeAndTellTheOthers) {
  const ScopedEnv home("BRISVALE_HOME", dir.path());
  constexpr int kPrograms = 4;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string chosen = dir.file("Chosen " + std::to_string(round) + ".pdf");
    const std::string said = dir.file("said-" + std::to_string(round) + "-");
    const std::vector<int> statuses = runAtOnce(kPrograms, [&](int program) {
      PrintDocument d;
      d.name = "Chosen";
      PrintPage page;
      for (int line = 0; line < 60; ++line)
        page.lines.push_back(U"PROGRAM " + std::u32string(1, U'0' + program) + U" LINE " + std::u32string(1, U'A' + line % 26));
      d.pages = {page};
      std::string reason;
      const bool saved = SystemPrintService().savePdf(d, chosen, &reason);
      std::ofstream(said + std::to_string(program)) << reason;
      return saved ? 0 : 1;
    });
    ASSERT_EQ(statuses.size(), size_t{kPrograms});
    int saver = -1, savers = 0;
    for (int program = 0; program < kPrograms; ++program) {
      ASSERT_TRUE(WIFEXITED(statuses[program]));
      std::ifstream in(said + std::to_string(program));
      const std::string reason{std::istreambuf_iterator<char>(in), {}};
      if (WEXITSTATUS(statuses[program]) == 0) {
        saver = program;
        ++savers;
        EXPECT_EQ(reason, "");
      } else {
        EXPECT_EQ(reason, "cannot create " + chosen + ": " + strerror(EEXIST)) << "program " << program;
      }
    }
    ASSERT_EQ(savers, 1) << "one file is made at the path, by one program";
    const std::string kept = text(chosen, 1);
    EXPECT_NE(kept.find("PROGRAM " + std::to_string(saver) + " LINE A"), std::string::npos) << kept;
    for (int program = 0; program < kPrograms; ++program)
      if (program != saver) EXPECT_EQ(kept.find("PROGRAM " + std::to_string(program)), std::string::npos) << kept;
  }
}

// The print server's printers, asked as the print dialog's road asks them before the
// dialog opens, against a private CUPS server with an IPP printer: a working server names
// its printers and its default; one nobody listens on has none; one that takes the
// connection and never answers (a relay gone silent before the server) is not taken for
// one without printers.
class PrinterQuestion : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    ensureQtApplication();
  }
  // A relay before the print server that takes every request and stays silent; its
  // address, or "" when it did not start.
  std::string silentServer() {
    std::string line;
    if (!relay.start({"/usr/bin/python3", peersDir() + "/ipp_relay.py", "--to", printer.value("CUPS_SERVER"), "--op",
                      "any", "--at", "start", "--how", "silent", "--cuts", "0", "--log", home + "/relay.log"}) ||
        !relay.readLine(line, 30000) || line.rfind("PORT ", 0) != 0)
      return "";
    return "127.0.0.1:" + line.substr(5);
  }
  // The relay has a request of ours and holds it unanswered.
  bool serverHoldsARequest() {
    for (int waited = 0; waited < 60000; waited += 20) {
      if (readFile(home + "/relay.log").find("CUT ") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The threads of this process.
  static int threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
  }
  PeerServer printer{"print_peer.sh", "printer"};
  PeerProcess relay;
};

TEST_F(PrinterQuestion, AServerNamesItsPrintersAndASilentOneIsNotOneWithout) {
  START_PEER_OR_SKIP(startServer(printer));
  int nobody = 0;
  {
    LoopbackListener once;
    nobody = once.port();
  }
  const std::string silent = silentServer();
  ASSERT_FALSE(silent.empty());
  struct Case {
    const char* what;
    std::string server;
    PrinterList want;
  };
  const Case cases[] = {
      {"a working server", printer.value("CUPS_SERVER"), {true, "", {"bvtest"}, "bvtest", false}},
      {"nobody listens", "127.0.0.1:" + std::to_string(nobody), {true, "", {}, "", false}},
      {"silent, given up by the end", silent,
       {false, "The print server did not answer: the program ended first.", {}, "", false}},
  };
  for (const Case& c : cases) {
    const ScopedEnv server("CUPS_SERVER", c.server);
    std::atomic<bool> cancel{false};
    PrinterList got;
    // libcups keeps the server it was told per thread: each case asks on a thread of its own.
    std::thread asker([&] { got = cupsPrinters(&cancel); });
    if (c.server == silent) {
      EXPECT_TRUE(serverHoldsARequest()) << readFile(home + "/relay.log");
      cancel = true;
    }
    asker.join();
    EXPECT_EQ(got.answered, c.want.answered) << c.what;
    EXPECT_EQ(got.problem, c.want.problem) << c.what;
    EXPECT_EQ(got.names, c.want.names) << c.what;
    EXPECT_EQ(got.defaultName, c.want.defaultName) << c.what;
    EXPECT_EQ(got.defaultDuplex, c.want.defaultDuplex) << c.what;
  }
}

// The service asks on a thread of its own: the main loop runs on while the server is
// silent, a second caller joins the question on its way (one thread, one connection), and
// the service's end gives the question up at once, answering nobody after it. Before the
// print dialog's road asked the server on the main loop, which a silent server held for
// good.
TEST_F(PrinterQuestion, TheServiceAsksOnAThreadOfItsOwnAndItsEndGivesASilentServerUp) {
  START_PEER_OR_SKIP(startServer(printer));
  const std::string silent = silentServer();
  ASSERT_FALSE(silent.empty());
  const ScopedEnv server("CUPS_SERVER", silent);
  const int before = threads();
  std::optional<SystemPrintService> service(std::in_place);
  int answers = 0;
  service->askPrinters([&](const PrinterList&) { ++answers; });
  service->askPrinters([&](const PrinterList&) { ++answers; });
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  ASSERT_TRUE(serverHoldsARequest()) << readFile(home + "/relay.log");
  for (int waited = 0; waited < 60000 && ticks < 20; waited += 10) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(ticks, 20) << "the main loop waited for the print server";
  EXPECT_EQ(threads(), before + 1) << "one thread asks, whoever asks";
  size_t connections = 0;
  const std::string log = readFile(home + "/relay.log");
  for (size_t at = log.find("REQUEST "); at != std::string::npos; at = log.find("REQUEST ", at + 1)) ++connections;
  EXPECT_EQ(connections, 1u) << log;
  const auto start = std::chrono::steady_clock::now();
  service->end();
  // A generous bound: a service that waited for the server would take its minute of silence.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "the end waited for the server";
  EXPECT_EQ(threads(), before);
  QCoreApplication::processEvents();
  service.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 0) << "a question was answered after the end";
}

}  // namespace
}  // namespace bv::test
