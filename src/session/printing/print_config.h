// Printer configurations: where a print job goes (nowhere, the system's printer or an
// e-mail), how host print data is combined into jobs, what an e-mailed job holds and in
// which form a screen print is made. Each is a ".bvprinter" key=value file in the
// documents' "printers" directory; a session names one for screen prints
// ("printScreenHash") and one for host printing ("printTransHash") by file name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/util/stringdict.h"

namespace bv {

inline constexpr const char* kPrintDestination = "destination";
inline constexpr const char* kPrintDestinationNone = "0";
inline constexpr const char* kPrintDestinationAirprint = "1";
inline constexpr const char* kPrintDestinationEmail = "2";
inline constexpr const char* kPrintScreenType = "printScreenType";
inline constexpr const char* kPrintScreenTypeText = "0";

// Labels by value, for the screens' pickers.
const std::vector<std::string>& printDestinationLabels();  // "None (Ignore)", "AirPrint", "Email"
const std::vector<std::string>& printScreenTypeLabels();   // "Text", "PNG", "JPEG", "PDF"

// Values as the configuration reads them: booleans are "1"/"0" (a missing key is
// false), numbers decimal text (a missing key is 0).
bool printConfigBool(const StringDict& config, const std::string& key);
int printConfigInt(const StringDict& config, const std::string& key);

// The printer configurations of the documents' printers folder, kept in memory (the
// files are the truth; the editor reloads them). The application makes one and hands it
// to the session record (app_s.printers) and to the printer screens.
class MorPrintConfigModel {
 public:
  MorPrintConfigModel() = default;
  MorPrintConfigModel(const MorPrintConfigModel&) = delete;
  MorPrintConfigModel& operator=(const MorPrintConfigModel&) = delete;

  // The list (one configuration per file of the printers directory, in the file store's
  // order); loaded on first use, and the three built-in configurations are written
  // when the directory is empty.
  std::vector<StringDict>& printerConfigs();
  // Drops the list and reads every file of the printers directory into a new one.
  void loadPrinterFiles();
  // The built-in defaults, titled "AirPrint", without a "Filename".
  static StringDict defaultPrinterConfig();
  // Writes "AirPrint", "Email" (destination 2) and "None" (destination 0), then reloads.
  void addDefaultConfigs();
  // Names the configuration ("Filename") when it has no name yet and writes its file.
  static bool writePrintConfig(StringDict& config);
  // Removes the file its "Filename" names (nothing without one); the list is not reloaded.
  static bool deletePrinterConfig(const StringDict& config);
  std::vector<std::string> printerConfigNames();
  std::vector<std::string> printerConfigFilenames();
  // The first configuration with that title / file name, or null.
  StringDict* printerConfigWithName(const std::string& title);
  StringDict* printerConfigWithFilename(const std::string& filename);
  // "New Printer", else the first "New Printer N" (1 to 97) no configuration is titled,
  // else "New Printer".
  std::string newPrinterName();

 private:
  std::optional<std::vector<StringDict>> list_;  // none until loaded, or while the folder is empty
};

}  // namespace bv
