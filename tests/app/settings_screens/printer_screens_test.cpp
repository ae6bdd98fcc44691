// The printer configuration screen and the printer rows of the session editor and Global
// Options, under the offscreen platform: the built-in configurations, new, rename,
// choose and delete saved through the file store, the pickers, the session's two
// printers, and pictures in the phone and tablet profiles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/settings_screens/global_options.h"
#include "app/settings_screens/pickers.h"
#include "app/settings_screens/printer_config_screen.h"
#include "app/settings_screens/session_editor.h"
#include "platform/forms/forms.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/macros/macro_model.h"
#include "session/printing/print_config.h"
#include "support/desktop_schemes.h"
#include "support/test_config.h"
#include "support/picture_check.h"
#include "support/qt_app.h"
#include "support/tempdir.h"

namespace bv {
namespace {

// The first screen of the type at or below root.
template <typename T>
T* findScreen(QWidget* root) {
  if (!root) return nullptr;
  if (auto* t = qobject_cast<T*>(root)) return t;
  return root->findChild<T*>();
}

class PrinterScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    config_ = std::make_unique<test::TestConfig>();
  }
  void TearDown() override {
    // Screens a test's editor let go of go now, while the models they save to live.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    config_.reset();
    setStandardUserDefaults(nullptr);
  }
  MorConfigModel& model() { return config_->model; }
  MorFeatureList& features() { return config_->features; }
  StringDict fileOf(const std::string& name) { return MorFileHandler::loadPrinterFile(name); }
  MorFormRow* row(MorForm* form, const char* title) {
    MorFormRow* r = form->row(title);
    EXPECT_NE(r, nullptr) << title;
    return r;
  }

  test::TempDir docs_;
  MemoryUserDefaults defaults_;
  ScopedSecretStore secrets_{std::make_unique<MemorySecretStore>()};
  std::unique_ptr<test::TestConfig> config_;  // made once the test's user defaults are in place
  MorPrintConfigModel printers_;               // reads nothing until first used
  MorMacroModel macros_;
};

TEST_F(PrinterScreens, ShowsEditsAndSavesConfigurations) {
  std::string created;
  {
    MorPrintConfigViewController screen(true, features(), printers_);
    // The first of the built-in configurations is shown.
    ASSERT_NE(screen.printConfig(), nullptr);
    std::string first = screen.printConfig()->value("Filename");
    // The system's printer keeps its stored title and is shown in the desktop's words.
    const std::string title = screen.printConfig()->value("ConfigTitle");
    EXPECT_EQ(row(screen.form(), "Print Screen")->shownValue().toStdString(),
              title == "AirPrint" ? std::string("System Printer") : title);
    // A new one, renamed, sent by e-mail as a JPEG picture.
    row(screen.form(), "New Print Configuration")->tap();
    ASSERT_NE(screen.printConfig(), nullptr);
    created = screen.printConfig()->value("Filename");
    EXPECT_NE(created, first);
    EXPECT_EQ(row(screen.form(), "Name")->shownValue(), "New Printer");
    row(screen.form(), "Name")->enter("Shop floor");
    row(screen.form(), "Destination")->tap();
    ASSERT_NE(screen.picker(), nullptr);
    screen.picker()->choose(2);
    EXPECT_EQ(screen.picker(), nullptr);
    EXPECT_EQ(row(screen.form(), "Destination")->shownValue(), "Email");
    row(screen.form(), "Print Screen Type")->tap();
    screen.picker()->choose(2);
    row(screen.form(), "Page Columns")->enter("132");
    row(screen.form(), "Stop on Keypress")->enter("0");
    // Choosing another configuration saves the one shown.
    row(screen.form(), "Print Screen")->tap();
    auto titles = printers_.printerConfigNames();
    int other = static_cast<int>(std::find(titles.begin(), titles.end(), "None") - titles.begin());
    screen.picker()->choose(other);
    EXPECT_EQ(screen.uiModel().printerName, "None");
    StringDict saved = fileOf(created);
    EXPECT_EQ(saved.value("ConfigTitle"), "Shop floor");
    EXPECT_EQ(saved.value("destination"), "2");
    EXPECT_EQ(saved.value("printScreenType"), "2");
    EXPECT_EQ(saved.value("columns"), "132");
    EXPECT_EQ(saved.value("spoolPrintKeypress"), "0");
    EXPECT_EQ(saved.value("spoolPrintJob"), "1");
    // The shown one is saved when the screen goes.
    row(screen.form(), "Default Subject")->enter("Night run");
  }
  StringDict none = *printers_.printerConfigWithName("None");
  EXPECT_EQ(fileOf(none.value("Filename")).value("emailSubject"), "Night run");
}

TEST_F(PrinterScreens, DeletingTheLastBringsTheBuiltInOnesBack) {
  MorPrintConfigViewController screen(false, features(), printers_);
  for (int i = 0; i < 3; ++i) row(screen.form(), "Delete Print Configuration")->tap();
  auto names = printers_.printerConfigNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"AirPrint", "Email", "None"}));
  ASSERT_NE(screen.printConfig(), nullptr);
}

TEST_F(PrinterScreens, OutOfRangeValuesAndTheScreenPrintFeature) {
  std::string dir = MorFileHandler::printerFilePath();
  std::ofstream(dir + "/odd.bvprinter") << "ConfigTitle=Odd\ndestination=7\nprintScreenType=3\n";
  features().set(MOR_FEATURE_PRINT_SCREEN, false);
  {
    MorPrintConfigViewController screen(false, features(), printers_);
    EXPECT_EQ(screen.form()->section("Print Screen Output"), nullptr);
    EXPECT_EQ(screen.destination(), 1) << "a destination beyond the list leaves the one before";
    EXPECT_EQ(screen.printScreenType(), 3);
  }
  // The hidden value is still saved as it was shown.
  EXPECT_EQ(fileOf("odd.bvprinter").value("printScreenType"), "3");
}

TEST_F(PrinterScreens, TheSessionEditorChoosesBothPrintersAndOpensTheScreen) {
  printers_.printerConfigs();
  StringDict d = model().defaultDictionaryForMode(0);
  d.set("ConfigTitle", "Dock");
  d.set("configType", "0");
  MorConfigDetailViewController editor(model(), printers_, macros_, true);
  std::vector<QWidget*> pushed;
  QObject::connect(&editor, &MorConfigDetailViewController::pushScreen, [&](QWidget* w) { pushed.push_back(w); });
  QObject::connect(&editor, &MorConfigDetailViewController::popScreen, [&](QWidget*) { pushed.pop_back(); });
  editor.useDictionary(&d);
  EXPECT_EQ(row(editor.form(), "Print Screen Printer")->shownValue(), "None");
  auto names = printers_.printerConfigNames();
  auto files = printers_.printerConfigFilenames();
  int email = static_cast<int>(std::find(names.begin(), names.end(), "Email") - names.begin());
  for (const char* title : {"Print Screen Printer", "Transparent Printer"}) {
    row(editor.form(), title)->tap();
    auto* selector = findScreen<MorSimpleSelector>(editor.shownPicker());
    ASSERT_NE(selector, nullptr) << title;
    selector->choose(email);
    EXPECT_EQ(row(editor.form(), title)->shownValue(), "Email");
  }
  ASSERT_FALSE(editor.syncDictionary().has_value());
  EXPECT_EQ(d.value("printScreenHash"), files[static_cast<size_t>(email)]);
  EXPECT_EQ(d.value("printTransHash"), files[static_cast<size_t>(email)]);
  // Printer Settings opens the printer configuration screen.
  MorFormRow* settings = row(editor.form(), "Printer Settings");
  EXPECT_TRUE(settings->available());
  settings->tap();
  ASSERT_FALSE(pushed.empty());
  EXPECT_NE(findScreen<MorPrintConfigViewController>(pushed.back()), nullptr);
}

TEST_F(PrinterScreens, GlobalOptionsOpensTheScreen) {
  MorConfigEntryViewController options(model(), printers_, true);
  std::vector<QWidget*> pushed;
  QObject::connect(&options, &MorConfigEntryViewController::pushScreen, [&](QWidget* w) { pushed.push_back(w); });
  QObject::connect(&options, &MorConfigEntryViewController::popScreen, [&](QWidget*) { pushed.pop_back(); });
  MorFormRow* r = options.form()->row("Printer Settings");
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->available());
  r->tap();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_NE(findScreen<MorPrintConfigViewController>(pushed.back()), nullptr);
}

// Pictures of the screen in the phone and tablet profiles (BV_UPDATE_PICTURES=1 writes
// the references; a copy of each grab is kept under the build tree's test-pictures).
// On a light and a dark desktop scheme, every text read against its ground.
TEST_F(PrinterScreens, PicturesMatchTheReference) {
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/printers");
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes)
  for (bool phone : {false, true}) {
    test::ScopedDesktopScheme desktop(scheme);
    const std::string name = std::string(phone ? "phone" : "tablet") + "-printer-configuration" +
                             (std::string(scheme.name) == "dark" ? "-dark" : "");
    MorPrintConfigModel printers;
    MorPrintConfigViewController screen(phone, features(), printers);
    screen.resize(phone ? QSize(375, 667) : QSize(703, 768));
    // The AirPrint one, whatever the order of the files.
    screen.configUsingDictionary(printers.printerConfigWithName("AirPrint"));
    screen.show();
    QApplication::processEvents();
    QImage grab = test::settledGrab(screen);
    grab.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/printers/" + name + ".png"));
    test::expectPicture(grab, name);
    for (const std::string& fault : test::unreadableTexts(&screen, grab)) ADD_FAILURE() << name << " hard to read: " << fault;
  }
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// The tablet's Destination chooser: a popover inside the window whose current choice has
// the focus; the arrows move it among the choices (and no further), Return chooses.
TEST_F(PrinterScreens, TheDestinationChooserIsUsedWithTheKeys) {
  QWidget window;
  window.resize(800, 700);
  auto* screen = new MorPrintConfigViewController(false, features(), printers_, &window);
  screen->resize(800, 700);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  row(screen->form(), "Destination")->tap();
  ASSERT_NE(screen->picker(), nullptr);
  EXPECT_EQ(screen->picker()->window(), &window) << "inside the window, not a window of its own";
  // For a person to look at: the chooser beside its row.
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/printers");
  test::settledGrab(window).save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/printers/tablet-destination-chooser.png"));
  auto focused = [] {
    return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName().toStdString() : std::string();
  };
  // The system's printer by the desktop's word.
  const std::vector<std::string> shown{"None (Ignore)", "System Printer", "Email"};
  ASSERT_GE(screen->destination(), 0);
  EXPECT_EQ(focused(), shown.at(static_cast<size_t>(screen->destination()))) << "the current choice";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  EXPECT_EQ(focused(), "None (Ignore)");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(focused(), "None (Ignore)") << "the focus stays among the choices";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(focused(), "System Printer");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(focused(), "Email");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(focused(), "Email");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(focused(), "System Printer");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(screen->picker(), nullptr);
  EXPECT_EQ(row(screen->form(), "Destination")->shownValue(), "Email");
}

// Opened from the row by the keyboard, the chooser gives the focus back to the row it was
// opened from once a choice is made (or the chooser is closed): the next key goes on
// from there, not from a control elsewhere in the window.
TEST_F(PrinterScreens, TheDestinationChooserGivesTheFocusBackToItsRow) {
  QWidget window;
  window.resize(800, 700);
  auto* done = new QPushButton("Done", &window);  // a bar's button before the screen
  done->setAccessibleName("Done");
  auto* screen = new MorPrintConfigViewController(false, features(), printers_, &window);
  screen->setGeometry(0, 40, 800, 660);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWidget* destination = row(screen->form(), "Destination")->control();
  ASSERT_NE(destination, nullptr);
  auto focused = [] {
    return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName().toStdString() : std::string();
  };
  struct Case {
    const char* how;
    Qt::Key key;
    const char* chosen;
  } cases[] = {
      {"chosen by Return", Qt::Key_Return, "Email"},
      {"closed by Escape", Qt::Key_Escape, "Email"},
  };
  for (const Case& c : cases) {
    destination->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), destination);
    QTest::keyClick(destination, Qt::Key_Space);  // opens the chooser
    ASSERT_NE(screen->picker(), nullptr) << c.how;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), c.key);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen->picker(), nullptr) << c.how;
    EXPECT_EQ(row(screen->form(), "Destination")->shownValue(), c.chosen) << c.how;
    EXPECT_EQ(QApplication::focusWidget(), destination) << c.how << ": the focus is on " << focused();
  }
  // For a person to look at: the focus frame on the Destination row again.
  test::settledGrab(window).save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/printers/tablet-destination-chosen.png"));
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// The page reached from the session editor's Printer Settings row, pushed in a window as
// the program's detail area shows pages. A number field that does not hold a whole number
// in its range is refused as a person leaves the page (its back button, Escape) or picks
// another printer: the page stays, the problem line tells why, and the printer file is
// unchanged; a number in range is saved.
class PrinterPageNumbers : public PrinterScreens {
 protected:
  void SetUp() override {
    PrinterScreens::SetUp();
    const std::string dir = MorFileHandler::printerFilePath();
    std::ofstream(dir + "/shop.bvprinter") << "ConfigTitle=Shop\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\n"
                                              "spoolPrintTimeout=1\nspoolPrintTimeoutValue=5\n";
    std::ofstream(dir + "/yard.bvprinter") << "ConfigTitle=Yard\ndestination=2\nrows=60\ncolumns=100\n";
    d_ = model().defaultDictionaryForMode(0);
    d_.set("ConfigTitle", "Dock");
    d_.set("configType", "0");
    window_.resize(800, 900);
    editor_ = new MorConfigDetailViewController(model(), printers_, macros_, false, &window_);
    editor_->setGeometry(0, 0, 800, 900);
    // The detail area: the page pushed last stands over the editor.
    QObject::connect(editor_, &MorConfigDetailViewController::pushScreen, &window_, [this](QWidget* page) {
      page->setParent(&window_);
      page->setGeometry(0, 0, 800, 900);
      page->show();
      page->raise();
      pages_.push_back(page);
    });
    QObject::connect(editor_, &MorConfigDetailViewController::popScreen, &window_, [this](QWidget* page) {
      page->hide();
      std::erase(pages_, page);
    });
    editor_->useDictionary(&d_);
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  void TearDown() override {
    delete editor_;
    PrinterScreens::TearDown();
  }

  // Opens the printer page from the editor's row, as a click does.
  MorPrintConfigViewController* openPage() {
    MorFormRow* settings = row(editor_->form(), "Printer Settings");
    if (!settings) return nullptr;
    QTest::mouseClick(settings->control(), Qt::LeftButton);
    if (pages_.empty()) return nullptr;
    auto* page = findScreen<MorPrintConfigViewController>(pages_.back());
    // The Shop printer, whatever the order of the files.
    if (page) page->configUsingDictionary(printers_.printerConfigWithName("Shop"));
    return page;
  }
  // Clicks the field and types the text over what it holds.
  static void type(MorPrintConfigViewController* page, const char* field, const QString& text) {
    QWidget* edit = page->form()->row(field)->control();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  // The visible button of that name in the window.
  QPushButton* button(const QString& name) {
    for (QPushButton* b : window_.findChildren<QPushButton*>())
      if (b->accessibleName() == name && b->isVisible()) return b;
    return nullptr;
  }
  static QLabel* problemLine(QWidget* page) {
    for (QLabel* l : page->findChildren<QLabel*>())
      if (l->accessibleName() == "Problem") return l;
    return nullptr;
  }
  static std::string fileText(const std::string& name) {
    std::ifstream in(MorFileHandler::printerFilePath() + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  QWidget window_;
  StringDict d_;
  MorConfigDetailViewController* editor_ = nullptr;
  std::vector<QWidget*> pages_;
};

enum class Leave { Back, Escape, OtherPrinter };

TEST_F(PrinterPageNumbers, AValueNotAWholeNumberInRangeIsRefusedOnEveryRoad) {
  struct Case {
    const char* field;
    const char* typed;
    Leave leave;
    const char* reason;
  } cases[] = {
      {"Page Rows", "3x", Leave::Back, "Page Rows must be a number from 10 to 80, not \"3x\"."},
      {"Page Rows", "", Leave::Escape, "Page Rows must be a number from 10 to 80, not blank."},
      {"Page Rows", "81", Leave::OtherPrinter, "Page Rows must be a number from 10 to 80."},
      {"Page Columns", "9O", Leave::OtherPrinter, "Page Columns must be a number from 10 to 132, not \"9O\"."},
      {"Page Columns", "-90", Leave::Back, "Page Columns must be a number from 10 to 132, not \"-90\"."},
      {"Page Columns", "99999999999999999999", Leave::Escape, "Page Columns must be a number from 10 to 132."},
      {"Timeout Value", "0", Leave::Back, "Timeout Value must be a number from 1 to 99999."},
      {"Timeout Value", "+5", Leave::OtherPrinter, "Timeout Value must be a number from 1 to 99999, not \"+5\"."},
      {"Timeout Value", "100000", Leave::Escape, "Timeout Value must be a number from 1 to 99999."},
  };
  const std::string before = fileText("shop.bvprinter");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
    MorPrintConfigViewController* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->form()->row("Print Screen")->shownValue(), "Shop");
    type(page, c.field, c.typed);
    if (*c.typed) {  // the field tells at once, in the words the page's save uses
      QLabel* told = problemLine(page);
      ASSERT_NE(told, nullptr);
      EXPECT_TRUE(told->isVisible()) << "the field did not tell";
      EXPECT_EQ(told->text().toStdString(), c.reason);
    }
    switch (c.leave) {
      case Leave::Back: {
        QPushButton* back = button("Back to Settings");
        ASSERT_NE(back, nullptr);
        QTest::mouseClick(back, Qt::LeftButton);
        break;
      }
      case Leave::Escape: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
      case Leave::OtherPrinter: {
        QTest::mouseClick(page->form()->row("Print Screen")->control(), Qt::LeftButton);
        ASSERT_NE(page->picker(), nullptr);
        MorFormRow* yard = nullptr;
        for (MorFormRow* r : page->picker()->findChildren<MorFormRow*>())
          if (r->title().startsWith("Yard")) yard = r;
        ASSERT_NE(yard, nullptr);
        QTest::mouseClick(yard->control(), Qt::LeftButton);
        break;
      }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(pages_.empty()) << "the page went";
    ASSERT_EQ(findScreen<MorPrintConfigViewController>(pages_.back()), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->form()->row("Print Screen")->shownValue(), "Shop") << "the shown printer stays";
    EXPECT_EQ(page->form()->row(c.field)->shownValue(), c.typed) << "what was typed stays";
    QLabel* problem = problemLine(page);
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text().toStdString(), c.reason);
    EXPECT_EQ(problem->accessibleDescription().toStdString(), c.reason);
    EXPECT_EQ(fileText("shop.bvprinter"), before);
    // The owner closing the page (the editor going, another configuration) writes nothing either.
    editor_->useDictionary(&d_);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pages_.empty());
    EXPECT_EQ(fileText("shop.bvprinter"), before);
  }
}

TEST_F(PrinterPageNumbers, AWholeNumberInRangeIsSavedAndThePageGoes) {
  MorPrintConfigViewController* page = openPage();
  ASSERT_NE(page, nullptr);
  type(page, "Page Rows", "3x");
  QTest::mouseClick(button("Back to Settings"), Qt::LeftButton);
  ASSERT_FALSE(pages_.empty());
  // Mended, the page goes and saves.
  type(page, "Page Rows", "72");
  type(page, "Page Columns", "132");
  type(page, "Timeout Value", "99999");
  QTest::mouseClick(button("Back to Settings"), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(pages_.empty());
  StringDict saved = fileOf("shop.bvprinter");
  EXPECT_EQ(saved.value("rows"), "72");
  EXPECT_EQ(saved.value("columns"), "132");
  EXPECT_EQ(saved.value("spoolPrintTimeoutValue"), "99999");
}

// A value the printer file came with is written back as it was read, never refused: a
// hand-written file without sizes still lets a person change its name and leave.
TEST_F(PrinterPageNumbers, AValueTheFileCameWithIsKept) {
  std::ofstream(MorFileHandler::printerFilePath() + "/shop.bvprinter") << "ConfigTitle=Shop\ndestination=1\n";
  MorPrintConfigViewController* page = openPage();
  ASSERT_NE(page, nullptr);
  type(page, "Name", "Shop floor");
  QTest::mouseClick(button("Back to Settings"), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(pages_.empty());
  StringDict saved = fileOf("shop.bvprinter");
  EXPECT_EQ(saved.value("ConfigTitle"), "Shop floor");
  EXPECT_EQ(saved.value("rows"), "0");

  // Numbers stored as no field would take them show as they are and stay so, never
  // replaced by what a reader of their first digits makes of them.
  std::ofstream(MorFileHandler::printerFilePath() + "/shop.bvprinter")
      << "ConfigTitle=Shop\ndestination=1\nrows=3x\ncolumns=0080\nspoolPrintTimeoutValue=+5\n";
  printers_.loadPrinterFiles();
  page = openPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->form()->row("Page Rows")->shownValue(), "3x");
  EXPECT_EQ(page->form()->row("Page Columns")->shownValue(), "0080");
  EXPECT_EQ(page->form()->row("Timeout Value")->shownValue(), "+5");
  type(page, "Name", "Shop yard");
  QTest::mouseClick(button("Back to Settings"), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(pages_.empty());
  saved = fileOf("shop.bvprinter");
  EXPECT_EQ(saved.value("ConfigTitle"), "Shop yard");
  EXPECT_EQ(saved.value("rows"), "3x");
  EXPECT_EQ(saved.value("columns"), "0080");
  EXPECT_EQ(saved.value("spoolPrintTimeoutValue"), "+5");
}

// Without a stack to push on, the page stands in a popover over the editor: Escape and a
// press elsewhere in the window leave it standing with the reason, the file unchanged.
TEST_F(PrinterScreens, ThePrinterPopoverStaysOverAValueItRefuses) {
  std::ofstream(MorFileHandler::printerFilePath() + "/shop.bvprinter") << "ConfigTitle=Shop\nrows=65\ncolumns=80\n";
  StringDict d = model().defaultDictionaryForMode(0);
  d.set("ConfigTitle", "Dock");
  d.set("configType", "0");
  QWidget window;
  window.resize(800, 900);
  MorConfigDetailViewController editor(model(), printers_, macros_, false, &window);
  editor.setGeometry(0, 0, 800, 900);
  editor.useDictionary(&d);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::mouseClick(row(editor.form(), "Printer Settings")->control(), Qt::LeftButton);
  auto* page = findScreen<MorPrintConfigViewController>(editor.shownPicker());
  ASSERT_NE(page, nullptr);
  QWidget* rows = page->form()->row("Page Rows")->control();
  QTest::mouseClick(rows, Qt::LeftButton);
  QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(rows, "3x");
  QLabel* problem = nullptr;
  for (QLabel* l : page->findChildren<QLabel*>())
    if (l->accessibleName() == "Problem") problem = l;
  ASSERT_NE(problem, nullptr);
  const std::string reason = "Page Rows must be a number from 10 to 80, not \"3x\".";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(findScreen<MorPrintConfigViewController>(editor.shownPicker()), page) << "Escape closed it";
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(problem->isVisible());
  EXPECT_EQ(problem->text().toStdString(), reason);
  // A press on the editor's title, outside the popover.
  problem->hide();
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(790, 890));
  QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(790, 890));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(findScreen<MorPrintConfigViewController>(editor.shownPicker()), page) << "a press elsewhere closed it";
  EXPECT_TRUE(problem->isVisible());
  EXPECT_EQ(fileOf("shop.bvprinter").value("rows"), "65");
}

}  // namespace
}  // namespace bv
