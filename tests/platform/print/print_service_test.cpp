// The print service's parts without a printer: the job's options, the mail program's
// arguments, text pages and pictures as PDF and JPEG, read back with poppler's tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/print/cups_destination.h"
#include "platform/print/mail_handoff.h"
#include "platform/print/pdf_pages.h"
#include "platform/print/system_print_service.h"
#include "lib/os/paths.h"
#include "lib/os/print_folder.h"
#include "session/connections/peer.h"
#include <QBuffer>
#include <QImage>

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
    EXPECT_EQ(newPrintFolderPath(c.job, &reason), printFolderPath() + "/" + c.file) << c.job << ": " << reason;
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

}  // namespace
}  // namespace bv::test
