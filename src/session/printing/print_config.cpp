#include "session/printing/print_config.h"

#include <unistd.h>

#include <cstdlib>

#include "lib/os/paths.h"
#include "lib/tedebug/trace.h"
#include "session/config/file_store.h"
#include "session/config/setting_ranges.h"

namespace bv {

const std::vector<std::string>& printDestinationLabels() {
  static const std::vector<std::string> labels{"None (Ignore)", "AirPrint", "Email"};
  return labels;
}

const std::vector<std::string>& printScreenTypeLabels() {
  static const std::vector<std::string> labels{"Text", "PNG", "JPEG", "PDF"};
  return labels;
}

bool printConfigBool(const StringDict& config, const std::string& key) { return printConfigInt(config, key) != 0; }

int printConfigInt(const StringDict& config, const std::string& key) {
  return leadingNumber(config.value(key));
}

std::vector<StringDict>& MorPrintConfigModel::printerConfigs() {
  if (!list_) loadPrinterFiles();
  if (!list_ || list_->empty()) addDefaultConfigs();
  if (!list_) list_.emplace();
  return *list_;
}

void MorPrintConfigModel::loadPrinterFiles() {
  std::vector<std::string> names = MorFileHandler::printerFiles();
  list_.reset();
  if (names.empty()) return;
  std::vector<StringDict> list;
  for (const std::string& name : names) list.push_back(MorFileHandler::loadPrinterFile(name));
  list_ = std::move(list);
}

StringDict MorPrintConfigModel::defaultPrinterConfig() {
  StringDict d;
  d.set("ConfigTitle", "AirPrint");
  d.set(kPrintDestination, kPrintDestinationAirprint);
  d.set(kPrintScreenType, kPrintScreenTypeText);
  d.set("rows", "65");
  d.set("columns", "80");
  d.set("spoolPrintJob", "1");
  d.set("spoolPrintKeypress", "1");
  d.set("spoolPrintTimeout", "1");
  d.set("spoolPrintTimeoutValue", "5");
  d.set("emailText", "1");
  d.set("emailAttachment", "1");
  return d;
}

void MorPrintConfigModel::addDefaultConfigs() {
  StringDict airprint = defaultPrinterConfig();
  StringDict email = defaultPrinterConfig();
  email.set("ConfigTitle", "Email");
  email.set(kPrintDestination, kPrintDestinationEmail);
  StringDict none = defaultPrinterConfig();
  none.set("ConfigTitle", "None");
  none.set(kPrintDestination, kPrintDestinationNone);
  for (StringDict* d : {&airprint, &email, &none}) writePrintConfig(*d);
  loadPrinterFiles();
}

bool MorPrintConfigModel::writePrintConfig(StringDict& config) {
  if (!config.has("Filename") || config.value("Filename").empty())
    config.set("Filename", MorFileHandler::createFilenameFromName(config.value("ConfigTitle"), ".bvprinter"));
  std::string path;
  const std::string name = config.value("Filename");
  if (name.find('/') != std::string::npos || !confined_path(MorFileHandler::printerFilePath(), name, path)) {
    TE_Trace(kTraceErrors, "writePrintConfig: file name refused: %s\n", name.c_str());
    return false;
  }
  return MorFileHandler::saveDictionary(config, path);
}

bool MorPrintConfigModel::deletePrinterConfig(const StringDict& config) {
  std::string name = config.value("Filename");
  if (name.empty()) return false;
  std::string path;
  if (name.find('/') != std::string::npos ||
      !confined_path(MorFileHandler::printerFilePath(), name, path)) {
    TE_Trace(kTraceErrors, "deletePrinterConfig: file name refused: %s\n", name.c_str());
    return false;
  }
  return unlink(path.c_str()) == 0;
}

std::vector<std::string> MorPrintConfigModel::printerConfigNames() {
  std::vector<std::string> names;
  for (const StringDict& d : printerConfigs()) names.push_back(d.value("ConfigTitle"));
  return names;
}

std::vector<std::string> MorPrintConfigModel::printerConfigFilenames() {
  std::vector<std::string> names;
  for (const StringDict& d : printerConfigs()) names.push_back(d.value("Filename"));
  return names;
}

StringDict* MorPrintConfigModel::printerConfigWithName(const std::string& title) {
  for (StringDict& d : printerConfigs())
    if (d.value("ConfigTitle") == title) return &d;
  return nullptr;
}

StringDict* MorPrintConfigModel::printerConfigWithFilename(const std::string& filename) {
  for (StringDict& d : printerConfigs())
    if (d.value("Filename") == filename) return &d;
  return nullptr;
}

std::string MorPrintConfigModel::newPrinterName() {
  const std::string base = "New Printer";
  if (!printerConfigWithName(base)) return base;
  for (int n = 1; n <= 97; ++n) {
    std::string name = base + " " + std::to_string(n);
    if (!printerConfigWithName(name)) return name;
  }
  return base;
}

}  // namespace bv
