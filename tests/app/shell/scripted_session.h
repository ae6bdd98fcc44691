// The real program under X connected to a scripted host (a VT session of 24 by 80): the
// documents folder, the configuration at the host's port, the list, Connect and the
// host's greeting on the session screen.
#pragma once

#include <string>
#include <vector>

#include "app/shell/real_program.h"

namespace bv::test {

class ScriptedSession : public RealProgram {
 protected:
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    if (const char* h = getenv("HOME")) savedHome = h;
    setenv("HOME", home.c_str(), 1);
    programKeepsLibraryAllocations();
  }
  // The host plays steps (it greets with "TITLE READY>" first); the program, started with
  // the environment given (a desktop's), connects to it by the configuration TITLE and
  // shows the greeting.
  void connectTo(const std::string& title, const std::vector<std::string>& steps,
                 const std::vector<std::string>& environment = {}) {
    const int port = startScriptedPeer(host, steps);
    ASSERT_GT(port, 0) << host.errors();
    std::ofstream(documents + "/tpxfiles/" + title + ".tpx")
        << "ConfigTitle=" << title << "\nFilename=" << title << ".tpx\ncommtype=0\nnode=127.0.0.1\nport=" << port
        << "\nemulate=12\nlines=24\ncol=80\n";
    program = std::make_unique<PeerProcess>();
    std::vector<std::string> argv{"/usr/bin/env", "BRISVALE_HOME=" + documents};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(BV_BRISVALE_PROGRAM);
    ASSERT_TRUE(startMapped(*program, argv));
    ASSERT_TRUE(waitFor("Configuration_List")) << program->errors();
    click("row:" + title);
    click("Connect_to_Configuration");
    ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
    ASSERT_TRUE(waitText(title + " READY>")) << snapshotText();
  }

  std::string documents;
  PeerProcess host;
};

#define NEEDS_X()                                                                                       \
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)"; \
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start"

}  // namespace bv::test
