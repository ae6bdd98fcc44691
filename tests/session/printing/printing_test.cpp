// The printing core against the session runtime: host bytes through the receive loop
// and the engine's printer controller, screen prints, paging, spooling and the jobs'
// way out through a recording print service.
#include "session/printing/printing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

#include "lib/pgl/pgl.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/te.h"
#include "lib/tedebug/trace.h"
#include "lib/util/strings.h"
#include "runtime_fixture.h"
#include "session/config/file_store.h"
#include "session/printing/print_config.h"
#include "session/printing/print_state.h"
#include "support/file_size_limit.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) appendUtf8(out, static_cast<uint32_t>(c));
  return out;
}

std::vector<std::string> pageLines(const PrintPage& page) {
  std::vector<std::string> lines;
  for (const auto& l : page.lines) lines.push_back(utf8(l));
  return lines;
}

class RecordingService : public PrintService {
 public:
  void print(const PrintDocument& d, std::function<void(PrintOutcome)> done) override {
    printed.push_back(d);
    PrintOutcome o;
    if (!outcomes.empty()) {
      o = outcomes.front();
      outcomes.pop_front();
    }
    done(o);
  }
  // A busy printer's next tries (the windowed program sends them where the person chose).
  void printAgain(const PrintDocument& d, std::function<void(PrintOutcome)> done) override {
    ++printedAgain;
    print(d, std::move(done));
  }
  bool savePdf(const PrintDocument& d, const std::string& path, std::string*) override {
    saved.push_back({d, path});
    return true;
  }
  bool mail(const MailMessage& m, std::string* reason) override {
    mails.push_back(m);
    mails.back().attachmentsKept.reset();  // it reads the attachments now, and keeps none of the files
    for (const auto& a : m.attachments) attachmentContents.push_back(readFile(a.path));
    if (!mailWorks) *reason = "There is no mail program.";
    return mailWorks;
  }
  std::string encodeImage(const std::string& png, int type) override {
    return png.empty() ? std::string() : "encoded as " + std::to_string(type);
  }
  void jobFailed(const PrintDocument&, const std::string& reason, bool noPrinter,
                 std::function<void(PrintDecision, const std::string&)> decide) override {
    failures.push_back((noPrinter ? "no printer: " : "") + reason);
    this->decide = decide;
    decides.push_back(decide);
  }
  void after(int ms, std::function<void()> fn) override {
    delays.push_back(ms);
    timers.push_back(fn);
  }
  // Runs the timers that are due (all of them: the clock is the test's).
  void runTimers() {
    while (!timers.empty()) {
      auto fn = timers.front();
      timers.pop_front();
      fn();
    }
  }

  std::deque<PrintOutcome> outcomes;
  std::vector<PrintDocument> printed;
  int printedAgain = 0;
  std::vector<std::pair<PrintDocument, std::string>> saved;
  std::vector<MailMessage> mails;
  std::vector<std::string> attachmentContents;
  bool mailWorks = true;
  std::vector<std::string> failures;
  std::function<void(PrintDecision, const std::string&)> decide;  // the last job's
  std::vector<std::function<void(PrintDecision, const std::string&)>> decides;  // every job's, in order
  std::vector<int> delays;
  std::deque<std::function<void()>> timers;
};

class Printing : public RuntimeTest {
 protected:
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    RuntimeTest::SetUp();
    app_print_install_hooks(app);
    app->printService = &service;
    app->printers = &printers;
  }
  // A printer configuration of the given entries over the defaults; its file name.
  std::string printerConfig(std::initializer_list<std::pair<const char*, const char*>> entries) {
    printers.printerConfigs();
    StringDict d = MorPrintConfigModel::defaultPrinterConfig();
    d.set("ConfigTitle", printers.newPrinterName());
    for (const auto& [k, v] : entries) d.set(k, v);
    EXPECT_TRUE(printers.writePrintConfig(d));
    printers.loadPrinterFiles();
    return d.value("Filename");
  }
  void host(const std::string& bytes) {
    FakeConnection::last->chunks.push_back(bytes);
    app_oncom(app);
  }
  // Feeds code points to a job of lines x columns and ends it.
  void job(const std::u32string& text, int lines = -1, int columns = -1) {
    ASSERT_NE(app_print_start(app, lines, columns), nullptr);
    for (char32_t c : text) app_print_add_chattr(app, static_cast<int>(c));
    app_print_end(app);
  }

  TempDir docs_;
  RecordingService service;
  MorPrintConfigModel printers;
};

std::u32string repeat(const std::u32string& s, int n) {
  std::u32string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---------------------------------------------------------------------------
// Paging

TEST_F(Printing, PagingRules) {
  struct Case {
    const char* name;
    std::u32string text;
    int lines, columns;
    std::vector<std::vector<std::string>> pages;
  };
  std::string a80(80, 'a'), b20(20, 'b');
  std::vector<std::string> ten(65, "0123456789");
  const Case cases[] = {
      {"100 characters on 80 columns wrap onto a second line", std::u32string(80, U'a') + std::u32string(20, U'b') + U"\r\n", 65, 80,
       {{a80, b20}}},
      {"a tab is two spaces", U"a\tb\r\n", 65, 80, {{"a  b"}}},
      {"a form feed starts the text on a new page", U"one\r\n\ftwo\r\n", 65, 80, {{"one"}, {"two"}}},
      {"a form feed at the end adds no page", U"one\r\n\f", 65, 80, {{"one"}}},
      {"a bare line feed keeps the column", U"ab\ncd\r\n", 65, 80, {{"ab", "  cd"}}},
      {"a carriage return overprints", U"abc\rX\r\n", 65, 80, {{"Xbc"}}},
      {"10 lines a page", repeat(U"x\r\n", 25), 10, 80,
       {std::vector<std::string>(10, "x"), std::vector<std::string>(10, "x"), std::vector<std::string>(5, "x")}},
      {"beyond Latin-1 as itself", U"┌─┐ кириллица ● Ċ\r\n", 65, 80, {{"┌─┐ кириллица ● Ċ"}}},
      {"NUL writes nothing", std::u32string(U"a") + char32_t(0) + U"b\r\n", 65, 80, {{"ab"}}},
  };
  app->mode = kMode3270;  // characters as code points (the IBM modes' cells)
  for (const Case& c : cases) {
    service.printed.clear();
    job(c.text, c.lines, c.columns);
    ASSERT_EQ(service.printed.size(), 1u) << c.name;
    const auto& pages = service.printed[0].pages;
    ASSERT_EQ(pages.size(), c.pages.size()) << c.name;
    for (size_t p = 0; p < pages.size(); ++p) EXPECT_EQ(pageLines(pages[p]), c.pages[p]) << c.name << " page " << p;
  }
  app->mode = kModeCharacter;
}

TEST_F(Printing, HundredFiftyLinesGiveThreePagesWithOffsetsAfterTheFormFeeds) {
  ASSERT_NE(app_print_start(app, -1, -1), nullptr);
  for (char32_t c : repeat(U"0123456789\r\n", 150)) app_print_add_chattr(app, static_cast<int>(c));
  const PrintJobState& open = *app->printState->job;
  // 12 values of 4 bytes a line, 65 lines a page, a form feed between pages.
  EXPECT_EQ(open.pageOffsets, (std::vector<int64_t>{0, 65 * 48 + 4, 2 * (65 * 48 + 4)}));
  app_print_end(app);
  ASSERT_EQ(service.printed.size(), 1u);
  const auto& pages = service.printed[0].pages;
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].lines.size(), 65u);
  EXPECT_EQ(pages[1].lines.size(), 65u);
  EXPECT_EQ(pages[2].lines.size(), 20u);
  EXPECT_EQ(utf8(pages[2].lines[19]), "0123456789");
}

TEST_F(Printing, ValuesWhoseLowByteIsAControlAreCharacters) {
  app->mode = kMode3270;  // IBM cells are code points
  std::u32string text;
  for (char32_t c : {0x100, 0x109, 0x10A, 0x10C, 0x10D}) text += c;
  job(text + U"\r\n");
  app->mode = kModeCharacter;
  ASSERT_EQ(service.printed.size(), 1u);
  EXPECT_EQ(pageLines(service.printed[0].pages[0]), (std::vector<std::string>{"ĀĉĊČč"}));
}

TEST_F(Printing, FontSearchStopsAtItsFloor) {
  int asked = 0;
  EXPECT_EQ(printFontSize(12, [&](double) { return ++asked, true; }), kPrintFontFloor);
  EXPECT_LT(asked, 20);
  EXPECT_EQ(printFontSize(12, [](double size) { return size > 9.6; }), 9.5);
  EXPECT_EQ(printFontSize(-3, [](double) { return true; }), kPrintFontFloor);
}

// ---------------------------------------------------------------------------
// Host printing through the engine

TEST_F(Printing, TransparentPrintOfAUtf8SessionArrivesAsItself) {
  std::string none = printerConfig({{"spoolPrintJob", "0"}});
  connectFake({{"emulate", "12"}, {"MBMode", "1"}, {"printTransHash", none.c_str()}});
  host("before\x1b[5i\xd0\xba\xd0\xb8\xd1\x80\xd0\xb8\xd0\xbb\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0 \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\r\n");
  // The sequence that ends printing split across reads.
  host("second\x1b[");
  host("4iafter");
  ASSERT_EQ(service.printed.size(), 1u);
  EXPECT_EQ(pageLines(service.printed[0].pages[0]), (std::vector<std::string>{"кириллица ┌─┐", "second"}));
  // What was printed was not shown; what came around it was.
  EXPECT_EQ(row(0).rfind("beforeafter", 0), 0u) << row(0);
}

TEST_F(Printing, AutoPrintOfLineDrawingCombinesIntoOneJobReleasedByAKey) {
  connectFake({{"emulate", "12"}});
  host("\x1b[?5i\x1b(0lqk\x1b(B\r\n\x1b(0x\x1b(B \xe9\r\n");
  host("\x1b[?4i");
  EXPECT_TRUE(service.printed.empty());  // held: the default combines jobs
  app_onkey(app, 'x');
  ASSERT_EQ(service.printed.size(), 1u);
  EXPECT_EQ(pageLines(service.printed[0].pages[0]), (std::vector<std::string>{"┌─┐", "│ é"}));
}

TEST_F(Printing, AHeldJobEndsAfterItsTimeOutOnTheSessionClock) {
  std::string config = printerConfig({{"spoolPrintKeypress", "0"}, {"spoolPrintTimeoutValue", "3"}});
  connectFake({{"emulate", "12"}, {"printTransHash", config.c_str()}});
  host("\x1b[5ione\r\n\x1b[4i");
  clock.advance(2999);
  app_update_timer(app);
  app_onkey(app, 'x');  // a key does not release it: the configuration says time-out only
  EXPECT_TRUE(service.printed.empty());
  host("\x1b[5itwo\r\n\x1b[4i");  // more host printing joins the held job and starts the wait again
  clock.advance(2999);
  app_update_timer(app);
  EXPECT_TRUE(service.printed.empty());
  clock.advance(1);
  app_update_timer(app);
  ASSERT_EQ(service.printed.size(), 1u);
  EXPECT_EQ(pageLines(service.printed[0].pages[0]), (std::vector<std::string>{"one", "two"}));
}

// A time-out beyond its range waits as long as the longest one the printer screen
// takes (99999 seconds) and then ends the job; before, the wait overflowed.
TEST_F(Printing, AHeldJobsTimeOutIsReadWithinItsRange) {
  std::string config = printerConfig({{"spoolPrintKeypress", "0"}, {"spoolPrintTimeoutValue", "2147483647"}});
  connectFake({{"emulate", "12"}, {"printTransHash", config.c_str()}});
  host("\x1b[5ione\r\n\x1b[4i");
  clock.advance(99999 * 1000 - 1);
  app_update_timer(app);
  EXPECT_TRUE(service.printed.empty());
  clock.advance(1);
  app_update_timer(app);
  ASSERT_EQ(service.printed.size(), 1u);
  EXPECT_EQ(pageLines(service.printed[0].pages[0]), (std::vector<std::string>{"one"}));
}

// A host that prints without end reaches a cap, a print job's and a print file's alike:
// the rest is dropped and the person is told once, by an alert shown from the update
// timer (not from inside the host's output).
TEST_F(Printing, ReachingAPrintCapIsToldToThePersonOnce) {
  std::string none = printerConfig({{"spoolPrintJob", "0"}, {"destination", "0"}});
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> slot;
    int64_t cap;
    const char* told;
  } const cases[] = {
      {"print job", {{"prnopt", "1"}}, kPrintCaptureLimit / 4, "million characters into a print job"},
      {"print file", {{"prnopt", "2"}, {"prnftype", "0"}, {"prnfllst", "runaway.txt"}}, kPrintFileLimit,
       "into a print file"},
  };
  const std::string piece(1 << 20, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delegate.alerts.clear();
    std::vector<std::pair<const char*, const char*>> entries{{"emulate", "12"}, {"printTransHash", none.c_str()}};
    entries.insert(entries.end(), c.slot.begin(), c.slot.end());
    MorDict* d = dictWith({});
    for (const auto& [k, v] : entries) d->setStringForKey(k, v);
    app_connect_using_dictionary(app, d);
    host("\x1b[5i");
    int64_t sent = 0;
    if (app_print_job_open(app)) {
      // A job's capture is written a character at a time: this one starts near its cap.
      host("ab");
      app->printState->job->fileOffset = kPrintCaptureLimit - 8;
      sent = c.cap - piece.size();
    }
    // A read takes a bounded piece: each is read to its end before the next comes.
    for (; sent <= c.cap; sent += int64_t(piece.size())) {
      host(piece);
      while (!FakeConnection::last->chunks.empty()) app_oncom(app);
    }
    host("\x1b[4i");
    host("\x1b[5imore\x1b[4i");
    EXPECT_TRUE(delegate.alerts.empty()) << "never from inside the host's output";
    app_update_timer(app);
    ASSERT_EQ(delegate.alerts.size(), 1u);
    EXPECT_EQ(delegate.alerts[0].rfind("Printing Stopped: ", 0), 0u) << delegate.alerts[0];
    EXPECT_NE(delegate.alerts[0].find(c.told), std::string::npos) << delegate.alerts[0];
    app_update_timer(app);
    EXPECT_EQ(delegate.alerts.size(), 1u) << "told once";
    app_disconnect(app);
  }
  EXPECT_EQ(int64_t(std::filesystem::file_size(docs_.file(std::string(kPrintFolder) + "/runaway.txt"))),
            kPrintFileLimit);
}

// A print file the printer controller stops printing into is told in "Printing Stopped"
// by its name as every message shows a name (control characters escaped, cut short): a
// file the configuration did not make, and one the disk takes no more of, with what it
// holds, whether the write fails in the middle of the host's print or as the file closes
// when the session ends (before, the print was cut short in silence).
TEST_F(Printing, APrintFileThatStopsIsToldByItsShownNameAndWhatItHolds) {
  const std::string placed = "placed\x1b[2J" + std::string(80, 'n') + ".txt";
  const std::string prints = docs_.file(kPrintFolder);
  std::filesystem::create_directories(prints);
  std::ofstream(prints + "/" + placed) << "KEPT";
  constexpr size_t kRoom = 8192;  // what a file may hold: the disk is full past it
  const std::string tail = "; the rest of what the host printed was not saved.";
  struct Case {
    const char* what;
    std::string file;
    std::string printed;
    bool stop;  // the host ends its print; else the session ends with the file open
    std::string told;
  } const cases[] = {
      {"not its own", placed, "host text", true,
       "Printing Stopped: The host printed to the file \"" + MorFileHandler::shownName(placed) +
           "\", which this configuration did not make. The file was kept as it was, and what the host printed was "
           "not saved."},
      {"a full disk in the middle", "middle.txt", std::string(3 * kRoom, 'x'), true,
       "Printing Stopped: The print file \"middle.txt\" could not be written: " + std::string(strerror(EFBIG)) +
           ". It holds 8,192 bytes" + tail},
      {"a full disk at the close", "closing.txt", std::string(kRoom + 100, 'x'), false,
       "Printing Stopped: The print file \"closing.txt\" could not be written: " + std::string(strerror(EFBIG)) +
           ". It holds 8,192 bytes" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delegate.alerts.clear();
    connectFake({{"emulate", "12"}, {"prnopt", "2"}, {"prnftype", "0"}, {"prnfllst", c.file.c_str()}});
    {
      const FileSizeLimit disk(kRoom);
      host("\x1b[5i" + c.printed + (c.stop ? "\x1b[4i" : ""));
      while (!FakeConnection::last->chunks.empty()) app_oncom(app);
      app_update_timer(app);
      app_disconnect(app);
    }
    EXPECT_EQ(delegate.alerts, std::vector<std::string>{c.told});
  }
  EXPECT_EQ(readFile(prints + "/" + placed), "KEPT");
  EXPECT_EQ(std::filesystem::file_size(prints + "/middle.txt"), kRoom);
  EXPECT_EQ(std::filesystem::file_size(prints + "/closing.txt"), kRoom);
}

// A print job whose temporary file the disk takes no more of is told, with what it holds:
// what came before goes out, and the person knows the rest did not (before, the job went
// out cut short in silence).
TEST_F(Printing, APrintJobTheDiskTakesNoMoreOfIsTold) {
  connectFake({{"emulate", "12"}});
  constexpr size_t kRoom = 8192;  // what a file may hold: four bytes for each character
  {
    const FileSizeLimit disk(kRoom);
    host("\x1b[5i" + std::string(3 * kRoom, 'x') + "\x1b[4i");
    while (!FakeConnection::last->chunks.empty()) app_oncom(app);
  }
  app_update_timer(app);
  EXPECT_EQ(delegate.alerts, std::vector<std::string>{"Printing Stopped: The print job could not be written to its "
                                                      "temporary file: " + std::string(strerror(EFBIG)) +
                                                      ". It holds 2,048 characters; the rest of what the host "
                                                      "printed was not printed."});
  ASSERT_EQ(service.printed.size(), 1u);
  size_t printed = 0;
  for (const PrintPage& page : service.printed[0].pages)
    for (const auto& line : page.lines) printed += line.size();
  EXPECT_EQ(printed, kRoom / 4);
}

TEST_F(Printing, AJobStillOpenWhenTheSessionEndsIsPrinted) {
  connectFake({{"emulate", "12"}});
  host("\x1b[5iunfinished business\r\n");
  EXPECT_TRUE(app_print_job_open(app));
  app_disconnect_ex(app, 0, false, false);
  EXPECT_FALSE(app_print_job_open(app));
  ASSERT_EQ(service.printed.size(), 1u);
  EXPECT_EQ(pageLines(service.printed[0].pages[0]), (std::vector<std::string>{"unfinished business"}));
}

TEST_F(Printing, PrintScreenOfTheHostAndOfThePersonPrintAllRows) {
  connectFake({{"emulate", "12"}});
  host("\x1b[2J\x1b[1;1Hfirst row\x1b[24;1Hlast row\x1b[1;1H");
  host("\x1b[i");  // the host's print screen
  ASSERT_EQ(service.printed.size(), 1u);
  auto lines = pageLines(service.printed[0].pages[0]);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0].substr(0, 9), "first row");
  EXPECT_EQ(lines[23].substr(0, 8), "last row");

  app_print_screen(app);  // the person's
  ASSERT_EQ(service.printed.size(), 2u);
  ASSERT_EQ(service.printed[1].pages.size(), 1u);
  lines = pageLines(service.printed[1].pages[0]);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0].substr(0, 9), "first row");
  EXPECT_EQ(service.printed[1].lines, 24);
  EXPECT_EQ(service.printed[1].columns, 80);
}

// Two sessions in one process, each given its own print service: a screen print goes to
// the service of the session it was made in, never to the other's.
TEST_F(Printing, EachSessionPrintsToTheServiceItWasGiven) {
  RecordingService other;
  app_s* second = app_create();
  second->configModel = &config_.model;
  second->clock = &clock;
  second->printService = &other;
  second->printers = &printers;
  app_set_te_using_dictionary(app, dictWith({{"emulate", "12"}}));
  app_set_te_using_dictionary(second, dictWith({{"emulate", "12"}}));
  ttyoutstr(app, "first session");
  ttyoutstr(second, "second session");
  app_print_screen(second);
  ASSERT_EQ(other.printed.size(), 1u);
  EXPECT_TRUE(service.printed.empty());
  EXPECT_EQ(pageLines(other.printed[0].pages[0])[0].substr(0, 14), "second session");
  app_print_screen(app);
  ASSERT_EQ(service.printed.size(), 1u);
  EXPECT_EQ(other.printed.size(), 1u);
  EXPECT_EQ(pageLines(service.printed[0].pages[0])[0].substr(0, 13), "first session");
  app_destroy(second);
}

// A printer configuration a session names is looked for among the configurations the
// session was given; a session given none knows only the built-in default.
TEST_F(Printing, TheNamedConfigurationComesFromTheSessionsPrinters) {
  const std::string mail = printerConfig({{"destination", "2"}, {"emailAddress", "desk@example.org"}});
  connectFake({{"emulate", "12"}, {"printScreenHash", mail.c_str()}});
  app_print_screen(app);
  ASSERT_EQ(service.mails.size(), 1u);
  EXPECT_EQ(service.mails[0].recipient, "desk@example.org");
  EXPECT_TRUE(service.printed.empty());

  app->printers = nullptr;
  app_print_screen(app);
  EXPECT_EQ(service.mails.size(), 1u) << "the named configuration is not known: nothing goes out";
  EXPECT_TRUE(service.printed.empty());
}

// A received configuration's title names the session's jobs and mails as every shown
// name is shown: its controls and a bidirectional override escaped, cut where it is long.
TEST_F(Printing, TheTitleNamesJobsAndMailsAsANameIsShown) {
  config_.model.setAppTitle("Site\xE2\x80\xAE" "A/B\r\n" + std::string(80, 'x'));
  const std::string shown = "Site\\u202EA/B\\r\\n" + std::string(60 - 17, 'x') + "...";
  const std::string mail = printerConfig({{"destination", "2"}, {"spoolPrintJob", "0"}});
  connectFake({{"emulate", "12"}, {"printScreenHash", mail.c_str()}});
  job(U"a\r\n");
  ASSERT_EQ(service.printed.size(), 1u);
  EXPECT_EQ(service.printed[0].name, shown + " Print");
  app_print_screen(app);
  ASSERT_EQ(service.mails.size(), 1u);
  EXPECT_EQ(service.mails[0].subject, shown + " Print Job");
}

TEST_F(Printing, AScreenPrintDuringHostPrintingIsAJobOfItsOwn) {
  connectFake({{"emulate", "12"}});
  host("\x1b[5ihost text\r\n");
  app_print_screen(app);
  ASSERT_EQ(service.printed.size(), 1u);  // the screen
  EXPECT_TRUE(app_print_job_open(app));  // host printing goes on
  host("more\r\n\x1b[4i");
  app_onkey(app, 'x');
  ASSERT_EQ(service.printed.size(), 2u);
  EXPECT_EQ(pageLines(service.printed[1].pages[0]), (std::vector<std::string>{"host text", "more"}));
}

TEST_F(Printing, ScreenPicturesByTypeAndDestination) {
  struct Case {
    const char* type;
    const char* destination;
    bool image;
    int imageType;
    std::string attachment, mime;
  };
  const Case cases[] = {
      {"2", "1", true, 1, "", ""},  // the printer always gets the PNG
      {"1", "2", true, 1, "PrintJob.png", "image/png"},
      {"2", "2", true, 2, "PrintJob.jpg", "image/jpeg"},
      {"3", "2", true, 3, "PrintJob.pdf", "application/pdf"},
  };
  connectFake({{"emulate", "12"}, {"colorfg0", "15"}, {"colorbg0", "2"}});
  host("picture");
  for (const Case& c : cases) {
    service.printed.clear();
    service.mails.clear();
    service.attachmentContents.clear();
    std::string config = printerConfig({{"printScreenType", c.type}, {"destination", c.destination}});
    app->dict->setStringForKey("printScreenHash", config.c_str());
    app_print_screen(app);
    if (std::string(c.destination) == "1") {
      ASSERT_EQ(service.printed.size(), 1u) << c.type;
      EXPECT_TRUE(service.printed[0].image);
      EXPECT_EQ(service.printed[0].imageType, 1);
      EXPECT_EQ(service.printed[0].imageBytes.substr(0, 4), "\x89PNG");
    } else {
      ASSERT_EQ(service.mails.size(), 1u) << c.type;
      ASSERT_EQ(service.mails[0].attachments.size(), 1u);
      EXPECT_EQ(service.mails[0].attachments[0].name, c.attachment);
      EXPECT_EQ(service.mails[0].attachments[0].mimeType, c.mime);
      std::string content = service.attachmentContents[0];
      if (c.imageType == 1)
        EXPECT_EQ(content.substr(0, 4), "\x89PNG");
      else
        EXPECT_EQ(content, "encoded as " + std::to_string(c.imageType));
    }
  }
}

TEST_F(Printing, TheIbmCaretIsNotInTheScreenPicture) {
  FakeConnection* c = connectFake({{"emulate", "24"}});
  ASSERT_EQ(app->mode, kMode3270);
  // A field with text, the cursor inside it.
  c->chunks = {std::string("\xF5\xC3\x1D\x40\xC1\xC2\xC3\x11\x40\x41\x13\xFF\xEF", 13)};
  app_oncom(app);
  std::string config = printerConfig({{"printScreenType", "1"}, {"destination", "2"}});
  app->dict->setStringForKey("printScreenHash", config.c_str());
  auto picture = [&] {
    std::string path = docs_.path() + "/fb.png";
    unlink(path.c_str());
    EXPECT_TRUE(winwritepng(app->pgl, path.c_str()));
    return readFile(path);
  };
  app->ibm->showCaret(true);
  std::string withCaret = picture();
  app_print_screen(app);
  ASSERT_EQ(service.attachmentContents.size(), 1u);
  std::string printed = service.attachmentContents[0];
  EXPECT_EQ(picture(), withCaret) << "the caret is back after the print";
  app->ibm->showCaret(false);
  std::string withoutCaret = picture();
  EXPECT_NE(withCaret, withoutCaret) << "the caret shows in the framebuffer";
  EXPECT_EQ(printed, withoutCaret);
  app->mode = kModeCharacter;
}

// ---------------------------------------------------------------------------
// E-mail

TEST_F(Printing, MailedTextIsUtf8InTheBodyAndAsAPlainTextAttachment) {
  std::string config = printerConfig({{"destination", "2"}, {"spoolPrintJob", "0"}, {"emailSubject", "Nightly"},
                                      {"emailAddress", "ops@example.org"}});
  connectFake({{"emulate", "12"}, {"MBMode", "1"}, {"printTransHash", config.c_str()}});
  host("\x1b[5i\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x94\x80\r\n\x1b[4i");
  ASSERT_EQ(service.mails.size(), 1u);
  const MailMessage& m = service.mails[0];
  EXPECT_EQ(m.subject, "Nightly");
  EXPECT_EQ(m.recipient, "ops@example.org");
  EXPECT_EQ(m.body, "привет ─\r\n");
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].name, "PrintJob.txt");
  EXPECT_EQ(m.attachments[0].mimeType, "text/plain; charset=utf-8");
  EXPECT_EQ(service.attachmentContents[0], "привет ─\r\n");
}

TEST_F(Printing, WithoutAMailProgramThePersonIsToldAndTheJobKeptUntilTheyDecide) {
  std::string config = printerConfig({{"destination", "2"}, {"spoolPrintJob", "0"}});
  connectFake({{"emulate", "12"}, {"printTransHash", config.c_str()}});
  service.mailWorks = false;
  host("\x1b[5imail me\r\n\x1b[4i");
  ASSERT_EQ(service.failures, (std::vector<std::string>{"There is no mail program."}));
  EXPECT_EQ(app_print_pending(app), 1);
  service.decide(PrintDecision::SaveAsPdf, docs_.path() + "/saved.pdf");
  ASSERT_EQ(service.saved.size(), 1u);
  EXPECT_EQ(pageLines(service.saved[0].first.pages[0]), (std::vector<std::string>{"mail me"}));
  EXPECT_EQ(app_print_pending(app), 0);
}

// ---------------------------------------------------------------------------
// Safety and faults

// The capture's folder while a job runs, and whether it is gone after.
struct CaptureSeen {
  std::string path;
  mode_t folderMode = 0, fileMode = 0;
};

CaptureSeen lookAtCapture(app_s* app) {
  CaptureSeen seen;
  seen.path = app_print_capture_path(app);
  struct stat st {};
  if (stat(std::filesystem::path(seen.path).parent_path().c_str(), &st) == 0) seen.folderMode = st.st_mode & 07777;
  if (stat(seen.path.c_str(), &st) == 0) seen.fileMode = st.st_mode & 07777;
  return seen;
}

TEST_F(Printing, TheCaptureIsAUniquePrivateFileRemovedWhateverTheDestination) {
  connectFake({{"emulate", "12"}});
  std::set<std::string> paths;
  for (const char* destination : {"0", "1", "2"}) {
    std::string config = printerConfig({{"destination", destination}, {"spoolPrintJob", "0"}});
    app->dict->setStringForKey("printTransHash", config.c_str());
    app->te->prn[0].ignorestop = 0;
    host("\x1b[5ione line\r\n");
    CaptureSeen seen = lookAtCapture(app);
    ASSERT_FALSE(seen.path.empty());
    EXPECT_EQ(seen.folderMode, 0700u) << destination;
    EXPECT_EQ(seen.fileMode, 0600u) << destination;
    paths.insert(seen.path);
    host("\x1b[4i");
    EXPECT_FALSE(app_print_job_open(app));
    EXPECT_FALSE(std::filesystem::exists(seen.path)) << destination;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(seen.path).parent_path())) << destination;
  }
  EXPECT_EQ(paths.size(), 3u);
}

TEST_F(Printing, ABusyPrinterIsTriedAgainThenTheJobGoesOut) {
  service.outcomes = {{PrintResult::Busy, ""}, {PrintResult::Busy, ""}, {PrintResult::Done, ""}};
  job(U"busy\r\n");
  EXPECT_EQ(app_print_pending(app), 1);
  service.runTimers();
  EXPECT_EQ(service.printed.size(), 3u);
  EXPECT_EQ(service.printedAgain, 2) << "the tries after the first keep the person's choice";
  EXPECT_EQ(service.delays, (std::vector<int>{1000, 2000}));
  EXPECT_EQ(app_print_pending(app), 0);
  EXPECT_TRUE(service.failures.empty());
}

TEST_F(Printing, APrinterThatStaysBusyIsAFailureThePersonHears) {
  for (int i = 0; i < 20; ++i) service.outcomes.push_back({PrintResult::Busy, ""});
  job(U"busy\r\n");
  service.runTimers();
  EXPECT_EQ(service.printed.size(), 10u);
  EXPECT_EQ(service.failures, (std::vector<std::string>{"The printer stayed busy."}));
}

TEST_F(Printing, AFailedJobKeepsItsCaptureUntilThePersonDecides) {
  service.outcomes = {{PrintResult::Failed, "client-error-document-format-not-supported"},
                      {PrintResult::NoPrinter, "No printer is set up."}};
  ASSERT_NE(app_print_start(app, -1, -1), nullptr);
  std::string capture = app_print_capture_path(app);
  for (char32_t c : std::u32string(U"keep me\r\n")) app_print_add_chattr(app, static_cast<int>(c));
  app_print_end(app);
  ASSERT_EQ(service.failures.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(capture));
  service.decide(PrintDecision::Retry, "");
  EXPECT_EQ(service.failures.back(), "no printer: No printer is set up.");
  EXPECT_TRUE(std::filesystem::exists(capture));
  service.decide(PrintDecision::Discard, "");
  EXPECT_FALSE(std::filesystem::exists(capture));
  EXPECT_EQ(app_print_pending(app), 0);
  service.decide(PrintDecision::Retry, "");  // a second answer does nothing
  EXPECT_EQ(service.printed.size(), 2u);
}

// A host that asks for print after print while the ones before wait for the person
// (no printer: each waits for its question's answer) fills what a session keeps: the
// waiting jobs stay bounded in count and in bytes, the rest are dropped with their
// captures, and once the kept ones are answered the person is told once how many were
// not kept; a burst after that starts afresh.
TEST_F(Printing, ABurstOfJobsKeepsABoundedNumberWaitingAndTellsTheRestOnce) {
  std::string direct = printerConfig({{"destination", "1"}, {"spoolPrintJob", "0"}});
  connectFake({{"emulate", "12"}, {"printTransHash", direct.c_str()}});
  const int burst = 3 * static_cast<int>(kPrintJobsWaitingLimit);
  for (int i = 0; i < burst; ++i) service.outcomes.push_back({PrintResult::NoPrinter, "No printer is set up."});
  std::string requests;
  for (int i = 0; i < burst; ++i) requests += "\x1b[i";
  host("SCREEN\r\n" + requests);
  while (!FakeConnection::last->chunks.empty()) app_oncom(app);
  EXPECT_EQ(service.printed.size(), kPrintJobsWaitingLimit);
  EXPECT_EQ(app_print_pending(app), static_cast<int>(kPrintJobsWaitingLimit));
  // What the host prints into a job that is dropped goes nowhere, the screen included.
  host("\x1b[5iNOT ON THE SCREEN\r\n\x1b[4iON THE SCREEN");
  EXPECT_EQ(app_screen_text(app).find("NOT ON THE SCREEN"), std::string::npos) << app_screen_text(app);
  EXPECT_NE(app_screen_text(app).find("ON THE SCREEN"), std::string::npos) << app_screen_text(app);
  EXPECT_FALSE(app_print_job_open(app));
  EXPECT_EQ(service.printed.size(), kPrintJobsWaitingLimit);
  app_update_timer(app);
  EXPECT_TRUE(delegate.alerts.empty()) << "nothing is told while jobs wait";
  for (auto& decide : service.decides) decide(PrintDecision::Discard, "");
  EXPECT_EQ(app_print_pending(app), 0);
  app_update_timer(app);
  EXPECT_EQ(delegate.alerts, (std::vector<std::string>{"Printing Stopped: While 100 print jobs waited to go out, the host "
                                                       "sent 201 more. They were not kept."}));

  // What the jobs held waits in bytes too: a job beside one of nearly the whole budget
  // is dropped.
  delegate.alerts.clear();
  service.decides.clear();
  service.outcomes = {{PrintResult::NoPrinter, ""}, {PrintResult::NoPrinter, ""}};
  host("\x1b[5ibig");
  ASSERT_TRUE(app_print_job_open(app));
  app->printState->job->fileOffset = kPrintWaitingBytesLimit - 8;  // counted as held; written are a few
  host("\x1b[4i\x1b[i");
  EXPECT_EQ(app_print_pending(app), 1);
  ASSERT_EQ(service.decides.size(), 1u);
  service.decides[0](PrintDecision::Discard, "");
  app_update_timer(app);
  EXPECT_EQ(delegate.alerts, (std::vector<std::string>{"Printing Stopped: While 1 print job waited to go out, the host "
                                                       "sent 1 more. It was not kept."}));
  app_update_timer(app);
  EXPECT_EQ(delegate.alerts.size(), 1u) << "told once";
}

// A screen print the person asks for while the host's jobs fill the waiting ones is
// theirs: it waits with them and is never counted in what the host sent.
TEST_F(Printing, AScreenPrintThePersonAskedForIsNeverCountedAsTheHosts) {
  std::string direct = printerConfig({{"destination", "1"}, {"spoolPrintJob", "0"}});
  connectFake({{"emulate", "12"}, {"printTransHash", direct.c_str()}, {"printScreenHash", direct.c_str()}});
  const int burst = static_cast<int>(kPrintJobsWaitingLimit);
  for (int i = 0; i < burst + 2; ++i) service.outcomes.push_back({PrintResult::NoPrinter, "No printer is set up."});
  std::string requests;
  for (int i = 0; i < burst; ++i) requests += "\x1b[i";
  host("SCREEN\r\n" + requests);
  while (!FakeConnection::last->chunks.empty()) app_oncom(app);
  ASSERT_EQ(app_print_pending(app), burst);
  app_print_screen(app);
  EXPECT_EQ(app_print_pending(app), burst + 1) << "the person's print waits";
  host("\x1b[i");
  EXPECT_EQ(app_print_pending(app), burst + 1);
  for (auto& decide : service.decides) decide(PrintDecision::Discard, "");
  app_update_timer(app);
  EXPECT_EQ(delegate.alerts, (std::vector<std::string>{"Printing Stopped: While 101 print jobs waited to go out, the host "
                                                       "sent 1 more. It was not kept."}));
}

// A print dialog the person cancelled drops the job: no question, nothing kept.
TEST_F(Printing, ACancelledPrintDialogDropsTheJob) {
  service.outcomes = {{PrintResult::Cancelled, ""}};
  ASSERT_NE(app_print_start(app, -1, -1), nullptr);
  std::string capture = app_print_capture_path(app);
  for (char32_t c : std::u32string(U"not wanted\r\n")) app_print_add_chattr(app, static_cast<int>(c));
  app_print_end(app);
  EXPECT_EQ(service.printed.size(), 1u);
  EXPECT_TRUE(service.failures.empty());
  EXPECT_TRUE(service.timers.empty());
  EXPECT_EQ(app_print_pending(app), 0);
  EXPECT_FALSE(std::filesystem::exists(capture));
}

TEST_F(Printing, JobsAreRefusedWithThePrintFeaturesOff) {
  config_.features.set(MOR_FEATURE_PRINT_SCREEN, false);
  config_.features.set(MOR_FEATURE_PRINT_TRANSPARENT, false);
  connectFake({{"emulate", "12"}});
  host("\x1b[5inot printed\r\n\x1b[4i");
  app_print_screen(app);
  app_onkey(app, 'x');
  EXPECT_TRUE(service.printed.empty());
  EXPECT_EQ(app_WritePrintJob(nullptr, 'a'), 0);
}

TEST_F(Printing, OnlySizesAndOutcomesReachTheTrace) {
  std::string log = docs_.path() + "/trace.log";
  TE_Trace_SetOutputFile(log.c_str());
  {
    ScopedTrace trace(kTracePrinter | kTraceErrors, kRouteLogFile);
    std::string config = printerConfig({{"destination", "2"}, {"spoolPrintJob", "0"}});
    connectFake({{"emulate", "12"}, {"printTransHash", config.c_str()}});
    host("\x1b[5iConfidentialPayroll 4711\r\n\x1b[4i");
    app_print_screen(app);
  }
  TE_Trace_SetOutputFile("");
  std::string text = readFile(log);
  EXPECT_NE(text.find("app_print_end"), std::string::npos);
  EXPECT_EQ(text.find("Confidential"), std::string::npos);
  EXPECT_EQ(text.find("4711"), std::string::npos);
}

}  // namespace
}  // namespace bv::test
