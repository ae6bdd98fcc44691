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
  void SetUp() override { setenv("BRISVALE_HOME", docs_.path().c_str(), 1); }
  std::string printers() { return MorFileHandler::printerFilePath(); }
  size_t fileCount() {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(printers())) ++n;
    return n;
  }
  test::TempDir docs_;
  MorPrintConfigModel model;  // reads nothing until first used
};

TEST_F(PrintConfig, EmptyFolderGetsTheThreeBuiltInConfigurations) {
  auto& list = model.printerConfigs();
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
  model.printerConfigs();
  StringDict config = MorPrintConfigModel::defaultPrinterConfig();
  config.set("ConfigTitle", model.newPrinterName());
  EXPECT_EQ(config.value("ConfigTitle"), "New Printer");
  ASSERT_TRUE(model.writePrintConfig(config));
  model.loadPrinterFiles();
  StringDict* shown = model.printerConfigWithFilename(config.value("Filename"));
  ASSERT_NE(shown, nullptr);
  shown->set("ConfigTitle", "Shop floor");
  shown->set("destination", "2");
  ASSERT_TRUE(model.writePrintConfig(*shown));
  MorPrintConfigModel reopened;  // as a new process
  StringDict* again = reopened.printerConfigWithName("Shop floor");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->value("destination"), "2");
  EXPECT_EQ(again->value("Filename"), config.value("Filename"));
  EXPECT_EQ(reopened.printerConfigNames().size(), 4u);

  // Deleting every configuration brings the built-in ones back on the next use.
  for (const auto& d : std::vector<StringDict>(model.printerConfigs()))
    EXPECT_TRUE(model.deletePrinterConfig(d));
  EXPECT_FALSE(model.deletePrinterConfig(StringDict()));  // no Filename: nothing
  model.loadPrinterFiles();
  auto names = model.printerConfigNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"AirPrint", "Email", "None"}));
}

TEST_F(PrintConfig, HandWrittenFileTakesItsFileNameAsTitle) {
  test::TempDir unused;
  std::string dir = printers();
  std::ofstream(dir + "/mine.bvprinter") << "destination=2\r\nnot a line\n";
  model.loadPrinterFiles();
  StringDict* d = model.printerConfigWithFilename("mine.bvprinter");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->value("ConfigTitle"), "mine.bvprinter");
  EXPECT_EQ(d->value("destination"), "2");
  EXPECT_EQ(printDestinationLabels()[printConfigInt(*d, "destination")], "Email");
  EXPECT_EQ(model.printerConfigs().size(), 1u);  // not empty: no built-in ones
}

TEST_F(PrintConfig, NewNamesSkipTakenOnesAndFallBackWhenAllAreTaken) {
  auto& list = model.printerConfigs();
  StringDict d;
  d.set("ConfigTitle", "New Printer");
  list.push_back(d);
  d.set("ConfigTitle", "New Printer 1");
  list.push_back(d);
  EXPECT_EQ(model.newPrinterName(), "New Printer 2");
  for (int n = 2; n <= 97; ++n) {
    d.set("ConfigTitle", "New Printer " + std::to_string(n));
    list.push_back(d);
  }
  EXPECT_EQ(model.newPrinterName(), "New Printer");
}

TEST_F(PrintConfig, FileNamesThatLeaveThePrintersFolderAreRefused) {
  model.printerConfigs();
  StringDict d = MorPrintConfigModel::defaultPrinterConfig();
  for (const char* name : {"../escape.bvprinter", "/tmp/abs.bvprinter", "a/b.bvprinter"}) {
    d.set("Filename", name);
    EXPECT_FALSE(model.writePrintConfig(d)) << name;
    EXPECT_FALSE(model.deletePrinterConfig(d)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(docs_.path() + "/escape.bvprinter"));
  // A title with a line break cannot add a key to the file.
  d = MorPrintConfigModel::defaultPrinterConfig();
  d.set("ConfigTitle", "Evil\ndestination=2");
  model.writePrintConfig(d);
  model.loadPrinterFiles();
  if (StringDict* back = model.printerConfigWithFilename(d.value("Filename"))) {
    EXPECT_EQ(back->value("destination"), "1");
  }
}

// Each model keeps the list of the folder it read: two documents folders in one process
// are two lists, and one model's changes reach the other only through the files.
TEST_F(PrintConfig, ModelsOverTwoDocumentsFoldersKeepTheirOwnPrinters) {
  std::ofstream(printers() + "/shop.bvprinter") << "ConfigTitle=Shop floor\ndestination=1\n";
  MorPrintConfigModel shop;
  ASSERT_NE(shop.printerConfigWithName("Shop floor"), nullptr);

  test::TempDir office;
  setenv("BRISVALE_HOME", office.path().c_str(), 1);
  std::ofstream(printers() + "/desk.bvprinter") << "ConfigTitle=Front desk\ndestination=2\n";
  MorPrintConfigModel desk;
  EXPECT_EQ(desk.printerConfigNames(), std::vector<std::string>{"Front desk"});
  EXPECT_EQ(desk.printerConfigWithName("Shop floor"), nullptr);
  EXPECT_EQ(shop.printerConfigNames(), std::vector<std::string>{"Shop floor"});
  EXPECT_EQ(shop.printerConfigWithFilename("desk.bvprinter"), nullptr);
  setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
}

}  // namespace
}  // namespace bv
