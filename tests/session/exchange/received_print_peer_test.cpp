// Print files against the real telnetd of tests/peers, through brisvale-session: the
// host's printer-controller output (ESC [ 5 i, text, ESC [ 4 i) of a received
// configuration never replaces or extends a file this device keeps (a print the print
// service saved, another configuration's capture file), while the device's own
// configuration goes on appending to its own capture file, session after session.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "lib/os/print_folder.h"
#include "lib/te/te/emulations.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/connections/peer.h"
#include "session/exchange/export_model.h"
#include "support/archives.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

class ReceivedPrintPeer : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    docs = home + "/docs";
    fs::create_directories(docs);
  }

  // A telnet configuration for the peer, VT220 (the ANSI family's printer controller)
  // when the engine has it, with its print settings.
  std::string configText(const std::string& title, const std::string& printing) const {
    const int emulate = te_proc_for_id(3) ? 12 : 6;
    return "ConfigTitle=" + title + "\nnode=127.0.0.1\nport=" + std::to_string(telnetd.port) +
           "\ncommtype=0\nemulate=" + std::to_string(emulate) + "\nlines=24\ncol=80\n" + printing;
  }

  // Logs in, has the host print the text through the printer controller, and logs out.
  // The driver's standard output and error in out.
  int printThrough(const std::string& config, const std::string& text, std::string& out) {
    const std::string script = home + "/script.txt";
    // The script's escapes: a doubled backslash types one.
    std::ofstream(script) << loggedInCommandScript(telnetd, "printf '\\\\033[5i" + text + "\\\\n\\\\033[4i'");
    return runCommand({"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", config, "--documents",
                       docs, "--script", script, "--timeout", "15000"},
                      out, 90000);
  }

  // Imports the file as the program does; the stored configuration's path.
  std::string receive(const std::string& path, const std::string& title, const std::vector<std::string>& told) {
    MorFileHandler files;
    MorFeatureList features;
    MorConfigModel model(files, features);
    model.loadTpxFiles();
    MorExportModel importer(model, path);
    EXPECT_TRUE(importer.import());
    EXPECT_EQ(importer.leftOut(), told);
    EXPECT_TRUE(importer.refused().empty());
    model.loadTpxFiles();
    const StringDict* stored = model.dictionaryWithTitle(title);
    EXPECT_TRUE(stored) << title;
    return stored ? MorFileHandler::tpxFilePath() + "/" + stored->value("Filename") : std::string();
  }

  std::string docs;
  // A member, not a local of the test: the fixture ends it after the test body.
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};
};

TEST_F(ReceivedPrintPeer, APrintFileNeverWritesIntoAFileTheDeviceKeeps) {
  START_PEER_OR_SKIP(startServer(telnetd));
  setenv("BRISVALE_HOME", docs.c_str(), 1);
  MemoryUserDefaults defaults;
  setStandardUserDefaults(&defaults);
  ScopedSecretStore store(openDefaultSecretStore());
  // What the device keeps in its print folder: a print the print service saved.
  const std::string prints = docs + "/" + kPrintFolder;
  fs::create_directories(prints);
  const std::string pdf = "%PDF-1.4 the print service's print of the office";
  std::ofstream(prints + "/Office 1.pdf") << pdf;
  notePrintServiceFile(prints + "/Office 1.pdf");
  // The device's own configuration: its capture file, appended to at every session.
  fs::create_directories(MorFileHandler::tpxFilePath());
  const std::string device = MorFileHandler::tpxFilePath() + "/device.tpx";
  std::ofstream(device) << configText("Device", "prnopt=2\nprnfllst=capture.txt\nprnftype=0\n");
  std::string out;
  for (const char* text : {"device one", "device two"}) {
    ASSERT_EQ(printThrough(device, text, out), 0) << out;
  }
  const std::string capture = "device one\ndevice two\n";
  ASSERT_EQ(readFile(prints + "/capture.txt"), capture) << out;

  // Received: a bare file replacing the saved print, an archive appending to the capture.
  const auto told = [](const std::string& title, const std::string& bare) {
    return "Left out of " + title + ": the print file \"" + bare +
           "\": this device keeps a file of that name already, and a received configuration never prints into it";
  };
  const std::string bare = home + "/received.tpx";
  std::ofstream(bare) << configText("Replacer", "prnopt=2\nprnfllst=Office 1.pdf\nprnftype=1\n");
  const std::string archive = home + "/received.bvconfig";
  writeArchive(archive, {{"appender.tpx", configText("Appender", " PRNOPT=2\nPrnFlLst =capture.txt\nprnftype=0\n")}});
  if (HasFatalFailure()) return;
  for (const auto& [path, title, file] : {std::tuple{bare, "Replacer", "Office 1.pdf"},
                                           std::tuple{archive, "Appender", "capture.txt"}}) {
    SCOPED_TRACE(title);
    const std::string stored = receive(path, title, {told(title, file)});
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(printThrough(stored, "from the sender", out), 0) << out;
  }
  EXPECT_EQ(readFile(prints + "/Office 1.pdf"), pdf);
  EXPECT_EQ(readFile(prints + "/capture.txt"), capture);

  // A configuration on the device that names those files all the same (stored before the
  // import left such names out): the printer controller opens neither, and says so.
  for (const auto& [name, printing, file] :
       {std::tuple{"stale-replacer.tpx", "prnopt=2\nprnfllst=Office 1.pdf\nprnftype=1\n", "Office 1.pdf"},
        std::tuple{"stale-appender.tpx", "prnopt=2\nprnfllst=capture.txt\nprnftype=0\n", "capture.txt"}}) {
    SCOPED_TRACE(name);
    const std::string stale = MorFileHandler::tpxFilePath() + "/" + name;
    std::ofstream(stale) << configText(name, printing);
    EXPECT_EQ(printThrough(stale, "from the sender", out), 0) << out;
    EXPECT_NE(out.find(std::string("brisvale-session: Printing Stopped: The host printed to the file \"") + file +
                       "\", which this configuration did not make. The file was kept as it was, and what the host "
                       "printed was not saved."),
              std::string::npos)
        << out;
  }
  EXPECT_EQ(readFile(prints + "/Office 1.pdf"), pdf);
  EXPECT_EQ(readFile(prints + "/capture.txt"), capture);

  // The device's own configuration still appends to its own file.
  ASSERT_EQ(printThrough(device, "device three", out), 0) << out;
  EXPECT_EQ(readFile(prints + "/capture.txt"), capture + "device three\n");
  EXPECT_EQ(out.find("Printing Stopped"), std::string::npos) << out;
  setStandardUserDefaults(nullptr);
}

}  // namespace
}  // namespace bv::test
