// What a person is told of a print file, as the alert panel shows it: the import's
// summary of a received configuration whose print file was left out ("Import Finished"),
// the printer controller's refusal to print into a file its configuration did not make,
// its print file on a full disk or one it cannot open ("Printing Stopped") and one whose maker the record did
// not take ("Print File Not Noted": one file, a burst of them, one past the most notes
// that wait). Each text comes from its real
// road, and its picture reads on a light and a dark scheme with the OK button inside the
// window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "app/alerts/alert_panel.h"
#include "lib/os/print_folder.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/exchange/export_model.h"
#include "session/printing/printing.h"
#include "support/desktop_schemes.h"
#include "support/file_size_limit.h"
#include "support/lock_holder.h"
#include "support/qt_app.h"
#include "support/tempdir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

std::string g_told;

TEST(PrintFileAlerts, PicturesOfWhatAPersonIsToldReadOnALightAndADarkScheme) {
  test::ensureQtApplication();
  test::TempDir home;
  setenv("BRISVALE_HOME", home.path().c_str(), 1);
  MemoryUserDefaults defaults;
  setStandardUserDefaults(&defaults);
  ScopedSecretStore store(std::make_unique<MemorySecretStore>());
  const std::string prints = printFolderPath();
  fs::create_directories(prints);
  std::ofstream(prints + "/Office 1.pdf") << "%PDF";
  notePrintServiceFile(prints + "/Office 1.pdf");

  // The import of a received configuration naming the saved print.
  const std::string received = home.path() + "/received.tpx";
  std::ofstream(received) << "ConfigTitle=Office Printer\nnode=sender.example\nprnopt=2\nprnfllst=Office 1.pdf\n"
                             "prnftype=1\n";
  MorFileHandler files;
  MorFeatureList features;
  MorConfigModel model(files, features);
  model.loadTpxFiles();
  MorExportModel importer(model, received);
  ASSERT_TRUE(importer.import());
  const std::string summary = importer.summary();
  ASSERT_NE(summary.find("the print file \"Office 1.pdf\""), std::string::npos) << summary;

  // The printer controller of a configuration naming it all the same, in the words the
  // session tells it with.
  te record;
  TeAppHooks hooks = te_app_hooks(&record);
  hooks.printFileStopped = [](te*, const PrintFileStopped& stop) { g_told = app_print_file_stopped_text(stop); };
  te_set_app_hooks(&record, &hooks);
  lsetstr(&record.printowner, "office-printer.tpx");
  record.prn[0].type = kPrnTypeFile;
  record.prn[0].openflags = kPrnOverwrite;
  lsetstr(&record.prn[0].name, "Office 1.pdf");
  EXPECT_EQ(setprint(&record, kPrnPrinting), 1);
  ASSERT_FALSE(g_told.empty());
  const std::string refused = g_told;

  // A print file on a disk that is full after a mebibyte, the host printing four.
  g_told.clear();
  record.prn[0].openflags = kPrnAppend;
  lsetstr(&record.prn[0].name, "capture.txt");
  {
    const test::FileSizeLimit disk(1 << 20);
    ASSERT_EQ(setprint(&record, kPrnPrinting), 0);
    for (int i = 0; i < 4 << 20; ++i) tprint(&record, 'x');
    setprint(&record, kPrnClosed);
  }
  ASSERT_FALSE(g_told.empty());
  const std::string notWritten = g_told;
  EXPECT_NE(notWritten.find("\"capture.txt\" could not be written"), std::string::npos) << notWritten;
  EXPECT_NE(notWritten.find("1,048,576 bytes"), std::string::npos) << notWritten;

  // A print file that cannot be opened: the program has no descriptor left. (Told once
  // for the slot, as the full disk before: the slot begins again.)
  g_told.clear();
  record.prn[0].failtold = 0;
  lsetstr(&record.prn[0].name, "no-room.txt");
  {
    const test::NoDescriptorLeft none;
    EXPECT_EQ(setprint(&record, kPrnPrinting), 1);
  }
  const std::string notOpened = g_told;
  EXPECT_NE(notOpened.find("The print file \"no-room.txt\" could not be opened (cannot open "), std::string::npos)
      << notOpened;

  // A print file made while the record beside the print folder takes no more (it is
  // already past what the disk lets a file hold).
  g_told.clear();
  std::ofstream(fs::path(prints).parent_path() / "prints.owners", std::ios::app)
      << "earlier.txt\t" << std::string(8192, 'e') << "\n";
  lsetstr(&record.prn[0].name, "notes.txt");
  {
    const test::FileSizeLimit disk(4096);
    ASSERT_EQ(setprint(&record, kPrnPrinting), 0);
    tprint(&record, 'x');
    setprint(&record, kPrnClosed);
  }
  const std::string notNoted = g_told;
  EXPECT_NE(notNoted.find("\"notes.txt\" was made, but the record of who made it could not be written"),
            std::string::npos)
      << notNoted;

  // Another configuration's printer controller, telling in the same words.
  const auto printerOf = [&](te& other, const char* owner, const char* file) {
    TeAppHooks otherHooks = te_app_hooks(&other);
    otherHooks.printFileStopped = hooks.printFileStopped;
    te_set_app_hooks(&other, &otherHooks);
    lsetstr(&other.printowner, owner);
    other.prn[0].type = kPrnTypeFile;
    other.prn[0].openflags = kPrnCloseAfter;
    lsetstr(&other.prn[0].name, file);
  };
  // A print file made while another program keeps the record's lock, past a whole wait
  // of this program for it.
  g_told.clear();
  std::string notNotedHeld, notNotedBurst, notKept;
  {
    auto holder = std::make_unique<test::LockHolder>(home.path() + "/prints.owners.lock");
    ASSERT_TRUE(holder->held());
    std::ofstream(prints + "/made.txt") << "made";
    EXPECT_FALSE(notePrintFileMaker("made.txt", "office-printer.tpx"));
    te other;
    printerOf(other, "held-printer.tpx", "held.txt");
    ASSERT_EQ(setprint(&other, kPrnPrinting), 0);
    setprint(&other, kPrnClosed);
    notNotedHeld = g_told;

    // A burst of prints as another program takes the lock: told once this program has
    // waited for it the whole limit, as the session's timer looks.
    holder.reset();
    holder = std::make_unique<test::LockHolder>(home.path() + "/prints.owners.lock");
    ASSERT_TRUE(holder->held());
    g_told.clear();
    te burst;
    printerOf(burst, "burst-printer.tpx", "burst##.txt");
    for (int job = 0; job < 42; ++job) {
      ASSERT_EQ(setprint(&burst, kPrnPrinting), 0);
      tprint(&burst, 'x');
      setprint(&burst, kPrnStop);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_told.empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      te_tell_unnoted_print_files(&burst);
    }
    ASSERT_FALSE(g_told.empty()) << "the burst was never told";
    notNotedBurst = g_told;

    // A print past the most notes that may wait.
    g_told.clear();
    for (size_t n = 0; n < kPrintNotesKept; ++n) {
      const std::string name = "waiting" + std::to_string(n) + ".txt";
      std::ofstream(prints + "/" + name) << "";
      notePrintFileMakerAtOnce(name, "office-printer.tpx");
    }
    te past;
    printerOf(past, "past-printer.tpx", "past.txt");
    ASSERT_EQ(setprint(&past, kPrnPrinting), 0);
    setprint(&past, kPrnClosed);
    notKept = g_told;
  }
  EXPECT_NE(notNotedHeld.find("\"held.txt\" was made, but the record of who made it could not be written (" +
                              home.path() + "/prints.owners.lock is held by another program"),
            std::string::npos)
      << notNotedHeld;
  // (All 42, unless the wait ran out as the burst went on: told then with those so far.)
  EXPECT_TRUE(notNotedBurst.starts_with("The print file \"burst00.txt\" and ")) << notNotedBurst;
  EXPECT_NE(notNotedBurst.find(" others were made, but the record of who made them could not be written (" +
                               home.path() + "/prints.owners.lock is held by another program"),
            std::string::npos)
      << notNotedBurst;
  EXPECT_NE(notKept.find("\"past.txt\" was made, but the record of who made it could not be written ("),
            std::string::npos)
      << notKept;
  EXPECT_NE(notKept.find("8,192 notes wait to be written already). What the host printed is in it, but this "
                         "configuration will not print into the file again."),
            std::string::npos)
      << notKept;

  QWidget window;
  window.resize(1024, 768);
  window.show();
  QDir().mkpath(BV_PICTURES_DIR);
  const struct {
    const char* title;
    std::string message;
    const char* picture;
  } alerts[] = {{"Import Finished", summary, "alert-print-file-left-out"},
                {"Printing Stopped", refused, "alert-print-file-refused"},
                {"Printing Stopped", notWritten, "alert-print-file-not-written"},
                {"Printing Stopped", notOpened, "alert-print-file-not-opened"},
                {"Print File Not Noted", notNoted, "alert-print-file-not-noted"},
                {"Print File Not Noted", notNotedHeld, "alert-print-file-not-noted-held"},
                {"Print File Not Noted", notNotedBurst, "alert-print-files-not-noted-burst"},
                {"Print File Not Noted", notKept, "alert-print-file-not-kept"}};
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes) {
    test::ScopedDesktopScheme desktop(scheme);
    for (const auto& alert : alerts) {
      SCOPED_TRACE(std::string(scheme.name) + " " + alert.title);
      MorAlertView panel(&window);
      panel.setTitle(alert.title);
      panel.setMessage(alert.message);
      panel.setButtonTitles({"OK"});
      panel.show();
      QApplication::processEvents();
      const QImage grab = window.grab().toImage();
      EXPECT_TRUE(grab.save(QString("%1/%2%3.png")
                                .arg(BV_PICTURES_DIR, alert.picture, std::string(scheme.name) == "dark" ? "-dark" : "")));
      for (const std::string& fault : test::unreadableTexts(&window, grab)) ADD_FAILURE() << "hard to read: " << fault;
      QPushButton* ok = panel.findChild<QPushButton*>();
      ASSERT_TRUE(ok);
      EXPECT_TRUE(window.rect().contains(QRect(ok->mapTo(&window, QPoint(0, 0)), ok->size())));
    }
  }
  setStandardUserDefaults(nullptr);
}

}  // namespace
}  // namespace bv
