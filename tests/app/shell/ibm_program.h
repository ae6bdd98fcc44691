// The real program under X with IBM sessions at the scripted TN3270 and TN5250 hosts of
// tests/peers: a documents folder of the test's own, a configuration written there for a
// host, and the session opened on it as a person opens it.
#pragma once

#include <fstream>
#include <string>

#include "app/shell/real_program.h"

namespace bv::test {

class IbmProgram : public RealProgram {
 protected:
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    programKeepsLibraryAllocations();
  }
  // A telnet configuration at the host on this port with the mode's own entries
  // ("emulate=..." and the model, one a line).
  void configuration(const std::string& title, int port, const std::string& entries) {
    std::ofstream(documents + "/tpxfiles/" + title + ".tpx")
        << "ConfigTitle=" << title << "\ncommtype=0\nnode=127.0.0.1\nport=" << port << "\n" << entries;
  }
  // Starts the program, chooses the configuration and connects; the session screen shows.
  void openSession(const std::string& title) {
    startProgram(documents);
    click("row:" + title);
    click("Connect_to_Configuration");
    ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
  }
  // The program ended and its configuration gone, for the next on a program of its own.
  void closeSession(const std::string& title) {
    program.reset();
    fs::remove(map);
    fs::remove(documents + "/tpxfiles/" + title + ".tpx");
  }

  std::string documents;
};

}  // namespace bv::test
