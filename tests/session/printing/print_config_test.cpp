#include "session/printing/print_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "session/config/file_store.h"
#include "support/tempdir.h"

namespace bv {
namespace {

class PrintConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    MorPrintConfigModel::resetForTests();
  }
  void TearDown() override {
    MorPrintConfigModel::resetForTests();
  }
  std::string printers() { return MorFileHandler::printerFilePath(); }
  size_t fileCount() {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(printers())) ++n;
    return n;
  }
  test::TempDir docs_;
};

TEST_F(PrintConfig, EmptyFolderGetsTheThreeBuiltInConfigurations) {
  auto& list = MorPrintConfigModel::printerConfigs();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(fileCount(), 3u);
  // Read back through the file store: titles and destinations.
  std::map<std::string, std::string> destinations;
  for (auto& d : list) {
    destinations[d.value("ConfigTitle")] = d.value("destination");
    EXPECT_EQ(d.value("Filename").size(), 32u + 10u) << d.value("Filename");
    EXPECT_EQ(d.value("Filename").substr(32), ".bvprinter");
    EXPECT_EQ(d.value("rows"), "65");
    EXPECT_EQ(d.value("spoolPrintTimeoutValue"), "5");
  }
  EXPECT_EQ(destinations, (std::map<std::string, std::string>{{"AirPrint", "1"}, {"Email", "2"}, {"None", "0"}}));
  std::string text = test::readFile(printers() + "/" + list[0].value("Filename"));
  EXPECT_NE(text.find("ConfigTitle="), std::string::npos);
  EXPECT_NE(text.find("Filename=" + list[0].value("Filename") + "\n"), std::string::npos);
}

TEST_F(PrintConfig, AddRenameChooseAndDeleteAreSavedAndReadBack) {
  MorPrintConfigModel::printerConfigs();
  StringDict config = MorPrintConfigModel::defaultPrinterConfig();
  config.set("ConfigTitle", MorPrintConfigModel::newPrinterName());
  EXPECT_EQ(config.value("ConfigTitle"), "New Printer");
  ASSERT_TRUE(MorPrintConfigModel::writePrintConfig(config));
  MorPrintConfigModel::loadPrinterFiles();
  StringDict* shown = MorPrintConfigModel::printerConfigWithFilename(config.value("Filename"));
  ASSERT_NE(shown, nullptr);
  shown->set("ConfigTitle", "Shop floor");
  shown->set("destination", "2");
  ASSERT_TRUE(MorPrintConfigModel::writePrintConfig(*shown));
  MorPrintConfigModel::resetForTests();  // as a new process
  StringDict* again = MorPrintConfigModel::printerConfigWithName("Shop floor");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->value("destination"), "2");
  EXPECT_EQ(again->value("Filename"), config.value("Filename"));
  EXPECT_EQ(MorPrintConfigModel::printerConfigNames().size(), 4u);

  // Deleting every configuration brings the built-in ones back on the next use.
  for (const auto& d : std::vector<StringDict>(MorPrintConfigModel::printerConfigs()))
    EXPECT_TRUE(MorPrintConfigModel::deletePrinterConfig(d));
  EXPECT_FALSE(MorPrintConfigModel::deletePrinterConfig(StringDict()));  // no Filename: nothing
  MorPrintConfigModel::loadPrinterFiles();
  auto names = MorPrintConfigModel::printerConfigNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"AirPrint", "Email", "None"}));
}

TEST_F(PrintConfig, HandWrittenFileTakesItsFileNameAsTitle) {
  test::TempDir unused;
  std::string dir = printers();
  std::ofstream(dir + "/mine.bvprinter") << "destination=2\r\nnot a line\n";
  MorPrintConfigModel::loadPrinterFiles();
  StringDict* d = MorPrintConfigModel::printerConfigWithFilename("mine.bvprinter");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->value("ConfigTitle"), "mine.bvprinter");
  EXPECT_EQ(d->value("destination"), "2");
  EXPECT_EQ(printDestinationLabels()[printConfigInt(*d, "destination")], "Email");
  EXPECT_EQ(MorPrintConfigModel::printerConfigs().size(), 1u);  // not empty: no built-in ones
}

TEST_F(PrintConfig, NewNamesSkipTakenOnesAndFallBackWhenAllAreTaken) {
  auto& list = MorPrintConfigModel::printerConfigs();
  StringDict d;
  d.set("ConfigTitle", "New Printer");
  list.push_back(d);
  d.set("ConfigTitle", "New Printer 1");
  list.push_back(d);
  EXPECT_EQ(MorPrintConfigModel::newPrinterName(), "New Printer 2");
  for (int n = 2; n <= 97; ++n) {
    d.set("ConfigTitle", "New Printer " + std::to_string(n));
    list.push_back(d);
  }
  EXPECT_EQ(MorPrintConfigModel::newPrinterName(), "New Printer");
}

TEST_F(PrintConfig, FileNamesThatLeaveThePrintersFolderAreRefused) {
  MorPrintConfigModel::printerConfigs();
  StringDict d = MorPrintConfigModel::defaultPrinterConfig();
  for (const char* name : {"../escape.bvprinter", "/tmp/abs.bvprinter", "a/b.bvprinter"}) {
    d.set("Filename", name);
    EXPECT_FALSE(MorPrintConfigModel::writePrintConfig(d)) << name;
    EXPECT_FALSE(MorPrintConfigModel::deletePrinterConfig(d)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(docs_.path() + "/escape.bvprinter"));
  // A title with a line break cannot add a key to the file.
  d = MorPrintConfigModel::defaultPrinterConfig();
  d.set("ConfigTitle", "Evil\ndestination=2");
  MorPrintConfigModel::writePrintConfig(d);
  MorPrintConfigModel::loadPrinterFiles();
  if (StringDict* back = MorPrintConfigModel::printerConfigWithFilename(d.value("Filename"))) {
    EXPECT_EQ(back->value("destination"), "1");
  }
}

}  // namespace
}  // namespace bv
